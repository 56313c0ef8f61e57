// Joins the OS threads this layer starts once their routines have ended.
#pragma once

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <vector>

namespace platform::sync_detail {

// A thread handle is signalled when the thread's routine has returned, not when the OS thread
// is gone: the thread still runs its thread-local destructors and the C library's tear-down
// after that. The threads are joinable and the reaper joins them: an ending thread names
// itself, the next thread start joins every named thread that has fully exited (it never
// blocks), and at process exit the rest are joined within a bound. So no ended thread keeps
// its stack, and no thread is half torn down while the process ends, when leak checkers and
// dump writers read every thread's memory.
class ThreadReaper {
 public:
  // The process's reaper; its exit handler is registered when it is first used.
  static ThreadReaper& Instance();

  // Called by an ending thread for itself, before its handle is signalled.
  void Ended(pthread_t thread);
  // Joins the named threads that have exited; never waits.
  void ReapExited();
  // Joins every named thread, including those named meanwhile, until the bound has passed.
  // True when none is left.
  bool JoinAll(std::chrono::milliseconds bound);

  size_t Pending() const;

 private:
  // A child of fork has none of its parent's other threads: it joins nothing.
  bool InOwnProcess() const;

  const pid_t owner_ = ::getpid();
  mutable std::mutex mutex_;
  std::vector<pthread_t> ended_;
};

}  // namespace platform::sync_detail
