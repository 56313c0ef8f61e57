/*
 * Hands out reference-counted buffers from pools of fixed capacities, 64 bytes doubling up to
 * 2048. A buffer comes from its pool's free list, or from the heap when that list is empty, and
 * stays on the used list until its last holder frees it. It then returns to the free list, not to
 * the heap, so a pool's count only grows here. The pool lists and reference counts are changed
 * under a KernelSection.
 */
#include "bufman.h"

#include <cstring>

#include "idebug.h"
#include "kernel.h"
#include "kernel_trace.h"
#include "memman.h"
#include "packet.h"
#include "report_text.h"
#include "trace_format.h"

// constinit rules out initialization at run time, so constructors of other static objects can
// already allocate from it.
constinit bufman buffer_manager;

namespace {

// Pool by (n - 1) / 64: the smallest pool whose buffers hold n bytes.
constexpr uint8_t kPoolOf[32] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
                                 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

constexpr int Capacity(int pool) { return 64 << pool; }

// What the reports count per buffer beside its data: the header the pool table has always
// shown, kept so that its figures compare with earlier reports.
constexpr int kReportedHeader = 20;

// One line of the pool table, without its line end; returns its bytes column.
int FormatPoolLine(char* line, size_t size, int k, const bufman::pool_record& p) {
  const int bytes = p.count * (Capacity(k) + kReportedHeader);
  str_nprintf(line, static_cast<int>(size), "%i:%5i %7i %7i %7i", k, Capacity(k),
              p.count - p.free_count, p.free_count, bytes);
  return bytes;
}

int Shown(const bufman::buffer* b) { return b->length < 64 ? b->length : 64; }

}  // namespace

// n must be 1 to 2048, as 2049 would index past the table. For example, 128 gives index 1 and pool
// 1, while 129 gives index 2 and pool 2 with 256 bytes.
int bufman::pool_for(int n) { return kPoolOf[(n - 1) / 64]; }

bufman::buffer* bufman::take(int pool) {
  pool_record& p = pools[pool];
  buffer* b = p.free_head;
  if (b != nullptr) {
    p.free_head = b->next;
    // put_back links behind free_tail whenever it is set, so a stale tail would chain the next
    // freed buffer to one in use and leave free_head empty.
    if (p.free_head == nullptr) p.free_tail = nullptr;
    --p.free_count;
    // A free buffer carries FREE, which this increment wraps to 0, the count for a single holder.
    // Any other result means the count was changed while the buffer lay on the free list.
    if (++b->ref_count != 0) {
      trace_printf("%s alloc error %p", kernel().running_name(), static_cast<void*>(b->data()));
      SDK_FAIL("BUFFER-ALLOC");
    }
    return b;
  }
  b = static_cast<buffer*>(take_from_heap(sizeof(buffer) + static_cast<size_t>(Capacity(pool))));
  b->pool = static_cast<uint8_t>(pool);
  b->ref_count = 0;
  ++p.count;
  return b;
}

uint8_t* bufman::alloc(int n, int* capacity) {
  // A negative n becomes a huge unsigned value, so the one upper bound covers it too.
  const unsigned size = static_cast<unsigned>(n);
  SDK_ASSERT(size<=2048, "alloc-size");
  const int pool = n > 0 ? pool_for(n) : 0;
  KernelSection section;
  buffer* b = take(pool);
  b->length = static_cast<uint16_t>(n);
  pool_record& p = pools[pool];
  b->previous = nullptr;
  b->next = p.used_head;
  if (p.used_head != nullptr) {
    p.used_head->previous = b;
  } else {
    p.used_tail = b;
  }
  // New buffers enter at the head, so used_tail is the one in use longest; nth_buffer and
  // list_buffers start there.
  p.used_head = b;
  b->creator = kernel().running_name();
  if (capacity != nullptr) *capacity = Capacity(pool);
  return b->data();
}

uint8_t* bufman::copy(const void* data, int n) {
  if (data == nullptr || n == 0) return nullptr;
  uint8_t* copied = alloc(n);
  std::memcpy(copied, data, static_cast<size_t>(n));
  return copied;
}

char* bufman::strdup(const char* text) {
  if (text == nullptr) return nullptr;
  // The terminator is counted, so an empty text still gets a buffer of length 1 instead of the
  // null that copy answers for no bytes.
  return reinterpret_cast<char*>(copy(text, static_cast<int>(std::strlen(text)) + 1));
}

void bufman::inc_ref(const void* data) {
  KernelSection section;
  buffer* b = buffer::of(data);
  // The count holds the references beyond the first. One more step from FREE - 1 would make a
  // buffer in use look free, so it is refused, as is a buffer that is already free.
  if (b->ref_count >= FREE - 1) {
    trace_printf("%s inc ref count error %p, ref_count=%x", kernel().running_name(), data,
                 b->ref_count);
    trace_printf("creator=%s len=%i", b->creator, b->length);
    trace_printf("data=%.*#H", Shown(b), data);
    SDK_FAIL("INC_REF_COUNT");
  }
  ++b->ref_count;
}

