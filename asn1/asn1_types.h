// Type descriptors: each ASN.1 type of a protocol is described once by a static descriptor,
// numbered within its module (a counter per protocol) by construction order. Each tree is
// built in one place (one object whose members are its descriptors), so its ids never depend
// on the order in which the linker runs static initialisers.
//
// get and put address the entry of the context's current index; a get of an absent value
// answers the neutral value (0, false, none).
#pragma once

#include <cstdint>

#include "asn1_context.h"

class packet;
class segment;

enum asn1_code : uint16_t {
  ASN1_NULL = 0,
  ASN1_BOOL = 1,
  ASN1_INT = 2,
  ASN1_INT8 = 3,
  ASN1_INT16 = 4,
  ASN1_BITSTRING = 5,
  ASN1_ENUMERATED = 6,
  ASN1_OCTET_ARRAY = 7,
  ASN1_IA5_STRING = 8,
  ASN1_OCTET_STRING = 9,
  ASN1_WORD_STRING = 10,
  ASN1_OBJECT_ID = 11,
  ASN1_SEQUENCE = 12,
  ASN1_CHOICE = 13,
  ASN1_SEQUENCE_OF = 14,
  ASN1_BITSTRING15 = 15,
  ASN1_ANY = 16,
};

class asn1_type {
 public:
  asn1_type(uint32_t* module, uint16_t type, const char* name)
      : id(static_cast<uint16_t>((*module)++)), type(type), name(name) {}
  asn1_type(const asn1_type&) = delete;
  asn1_type& operator=(const asn1_type&) = delete;

  bool present(const asn1_context_base& c) const { return c.find(id) != nullptr; }

  uint16_t id;
  uint16_t type;
  const char* name;

 protected:
  uintptr_t value(const asn1_context_base& c) const {
    const asn1_entry* e = c.find(id);
    return e != nullptr ? e->value : 0;
  }
  void put_value(asn1_context_base& c, uintptr_t v) const {
    if (asn1_entry* e = c.push(id)) e->value = v;
  }
  // The block of a string value, or none.
  asn1_block* block(const asn1_context_base& c) const {
    return reinterpret_cast<asn1_block*>(value(c));
  }
  // Copies n octets into a new block of size octets; false when the context is full.
  bool put_block(asn1_context_base& c, int32_t length, const void* data, int32_t n,
                 int32_t header, int32_t size) const;
};

struct asn1_null : asn1_type {
  asn1_null(uint32_t* m, const char* name) : asn1_type(m, ASN1_NULL, name) {}
  void put(asn1_context_base& c) const { put_value(c, 0); }
};

struct asn1_bool : asn1_type {
  asn1_bool(uint32_t* m, const char* name) : asn1_type(m, ASN1_BOOL, name) {}
  bool get(const asn1_context_base& c) const { return (value(c) & 0xFF) != 0; }
  void put(asn1_context_base& c, bool v) const { put_value(c, v ? 1 : 0); }
};

// Integers hold 32-bit values (constrained ones in offset form, value less lower bound).
template <uint16_t Code>
struct asn1_number : asn1_type {
  asn1_number(uint32_t* m, const char* name) : asn1_type(m, Code, name) {}
  uint32_t get(const asn1_context_base& c) const { return static_cast<uint32_t>(value(c)); }
  void put(asn1_context_base& c, uint32_t v) const { put_value(c, v); }
};

// width 0: unconstrained; 1..8: a bit field; 9..16: two aligned octets; above: 1..4 octets.
struct asn1_int : asn1_number<ASN1_INT> {
  asn1_int(uint32_t* m, const char* name, uint8_t width)
      : asn1_number(m, name), width(width) {}
  uint8_t width;
};
using asn1_int8 = asn1_number<ASN1_INT8>;
using asn1_int16 = asn1_number<ASN1_INT16>;

struct asn1_enumerated : asn1_number<ASN1_ENUMERATED> {
  asn1_enumerated(uint32_t* m, const char* name, uint8_t extensible, int32_t root_count,
                  uint8_t index_width)
      : asn1_number(m, name),
        extensible(extensible),
        root_count(root_count),
        index_width(index_width) {}
  uint8_t extensible;
  int32_t root_count;
  uint8_t index_width;
};

