// The aligned-PER encoder. Every value, length, count and index is checked against its field:
// one that does not fit, or an absent mandatory component, fails the encode with the trace
// line "<descriptor>:encode-error <reason>", and the caller sends nothing.
#include <cstring>

#include "asn1_context.h"
#include "asn1_per_rules.h"
#include "asn1_stream.h"
#include "asn1_types.h"
#include "kernel_trace.h"
#include "packet.h"

namespace {

using namespace asn1_per;

// Walks the descriptors as the decoder does, but takes the values from the context: a descriptor's
// id, under the current index and mask, finds its entry. A false passes straight up through the
// levels and leaves what was already written in the packet, so the caller must discard it. Root
// components, root alternatives and elements go back through c_.write.
class encoder {
 public:
  encoder(asn1_context& c, asn1_out_stream& out) : c_(c), out_(out) {}

  bool write(const asn1_type* t);

 private:
  bool fail(const asn1_type* t, const char* reason) {
    trace_printf("%s:encode-error %s", t->name, reason);
    return false;
  }
  void begin_constructed() {
    if (c_.trace && c_.depth == 0) trace_printf("asn1-write");
  }
  // Encodes t into a side packet and appends it behind its extension length.
  bool write_wrapped(const asn1_type* t, const asn1_type* contents);

  bool write_int(const asn1_int* t, uint32_t v);
  bool write_enumerated(const asn1_enumerated* t, uint32_t v);
  bool write_bitstring(const asn1_bitstring* t, asn1_bit_block* b);
  bool write_ia5(const asn1_ia5_string* t, asn1_block* b);
  bool write_octets(const asn1_sized* t, const char* kind, asn1_block* b);
  bool write_word_string(const asn1_word_string* t, asn1_block* b);
  bool write_object_id(const asn1_object_id* t, const uint8_t* contents);
  bool write_sequence(const asn1_sequence* t);
  bool write_choice(const asn1_choice* t, uint32_t index);
  bool write_sequence_of(const asn1_sequence_of* t, uint32_t value);
  bool write_any(const asn1_any* t);

