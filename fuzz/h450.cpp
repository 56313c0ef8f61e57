// Fuzz target: a received H.450 APDU (the octets of one h4501SupplementaryService string)
// through the H.450 descriptors, their resolvers and the aligned-PER decoder, as the H.450 engine
// reads one, with tracing on; an APDU that decodes cleanly is encoded again from its context,
// which must either succeed or fail cleanly.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "asn1_stream.h"
#include "h450.h"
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
  static const trace_writer installed = set_trace_writer(FormatLine);
  (void)installed;
  const h450::Descriptors& d = h450::descriptors();
  // The size the H.450 engine gives its contexts.
  asn1_entry table[100];
  alignas(8) uint8_t content[800];
  asn1_context c(table, 100, content, sizeof content, true);
  packet* p = new packet(data, static_cast<int>(size));
  asn1_in in(p);
  c.read(&d.apdu, in);
  Require(c.count <= 101, "the context counts at most capacity + 1");
  if (in.left() == 0) {
    c.index = 0;
    c.mask = 0xFFFF;
    asn1_out out;
    c.write(&d.apdu, out);
    delete out.get_packet();
  }
  delete p;
  return 0;
}
