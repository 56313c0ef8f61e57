// The aligned-PER decoder: asn1_context::read, driven by the descriptors' type codes (the
// encoder is asn1_per_write.cpp).
//
// The decoder never reports through a return value: errors put the reader into its error
// state and callers judge a decode by left(). Every length and count read from the peer is
// checked against what is left before a block is taken for it.
#include <cstring>

#include "asn1_context.h"
#include "asn1_per_rules.h"
#include "asn1_stream.h"
#include "asn1_types.h"
#include "kernel_trace.h"

namespace {

using namespace asn1_per;

// Holds only references to the context and the reader, so one can be made for each value: root
// components, root alternatives and elements go back through asn1_context::read, which builds the
// next. What lasts between them is the context's index, mask and depth and the reader's position.
// An error leaves left() negative, and the checks on the way out stop the remaining loops.
class decoder {
 public:
  decoder(asn1_context& c, asn1_in_stream& in) : c_(c), in_(in) {}

  void read(const asn1_type* t);

 private:
  asn1_entry* push(const asn1_type* t) {
    asn1_entry* e = c_.push(t->id);
    if (e == nullptr) in_.set_error();
    return e;
  }
  asn1_entry* push_content(const asn1_type* t, int32_t size, int32_t align) {
    asn1_entry* e = c_.push_content(t->id, size, align);
    if (e == nullptr) in_.set_error();
    return e;
  }
  void begin_constructed() {
    if (c_.trace && c_.depth == 0) trace_printf("asn1-read");
  }
  // Reads a value whose length the stream states: its end is the stated end.
  void read_bounded(const asn1_type* t, uint32_t length);

  void read_int(const asn1_int* t);
  void read_enumerated(const asn1_enumerated* t);
  void read_bitstring(const asn1_bitstring* t);
  void read_octet_array(const asn1_octet_array* t);
  void read_ia5(const asn1_ia5_string* t);
  void read_octet_string(const asn1_octet_string* t);
  void read_word_string(const asn1_word_string* t);
  void read_object_id(const asn1_object_id* t);
  void read_sequence(const asn1_sequence* t);
  void read_additions(const asn1_sequence* t);
  void read_choice(const asn1_choice* t);
  void read_sequence_of(const asn1_sequence_of* t);
  void read_any(const asn1_any* t);
  void read_fixed(const asn1_type* t, const char* kind, int bits);