  asn1_context& c_;
  asn1_out_stream& out_;
};

bool encoder::write(const asn1_type* t) {
  if (t->type == ASN1_ANY) return write_any(static_cast<const asn1_any*>(t));
  const asn1_entry* e = c_.find(t->id);
  if (e == nullptr) return true;  // absent: the caller judges whether it may be
  // Numbers need only the low 32 bits; strings and arrays use e->value itself, since an address
  // may be wider.
  const uint32_t v = static_cast<uint32_t>(e->value);
  switch (t->type) {
    case ASN1_NULL:
      if (c_.trace) trace_printf("%tnull: %s", c_.depth, t->name);
      return true;
    case ASN1_BOOL:
      // Only the low octet counts: 0x100 goes out as false.
      out_.write_bit(v & 0xFF);
      if (c_.trace) trace_printf("%tbool: %s = %i", c_.depth, t->name, (v & 0xFF) != 0);
      return true;
    case ASN1_INT:
      return write_int(static_cast<const asn1_int*>(t), v);
    case ASN1_INT8:
    case ASN1_INT16: {
      const bool wide = t->type == ASN1_INT16;
      if (v > (wide ? 0xFFFFu : 0xFFu)) return fail(t, "value too big");
      out_.flush();
      out_.write_bits(v, wide ? 16 : 8);
      if (c_.trace) trace_printf(wide ? "%tint16: %s = %i" : "%tint8: %s = %i", c_.depth, t->name, v);
      return true;
    }
    case ASN1_BITSTRING:
      return write_bitstring(static_cast<const asn1_bitstring*>(t),
                             reinterpret_cast<asn1_bit_block*>(e->value));
    case ASN1_ENUMERATED:
      return write_enumerated(static_cast<const asn1_enumerated*>(t), v);
    case ASN1_OCTET_ARRAY: {
      const auto* a = static_cast<const asn1_octet_array*>(t);
      out_.flush();
      out_.write_octets(reinterpret_cast<const uint8_t*>(e->value), a->size);
      if (c_.trace) trace_printf("%toctet_array: %s(%i)", c_.depth, t->name, a->size);
      return true;
    }
    case ASN1_IA5_STRING:
      return write_ia5(static_cast<const asn1_ia5_string*>(t),
                       reinterpret_cast<asn1_block*>(e->value));
    case ASN1_OCTET_STRING:
      return write_octets(static_cast<const asn1_sized*>(t), "octet_string",
                          reinterpret_cast<asn1_block*>(e->value));
    case ASN1_WORD_STRING:
      return write_word_string(static_cast<const asn1_word_string*>(t),
                               reinterpret_cast<asn1_block*>(e->value));
    case ASN1_OBJECT_ID:
      return write_object_id(static_cast<const asn1_object_id*>(t),
                             reinterpret_cast<const uint8_t*>(e->value));
    case ASN1_SEQUENCE:
      return write_sequence(static_cast<const asn1_sequence*>(t));
    case ASN1_CHOICE:
      return write_choice(static_cast<const asn1_choice*>(t), v & 0xFFFF);
    case ASN1_SEQUENCE_OF:
      return write_sequence_of(static_cast<const asn1_sequence_of*>(t), v);
    default:
      return true;
  }
}

bool encoder::write_int(const asn1_int* t, uint32_t v) {
  const int w = t->width;
  if (w == 0) {
    // Two's complement: a value whose top bit is set gets a leading zero octet.
    int n = octets_for(v);
    // 0x80 goes out as 02 00 80, since 01 80 would mean a negative number; 0x7F is 01 7F and 0 is
    // 01 00. 0xFFFFFFFF takes the five octets that read_int accepts.
    const bool sign_octet = ((v >> (8 * n - 1)) & 1) != 0;
    out_.flush();
    out_.write_octet(static_cast<uint8_t>(n + (sign_octet ? 1 : 0)));
    if (sign_octet) out_.write_octet(0);
    for (int i = n - 1; i >= 0; --i) out_.write_octet(static_cast<uint8_t>(v >> (8 * i)));
  } else if (w <= 8) {
    // write_bits drops bits above the width without reporting it, so a value too big is caught
    // here: a width of 3 takes 0 to 7.
    if (v >= (1u << w)) return fail(t, "value too big");
    out_.write_bits(v, w);
  } else if (w <= 16) {
    if (v > 0xFFFF) return fail(t, "value too big");
    out_.flush();
    out_.write_bits(v, 16);
  } else {
    // The two bits give the octet count less one: 300 goes out as 01, padding, then 01 2C.
    const int n = octets_for(v);
    out_.write_bits(static_cast<uint32_t>(n - 1), 2);
    out_.flush();
    out_.write_bits(v, 8 * n);
  }
  if (c_.trace) trace_printf("%tint: %s = %i", c_.depth, t->name, v);
  return true;
}

bool encoder::write_enumerated(const asn1_enumerated* t, uint32_t v) {
  begin_constructed();
  const uint32_t root = static_cast<uint32_t>(t->root_count);
  if (v >= root) {
    if (!t->extensible) return fail(t, "value beyond the root");
    if (v - root >= 64) return fail(t, "addition number too big");
    // The extension bit, then the 0 that starts a small number below 64, then its six bits: value
    // 6 over a root of 4 goes out as 1 0 000010.
    out_.write_bit(1);
    out_.write_bit(0);
    out_.write_bits(v - root, 6);
    if (c_.trace) trace_printf("%tenumerated: %s = %iExt", c_.depth, t->name, v - root);
    return true;
  }
  if (v >= (1u << t->index_width)) return fail(t, "value too big");
  if (t->extensible) out_.write_bit(0);
  out_.write_bits(v, t->index_width);
  if (c_.trace) trace_printf("%tenumerated: %s = %i", c_.depth, t->name, v);
  return true;
}

bool encoder::write_bitstring(const asn1_bitstring* t, asn1_bit_block* b) {
  if (b->bits % 8 != 0) return fail(t, "bits not in whole octets");
  if (b->bits < t->lower || !write_length(out_, t->length_width, b->bits - t->lower)) {
    return fail(t, "length does not fit");
  }
  out_.flush();
  segment* seg = nullptr;
  // Taken after the flush and before the octets are put, so the block names where they land in the
  // packet being built. Encoding therefore changes the block in the content buffer.
  out_.position(seg, b->offset);
  std::memcpy(b->segment_words, &seg, sizeof(seg));
  out_.write_octets(b->bytes(), b->bits / 8);
  if (c_.trace) trace_printf("%tbitstring: %s(%i)", c_.depth, t->name, b->bits);
  return true;
}

bool encoder::write_ia5(const asn1_ia5_string* t, asn1_block* b) {
  const int32_t length = b->length;
  const int c = t->char_bits;
  const bool fixed = t->lower == t->upper && t->lower != 0;
  if (fixed) {
    if (length != t->lower) return fail(t, "length does not fit");
    if (t->upper * c > 16) out_.flush();
  } else {
    // An upper of 0 means no upper limit. The lower limit is tested before the subtraction, whose
    // result would otherwise wrap: length 0 with lower 1 would become 0xFFFFFFFF.
    if (length < t->lower || (t->upper != 0 && length > t->upper) ||
        !write_length(out_, t->length_width, static_cast<uint32_t>(length - t->lower))) {
      return fail(t, "length does not fit");
    }
    // This must follow the same rule as read_ia5, based on the type's longest text and not on this
    // one, or the two sides disagree about the padding.
    if (length != 0 && t->upper * c > 15) out_.flush();
  }
  const char* text = reinterpret_cast<const char*>(b->bytes());
  for (int32_t i = 0; i < length; ++i) {
    uint32_t code = static_cast<uint8_t>(text[i]);
    if (t->alphabet != nullptr) {
      const char* at = std::strchr(t->alphabet, text[i]);
      // strchr also finds the closing zero of the alphabet, so a zero character needs its own
      // test.
      if (at == nullptr || text[i] == 0) return fail(t, "character not in the alphabet");
      code = static_cast<uint32_t>(at - t->alphabet);
    }
    if (code >= (1u << c)) return fail(t, "character does not fit");
    out_.write_bits(code, c);
  }
  if (c_.trace) trace_printf("%tia5_string: %s(%i)", c_.depth, t->name, length);
  return true;
}

bool encoder::write_octets(const asn1_sized* t, const char* kind, asn1_block* b) {
  const int32_t length = b->length;
  if (length < t->lower || (t->upper != 0 && length > t->upper) ||
      !write_length(out_, t->length_width, static_cast<uint32_t>(length - t->lower))) {
    return fail(t, "length does not fit");
  }
  out_.flush();
  out_.write_octets(b->bytes(), length);
  if (c_.trace) trace_printf("%t%s: %s(%i)", c_.depth, kind, t->name, length);
  return true;
}

bool encoder::write_word_string(const asn1_word_string* t, asn1_block* b) {
  const int32_t count = b->length;
  if (count < t->lower || (t->upper != 0 && count > t->upper) ||
      !write_length(out_, t->length_width, static_cast<uint32_t>(count - t->lower))) {
    return fail(t, "length does not fit");
  }
  out_.flush();
  const auto* chars = reinterpret_cast<const char16_t*>(b->bytes());
  for (int32_t i = 0; i < count; ++i) out_.write_bits(chars[i], 16);
  if (c_.trace) trace_printf("%tword_string: %s(%i)", c_.depth, t->name, count);
  return true;
}

bool encoder::write_object_id(const asn1_object_id* t, const uint8_t* contents) {
  // contents[0] goes out as the length octet, and the one-octet form of a length ends at 127.
  if (contents == nullptr || contents[0] >= 128) return fail(t, "contents too long");
  out_.flush();
  out_.write_octets(contents, contents[0] + 1);
  if (c_.trace) trace_printf("%tobject_id: %s(%i)", c_.depth, t->name, contents[0]);
  return true;
}

bool encoder::write_wrapped(const asn1_type* t, const asn1_type* contents) {
  // The length goes before the contents but is known only once they are encoded, hence the side
  // packet. Pending bits are flushed first, or they would come out in the side packet instead of
  // the outer one. Wrapping can nest, because each call keeps its outer packet in a local.
  out_.flush();
  packet* outer = out_.set_packet(nullptr);
  const bool written = contents == nullptr || c_.write(contents, out_);
  out_.flush();
  // The outer packet is put back before any return. From here side belongs to this method until
  // append_packet takes it; the other ways out delete it.
  packet* side = out_.set_packet(outer);
  const int32_t length = side->length;
  if (!written) {
    delete side;
    return false;
  }
  // Contents of 200 octets get the length 80 C8. Empty contents are sent as 01 00, so a length of
  // 1 is announced for the zero octet written below.
  if (!write_extension_length(out_, length == 0 ? 1 : static_cast<uint32_t>(length))) {
    delete side;
    return fail(t, "contents longer than 16383 octets");
  }
  if (length == 0) {
    delete side;
    out_.write_octet(0);  // an empty value still takes one octet
    return true;
  }
  out_.append_packet(side);
  return true;
}

bool encoder::write_sequence(const asn1_sequence* t) {
  begin_constructed();
  const int total = t->root_count + t->additions;
  if (t->additions > kMaxAdditions) return fail(t, "too many additions");
  bool present[256 + kMaxAdditions];
  bool extended = false;
  // Presence is settled for all components first, because the extension bit and the presence bits
  // go out before any component.
  for (int i = 0; i < total; ++i) {
    const asn1_type* component = t->components[i];
    present[i] = component != nullptr && component->present(c_);
    if (i >= t->root_count) extended = extended || present[i];
  }
  for (int i = 0; i < t->root_count; ++i) {
    const asn1_type* component = t->components[i];
    // The reader gets no bit telling it that a mandatory component is missing, so it would take
    // the next field for it. NULL is exempt, as it takes no bits.
    if (component != nullptr && !present[i] && t->presence[i] != asn1_sequence::OPTIONAL &&
        component->type != ASN1_NULL) {
      return fail(t, "mandatory component absent");
    }
  }
  if (t->extensible) out_.write_bit(extended ? 1 : 0);
  for (int i = 0; i < t->root_count; ++i) {
    if (t->presence[i] == asn1_sequence::OPTIONAL) out_.write_bit(present[i] ? 1 : 0);
  }
  if (c_.trace) trace_printf("%tsequence: %s", c_.depth, t->name);
  c_.depth += 4;
  for (int i = 0; i < t->root_count; ++i) {
    if (present[i] && !c_.write(t->components[i], out_)) return false;
  }
  if (extended) {
    if (c_.trace) trace_printf("%text", c_.depth - 4);
    // The seven bits are the leading 0 of a small number and its six bits, holding the count less
    // one: 3 additions give 0000010. extended implies at least one addition, so the subtraction
    // cannot wrap, and the limit of 64 keeps the first bit 0.
    out_.write_bits(t->additions - 1u, 7);
    write_bitmap(out_, present + t->root_count, t->additions);
    for (int j = 0; j < t->additions; ++j) {
      const asn1_type* addition = t->components[t->root_count + j];
      if (present[t->root_count + j] && !write_wrapped(addition, addition)) return false;
    }
  }
  c_.depth -= 4;
  return true;
}

bool encoder::write_choice(const asn1_choice* t, uint32_t index) {
  begin_constructed();
  const asn1_type* alternative = t->alternative(index);
  if (index >= t->root_count) {
    if (!t->extensible) return fail(t, "index beyond the root");
    const uint32_t n = index - t->root_count;
    if (n >= 64) return fail(t, "addition number too big");
    out_.write_bit(1);
    out_.write_bit(0);
    out_.write_bits(n, 6);
    if (c_.trace) trace_printf("%tchoice: %s = %iE", c_.depth, t->name, n);
    c_.depth += 4;
    // An alternative without a descriptor is sent as an empty value, 01 00; t is passed for the
    // name in the trace line.
    if (!write_wrapped(t, alternative)) return false;
    c_.depth -= 4;
    return true;
  }
  if (index >= (1u << t->index_width)) return fail(t, "index too big");
  // c_.write succeeds without output for an absent value, so the index would go out with nothing
  // behind it. NULL has no bits to miss, and an open type is checked in write_any.
  if (alternative != nullptr && alternative->type != ASN1_NULL && alternative->type != ASN1_ANY &&
      !alternative->present(c_)) {
    return fail(t, "alternative absent");
  }
  if (t->extensible) out_.write_bit(0);
  out_.write_bits(index, t->index_width);
  if (c_.trace) trace_printf("%tchoice: %s = %i", c_.depth, t->name, index);
  c_.depth += 4;
  if (alternative != nullptr && !c_.write(alternative, out_)) return false;
  c_.depth -= 4;
  return true;
}

bool encoder::write_sequence_of(const asn1_sequence_of* t, uint32_t value) {
  begin_constructed();
  const uint32_t count = value & 0xFFFF;
  const uint32_t saved_index = c_.index;
  const uint32_t saved_mask = c_.mask;
  const uint32_t element_mask = (value & 0xFFFF0000u) | 0xFFFF;
  const uint32_t step = ~saved_mask & (saved_mask << 1);
  // The elements were put with the field just above the enclosing levels, as wide as the
  // count entry says; a count put after enter() reserved a narrower field than its elements
  // need, and they would be lost.
  const int s = asn1_bit_width(count);
  // The field's width is the distance from the lowest free bit to the top of the element mask. For
  // the value 0x70005 at the outermost level that is 19 - 16 = 3, right for 5 elements. The
  // decoder makes fields exactly s bits wide and a put at least 3, so 1 element may have a field
  // of 1 or 3, while 9 elements need 4 and fail in a field of 3. With no index bits left the
  // result is 0, which only an empty list passes.
  const int field = asn1_bit_width(element_mask) - (step != 0 ? asn1_bit_width(step) - 1 : 32);
  if ((element_mask & saved_mask) != saved_mask || (field != s && field != (s < 3 ? 3 : s)) ||
      (count > 0 && step == 0)) {
    return fail(t, "element numbers do not fit their index field");
  }
  if (count < t->lower || (t->upper != 0 && count > t->upper) ||
      !write_length(out_, t->count_width, count - t->lower)) {
    return fail(t, "count does not fit");
  }
  if (c_.trace) trace_printf("%tsequence_of: %s(%i)", c_.depth, t->name, count);
  c_.depth += 4;
  c_.mask = element_mask;
  bool written = true;
  for (uint32_t i = 0; i < count && written; ++i) {
    c_.index = saved_index + i * step;
    // The count is already out, and c_.write would pass over an absent element in silence, leaving
    // the reader to take the next field for it.
    written = t->element->type == ASN1_NULL || t->element->present(c_)
                  ? c_.write(t->element, out_)
                  : fail(t, "element absent");
  }
  c_.index = saved_index;
  c_.mask = saved_mask;
  if (!written) return false;
  c_.depth -= 4;
  return true;
}

bool encoder::write_any(const asn1_any* t) {
  const asn1_type* contents = t->resolve(c_);
  if (!t->present(c_) || contents == nullptr) return true;
  // A value marked present whose contents were never put would go out as nothing at all.
  if (!contents->present(c_)) return fail(t, "contents absent");
  return write_wrapped(t, contents);
}

}  // namespace

bool asn1_context::write(const asn1_type* type, asn1_out_stream& out) {
  // A count beyond its limit means that a value did not fit, and a message built without it would
  // be wrong. Nested values meet this test again, since they come back through here.
  if (overflowed()) {
    trace_printf("%s:encode-error context overflowed", type->name);
    return false;
  }
  return encoder(*this, out).write(type);
}
