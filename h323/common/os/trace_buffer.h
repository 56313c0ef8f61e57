// The debug object's ring of variable-size records in a memory area given at creation: recent
// trace text, event traces and data dumps for later reading.
//
// The area is read as 32-bit words: 16 unused, then the capacity of the record area in words,
// the number of records held, the write index and the read index, then the record area. A
// record starts with a head word (its length in words, head included, in the low half, its
// type in the high half); a head word of 0 marks where the writer wrapped to the start.
// Addresses (serial names, the source of a dump) take a pointer's width, two words here.
#pragma once

#include <cstdint>
#include <cstring>

class trace_buffer {
 public:
  static constexpr int HEADER_BYTES = 84;
  static constexpr uint32_t END_MARK = 0;
  static constexpr int POINTER_WORDS = sizeof(void*) / sizeof(uint32_t);

  enum type : uint16_t { EVENT = 1, TEXT = 2, DATA = 3 };

  // Called for each record the writer overwrites, before its words are given up.
  using drop_hook = void (*)(const uint32_t* record, void* context);

  // The area of size bytes (4-byte aligned). Its header is initialised when reset is set or
  // its capacity is not that of the size; initialised() tells which.
  trace_buffer(void* memory, int size, bool reset);

  bool initialised() const { return initialised_; }
  uint32_t capacity() const { return header()[CAPACITY]; }
  uint32_t records() const { return header()[RECORDS]; }
  void set_drop_hook(drop_hook hook, void* context) {
    drop_ = hook;
    drop_context_ = context;
  }

  // No records; write and read index 0.
  void clear();
  // Room for a record of n words of the type, its head written; the record's first word, or
  // none when n words can never fit (the record is dropped, nothing is overwritten).
  uint32_t* reserve(uint32_t n, type kind);
  // The oldest record, taken out of the ring (its words stay valid until the next reserve);
  // none when the ring is empty.
  const uint32_t* take_oldest();

  static uint32_t length_of(uint32_t head) { return head & 0xFFFF; }
  static uint16_t type_of(uint32_t head) { return static_cast<uint16_t>(head >> 16); }

  // A pointer kept in POINTER_WORDS words from word.
  static void put_pointer(uint32_t* word, const void* pointer) {
    std::memcpy(word, &pointer, sizeof pointer);
  }
  static const void* get_pointer(const uint32_t* word) {
    const void* pointer;
    std::memcpy(&pointer, word, sizeof pointer);
    return pointer;
  }

 private:
  enum header_word { CAPACITY = 16, RECORDS = 17, WRITE = 18, READ = 19, AREA = 20 };

  uint32_t* header() const { return words_; }
  uint32_t* area() const { return words_ + AREA; }
  // Gives up the record at the read index.
  void drop_oldest();

  uint32_t* words_;
  bool initialised_ = false;
  drop_hook drop_ = nullptr;
  void* drop_context_ = nullptr;
};
