// The buffer manager: byte buffers of 64 << k bytes (k = 0 to 5, so 64 to 2048) in six pools,
// each with a length and an 8-bit reference count in a header in front of its data, so that a
// buffer is known by its data address alone. Like the memory manager it never gives memory
// back: freed buffers wait at the tail of their pool's free list.
#pragma once

#include <cstddef>
#include <cstdint>

class packet;

class bufman {
 public:
  static constexpr int POOLS = 6;
  static constexpr int MAX_SIZE = 2048;
  // The reference count of a free buffer; 0 means one holder.
  static constexpr uint8_t FREE = 255;

  struct buffer {
    buffer* next;  // also the link of the free list
    buffer* previous;
    const char* creator;  // the serial that ran when it was allocated, or "NULL"
    uint8_t pad[4];
    uint8_t pool;
    uint8_t ref_count;
    uint16_t length;  // directly in front of the data

    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    static buffer* of(const void* data) {
      return const_cast<buffer*>(reinterpret_cast<const buffer*>(data) - 1);
    }
  };

  // A buffer for n bytes (1 to 2048; more is a fatal assertion), length n; capacity (when
  // asked) receives its size, 64 << pool.
  uint8_t* alloc(int n, int* capacity = nullptr);
  // A new buffer holding n bytes of data; none for no data or no bytes.
  uint8_t* copy(const void* data, int n);
  // A new buffer holding the text and its terminator; none for none.
  char* strdup(const char* text);
  void inc_ref(const void* data);
  int ref_count(const void* data);
  // Drops one holder; nothing for none.
  void free(const void* data);
  void release(const void* data);
  int length(const void* data);
  // Appends n bytes (only reserves them when bytes is none) in place when they fit, else in a
  // larger buffer that replaces this one; returns the buffer that holds them.
  uint8_t* append(void* data, const void* bytes, int n);
  // Drops n bytes from the end; frees the buffer and answers none when none would be left.
  uint8_t* trim(void* data, int n);

  // A new packet with the table of the pools.
  packet* pool_report();
  // The i-th buffer in use (oldest first) of the pool that serves n-byte requests, or none.
  buffer* nth_buffer(int n, int i);
  // Appends one line per buffer in use of that pool, oldest first.
  void list_buffers(int n, packet* out);
  // The pool table to the trace.
  void dump();

  // The pool that serves n bytes (1 to 2048).
  static int pool_for(int n);

  struct pool_record {
    buffer* free_head;
    buffer* free_tail;
    buffer* used_head;
    buffer* used_tail;
    int32_t count;
    int32_t free_count;
  };
  pool_record pools[POOLS] = {};

 private:
  buffer* take(int pool);
  void put_back(buffer* b);
};

static_assert(sizeof(bufman::buffer) % 16 == 0, "buffer data as aligned as the heap's blocks");

// The one buffer manager. Constant-initialised, so it is ready before any static initialiser.
extern constinit bufman buffer_manager;
