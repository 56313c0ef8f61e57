// Fuzz target: a received UDPTL datagram through the T.38 descriptors and the aligned-PER
// decoder, as the media engine reads one, with tracing on; a datagram that decodes cleanly is
// encoded again from its context, which must either succeed or fail cleanly.
#include "asn1_fuzz.h"
#include "t38.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;  // a datagram the sockets deliver at most
  asn1_fuzz::decode_and_encode_again<100, 2400>(&t38::descriptors().udptl.root, data, size);
  return 0;
}
