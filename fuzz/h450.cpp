// Fuzz target: a received H.450 APDU (the octets of one h4501SupplementaryService string)
// through the H.450 descriptors, their resolvers and the aligned-PER decoder, as the H.450
// engine reads one (a context of 100 entries and 800 octets; see asn1_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "asn1_fuzz.h"
#include "h450.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  asn1_fuzz::decode_and_encode_again<100, 800>(&h450::descriptors().apdu, data, size);
  return 0;
}
