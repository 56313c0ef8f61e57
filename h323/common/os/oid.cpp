/*
 * Converts object identifiers between arrays of arcs and length-prefixed base-128 octets, and
 * compares and copies them. The encoders add up the size before they write an arc, so identifiers
 * that do not fit leave an empty record and not a cut one. The decoders stop at the end that the
 * length byte gives and do not report a cut-off arc; oid_count_arcs is the strict walk that does.
 */
#include "oid.h"

#include <cstring>

#include "idebug.h"

namespace {

// Bytes that a value takes in base 128.
int arc_size(uint64_t value) {
  // Zero still takes one byte; 127 is the last value that fits into one, 128 needs two.
  int size = 1;
  while (value >>= 7) ++size;
  return size;
}

void put_value(uint8_t*& cursor, uint64_t value) {
  // 840 takes two groups: the shift starts at 7, giving 0x80 | 6 = 0x86, and the last byte is
  // 0x48.
  for (int shift = 7 * (arc_size(value) - 1); shift > 0; shift -= 7) {
    *cursor++ = static_cast<uint8_t>(0x80 | ((value >> shift) & 0x7f));
  }
  *cursor++ = static_cast<uint8_t>(value & 0x7f);
}

// The first two arcs share one value; 2.x may exceed 32 bits.
uint64_t first_value(int count, const uint32_t* arcs) {
  if (count < 1) return 0;
  // The 64-bit factor keeps the sum from wrapping; a lone arc is encoded as if 0 followed it.
  return 40ull * arcs[0] + (count > 1 ? arcs[1] : 0);
}

// Appends arcs behind out's contents when all of them fit; otherwise out is emptied.
uint8_t* append_arcs(object_id& out, bool with_first, int count, const uint32_t* arcs) {
  int needed = out.length();
  int from = 0;
  if (with_first && count > 0) {
    needed += arc_size(first_value(count, arcs));
    // This is 2 for a single arc as well; the loops below then find nothing left to do.
    from = 2;
  }
  for (int i = from; i < count; ++i) needed += arc_size(arcs[i]);
  if (needed > object_id::kMaxOctets) {
    error_print(error_location(__FILE__, __LINE__, false, false),
                "object identifier of %d octets does not fit into %d", needed,
                object_id::kMaxOctets);
    out = object_id{};
    return nullptr;
  }
  uint8_t* cursor = out.contents() + out.length();
  if (with_first && count > 0) put_value(cursor, first_value(count, arcs));
  for (int i = from; i < count; ++i) put_value(cursor, arcs[i]);
  out.bytes[0] = static_cast<uint8_t>(needed);
  return out.contents();
}

}  // namespace

void oid_put_arc(uint8_t*& cursor, uint32_t value) { put_value(cursor, value); }

uint32_t oid_get_arc(const uint8_t*& cursor, const uint8_t* end) {
  uint32_t value = 0;
  while (cursor < end) {
    const uint8_t byte = *cursor++;
    value = (value << 7) | (byte & 0x7f);
    if ((byte & 0x80) == 0) break;
  }
  return value;
}

uint8_t* oid_encode(object_id& out, int count, const uint32_t* arcs) {
  out = object_id{};
  return append_arcs(out, true, count, arcs);
}

uint8_t* oid_encode(object_id& out, std::initializer_list<uint32_t> arcs) {
  return oid_encode(out, static_cast<int>(arcs.size()), arcs.begin());
}

uint8_t* oid_append(object_id& out, const uint8_t* prefix, int n, const uint32_t* arcs) {
  // Checked before pstr_copy, which goes by the length byte alone and would write past built.
  if (prefix[0] > object_id::kMaxOctets) {
    error_print(error_location(__FILE__, __LINE__, false, false),
                "object identifier prefix of %d octets does not fit into %d", prefix[0],
                object_id::kMaxOctets);
    out = object_id{};
    return nullptr;
  }
  // Built aside: the prefix may be out itself.
  object_id built;
  pstr_copy(built.bytes, prefix);
  const bool fits = append_arcs(built, false, n, arcs) != nullptr;
  out = built;
  return fits ? out.contents() : nullptr;
}

uint16_t oid_decode(const uint8_t* identifier, uint32_t* arcs, int capacity) {
  const uint8_t* cursor = identifier + 1;
  const uint8_t* end = cursor + identifier[0];
  int count = 0;
  if (cursor < end && capacity >= 2) {
    const uint32_t first = oid_get_arc(cursor, end);
    // The first arc is capped at 2 because only under 2 may the second exceed 39: 120 gives 2 and
    // 40, where plain division would give 3 and 0.
    const uint32_t a = first / 40 < 2 ? first / 40 : 2;
    arcs[count++] = a;
    arcs[count++] = first - 40 * a;
  }
  while (cursor < end && count < capacity) arcs[count++] = oid_get_arc(cursor, end);
  return static_cast<uint16_t>(count);
}

int oid_count_arcs(const uint8_t* identifier, int max_arcs) {
  const uint8_t* cursor = identifier + 1;
  const uint8_t* end = cursor + identifier[0];
  int count = 0;
  while (cursor < end) {
    const uint8_t* start = cursor;
    while (cursor < end && (*cursor & 0x80) != 0) ++cursor;
    if (cursor == end) return -1;
    ++cursor;
    // Five groups carry 35 bits: the first may hold only the top four of 32.
    const long groups = cursor - start;
    // As the first of five groups 0x8F still passes, 0x90 does not.
    if (groups > 5 || (groups == 5 && (*start & 0x70) != 0)) return -1;
    count += count == 0 ? 2 : 1;
    if (count > max_arcs) return -1;
  }
  return count;
}

int oid_match(const uint8_t* identifier, const uint8_t* prefix, int n, uint32_t* arcs) {
  const int length = identifier[0];
  const int prefix_length = prefix[0];
  // The length test comes first, so memcmp stays within the identifier's own octets.
  if (length <= prefix_length || std::memcmp(identifier + 1, prefix + 1, prefix_length) != 0) {
    return 0;
  }
  const uint8_t* cursor = identifier + 1 + prefix_length;
  const uint8_t* end = identifier + 1 + length;
  int count = 0;
  while (cursor < end && count < n) arcs[count++] = oid_get_arc(cursor, end);
  return count;
}

uint8_t* pstr_copy(uint8_t* out, const uint8_t* in) {
  // The extra 1 is the length byte itself. No limit is applied here: out needs room for in[0] + 1
  // bytes, up to 256.
  std::memmove(out, in, 1u + in[0]);
  return out;
}
