// Fuzz target: a received H.245 message through the H.245 descriptors and the aligned-PER
// decoder, as the H.245 engine reads one (a context of 300 entries and 3200 content octets),
// with tracing on. The first octet picks the root: odd, the open-logical-channel structure of
// fast start; even, a MultimediaSystemControlMessage. A message that decodes cleanly is encoded
// again from its context, which must either succeed or fail cleanly.
#include "h245.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "asn1_stream.h"
#include "kernel_trace.h"
#include "trace_format.h"

namespace {

// Every trace line is formatted, so that the formatter reads what the decoder gives it.
void FormatLine(const char* format, va_list args) {
  char text[512];
  trace_format(text, sizeof text, format, args);
}

void Require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A message the sockets deliver at most, behind the octet that picks the root.
  if (size < 1 || size > 2049) return 0;
  static const trace_writer installed = set_trace_writer(FormatLine);
  (void)installed;
  const h245_multimedia_system_control_message& message = h245().message;
  const asn1_type* root =
      (data[0] & 1) != 0 ? static_cast<const asn1_type*>(&message.request.open_logical_channel.root)
                         : &message.root;
  asn1_entry table[300];
  alignas(8) uint8_t content[3200];
  asn1_context c(table, 300, content, sizeof content, true);
  packet* p = new packet(data + 1, static_cast<int>(size - 1));
  asn1_in in(p);
  c.read(root, in);
  Require(c.count <= 301, "the context counts at most capacity + 1");
  if (in.left() == 0) {
    c.index = 0;
    c.mask = 0xFFFF;
    asn1_out out;
    c.write(root, out);
    delete out.get_packet();
  }
  delete p;
  return 0;
}
