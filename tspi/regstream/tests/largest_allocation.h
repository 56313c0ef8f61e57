// Records the largest single allocation of the test program, so a test can show that a damaged
// length allocated nothing huge. Include it in exactly one file of a test program: it replaces
// the global operator new.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace largest_allocation {

inline std::atomic<size_t> g_largest{0};

inline void Reset() { g_largest = 0; }
inline size_t Largest() { return g_largest; }

}  // namespace largest_allocation

// These are the replacement operators themselves: GCC takes the malloc/free pairing below for a
// mismatch once it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(size_t size) {
  size_t seen = largest_allocation::g_largest.load();
  while (size > seen && !largest_allocation::g_largest.compare_exchange_weak(seen, size)) {
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