// Bounds 0..0 with width 0: the size is not constrained.
struct asn1_sized : asn1_type {
  asn1_sized(uint32_t* m, uint16_t code, const char* name, uint16_t lower, uint16_t upper,
             uint8_t length_width)
      : asn1_type(m, code, name), lower(lower), upper(upper), length_width(length_width) {}
  uint16_t lower;
  uint16_t upper;
  uint8_t length_width;
};

// Only whole octets travel; the block (asn1_bit_block) records where they were read or
// written.
struct asn1_bitstring : asn1_sized {
  asn1_bitstring(uint32_t* m, const char* name, uint16_t lower, uint16_t upper, uint8_t width)
      : asn1_sized(m, ASN1_BITSTRING, name, lower, upper, width) {}
  const uint8_t* get(const asn1_context_base& c, int32_t* bits) const;
  void put(asn1_context_base& c, const void* data, int32_t bits) const;
  // Outputs untouched when the value is absent.
  void get_position(const asn1_context_base& c, segment** seg, int32_t* offset) const;
  static int32_t block_size(int32_t bits) { return bits / 8 + 21; }
};

struct asn1_octet_array : asn1_type {
  asn1_octet_array(uint32_t* m, const char* name, uint16_t size)
      : asn1_type(m, ASN1_OCTET_ARRAY, name), size(size) {}
  const uint8_t* get(const asn1_context_base& c) const {
    return reinterpret_cast<const uint8_t*>(value(c));
  }
  // Keeps the caller's pointer: the octets must live until the message is encoded.
  void put(asn1_context_base& c, const uint8_t* octets) const {
    put_value(c, reinterpret_cast<uintptr_t>(octets));
  }
  uint16_t size;
};

struct asn1_octet_string : asn1_sized {
  asn1_octet_string(uint32_t* m, const char* name, uint16_t lower, uint16_t upper, uint8_t width,
                    uint16_t code = ASN1_OCTET_STRING)
      : asn1_sized(m, code, name, lower, upper, width) {}
  const uint8_t* get(const asn1_context_base& c, int32_t* length) const;
  void put(asn1_context_base& c, const void* data, int32_t length) const;
  void put_packet(asn1_context_base& c, packet* p) const;
  static int32_t block_size(int32_t length) { return length + 20; }
};

// Not coded by the codec; no tree uses it.
struct asn1_bitstring15 : asn1_octet_string {
  asn1_bitstring15(uint32_t* m, const char* name, uint16_t lower, uint16_t upper, uint8_t width)
      : asn1_octet_string(m, name, lower, upper, width, ASN1_BITSTRING15) {}
};

struct asn1_ia5_string : asn1_sized {
  asn1_ia5_string(uint32_t* m, const char* name, uint16_t lower, uint16_t upper, uint8_t width,
                  uint8_t char_bits, const char* alphabet)
      : asn1_sized(m, ASN1_IA5_STRING, name, lower, upper, width),
        char_bits(char_bits),
        alphabet(alphabet) {}
  // The text is terminated inside its block.
  const char* get(const asn1_context_base& c, int32_t* length) const;
  void put(asn1_context_base& c, const char* text, int32_t length) const;
  uint8_t char_bits;
  const char* alphabet;  // none: raw character codes
};

struct asn1_word_string : asn1_sized {
  asn1_word_string(uint32_t* m, const char* name, uint16_t lower, uint16_t upper, uint8_t width)
      : asn1_sized(m, ASN1_WORD_STRING, name, lower, upper, width) {}
  const char16_t* get(const asn1_context_base& c, int32_t* count) const;
  void put(asn1_context_base& c, const char16_t* chars, int32_t count) const;
  static int32_t block_size(int32_t count) { return 2 * count + 12; }
};

