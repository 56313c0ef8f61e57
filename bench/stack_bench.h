// What the H.323 stack's benchmarks share: the address their trace lines print.
#pragma once

#include <cstdint>
#include <cstring>

// An IPv4 address in network order, as the stack's %a directive takes it.
inline uint32_t address_of(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}
