// The value context: the values of one message as a flat table of entries keyed by descriptor
// id (low 16 bits) and the element numbers of the enclosing SEQUENCE OF levels (high 16
// bits), with a content buffer for strings. The caller owns both; the context never allocates.
//
// Each enclosing SEQUENCE OF level owns a field of the index bits, the outermost just above
// bit 15; mask covers bits 0-15 and the fields of the levels outside the one addressed, and
// set_index(i) writes i into the field just above it. A level's field is as wide as its count
// needs (at least 3 bits when put), so the count is put first:
//   1. S.put(n) at the current level, then for each element i: set_index(i) and its values.
//   2. Inside element i, for a nested T: m = S.enter(); for each element j of T:
//      set_index(j) and its values; then set_index(0), T.put(count), and set_mask(m).
//   3. Reading goes the same way, with get in place of put.
// All fields together must fit in the 16 index bits: the decoder refuses counts that would
// need more, and the encoder refuses values put under a field narrower than their count.
#pragma once

#include <cstdint>

class asn1_type;
class asn1_in_stream;
class asn1_out_stream;

// A value is pointer-sized: strings and octet arrays keep the address of their octets here.
struct asn1_entry {
  uint32_t key;
  uintptr_t value;
};

// The header of a string block in the content buffer: 32-bit words only, the data behind it
// (found by its offset from the block), so that block sizes stay what the callers size their
// buffers for: length + 20 for strings, 2 x count + 12 for 16-bit strings.
struct asn1_block {
  int32_t length;  // octets, characters or bits
  int32_t data;    // offset of the data from the block
  int32_t word2;   // left unset by strings
  int32_t word3;

  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this) + data; }
};

// A bit string's block: the stream position of its octets (for the in-place hash of tokens)
// beside them. The segment's address takes two 32-bit words, so the block stays bits / 8 + 21
// octets.
struct asn1_bit_block {
  int32_t bits;
  int32_t data;
  uint32_t segment_words[2];
  int32_t offset;

  uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this) + data; }
};

class asn1_context_base {
 public:
  // capacity counts entries; content_size octets.
  asn1_context_base(asn1_entry* table, int32_t capacity, void* content, int32_t content_size,
                    bool trace);

  // Decodes one value of the descriptor into the context.
  virtual void read(const asn1_type* type, asn1_in_stream& in) = 0;
  // Encodes the descriptor's value; false when the encode failed (reported with a trace line
  // naming the descriptor): nothing written may then be sent.
  virtual bool write(const asn1_type* type, asn1_out_stream& out) = 0;

  asn1_entry* push(uint16_t id);
  // An entry with a block of size octets, rounded up with the align mask (3: 4-aligned).
  asn1_entry* push_content(uint16_t id, int32_t size, int32_t align_mask);
  asn1_entry* find(uint16_t id) const;
  void set_index(uint32_t i);
  uint32_t set_mask(uint32_t m);
  uint32_t get_mask() const { return mask; }
  bool overflowed() const { return count > capacity || content_used > content_size; }
  bool tracing() const { return trace; }

  int32_t capacity;
  int32_t count = 0;
  asn1_entry* table;
  int32_t content_size;
  int32_t content_used = 0;
  uint8_t* content;
  bool trace;
  int32_t depth = 0;
  uint32_t index = 0;
  uint32_t mask = 0xFFFF;
  // Where asn1_sequence_of::enter last found no count and reserved a 3-bit field for the
  // elements (the count's key and the mask then): a count put there later must fit that field.
  uint32_t guessed_key = 0;
  uint32_t guessed_mask = 0;

 protected:
  ~asn1_context_base() = default;
};

// The aligned-PER codec over a value context.
class asn1_context final : public asn1_context_base {
 public:
  using asn1_context_base::asn1_context_base;

  void read(const asn1_type* type, asn1_in_stream& in) override;
  bool write(const asn1_type* type, asn1_out_stream& out) override;
};

// The number of significant bits of v (0 for 0).
int asn1_bit_width(uint32_t v);

// Object identifiers as length-prefixed BER contents (out[0] counts the octets). Encode takes
// arcs ending with -1 and answers their number (0 when they do not fit out_size octets);
// decode writes at most capacity arcs plus the closing -1 and answers their number, or -1
// when the contents hold more arcs or a sub-identifier over 32 bits.
int asn1_oid_encode(const int32_t* arcs, uint8_t* out, int out_size);
int asn1_oid_decode(const uint8_t* contents, int32_t* arcs, int capacity);
