/*
 * Formats error reports and debug prints with the C library and hands the text on. A report goes
 * to the trace sink, then the error hook, then the debug output, and to standard error as well
 * when it is fatal; a debug print goes to the sink and the debug output. Sink and hook sit in
 * atomic pointers, as they can be exchanged while other threads report. The hex dump goes its own
 * way: it is built in memory and printed to standard output.
 */
#include "idebug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/diag.h"
#include "plkernel.h"

namespace {

std::atomic<error_hook> g_error_hook{nullptr};
std::atomic<error_trace_sink> g_trace_sink{nullptr};

void Trace(const char* text) {
  // The pointer is loaded once, so the one tested is the one called, even if the sink is exchanged
  // in between.
  if (error_trace_sink sink = g_trace_sink.load(std::memory_order_acquire)) sink(text);
}

// vsnprintf into `buffer` of `size`, cut and terminated.
void FormatInto(char* buffer, size_t size, const char* format, va_list args) {
  std::vsnprintf(buffer, size, format, args);
}

void ReportV(const error_location& where, const char* format, va_list args) {
  char message[1024] = {};
  FormatInto(message, sizeof message, format, args);

  // At most 2047 characters of report, and room for the line feed of the debug output.
  constexpr size_t kResultSize = 2048;
  char result[kResultSize + 1] = {};
  if (where.add_os_error) {
    char os_part[512] = {};
    int used = std::snprintf(os_part, sizeof os_part, "%lu:",
                             static_cast<unsigned long>(where.os_error));
    // snprintf returns the length it wanted to write, so the test keeps the start and the
    // remaining size of the error text inside os_part.
    if (used > 0 && static_cast<size_t>(used) < sizeof os_part) {
      pl_error_text(where.os_error, os_part + used, sizeof os_part - used);
    }
    std::snprintf(result, kResultSize, "%s (%s)", message, os_part);
  } else {
    std::snprintf(result, kResultSize, "%s", message);
  }

  char line[2048 + 64];
  std::snprintf(line, sizeof line, "%s (%s %lu) %s", "@@*** ERROR ***", where.file,
                static_cast<unsigned long>(where.line), result);
  Trace(line);
  if (error_hook hook = g_error_hook.load(std::memory_order_acquire)) {
    hook(where.file, where.line, where.fatal != 0, result);
  }
  // The line feed is added only now: the trace and the hook get the report without it.
  std::strcat(result, "\n");
  debug_output(result);
  if (where.fatal) {
    // The process ends next: say why where a person or a test harness sees it as well, since
    // the debug output may be an in-process store that ends with the process.
    std::fprintf(stderr, "%s", line);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
}

}  // namespace

// The system error is read while the location is built, before any formatting, whose library calls
// could change it.
error_location::error_location(const char* path, uint32_t line_, bool add_os_error_, bool fatal_)
    : line(line_),
      file(pl_basename(path)),
      add_os_error(add_os_error_ ? 1 : 0),
      fatal(fatal_ ? 1 : 0),
      os_error(add_os_error_ ? pl_last_error() : 0) {}

void error_print(const error_location& where, const char* format, ...) {
  va_list args;
  va_start(args, format);
  ReportV(where, format, args);
  va_end(args);
}

error_hook set_error_hook(error_hook hook) { return g_error_hook.exchange(hook); }

error_trace_sink set_error_trace_sink(error_trace_sink sink) { return g_trace_sink.exchange(sink); }

void assertion_failed(const char* path, uint32_t line, const char* condition, const char* label) {
  // The report comes back from the sink and the hook before the abort, so both still see a fatal
  // failure.
  error_print(error_location(path, line, false, true), "assertion <%s> failed: %s", condition,
              label != nullptr ? label : "");
  std::abort();
}

namespace {

// The two debug prints differ in their buffer, trace prefix and line end.
void DebugPrintV(size_t limit, const char* trace_format, bool line_feed, const char* format,
                 va_list args) {
  char text[2048 + 2] = {};
  // The limit leaves room for what follows: 2045 characters, a line feed and the terminator need
  // 2047 of the 2050 bytes.
  FormatInto(text, limit + 1, format, args);
  // Without a sink the second formatting is saved. Trace loads the pointer again, because the sink
  // may have been removed since.
  if (g_trace_sink.load(std::memory_order_acquire) != nullptr) {
    char line[sizeof text + 8];
    std::snprintf(line, sizeof line, trace_format, text);
    Trace(line);
  }
  if (line_feed) std::strcat(text, "\n");
  debug_output(text);
}

}  // namespace

void dbg_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugPrintV(2045, "dbg: %s", true, format, args);
  va_end(args);
}