  asn1_context& c_;
  asn1_in_stream& in_;
};

void decoder::read(const asn1_type* t) {
  if (in_.left() < 0) return;
  switch (t->type) {
    case ASN1_NULL:
      if (push(t) != nullptr && c_.trace) trace_printf("%tnull: %s", c_.depth, t->name);
      return;
    case ASN1_BOOL:
      return read_fixed(t, "bool", 1);
    case ASN1_INT:
      return read_int(static_cast<const asn1_int*>(t));
    case ASN1_INT8:
      in_.align();
      return read_fixed(t, "int8", 8);
    case ASN1_INT16:
      in_.align();
      return read_fixed(t, "int16", 16);
    case ASN1_BITSTRING:
      return read_bitstring(static_cast<const asn1_bitstring*>(t));
    case ASN1_ENUMERATED:
      return read_enumerated(static_cast<const asn1_enumerated*>(t));
    case ASN1_OCTET_ARRAY:
      return read_octet_array(static_cast<const asn1_octet_array*>(t));
    case ASN1_IA5_STRING:
      return read_ia5(static_cast<const asn1_ia5_string*>(t));
    case ASN1_OCTET_STRING:
      return read_octet_string(static_cast<const asn1_octet_string*>(t));
    case ASN1_WORD_STRING:
      return read_word_string(static_cast<const asn1_word_string*>(t));
    case ASN1_OBJECT_ID:
      return read_object_id(static_cast<const asn1_object_id*>(t));
    case ASN1_SEQUENCE:
      return read_sequence(static_cast<const asn1_sequence*>(t));
    case ASN1_CHOICE:
      return read_choice(static_cast<const asn1_choice*>(t));
    case ASN1_SEQUENCE_OF:
      return read_sequence_of(static_cast<const asn1_sequence_of*>(t));
    case ASN1_ANY:
      return read_any(static_cast<const asn1_any*>(t));
    default:
      return;
  }
}

void decoder::read_fixed(const asn1_type* t, const char* kind, int bits) {
  const uint32_t v = in_.read_bits(bits);
  asn1_entry* e = push(t);
  if (e == nullptr) return;
  e->value = v;
  if (c_.trace) trace_printf("%t%s: %s = %i", c_.depth, kind, t->name, v);
}

// The width picks the form: 0 is a length octet and that many contents octets, up to 8 a plain bit
// field, up to 16 two aligned octets, and above that two bits holding the octet count less one,
// then the aligned octets. In this last form 0x12345 comes as the bits 10, padding, and 01 23 45.
void decoder::read_int(const asn1_int* t) {
  uint32_t v = 0;
  if (t->width == 0) {
    in_.align();
    const int n = in_.read_octet();
    if (n == 0 || n > 5) {
      in_.set_error();
      return;
    }
    // A sign octet may lead a 32-bit value; any other fifth octet makes it wider than 32 bits.
    if (n == 5 && in_.read_octet() != 0) {
      in_.set_error();
      return;
    }
    // With n = 5 the zero sign octet is already taken, so the loop starts at 1 and reads four: 05
    // 00 FF FF FF FF gives 0xFFFFFFFF.
    for (int i = n == 5 ? 1 : 0; i < n; ++i) v = (v << 8) | in_.read_octet();
  } else if (t->width <= 8) {
    v = in_.read_bits(t->width);
  } else if (t->width <= 16) {
    in_.align();
    v = in_.read_bits(16);
  } else {
    const int n = static_cast<int>(in_.read_bits(2)) + 1;
    in_.align();
    v = in_.read_bits(8 * n);
  }
  asn1_entry* e = push(t);
  if (e == nullptr) return;
  e->value = v;
  if (c_.trace) trace_printf("%tint: %s = %i", c_.depth, t->name, v);
}

void decoder::read_enumerated(const asn1_enumerated* t) {
  begin_constructed();
  uint32_t v = 0;
  bool addition = false;
  if (t->extensible && in_.read_bit()) {
    addition = true;
    v = read_small_number(in_);
    if (c_.trace) trace_printf("%tenumerated: %s = %iExt", c_.depth, t->name, v);
    v += static_cast<uint32_t>(t->root_count);
  } else {
    v = in_.read_bits(t->index_width);
  }
  asn1_entry* e = push(t);
  if (e == nullptr) return;
  e->value = v;
  if (c_.trace && !addition) trace_printf("%tenumerated: %s = %i", c_.depth, t->name, v);
}

void decoder::read_bitstring(const asn1_bitstring* t) {
  const uint32_t bits = read_length(in_, t->length_width) + t->lower;
  in_.align();
  // Only whole octets travel; a count beyond what is left cannot be real.
  if (bits % 8 != 0 || bits / 8 > static_cast<uint32_t>(in_.left() > 0 ? in_.left() : 0)) {
    in_.set_error();
    return;
  }
  const int32_t n = static_cast<int32_t>(bits / 8);
  asn1_entry* e = push_content(t, asn1_bitstring::block_size(n * 8), 3);
  if (e == nullptr) return;
  auto* b = reinterpret_cast<asn1_bit_block*>(e->value);
  segment* seg = nullptr;
  int32_t offset = 0;
  // The position must be taken after the alignment and before the octets are read, so that it
  // names the bit string's first octet in the packet.
  in_.position(seg, offset);
  *b = {n * 8, static_cast<int32_t>(sizeof(asn1_bit_block)), {0, 0}, offset};
  std::memcpy(b->segment_words, &seg, sizeof(seg));
  in_.read_octets(b->bytes(), n);
  if (c_.trace) trace_printf("%tbitstring: %s(%i)", c_.depth, t->name, n * 8);
}

// The size comes from the descriptor and none is sent. The entry's value points at the octets
// themselves, with no block header before them.
void decoder::read_octet_array(const asn1_octet_array* t) {
  in_.align();
  asn1_entry* e = push_content(t, t->size, 0);
  if (e == nullptr) return;
  in_.read_octets(reinterpret_cast<uint8_t*>(e->value), t->size);
  if (c_.trace) trace_printf("%toctet_array: %s(%i)", c_.depth, t->name, t->size);
}

void decoder::read_ia5(const asn1_ia5_string* t) {
  uint32_t length = t->lower;
  const bool fixed = t->lower == t->upper && t->lower != 0;
  const int c = t->char_bits;
  if (fixed) {
    // Alignment depends on the longest text the type allows, not on this one: a fixed string of
    // two 8-bit characters makes 16 bits and stays unaligned, one of three is aligned. The
    // variable form aligns from 16 bits on, and an empty string, having no characters, gets no
    // padding here.
    if (t->upper * c > 16) in_.align();
  } else {
    length = read_length(in_, t->length_width) + t->lower;
    if (length != 0 && t->upper * c > 15) in_.align();
  }
  // Characters can be narrower than an octet, so the length is not compared with the octets left;
  // kMaxLength bounds the block instead. A text cut short reads as zero codes and leaves left()
  // negative.
  if (length > kMaxLength || in_.left() < 0) {
    in_.set_error();
    return;
  }
  // The 20 covers the 16-octet header and the closing zero: 5 characters use 22 of the 25 octets
  // asked for.
  asn1_entry* e = push_content(t, static_cast<int32_t>(length) + 20, 3);
  if (e == nullptr) return;
  auto* b = reinterpret_cast<asn1_block*>(e->value);
  b->length = static_cast<int32_t>(length);
  b->data = sizeof(asn1_block);
  char* text = reinterpret_cast<char*>(b->bytes());
  const int alphabet_size = t->alphabet != nullptr ? static_cast<int>(std::strlen(t->alphabet)) : 0;
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t code = in_.read_bits(c);
    if (t->alphabet == nullptr) {
      text[i] = static_cast<char>(code);
    } else if (code < static_cast<uint32_t>(alphabet_size)) {
      text[i] = t->alphabet[code];
    } else {
      in_.set_error();
      text[i] = 0;
      return;
    }
  }
  text[length] = 0;
  if (c_.trace) trace_printf("%tia5_string: %s(%i)", c_.depth, t->name, length);
}

