// Thread objects and per-thread state (inside the sync area).
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "waitable.h"

namespace platform::sync_detail {

class Mutex;

// What a thread handle names: signalled when the thread's function has returned.
class ThreadObject final : public Waitable {
 public:
  // A thread CreateThread starts.
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended);
  // A thread this layer did not start (the main thread, a std::thread), met on first use.
  ThreadObject(DWORD id, pthread_t native);

  bool IsSignalled() const override { return ended_; }
  bool Take(WaitBlock&) override { return false; }

  // Runs in the new thread: publishes its identity, waits while suspended, runs the function.
  DWORD Run();
  // Records the end: stores the exit code and signals the handle. Only the first call counts.
  void Finish(DWORD exitCode);

  DWORD WaitForId() const;  // blocks until the new thread has published its id
  DWORD Id() const { return id_.load(std::memory_order_acquire); }
  DWORD Resume();
  DWORD ExitCode() const;  // STILL_ACTIVE while running

  std::atomic<int> priority{0};

  void SetName(std::u16string name);
  std::u16string Name() const;

 private:
  void ApplyOsName(const std::u16string& name);  // with nameMutex_ held

  LPTHREAD_START_ROUTINE start_ = nullptr;
  LPVOID parameter_ = nullptr;
  std::atomic<DWORD> id_{0};
  std::atomic<LONG> suspendCount_{0};

  // Guarded by SyncMutex().
  bool ended_ = false;
  DWORD exitCode_ = STILL_ACTIVE;

  // The OS thread may be named only while it exists: Finish clears osThreadLive_ under the same
  // lock before the thread goes away.
  mutable std::mutex nameMutex_;
  std::u16string name_;
  pthread_t native_{};
  bool osThreadLive_ = false;
};

// Per-thread state of this layer, destroyed when the thread ends.
struct ThreadState {
  std::shared_ptr<ThreadObject> self;                // created on first use for threads not started here
  std::vector<std::shared_ptr<Mutex>> ownedMutexes;  // guarded by SyncMutex()

  // The thread's end, in the order Windows keeps: its mutexes are abandoned before its handle
  // is signalled.
  void End(DWORD exitCode);
  ~ThreadState();
};

ThreadState& CurrentThreadState();
// The calling thread's object (what GetCurrentThread() names).
std::shared_ptr<ThreadObject> CurrentThreadObject();

// Marks every mutex the thread still owns abandoned and hands it to its waiters (mutex.cpp).
void AbandonOwnedMutexes(ThreadState& thread);

}  // namespace platform::sync_detail
