// The platform lock under the stack's Mutex: a semaphore whose count never passes 1, with a
// timed wait. No owner and no recursion (those belong to Mutex): any thread may release it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

// The wait without a time limit.
constexpr uint32_t PL_INFINITE = 0xFFFFFFFFu;

class plMutex {
 public:
  // The name is not kept (the print form shows the empty name field).
  explicit plMutex(const char* name = nullptr);
  virtual ~plMutex() = default;
  plMutex(const plMutex&) = delete;
  plMutex& operator=(const plMutex&) = delete;

  // True once taken; false when `milli` ran out (no report). PL_INFINITE waits for ever.
  bool enter(uint32_t milli);
  // False, with the report "Unable to release mutex", when the lock is free: releasing it
  // then would let two holders in.
  bool leave();
  // "mux(<semaphore in hex>:<name>)".
  const char* print(char* buffer) const;

 private:
  struct Semaphore {
    std::mutex guard;
    std::condition_variable released;
    int count = 1;
  };
  mutable Semaphore semaphore_;
  char name_[24] = {};
};
