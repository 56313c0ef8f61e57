// Fuzz target: a received RAS datagram through the RAS descriptors and the aligned-PER decoder,
// as the RAS engines read one (a context of 200 entries and 2400 octets), with tracing on; a
// datagram that decodes cleanly is encoded again from its context, which must either succeed
// or fail cleanly, and the hash of its first token, when there is one, is located and zeroed
// in the received packet as the engines check a token.
#include <cstddef>
#include <cstdint>

#include "asn1_fuzz.h"
#include "asn1_stream.h"
#include "h225_ras.h"
#include "h235_hash.h"

namespace {

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include "kernel_trace.h"
#include "trace_format.h"
// Every trace line is formatted, so that the formatter reads what the decoder gives it.
void FormatLine(const char* format, va_list args) {
  char text[512];
  trace_format(text, sizeof text, format, args);
}
void Require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
// The hash of the first token of a registration request, patched as the gatekeeper checks it.
void ZeroFirstHash(asn1_context& c, packet* p) {
  const h225::CryptoTokens& tokens = ras().root.registrationRequest.cryptoTokens;
  if (tokens.get(c) == 0) return;
  c.set_index(0);
  h235_hash hash(tokens.element.cryptoEPPwdHash.token.hash, c, p);
  asn1_fuzz::require(hash.zero() == hash.valid(), "a valid hash is zeroed, an invalid one refused");
  Require(hash.zero() == hash.valid(), "a valid hash is zeroed, an invalid one refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;  // a datagram the sockets deliver at most
  asn1_fuzz::format_trace_lines();
  static const trace_writer installed = set_trace_writer(FormatLine);
  (void)installed;
  const h225::RasMessage& root = ras().root;
  asn1_entry table[200];
  alignas(8) uint8_t content[2400];
  asn1_context c(table, 200, content, sizeof content, true);
  packet* p = new packet(data, static_cast<int>(size));
  asn1_in in(p);
  c.read(&root, in);
  asn1_fuzz::require(c.count <= 201, "the context counts at most capacity + 1");
  Require(c.count <= 201, "the context counts at most capacity + 1");
  if (in.left() == 0) {
    ZeroFirstHash(c, p);
    c.index = 0;
    c.mask = 0xFFFF;
    asn1_out out;
    c.write(&root, out);
    delete out.get_packet();
  }
  delete p;
  return 0;
}
