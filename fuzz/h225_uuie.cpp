// Fuzz target: a received user-user information element through the H.225.0 descriptors and
// the aligned-PER decoder, as the signalling engine reads one, with tracing on; an element
// that decodes cleanly is encoded again from its context, which must either succeed or fail
// cleanly.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "asn1_stream.h"
#include "h225_uuie.h"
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
  if (size > 65535) return 0;  // the user-user element's two-octet length
  static const trace_writer installed = set_trace_writer(FormatLine);
  (void)installed;
  const h225::H323_UserInformation& root = h225_uuie().h323_UserInformation;
  // The signalling engine's context size.
  asn1_entry table[200];
  alignas(8) uint8_t content[2400];
  asn1_context c(table, 200, content, sizeof content, true);
  packet* p = new packet(data, static_cast<int>(size));
  asn1_in in(p);
  c.read(&root, in);
  Require(c.count <= 201, "the context counts at most capacity + 1");
  if (in.left() == 0) {
    c.index = 0;
    c.mask = 0xFFFF;
    asn1_out out;
    c.write(&root, out);
    delete out.get_packet();
  }
  delete p;
  return 0;
}
