// The memory manager: named allocation classes of fixed-size blocks for the stack's objects.
// A class keeps every block it ever took from the heap and reuses freed ones first (oldest
// freed first); nothing goes back to the heap while the program runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "event.h"

class memman;
class packet;

class memman_class {
 public:
  // Appends a description of one object to a report packet.
  using print_callback = void (*)(void* object, packet* out);

  // A block of size bytes at most (the class size); a larger one is a fatal assertion.
  void* alloc(int size);
  // Returns a block to the class; freeing a free block is a fatal assertion.
  void free(void* object);
  // The block's number in its class: blocks are numbered in the order they were first taken.
  uint16_t index_of(const void* object) const;

  // Bytes of one block: object size and block header.
  uint32_t block_size() const;
  const char* get_name() const { return name; }
  int object_size() const { return size; }
  int32_t blocks_total() const { return total; }
  int32_t blocks_free() const { return free_count; }

 private:
  friend class memman;
  struct block;

  memman_class* next = nullptr;
  memman* manager = nullptr;
  const char* name = nullptr;
  int32_t size = 0;
  block* used_head = nullptr;
  block* used_tail = nullptr;
  block* free_head = nullptr;
  block* free_tail = nullptr;
  int32_t total = 0;
  int32_t free_count = 0;
  print_callback print = nullptr;
};

class memman {
 public:
  // The class of that name (its size grown to the larger one), or a new one.
  memman_class* add_class(const char* name, int size, memman_class::print_callback print);
  // A new packet with the table of every class's blocks.
  packet* usage_report();
  // Appends one line per used block of the named class, oldest first.
  void class_report(const char* name, packet* out);
  // The n-th used object of the named class, oldest first (0), or none. For a packet the
  // debug object is shown a copy of it.
  void* find_object(const char* name, int n);
  // The usage table to the trace.
  void dump();

  // The class of exactly that name, or none.
  memman_class* find_class(const char* name) const;
  // The first class whose name the keyword matches, as the maintenance commands name them.
  memman_class* find_class_matching(const char* keyword) const;

  memman_class* head = nullptr;
};

// Bytes from the heap for the managers' blocks, buffers and records; a heap that has none left
// ends the process as the managers' consistency failures do.
void* take_from_heap(size_t bytes);

// The one memory manager. Constant-initialised: the classes that static initialisers register
// may come before any constructor of this unit runs.
extern constinit memman memory_manager;

// The debug object's serial: it dumps a DEBUG_PACKET's packet in its delivery trace, then
// deletes it. None until the debug object exists; until then find_object shows nothing.
extern serial* debug_packet_receiver;

struct debug_packet_fields {
  packet* data;
};

// A copy of a packet for the trace of the debug object's serial.
struct DEBUG_PACKET : event_of<DEBUG_PACKET, debug_packet_fields> {
  static constexpr uint32_t CODE = 0x900;
  explicit DEBUG_PACKET(packet* copy) : event_of(CODE, debug_packet_fields{copy}) {}
  int print_name(char* buffer, int size) override;
  packet** packet_ref() override { return &data; }
};
