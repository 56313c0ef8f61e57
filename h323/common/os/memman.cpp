/*
 * Hands out fixed-size blocks by named class and reports on them. A class has two chains of
 * blocks, used and free: alloc moves a block from the free chain, or a new one from the heap, to
 * the used chain, and free moves it back. The reports and find_object walk the used chain from its
 * tail, which is the oldest allocation. Work on the chains is done inside a KernelSection;
 * find_class and find_class_matching take none themselves, so their callers need to hold it.
 */
#include "memman.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <new>

#include "idebug.h"
#include "kernel.h"
#include "kernel_trace.h"
#include "packet.h"
#include "report_text.h"
#include "text_helpers.h"
#include "trace_format.h"

constinit memman memory_manager;
serial* debug_packet_receiver = nullptr;

// In front of every object. Sixteen-byte aligned, so that the object behind it is as aligned
// as the heap's own blocks.
struct alignas(16) memman_class::block {
  // Checked on both paths: alloc expects 0 on a block from the free chain, free expects a value
  // other than 0.
  uint8_t allocated;
  uint16_t number;
  block* next;  // also the link of the free list
  block* previous;

  void* object() { return this + 1; }
  // The reverse of object(): valid only for a pointer that alloc returned, since it simply steps
  // back over the header.
  static block* of(const void* object) {
    return const_cast<block*>(static_cast<const block*>(object) - 1);
  }
};

void* take_from_heap(size_t bytes) {
  void* memory = std::malloc(bytes);
  SDK_ASSERT(memory!=nullptr, "out of memory");
  return memory;
}

// On a 64-bit platform the header takes 32 bytes, so a class size of 100 gives blocks of 132.
uint32_t memman_class::block_size() const {
  return static_cast<uint32_t>(size) + static_cast<uint32_t>(sizeof(block));
}

void* memman_class::alloc(int size) {
  // The requested size is only checked, not stored: the caller gets a block of the class whatever
  // it asked for.
  SDK_ASSERT(size<=this->size, "mem size");
  KernelSection section;
  block* e;
  if (free_head != nullptr) {
    SDK_ASSERT(free_head->allocated==0, name);
    e = free_head;
    free_head = e->next;
    // The last free block was taken; a tail left behind would make the next free() link behind a
    // block in use.
    if (free_head == nullptr) free_tail = nullptr;
    --free_count;
  } else {
    e = static_cast<block*>(take_from_heap(block_size()));
    // The count before this block, so the first gets 0. Sixteen bits are kept: block 65536 is
    // numbered 0 again.
    e->number = static_cast<uint16_t>(total);
    ++total;
  }
  e->allocated = 1;
  e->previous = nullptr;
  // New blocks go to the head, which keeps the used chain ordered from newest to oldest.
  e->next = used_head;
  if (used_head != nullptr) {
    used_head->previous = e;
  } else {
    used_tail = e;
  }
  used_head = e;
  return e->object();
}

void memman_class::free(void* object) {
  KernelSection section;
  block* e = block::of(object);
  SDK_ASSERT(e->allocated!=0, name);
  e->allocated = 0;
  if (e->previous != nullptr) {
    e->previous->next = e->next;
  } else {
    used_head = e->next;
  }
  if (e->next != nullptr) {
    e->next->previous = e->previous;
  } else {
    used_tail = e->previous;
  }
  // Freed at the tail, taken at the head: a block just freed is reused last.
  e->next = nullptr;
  // The free chain is linked by next alone.
  e->previous = nullptr;
  if (free_tail != nullptr) {
    free_tail->next = e;
  } else {
    free_head = e;
  }
  free_tail = e;
  ++free_count;
}

uint16_t memman_class::index_of(const void* object) const { return block::of(object)->number; }

memman_class* memman::find_class(const char* name) const {
  for (memman_class* c = head; c != nullptr; c = c->next) {
    if (std::strcmp(c->name, name) == 0) return c;
  }
  return nullptr;
}

memman_class* memman::find_class_matching(const char* keyword) const {
  for (memman_class* c = head; c != nullptr; c = c->next) {
    if (str_match(keyword, c->name)) return c;
  }
  return nullptr;
}