int bufman::ref_count(const void* data) {
  KernelSection section;
  const int r = buffer::of(data)->ref_count;
  SDK_ASSERT(r!=255, "REF_COUNT");
  return r;
}

void bufman::free(const void* data) {
  if (data == nullptr) return;
  KernelSection section;
  release(data);
}

void bufman::put_back(buffer* b) {
  pool_record& p = pools[b->pool];
  b->ref_count = FREE;
  if (b->previous != nullptr) {
    b->previous->next = b->next;
  } else {
    p.used_head = b->next;
  }
  if (b->next != nullptr) {
    b->next->previous = b->previous;
  } else {
    p.used_tail = b->previous;
  }
  // Freed at the tail, taken at the head: a buffer just freed is reused last.
  b->next = nullptr;
  b->previous = nullptr;
  if (p.free_tail != nullptr) {
    p.free_tail->next = b;
  } else {
    p.free_head = b;
  }
  p.free_tail = b;
  ++p.free_count;
}

// Expects the caller to hold the KernelSection, as free does. After alloc and one inc_ref the
// count is 1: the first release lowers it to 0, the second puts the buffer back, and a third finds
// FREE and fails, unless the buffer was handed out again in between.
void bufman::release(const void* data) {
  buffer* b = buffer::of(data);
  if (b->ref_count == FREE) {
    trace_printf("%s free error %p", kernel().running_name(), data);
    trace_printf("creator=%s len=%i", b->creator, b->length);
    hexdump(data, Shown(b));
    SDK_FAIL("BUFFER-FREE");
  }
  if (b->ref_count > 0) {
    --b->ref_count;
    return;
  }
  put_back(b);
}

int bufman::length(const void* data) { return data != nullptr ? buffer::of(data)->length : 0; }

// Callers must go on with the returned pointer. With 60 bytes used of 64, adding 10 moves the data
// to a 128-byte buffer and drops one reference to the old one, whose other holders keep the old
// bytes; when the bytes fit, all holders share the longer buffer. For existing data, null bytes
// only extend the length and leave the new part unset.
uint8_t* bufman::append(void* data, const void* bytes, int n) {
  if (data == nullptr) return copy(bytes, n);
  buffer* b = buffer::of(data);
  const int used = b->length;
  if (Capacity(b->pool) - used < n) {
    uint8_t* larger = alloc(used + n);
    std::memcpy(larger, data, static_cast<size_t>(used));
    if (bytes != nullptr) std::memcpy(larger + used, bytes, static_cast<size_t>(n));
    free(data);
    return larger;
  }
  if (bytes != nullptr) std::memcpy(b->data() + used, bytes, static_cast<size_t>(n));
  b->length = static_cast<uint16_t>(used + n);
  return b->data();
}

uint8_t* bufman::trim(void* data, int n) {
  if (data == nullptr) return nullptr;
  buffer* b = buffer::of(data);
  // Cutting off everything gives up the caller's reference and answers null, so the old pointer
  // must not be used again. This includes n of 0 on a buffer of length 0.
  if (n >= b->length) {
    free(data);
    return nullptr;
  }
  b->length = static_cast<uint16_t>(b->length - n);
  return b->data();
}

packet* bufman::pool_report() {
  auto* out = new packet();
  KernelSection section;
  put_report_text(out, "pool       used    free\r\n");
  uint32_t sum = 0;
  char line[64];
  for (int k = 0; k < POOLS; ++k) {
    sum += static_cast<uint32_t>(FormatPoolLine(line, sizeof line, k, pools[k]));
    put_report_text(out, "%s\r\n", line);
  }
  put_report_text(out, "                        %7u\r\n", sum);
  return out;
}

bufman::buffer* bufman::nth_buffer(int n, int i) {
  if (n < 1 || n > MAX_SIZE) return nullptr;
  KernelSection section;
  buffer* b = pools[pool_for(n)].used_tail;
  for (int at = 0; b != nullptr && at < i; ++at) b = b->previous;
  // A negative i skips the loop and would otherwise answer the oldest buffer.
  return i >= 0 ? b : nullptr;
}

void bufman::list_buffers(int n, packet* out) {
  if (n < 1 || n > MAX_SIZE) return;
  // Held for the whole walk, since an alloc or free in between would relink the list.
  KernelSection section;
  // Collected and written in pieces, so that a long list does not make a segment per line.
  char text[1152];  // more than 900 and one line
  int used = 0;
  for (buffer* b = pools[pool_for(n)].used_tail; b != nullptr; b = b->previous) {
    char line[128];
    const int length =
        str_nprintf(line, sizeof line, "%p: c=%s\r\n", static_cast<void*>(b), b->creator);
    std::memcpy(text + used, line, static_cast<size_t>(length));
    used += length;
    if (used > 900) {
      out->put_tail(text, used);
      used = 0;
    }
  }
  if (used > 0) out->put_tail(text, used);
}

void bufman::dump() {
  KernelSection section;
  trace_printf("----bufman dump----------------");
  char line[64];
  for (int k = 0; k < POOLS; ++k) {
    FormatPoolLine(line, sizeof line, k, pools[k]);
    trace_printf("%s", line);
  }
}
