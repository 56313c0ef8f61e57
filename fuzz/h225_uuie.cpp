// Fuzz target: a received user-user information element through the H.225.0 descriptors and
// the aligned-PER decoder, as the signalling engine reads one, in a context of the engine's
// size (see asn1_fuzz.h).
#include <cstddef>
#include <cstdint>

#include "asn1_fuzz.h"
#include "h225_uuie.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65535) return 0;  // the user-user element's two-octet length
  asn1_fuzz::decode_and_encode_again<200, 2400>(&h225_uuie().h323_UserInformation, data, size);
  return 0;
}
