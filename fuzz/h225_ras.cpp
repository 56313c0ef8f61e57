// Fuzz target: a received RAS datagram through the RAS descriptors and the aligned-PER decoder,
// as the RAS engines read one (a context of 200 entries and 2400 octets), with tracing on; a
// datagram that decodes cleanly is encoded again from its context, which must either succeed
// or fail cleanly, and the hash of its first token, when there is one, is located and zeroed
// in the received packet as the engines check a token.
#include <cstddef>
#include <cstdint>

#include "asn1_fuzz.h"
#include "h225_ras.h"
#include "h235_hash.h"

namespace {

// The hash of the first token of a registration request, patched as the gatekeeper checks it.
void zero_first_hash(asn1_context& c, packet* p) {
  const h225::CryptoTokens& tokens = ras().root.registrationRequest.cryptoTokens;
  if (tokens.get(c) == 0) return;
  c.set_index(0);
  h235_hash hash(tokens.element.cryptoEPPwdHash.token.hash, c, p);
  asn1_fuzz::require(hash.zero() == hash.valid(), "a valid hash is zeroed, an invalid one refused");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 2048) return 0;  // a datagram the sockets deliver at most
  asn1_fuzz::decode_and_encode_again<200, 2400>(&ras().root, data, size, zero_first_hash);
  return 0;
}