void decoder::read_octet_string(const asn1_octet_string* t) {
  const uint32_t length = read_length(in_, t->length_width) + t->lower;
  in_.align();
  // left() can already be negative after a failed length read; without the clamp to 0 it would
  // turn into a huge unsigned number and let the length pass.
  if (length > static_cast<uint32_t>(in_.left() > 0 ? in_.left() : 0)) {
    in_.set_error();
    return;
  }
  asn1_entry* e = push_content(t, asn1_octet_string::block_size(static_cast<int32_t>(length)), 3);
  if (e == nullptr) return;
  auto* b = reinterpret_cast<asn1_block*>(e->value);
  b->length = static_cast<int32_t>(length);
  b->data = sizeof(asn1_block);
  in_.read_octets(b->bytes(), static_cast<int32_t>(length));
  if (c_.trace) trace_printf("%toctet_string: %s(%i)", c_.depth, t->name, length);
}

void decoder::read_word_string(const asn1_word_string* t) {
  const uint32_t count = read_length(in_, t->length_width) + t->lower;
  in_.align();
  if (count * 2 > static_cast<uint32_t>(in_.left() > 0 ? in_.left() : 0)) {
    in_.set_error();
    return;
  }
  asn1_entry* e = push_content(t, asn1_word_string::block_size(static_cast<int32_t>(count)), 3);
  if (e == nullptr) return;
  auto* b = reinterpret_cast<asn1_block*>(e->value);
  b->length = static_cast<int32_t>(count);
  // The characters start at offset 8, over word2 and word3, which this kind does not use; behind a
  // full 16-octet header they would not fit the 2 x count + 12 block.
  b->data = 8;
  auto* chars = reinterpret_cast<char16_t*>(b->bytes());
  for (uint32_t i = 0; i < count; ++i) chars[i] = static_cast<char16_t>(in_.read_bits(16));
  if (c_.trace) trace_printf("%tword_string: %s(%i)", c_.depth, t->name, count);
}