memman_class* memman::add_class(const char* name, int size, memman_class::print_callback print) {
  KernelSection section;
  if (memman_class* known = find_class(name)) {
    // For a known class only the size can change; the print callback of the later call is not
    // taken over.
    if (size > known->size) known->size = size;
    return known;
  }
  auto* c = new (take_from_heap(sizeof(memman_class))) memman_class;
  c->manager = this;
  // Only the pointer is kept, so the name must live as long as the class.
  c->name = name;
  c->size = size;
  c->print = print;
  // Put at the head: searches and tables meet the class registered last first.
  c->next = head;
  head = c;
  return c;
}

namespace {

// One line of the usage table, without its line end; returns its bytes column.
uint32_t FormatUsageLine(char* line, size_t size, const memman_class& c) {
  const uint32_t total = static_cast<uint32_t>(c.blocks_total());
  const uint32_t free_blocks = static_cast<uint32_t>(c.blocks_free());
  // Counts free blocks too, as they stay taken from the heap: 10 blocks of 132 bytes give 1320
  // even with 3 of them free.
  const uint32_t bytes = c.block_size() * total;
  str_nprintf(line, static_cast<int>(size), "%-20s %5u %5u %5u %7u", c.get_name(),
              c.block_size(), total - free_blocks, free_blocks, bytes);
  return bytes;
}

}  // namespace

packet* memman::usage_report() {
  auto* out = new packet();
  // This system has no source for the memory totals or the free heap: both are reported as 0.
  put_report_text(out, "Total Memory Usage = %i\r\n", 0);
  KernelSection section;
  put_report_text(out, "name                  size  used  free\r\n");
  uint32_t sum = 0;
  char line[128];
  for (memman_class* c = head; c != nullptr; c = c->next) {
    // The sum is of the figures as written: writing a line may take another segment.
    sum += FormatUsageLine(line, sizeof line, *c);
    put_report_text(out, "%s\r\n", line);
  }
  put_report_text(out, "                                       %7u\r\n", sum);
  put_report_text(out, "free for malloc: %7u\r\n", 0u);
  return out;
}

void memman::class_report(const char* name, packet* out) {
  KernelSection section;
  memman_class* c = find_class_matching(name);
  if (c == nullptr) return;
  int index = 0;
  // The index is the position by age, the same count find_object takes, and not the number in the
  // block header.
  for (memman_class::block* e = c->used_tail; e != nullptr; e = e->previous, ++index) {
    put_report_text(out, "%i(%p): ", index, e->object());
    if (c->print != nullptr) c->print(e->object(), out);
    put_report_text(out, "\r\n");
  }
}

void* memman::find_object(const char* name, int n) {
  KernelSection section;
  memman_class* c = find_class_matching(name);
  if (c == nullptr || n < 0) return nullptr;
  memman_class::block* e = c->used_tail;
  // With three used blocks, n = 0 gives the oldest, n = 2 the newest, and n = 3 runs off the chain
  // and answers null.
  for (int i = 0; e != nullptr && i < n; ++i) e = e->previous;
  if (e == nullptr) return nullptr;
  void* object = e->object();
  // The class name is the only sign of the object's type, so the cast relies on "packet" being
  // used for packet objects alone.
  if (std::strcmp(c->name, "packet") == 0) {
    auto* found = static_cast<packet*>(object);
    trace_printf("creator=%s", found->creator);
    if (debug_packet_receiver != nullptr) {
      // The event carries a copy, so the packet found stays untouched with its owner.
      DEBUG_PACKET show(new packet(*found));
      debug_packet_receiver->send_event(debug_packet_receiver, &show);
    }
  }
  return object;
}

// Writes the same lines as usage_report, but straight to the trace, without a packet and without
// the sum.
void memman::dump() {
  KernelSection section;
  trace_printf("----memman dump----------------");
  char line[128];
  for (memman_class* c = head; c != nullptr; c = c->next) {
    FormatUsageLine(line, sizeof line, *c);
    trace_printf("%s", line);
  }
}

int DEBUG_PACKET::print_name(char* buffer, int size) {
  return print_event_name(buffer, size, "DEBUG_PACKET");
}
