/*
 * Keeps decoded ASN.1 items in a table and a content buffer that the caller supplies, and converts
 * object identifiers between arc lists and length-prefixed bytes. Each entry's key joins an id
 * with the current index, so the index must be the same when an entry is pushed and when it is
 * looked up. An overflow of either store is remembered by setting its counter one past the limit,
 * which makes later pushes fail too.
 */
#include "asn1_context.h"

#include <cstring>

#include "oid.h"

asn1_context_base::asn1_context_base(asn1_entry* table, int32_t capacity, void* content,
                                     int32_t content_size, bool trace)
    : capacity(capacity),
      table(table),
      content_size(content_size),
      content(static_cast<uint8_t*>(content)),
      trace(trace) {}

asn1_entry* asn1_context_base::push(uint16_t id) {
  if (count >= capacity) {
    count = capacity + 1;
    return nullptr;
  }
  asn1_entry* e = &table[count++];
  e->key = id | index;
  e->value = 0;
  return e;
}

// align_mask is a power of two less one: with 5 bytes used and a mask of 3 the block starts at
// offset 8. In a 16-byte buffer 7 more bytes then fit, but 8 do not. The table is checked first,
// so the push below cannot return null.
asn1_entry* asn1_context_base::push_content(uint16_t id, int32_t size, int32_t align_mask) {
  if (count >= capacity) {
    count = capacity + 1;
    return nullptr;
  }
  if (content_used > content_size) return nullptr;
  const int32_t start = (content_used + align_mask) & ~align_mask;
  // The block ends strictly before the end of the buffer.
  if (size < 0 || start >= content_size || size >= content_size - start) {
    content_used = content_size + 1;
    return nullptr;
  }
  asn1_entry* e = push(id);
  e->value = reinterpret_cast<uintptr_t>(content + start);
  content_used = start + size;
  return e;
}

asn1_entry* asn1_context_base::find(uint16_t id) const {
  const uint32_t key = id | index;
  // After an overflow count is capacity + 1, so it is clamped to stay inside the table. The search
  // runs backwards, so the latest of several equal keys wins.
  const int32_t n = count < capacity ? count : capacity;
  for (int32_t i = n - 1; i >= 0; --i) {
    if (table[i].key == key) return &table[i];
  }
  return nullptr;
}

void asn1_context_base::set_index(uint32_t i) {
  // Picks the lowest bit above the mask: 0xFFFF gives 0x10000, so index 3 becomes 0x30000, while
  // index bits under the mask are kept.
  const uint32_t field = ~mask & (mask << 1);
  index = (index & mask) | i * field;
}

uint32_t asn1_context_base::set_mask(uint32_t m) {
  const uint32_t previous = mask;
  // The low 16 bits always stay reserved for the id. The old mask is returned so that a caller can
  // restore it.
  mask = m | 0xFFFF;
  return previous;
}

// Zero is handled apart because __builtin_clz is undefined for it; 5 gives 3.
int asn1_bit_width(uint32_t v) { return v == 0 ? 0 : 32 - __builtin_clz(v); }

// arcs ends with -1. The output is a length byte and then the contents, and the result is the
// number of arcs, or 0 on failure. For 1.2.840 the first two arcs merge into 1 * 40 + 2 = 42.
int asn1_oid_encode(const int32_t* arcs, uint8_t* out, int out_size) {
  int n = 0;
  while (arcs[n] != -1) ++n;
  if (n < 2 || out_size < 2) {
    if (out_size > 0) out[0] = 0;
    return 0;
  }
  // Room for the worst case of every arc before writing any of it.
  uint8_t staged[1 + 5 * 64];
  if (n > 64) {
    out[0] = 0;
    return 0;
  }
  uint8_t* cursor = staged + 1;
  oid_put_arc(cursor, static_cast<uint32_t>(arcs[0]) * 40 + static_cast<uint32_t>(arcs[1]));
  for (int i = 2; i < n; ++i) oid_put_arc(cursor, static_cast<uint32_t>(arcs[i]));
  const int used = static_cast<int>(cursor - (staged + 1));
  // The length has to fit its single byte, and the output needs one byte more than the contents.
  if (used > 255 || used + 1 > out_size) {
    out[0] = 0;
    return 0;
  }
  staged[0] = static_cast<uint8_t>(used);
  std::memcpy(out, staged, static_cast<size_t>(used) + 1);
  return n;
}

int asn1_oid_decode(const uint8_t* contents, int32_t* arcs, int capacity) {
  const int n = oid_count_arcs(contents, capacity);
  if (n < 0) return -1;
  const uint8_t* cursor = contents + 1;
  const uint8_t* end = cursor + contents[0];
  for (int i = 0; i < n;) {
    const uint32_t v = oid_get_arc(cursor, end);
    if (i == 0) {
      // Undoes the merging of the first two arcs, so one stored number fills two slots: 42 gives 1
      // and 2.
      arcs[i++] = static_cast<int32_t>(v / 40);
      arcs[i++] = static_cast<int32_t>(v % 40);
    } else {
      arcs[i++] = static_cast<int32_t>(v);
    }
  }
  arcs[n] = -1;
  return n;
}