struct asn1_object_id : asn1_type {
  asn1_object_id(uint32_t* m, const char* name) : asn1_type(m, ASN1_OBJECT_ID, name) {}
  // Length-prefixed contents.
  const uint8_t* get(const asn1_context_base& c) const {
    return reinterpret_cast<const uint8_t*>(value(c));
  }
  // Keeps the caller's pointer: the contents must live until the message is encoded.
  void put(asn1_context_base& c, const uint8_t* contents) const {
    put_value(c, reinterpret_cast<uintptr_t>(contents));
  }
};

// Component tables: root components, then the described additions; an entry of none is a
// component that is not described. Presence octets: 2 optional, 0 mandatory.
struct asn1_sequence : asn1_type {
  asn1_sequence(uint32_t* m, const char* name, uint8_t extensible, uint8_t root_count,
                const asn1_type* const* components, const uint8_t* presence,
                uint8_t additions)
      : asn1_type(m, ASN1_SEQUENCE, name),
        extensible(extensible),
        root_count(root_count),
        components(components),
        presence(presence),
        additions(additions) {}
  bool get(const asn1_context_base& c) const { return (value(c) & 0x10000) != 0; }
  void put(asn1_context_base& c, bool flag = false) const { put_value(c, flag ? 0x10000 : 0); }

  static constexpr uint8_t OPTIONAL = 2;
  uint8_t extensible;
  uint8_t root_count;
  const asn1_type* const* components;
  const uint8_t* presence;
  uint8_t additions;
};

// A table of none: no alternative has content.
struct asn1_choice : asn1_type {
  asn1_choice(uint32_t* m, const char* name, uint8_t extensible, uint8_t root_count,
              uint8_t index_width, const asn1_type* const* alternatives, uint8_t additions)
      : asn1_type(m, ASN1_CHOICE, name),
        extensible(extensible),
        root_count(root_count),
        index_width(index_width),
        alternatives(alternatives),
        additions(additions) {}
  uint32_t get(const asn1_context_base& c) const { return value(c) & 0xFFFF; }
  void put(asn1_context_base& c, uint32_t index) const { put_value(c, index); }
  const asn1_type* alternative(uint32_t i) const {
    return alternatives != nullptr && i < uint32_t{root_count} + additions ? alternatives[i]
                                                                            : nullptr;
  }

  uint8_t extensible;
  uint8_t root_count;
  uint8_t index_width;
  const asn1_type* const* alternatives;
  uint8_t additions;
};

// The count entry holds the count in its low 16 bits and the mask of its element level in
// its high 16 bits. See asn1_context.h for the order of calls that nested levels need.
// upper: the most elements the type allows where the count's field holds more (0: as many as
// the field holds); a longer list fails the encode.
struct asn1_sequence_of : asn1_type {
  asn1_sequence_of(uint32_t* m, const char* name, uint8_t count_width, uint8_t lower,
                   const asn1_type* element, uint16_t upper = 0)
      : asn1_type(m, ASN1_SEQUENCE_OF, name),
        count_width(count_width),
        lower(lower),
        element(element),
        upper(upper) {}
  uint32_t get(const asn1_context_base& c) const { return value(c) & 0xFFFF; }
  // Put the outer level's count before entering it: the count fixes the width of the field
  // that numbers its elements.
  void put(asn1_context_base& c, uint32_t count) const;
  // Selects the element level of the current element for the next inner level; answers the
  // mask to restore with set_mask.
  uint32_t enter(asn1_context_base& c) const;

  uint8_t count_width;
  uint8_t lower;
  const asn1_type* element;
  uint16_t upper;
};

// The open type: resolve names the type of its contents.
struct asn1_any : asn1_type {
  asn1_any(uint32_t* m, const char* name) : asn1_type(m, ASN1_ANY, name) {}
  virtual ~asn1_any() = default;
  virtual const asn1_type* resolve(const asn1_context_base& c) const { return nullptr; }
  bool get(const asn1_context_base& c) const { return present(c); }
  void put(asn1_context_base& c) const { put_value(c, 0); }
};

// An open type whose contents are always of one type.
struct asn1_any_of : asn1_any {
  asn1_any_of(uint32_t* m, const char* name, const asn1_type* contents)
      : asn1_any(m, name), contents(contents) {}
  const asn1_type* resolve(const asn1_context_base&) const override { return contents; }
  const asn1_type* contents;
};
