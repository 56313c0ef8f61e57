// ASN.1 object identifiers as the stack keeps them: a length byte followed by that many BER
// contents octets (each arc in base 128, most significant group first, bit 7 set on every byte
// of an arc but its last; the first two arcs a and b written as one value 40 * a + b). The
// helpers for length-prefixed octet strings sit here too.
#pragma once

#include <cstdint>
#include <initializer_list>

// One identifier with room for 31 contents octets; constructed empty.
struct object_id {
  static constexpr int kMaxOctets = 31;
  uint8_t bytes[1 + kMaxOctets] = {};  // bytes[0] counts the contents octets

  uint8_t* contents() { return bytes + 1; }
  const uint8_t* contents() const { return bytes + 1; }
  int length() const { return bytes[0]; }
};

// Writes one value in base 128 (1 to 5 bytes for 32-bit values) and advances the cursor.
void oid_put_arc(uint8_t*& cursor, uint32_t value);
// Reads one value, advancing the cursor; a value whose last byte would lie at or beyond end
// stops at end. Values wider than 32 bits keep their low 32 bits.
uint32_t oid_get_arc(const uint8_t*& cursor, const uint8_t* end);

// Encodes the arcs into out and answers the position behind its length byte. Arcs that do not
// fit into the record are never written in part: out is left empty (length 0), the failure is
// reported and the answer is none.
uint8_t* oid_encode(object_id& out, int count, const uint32_t* arcs);
uint8_t* oid_encode(object_id& out, std::initializer_list<uint32_t> arcs);
// Copies the prefix identifier into out and appends n arcs; like oid_encode when they do not
// fit.
uint8_t* oid_append(object_id& out, const uint8_t* prefix, int n, const uint32_t* arcs);

// Decodes a length-prefixed identifier into arcs, at most capacity of them (an array with one
// entry more than the identifier has contents octets always suffices), and answers their
// number.
uint16_t oid_decode(const uint8_t* identifier, uint32_t* arcs, int capacity);
// The number of arcs the identifier holds (its first sub-identifier counting as two), or -1
// when it is not one this stack can hold: a sub-identifier over 32 bits or cut off by the end,
// or more than max_arcs arcs.
int oid_count_arcs(const uint8_t* identifier, int max_arcs);
// 0 when the identifier is not longer than the prefix or does not begin with the prefix's
// contents; else decodes at most n arcs that follow the prefix and answers their number.
int oid_match(const uint8_t* identifier, const uint8_t* prefix, int n, uint32_t* arcs);

// Copies a length byte and that many bytes; answers out.
uint8_t* pstr_copy(uint8_t* out, const uint8_t* in);