void dbg_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  DebugPrintV(2047, "dbg %s", false, format, args);
  va_end(args);
}

char* format_buffer(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatInto(buffer, FORMAT_BUFFER_SIZE, format, args);
  va_end(args);
  return buffer;
}

void format_buffer_append(char* buffer, const char* format, ...) {
  // The bounded search never reads past the buffer; one without a terminator counts as full. With
  // 9 characters used, 503 bytes remain for the new text and its terminator.
  size_t used = strnlen(buffer, FORMAT_BUFFER_SIZE - 1);
  if (used >= FORMAT_BUFFER_SIZE - 1) return;
  va_list args;
  va_start(args, format);
  FormatInto(buffer + used, FORMAT_BUFFER_SIZE - used, format, args);
  va_end(args);
}

const char* unknown_text(char* buffer) { return format_buffer(buffer, "%s", "[unknown]"); }

void debug_output(const char* text) { platform::OutputDebugStringA(text); }

char printable_char(uint8_t byte) { return byte >= 33 && byte <= 126 ? static_cast<char>(byte) : '.'; }

const char* hexdump_indent = "               ";

namespace {

// Appends to the dump's buffer; running past the size computed for the dump is a fault of
// this function, never of the data.
class DumpWriter {
 public:
  explicit DumpWriter(size_t needed) : text_(needed, '\0') {}

  void Put(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    int written = std::vsnprintf(text_.data() + offset_, text_.size() - offset_, format, args);
    va_end(args);
    offset_ += written > 0 ? static_cast<size_t>(written) : 0;
    // vsnprintf returns the full length even when it cuts the text, so an overflow shows in
    // offset_. It has to end here: in the next call the remaining size would wrap to a huge value.
    if (offset_ >= text_.size()) assertion_failed("idebug", __LINE__, "(off+=w)<needed", "");
  }

  const char* c_str() const { return text_.c_str(); }

 private:
  std::string text_;
  size_t offset_ = 0;
};

}  // namespace

void hexdump(const void* data, int length) {
  if (data == nullptr || length < 1) return;
  const auto* bytes = static_cast<const uint8_t*>(data);
  const size_t indent = std::strlen(hexdump_indent);
  // A line takes 49 characters besides the indent: 2 + 24 + 3 + 16 + 4. The division drops a short
  // last line, which the extra 100 covers with the initial indent: 10 bytes reserve 74 + 100 = 174
  // and use 128.
  DumpWriter dump((static_cast<size_t>(length) / 8) * (indent + 59) + 100);
  for (int at = 0; at < length; at += 8) {
    const int w = length - at < 8 ? length - at : 8;
    dump.Put("%s| ", hexdump_indent);
    for (int i = 0; i < w; ++i) dump.Put("%2.2x ", bytes[at + i]);
    for (int i = w; i < 8; ++i) dump.Put("   ");
    dump.Put(" | ");
    for (int i = 0; i < w; ++i) dump.Put("%c ", printable_char(bytes[at + i]));
    for (int i = w; i < 8; ++i) dump.Put("  ");
    dump.Put(" | \n");
  }
  std::printf("%s", dump.c_str());
  std::fflush(stdout);
}