void decoder::read_object_id(const asn1_object_id* t) {
  in_.align();
  const uint8_t n = in_.read_octet();
  if (in_.left() < n) {
    in_.set_error();
    return;
  }
  asn1_entry* e = push_content(t, n + 1, 0);
  if (e == nullptr) return;
  auto* contents = reinterpret_cast<uint8_t*>(e->value);
  contents[0] = n;
  in_.read_octets(contents + 1, n);
  if (c_.trace) trace_printf("%tobject_id: %s(%i)", c_.depth, t->name, n);
}

// The caller has just read the length, so start lies on an octet boundary. With a length of 5,
// contents that used 3 octets have the last 2 skipped, so trailing octets the descriptor does not
// cover do no harm; contents that used 6 put the reader in error.
void decoder::read_bounded(const asn1_type* t, uint32_t length) {
  const int32_t start = in_.offset();
  read(t);
  in_.align();
  // Contents that ran past their stated end are malformed.
  if (in_.offset() > start + static_cast<int32_t>(length)) {
    in_.set_error();
    return;
  }
  in_.skip_to(start + static_cast<int32_t>(length));
}

void decoder::read_sequence(const asn1_sequence* t) {
  begin_constructed();
  const bool extended = t->extensible && in_.read_bit();
  bool present[256];
  for (int i = 0; i < t->root_count; ++i) {
    // Only OPTIONAL components own a bit, and all these bits come before the first component, so
    // they are collected first. With one mandatory and two OPTIONAL components, the bits 0 and 1
    // give present, absent, present. The array makes 256 the most root components a descriptor may
    // have.
    present[i] = t->presence[i] != asn1_sequence::OPTIONAL || in_.read_bit();
  }
  asn1_entry* e = push(t);
  if (e == nullptr) return;
  if (extended) e->value = 0x10000;
  if (c_.trace) trace_printf("%tsequence: %s", c_.depth, t->name);
  c_.depth += 4;
  for (int i = 0; i < t->root_count; ++i) {
    if (in_.left() < 0) return;
    if (!present[i]) continue;
    // A root component has no outer length in the stream, so one without a descriptor cannot be
    // stepped over the way an unknown addition can.
    if (t->components[i] == nullptr) {
      in_.set_error();
      return;
    }
    c_.read(t->components[i], in_);
  }
  if (extended) read_additions(t);
  if (in_.left() < 0) return;
  c_.depth -= 4;
}

void decoder::read_additions(const asn1_sequence* t) {
  if (c_.trace) trace_printf("%text", c_.depth - 4);
  // The count is sent less one: 0000010 announces 3 bitmap bits. A small number is at most 63, so
  // k stays within kMaxAdditions.
  const uint32_t k = read_small_number(in_) + 1;
  if (in_.left() < 0) return;
  bool bits[kMaxAdditions];
  read_bitmap(in_, bits, static_cast<int>(k));
  for (uint32_t j = 0; j < k; ++j) {
    if (in_.left() < 0) return;
    if (!bits[j]) continue;
    in_.align();
    const uint32_t length = read_extension_length(in_);
    const asn1_type* addition = j < t->additions ? t->components[t->root_count + j] : nullptr;
    if (addition != nullptr) {
      read_bounded(addition, length);
    } else {
      if (c_.trace) trace_printf("%tunknown ext=%i, len=%i", c_.depth, j, length);
      in_.skip(static_cast<int32_t>(length));
    }
  }
}

