// Fuzz target: a received UDPTL datagram through the T.38 descriptors and the aligned-PER
// decoder, as the media engine reads one, with tracing on; a datagram that decodes cleanly is
// encoded again from its context, which must either succeed or fail cleanly.
#include "asn1_decode.h"
// decoder, as the media engine reads one (see asn1_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "asn1_fuzz.h"
#include "asn1_stream.h"
#include "t38.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;  // a datagram the sockets deliver at most
  asn1_fuzz::DecodeAndEncodeAgain<100, 2400>(&t38().udptl.root, data, size);
  asn1_fuzz::format_trace_lines();
  const t38_descriptors& t = t38();
  asn1_entry table[100];
  alignas(8) uint8_t content[2400];
  asn1_context c(table, 100, content, sizeof content, true);
  packet* p = new packet(data, static_cast<int>(size));
  asn1_in in(p);
  c.read(&t.udptl.root, in);
  asn1_fuzz::require(c.count <= 101, "the context counts at most capacity + 1");
  if (in.left() == 0) {
    c.index = 0;
    c.mask = 0xFFFF;
    asn1_out out;
    c.write(&t.udptl.root, out);
    delete out.get_packet();
  }
  delete p;
  return 0;
}
