/*
 * Keeps a ring of records in memory the caller supplies: reserve hands out room and gives up the
 * oldest records in its way, take_oldest reads them back in order. Both move indexes stored in
 * that memory, so records can outlast the object. Nothing here locks, so callers have to serialise
 * the calls.
 */
#include "trace_buffer.h"

trace_buffer::trace_buffer(void* memory, int size, bool reset)
    : words_(static_cast<uint32_t*>(memory)) {
  const uint32_t capacity =
      size > HEADER_BYTES ? static_cast<uint32_t>(size - HEADER_BYTES) / 4 : 0;
  if (reset || header()[CAPACITY] != capacity) {
    header()[CAPACITY] = capacity;
    clear();
    initialised_ = true;
  }
}

void trace_buffer::clear() {
  header()[RECORDS] = 0;
  header()[WRITE] = 0;
  header()[READ] = 0;
}

void trace_buffer::drop_oldest() {
  uint32_t* h = header();
  const uint32_t* record = area() + h[READ];
  if (drop_ != nullptr) drop_(record, drop_context_);
  h[READ] += length_of(record[0]);
  --h[RECORDS];
}

uint32_t* trace_buffer::reserve(uint32_t n, type kind) {
  uint32_t* h = header();
  // One word stays free at the end for the end mark; a record that does not fit into the
  // whole area is dropped rather than written past it.
  if (n == 0 || n > 0xFFFF || n + 1 > h[CAPACITY]) return nullptr;
  if (h[RECORDS] == 0) h[READ] = h[WRITE] = 0;
  uint32_t* records = area();
  // With capacity 10 and write index 7, a record of 3 words wraps: 3 words are left, but it needs
  // 4 with the end mark.
  if (h[CAPACITY] - h[WRITE] < n + 1) {
    // Here the oldest records lie from the read index up to the previous end mark; the new mark
    // would cut them off, so they go first.
    if (h[RECORDS] != 0 && h[READ] >= h[WRITE]) {
      while (h[RECORDS] != 0 && records[h[READ]] != END_MARK) drop_oldest();
      h[READ] = 0;
    }
    records[h[WRITE]] = END_MARK;
    h[WRITE] = 0;
  }
  while (h[RECORDS] != 0 && h[READ] >= h[WRITE] && h[READ] - h[WRITE] < n) {
    if (records[h[READ]] == END_MARK) {
      h[READ] = 0;
    } else {
      drop_oldest();
    }
  }
  ++h[RECORDS];
  uint32_t* record = records + h[WRITE];
  record[0] = n + (static_cast<uint32_t>(kind) << 16);
  h[WRITE] += n;
  return record;
}

const uint32_t* trace_buffer::take_oldest() {
  uint32_t* h = header();
  if (h[RECORDS] == 0) return nullptr;
  --h[RECORDS];
  if (area()[h[READ]] == END_MARK) h[READ] = 0;
  const uint32_t* record = area() + h[READ];
  h[READ] += length_of(record[0]);
  return record;
}