void decoder::read_choice(const asn1_choice* t) {
  begin_constructed();
  if (t->extensible && in_.read_bit()) {
    const uint32_t n = read_small_number(in_);
    if (in_.left() < 0) return;
    asn1_entry* e = push(t);
    if (e == nullptr) return;
    // The index is stored even when the alternative is unknown and its contents are skipped.
    // Additions are numbered behind the root: with 3 root alternatives, n = 1 is stored as 4.
    e->value = t->root_count + n;
    if (c_.trace) trace_printf("%tchoice: %s = %iExt", c_.depth, t->name, n);
    in_.align();
    const uint32_t length = read_extension_length(in_);
    const asn1_type* alternative = n < t->additions ? t->alternative(t->root_count + n) : nullptr;
    c_.depth += 4;
    if (alternative != nullptr) {
      read_bounded(alternative, length);
    } else {
      in_.skip(static_cast<int32_t>(length));
    }
    if (in_.left() < 0) return;
    c_.depth -= 4;
    return;
  }
  const uint32_t index = in_.read_bits(t->index_width);
  // The field can hold more than the root has: 5 alternatives in 3 bits leave 5 to 7 to be
  // refused.
  if (index >= t->root_count) {
    trace_printf("%s:choice-error %i>=%i", t->name, index, t->root_count);
    in_.set_error();
    return;
  }
  asn1_entry* e = push(t);
  if (e == nullptr) return;
  e->value = index;
  if (c_.trace) trace_printf("%tchoice: %s = %i", c_.depth, t->name, index);
  c_.depth += 4;
  if (const asn1_type* alternative = t->alternative(index)) c_.read(alternative, in_);
  if (in_.left() < 0) return;
  c_.depth -= 4;
}

void decoder::read_sequence_of(const asn1_sequence_of* t) {
  begin_constructed();
  const uint32_t count = read_length(in_, t->count_width) + t->lower;
  if (in_.left() < 0) return;
  const int s = asn1_bit_width(count);
  const uint32_t saved_index = c_.index;
  const uint32_t saved_mask = c_.mask;
  // The lowest bit above the mask, which is the unit of this level's element numbers. At the
  // outermost level the mask 0xFFFF gives 0x10000; inside a list of 5, with the mask 0x7FFFF, it
  // is 0x80000.
  const uint32_t step = ~saved_mask & (saved_mask << 1);
  // Every level's element numbers must fit in the 16 index bits.
  if (count > 0xFFFF || step == 0 || asn1_bit_width(step) - 1 + s > 32) {
    in_.set_error();
    return;
  }
  if (c_.trace) trace_printf("%tsequence_of: %s(%i)", c_.depth, t->name, count);
  asn1_entry* e = push(t);
  if (e == nullptr) return;
  const uint32_t element_mask = static_cast<uint32_t>((uint64_t{saved_mask} << s) & 0xFFFF0000u);
  // A count of at most 0xFFFF leaves the high half free for the element mask: 5 elements at the
  // outermost level are stored as 0x70005, and the encoder takes both parts out again. The entry
  // is pushed before index and mask change, so it belongs to the enclosing level.
  e->value = count | element_mask;
  c_.mask = element_mask | 0xFFFF;
  c_.depth += 4;
  for (uint32_t i = 0; i < count && in_.left() >= 0; ++i) {
    c_.index = saved_index + i * step;
    c_.read(t->element, in_);
  }
  // Restored on errors too, so the context is not left addressing an element.
  c_.index = saved_index;
  c_.mask = saved_mask;
  if (in_.left() < 0) return;
  c_.depth -= 4;
}

void decoder::read_any(const asn1_any* t) {
  // resolve gets the context as decoded so far, so a value that selects the contents has to come
  // earlier in the message.
  const asn1_type* contents = t->resolve(c_);
  in_.align();
  const uint32_t length = read_extension_length(in_);
  if (push(t) == nullptr) return;
  if (contents != nullptr) {
    read_bounded(contents, length);
  } else {
    if (c_.trace) trace_printf("%tunknown op, len=%i", c_.depth, length);
    in_.skip(static_cast<int32_t>(length));
  }
}

}  // namespace

void asn1_context::read(const asn1_type* type, asn1_in_stream& in) {
  decoder(*this, in).read(type);
}

