/*
 * Stores and fetches the values of string and list types in a codec context, under the
 * descriptor's id and the context's current index. A string put asks the context for an entry with
 * a block, then fills in the length, the offset of the contents and the contents themselves; the
 * matching get hands out a pointer into that block without copying. List counts also carry the
 * index mask of their element level, which enter() installs in the context before inner values are
 * addressed.
 */
#include "asn1_types.h"

#include <cstring>

#include "packet.h"

// n counts octets while length is in the type's own unit: a word string of 5 characters passes
// length 5 and n 10. A negative n is refused before anything is pushed; n of 0 still makes an
// entry.
bool asn1_type::put_block(asn1_context_base& c, int32_t length, const void* data, int32_t n,
                          int32_t header, int32_t size) const {
  if (n < 0) return false;
  asn1_entry* e = c.push_content(id, size, 3);
  if (e == nullptr) return false;
  auto* b = reinterpret_cast<asn1_block*>(e->value);
  b->length = length;
  b->data = header;
  if (n > 0) std::memcpy(b->bytes(), data, static_cast<size_t>(n));
  return true;
}

const uint8_t* asn1_bitstring::get(const asn1_context_base& c, int32_t* bits) const {
  auto* b = reinterpret_cast<asn1_bit_block*>(value(c));
  if (bits != nullptr) *bits = b != nullptr ? b->bits : 0;
  return b != nullptr ? b->bytes() : nullptr;
}

// A partial last octet is copied whole: 12 bits copy 2 octets into a block of 12 / 8 + 21 = 22.
// The position fields start at zero, as the value was not read from a packet.
void asn1_bitstring::put(asn1_context_base& c, const void* data, int32_t bits) const {
  if (bits < 0) return;
  asn1_entry* e = c.push_content(id, block_size(bits), 3);
  if (e == nullptr) return;
  auto* b = reinterpret_cast<asn1_bit_block*>(e->value);
  *b = {bits, static_cast<int32_t>(sizeof(asn1_bit_block)), {0, 0}, 0};
  std::memcpy(b->bytes(), data, static_cast<size_t>(bits + 7) / 8);
}

void asn1_bitstring::get_position(const asn1_context_base& c, segment** seg,
                                  int32_t* offset) const {
  auto* b = reinterpret_cast<asn1_bit_block*>(value(c));
  if (b == nullptr) return;
  if (seg != nullptr) std::memcpy(seg, b->segment_words, sizeof(segment*));
  if (offset != nullptr) *offset = b->offset;
}

const uint8_t* asn1_octet_string::get(const asn1_context_base& c, int32_t* length) const {
  asn1_block* b = block(c);
  if (length != nullptr) *length = b != nullptr ? b->length : 0;
  return b != nullptr ? b->bytes() : nullptr;
}

void asn1_octet_string::put(asn1_context_base& c, const void* data, int32_t length) const {
  put_block(c, length, data, length, sizeof(asn1_block), block_size(length));
}

// Only the length of p is read before the push, so a failed push leaves its contents unread.
void asn1_octet_string::put_packet(asn1_context_base& c, packet* p) const {
  const int32_t length = p->length;
  asn1_entry* e = c.push_content(id, block_size(length), 3);
  if (e == nullptr) return;
  auto* b = reinterpret_cast<asn1_block*>(e->value);
  b->length = length;
  b->data = sizeof(asn1_block);
  p->look_head(b->bytes(), length);
}

const char* asn1_ia5_string::get(const asn1_context_base& c, int32_t* length) const {
  asn1_block* b = block(c);
  if (length != nullptr) *length = b != nullptr ? b->length : 0;
  return b != nullptr ? reinterpret_cast<const char*>(b->bytes()) : nullptr;
}

void asn1_ia5_string::put(asn1_context_base& c, const char* text, int32_t length) const {
  if (length < 0) return;
  asn1_entry* e = c.push_content(id, length + 20, 3);
  if (e == nullptr) return;
  auto* b = reinterpret_cast<asn1_block*>(e->value);
  b->length = length;
  b->data = sizeof(asn1_block);
  std::memcpy(b->bytes(), text, static_cast<size_t>(length));
  // The terminator sits just past the counted characters, so text itself need not be terminated.
  b->bytes()[length] = 0;
}

const char16_t* asn1_word_string::get(const asn1_context_base& c, int32_t* count) const {
  asn1_block* b = block(c);
  if (count != nullptr) *count = b != nullptr ? b->length : 0;
  return b != nullptr ? reinterpret_cast<const char16_t*>(b->bytes()) : nullptr;
}

void asn1_word_string::put(asn1_context_base& c, const char16_t* chars, int32_t count) const {
  // The characters follow the two header words that 16-bit strings use.
  put_block(c, count, chars, 2 * count, 8, block_size(count));
}

void asn1_sequence_of::put(asn1_context_base& c, uint32_t count) const {
  int w = asn1_bit_width(count);
  if (w < 3) w = 3;
  // Elements already put behind an enter() that guessed 3 bits: keep that field, so that a
  // count too big for it fails the encode instead of losing elements.
  if (c.guessed_mask == c.mask && c.guessed_key == (id | c.index)) w = 3;
  // With mask 0xFFFF, count 20 and w 5, the shifted mask keeps 0x1F0000 and the entry is 0x1F0014;
  // enter() then makes the mask 0x1FFFFF.
  put_value(c, count | ((uint64_t{c.mask} << w) & 0xFFFF0000u));
}

uint32_t asn1_sequence_of::enter(asn1_context_base& c) const {
  const uint32_t saved_index = c.index;
  // The count belongs to the enclosing level, so index bits outside the current mask are dropped
  // for the lookup only.
  c.index &= c.mask;
  const asn1_entry* e = c.find(id);
  c.index = saved_index;
  const uint32_t previous = c.mask;
  if (e != nullptr) {
    c.mask = (static_cast<uint32_t>(e->value) & 0xFFFF0000u) | 0xFFFF;
  } else {
    c.guessed_key = id | (c.index & c.mask);
    c.guessed_mask = c.mask;
    // Gives the same mask as put() with w 3: 0xFFFF becomes 0x7FFFF.
    c.mask = ((c.mask >> 13) << 16) | 0xFFFF;
  }
  return previous;
}
