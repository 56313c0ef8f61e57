// The 12 octets of an H.235 `hash` bit string, in place in the encoded or received packet: the
// only way the engines patch a token. To send, an engine puts a 96-bit placeholder, encodes,
// computes the HMAC-SHA1-96 over the packet and writes it here; to check a received message,
// it reads the hash, zeroes it here, computes over the packet and compares.
//
// The place comes from the position the codec recorded for the bit string; it may lie at a
// segment's end or run across segments. A hash of other than 96 bits (0 too), a place outside
// the packet or 12 octets not all inside it make the accessor invalid: every operation then
// fails and nothing is touched, and the token counts as failed.
#pragma once

#include <cstdint>

#include "asn1_types.h"

class packet;
class segment;

class h235_hash {
 public:
  static constexpr int32_t kBits = 96;
  static constexpr int32_t kOctets = kBits / 8;

  // The hash that descriptor `hash` holds at the context's current index, in p (the packet the
  // context was decoded from, or the one it was encoded into).
  h235_hash(const asn1_bitstring& hash, const asn1_context_base& c, packet* p);
  // A place given directly: bits long, starting at offset in seg.
  h235_hash(packet* p, segment* seg, int32_t offset, int32_t bits);

  bool valid() const { return valid_; }
  bool read(uint8_t out[kOctets]) const;
  bool write(const uint8_t in[kOctets]);
  bool zero();
  // Whether the hash equals expected, in time that does not depend on where they differ.
  bool matches(const uint8_t expected[kOctets]) const;

 private:
  bool locate(int32_t bits);

  packet* packet_;
  segment* seg_;
  int32_t offset_;
  bool valid_ = false;
};
