// What the H.323 stack's benchmarks share: the address their trace lines print, and the clock
// that times two programs in turns.
#pragma once

#include <cstdint>
#include <cstring>
#include <ctime>

// An IPv4 address in network order, as the stack's %a directive takes it.
inline uint32_t address_of(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

// The calling thread's CPU time in seconds: both figures of a ratio timed in turns see the
// same load.
inline double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
