#include "log_events.h"

#include "kernel_trace.h"
#include "packet.h"
#include "trace_format.h"

namespace {

// What a trace line shows of a text at most (the trace buffer's line).
constexpr int kTracedText = 511;

// "name class ": the engine's name is the caller's, so its room is bounded here.
int print_prefix(char* buffer, int size, const char* name, uint16_t log_class) {
  return str_nprintf(buffer, size, "%s %u ", name, static_cast<uint32_t>(log_class));
}

void trace_text(packet* text) {
  char shown[kTracedText + 1];
  const int length = text->look_head(shown, kTracedText);
  shown[length] = '\0';
  trace_printf("LOG %s", shown);
}

// Formatted in full first: the formatter leaves out a field that does not fit whole, and a
// long text is better cut than lost.
packet* format_text(const char* name, uint16_t log_class, const char* format, va_list args) {
  char text[STR_PRINTF_LIMIT + 1];
  int length = print_prefix(text, sizeof text, name, log_class);
  length += str_vnprintf(text + length, static_cast<int>(sizeof text) - length, format, args);
  return new packet(text, length < LOG_PACKET::MAX_FORMATTED ? length : LOG_PACKET::MAX_FORMATTED);
}

}  // namespace

int LOG_START::print_name(char* buffer, int size) {
  return print_event_name(buffer, size, "LOG_START");
}

LOG_PACKET::LOG_PACKET(packet* text, uint8_t preformatted)
    : packet_event(LOG_PACKET_CODE, log_packet_fields{text, preformatted}) {}

LOG_PACKET::LOG_PACKET(const char* name, uint16_t log_class, packet* text)
    : packet_event(LOG_PACKET_CODE, log_packet_fields{text, 0}) {
  char prefix[64];
  text->put_head(prefix, print_prefix(prefix, sizeof prefix, name, log_class));
  trace_text(text);
}

LOG_PACKET::LOG_PACKET(const char* name, uint16_t log_class, const char* format, ...)
    : packet_event(LOG_PACKET_CODE, log_packet_fields{nullptr, 0}) {
  va_list args;
  va_start(args, format);
  data = format_text(name, log_class, format, args);
  va_end(args);
  trace_text(data);
}

LOG_PACKET::LOG_PACKET(const char* name, uint16_t log_class, const char* format, va_list args)
    : packet_event(LOG_PACKET_CODE,
                   log_packet_fields{format_text(name, log_class, format, args), 0}) {}

int LOG_PACKET::print_name(char* buffer, int size) {
  return print_event_name(buffer, size, "LOG_PACKET");
}
