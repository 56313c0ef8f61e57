// Fuzz target: a received H.245 message through the H.245 descriptors and the aligned-PER
// decoder, as the H.245 engine reads one (300 entries, 3200 content octets), with tracing on.
// The first octet picks the root: odd, the open-logical-channel structure of fast start; even,
// a MultimediaSystemControlMessage. A message that decodes cleanly is encoded again from its
// context, which must either succeed or fail cleanly.
#include "h245.h"

#include "asn1_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A message the sockets deliver at most, behind the octet that picks the root.
  if (size < 1 || size > 2049) return 0;
  const h245::MultimediaSystemControlMessage& message = h245::descriptors().message;
  const asn1_type* fast_start = &message.request.openLogicalChannel.root;
  asn1_fuzz::decode_and_encode_again<300, 3200>((data[0] & 1) != 0 ? fast_start : &message.root,
                                             data + 1, size - 1);
  return 0;
}
