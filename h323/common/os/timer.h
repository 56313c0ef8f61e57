// A serial's timer, counted in kernel ticks of 20 ms. A running timer sits in the delta list of
// its owner's level; when it expires, the owner's serial_timeout gets its context.
#pragma once

#include <cstdint>

class serial;

class timer {
 public:
  timer() = default;
  timer(serial* owner, uintptr_t context) : owner(owner), context(context) {}
  // Stops the timer when it has an owner.
  ~timer();
  timer(const timer&) = delete;
  timer& operator=(const timer&) = delete;

  // Starts the timer for `ticks` ticks; a running timer is started again.
  void start(uint32_t ticks);
  void start(uint32_t ticks, uintptr_t new_context);
  // Stops it and returns the ticks since it was last started, also after it expired.
  uint32_t stop();

  serial* owner = nullptr;
  uintptr_t context = 0;
  timer* next = nullptr;
  uint32_t delta = 0;  // ticks after the previous timer of the list
  uint32_t start_tick = 0;  // the kernel's tick count at the last start
  uint8_t running = 0;
};
