/*
 * Builds a binary semaphore from a std::mutex, a condition variable and a count that is 1 when
 * free and 0 when taken. enter waits for the count and takes it; leave gives it back and wakes one
 * waiter. The inner guard protects the count and is not kept while the lock is held.
 */
#include "plmutex.h"

#include <cerrno>
#include <chrono>
#include <cstdint>

#include "idebug.h"
#include "plkernel.h"

plMutex::plMutex(const char*) {}

bool plMutex::enter(uint32_t milli) {
  std::unique_lock<std::mutex> lock(semaphore_.guard);
  const auto available = [this] { return semaphore_.count > 0; };
  if (milli == PL_INFINITE) {
    semaphore_.released.wait(lock, available);
  } else if (!semaphore_.released.wait_for(lock, std::chrono::milliseconds(milli), available)) {
    return false;
  }
  --semaphore_.count;
  return true;
}

bool plMutex::leave() {
  {
    std::lock_guard<std::mutex> lock(semaphore_.guard);
    if (semaphore_.count == 0) {
      ++semaphore_.count;
      semaphore_.released.notify_one();
      return true;
    }
  }
  // What the system answers a release past the semaphore's maximum.
  pl_set_last_error(EOVERFLOW);
  error_print(error_location(__FILE__, __LINE__, true, false), "Unable to release mutex");
  return false;
}

const char* plMutex::print(char* buffer) const {
  return format_buffer(buffer, "mux(%lx:%s)",
                       static_cast<unsigned long>(reinterpret_cast<uintptr_t>(&semaphore_)), name_);
}
