// Waitable objects and the wait machinery (inside the sync area).
//
// One lock, SyncMutex(), guards the state of every waitable object and every wait in progress.
// That keeps a wait for all of several objects atomic without any lock order between objects;
// every hold is short (state changes and walks of short waiter lists).
//
// A blocked wait is a WaitBlock on the waiting thread's stack, linked into the waiter list of
// each object it waits for, with a condition variable of its own. When an object becomes
// signalled it hands itself, oldest waiter first, to the waits it satisfies: it consumes its
// signal on their behalf (an auto-reset event goes back to not signalled, a semaphore counts
// down, a mutex gets its owner), stores the result in the block and wakes that one thread. So
// an auto-reset event wakes exactly one waiter, and nobody else wakes up only to sleep again.
//
// Rule: no kernel object is destroyed while SyncMutex() is held (a destructor may take the name
// directory's lock, which is taken before SyncMutex() when an object is created).
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "platform/handles.h"
#include "platform/types.h"

namespace platform::sync_detail {

std::mutex& SyncMutex();

struct WaitBlock;
struct ThreadState;

// One wait's place in one object's waiter list.
struct WaitLink {
  WaitLink* prev = nullptr;
  WaitLink* next = nullptr;
  WaitBlock* block = nullptr;
};

class Waitable : public KernelObject {
 public:
  Waitable();
  ~Waitable() override;

  // The rest is called with SyncMutex() held.

  // Whether some thread could take the object now.
  virtual bool IsSignalled() const = 0;
  // Whether this thread could take it now (a mutex is also open to its owner).
  virtual bool IsSignalledFor(DWORD threadId) const { return IsSignalled(); }
  // Takes one signal for the waiting thread; true when that ends an abandonment (a mutex whose
  // owner ended without releasing it).
  virtual bool Take(WaitBlock& block) = 0;

  void Append(WaitLink& link);

 protected:
  // Hands the object to the waits it now satisfies, oldest first, while it stays signalled.
  void WakeWaiters();

 private:
  WaitLink head_;  // circular list; head_ itself links to no block
};

// A wait in progress for one or more objects.
struct WaitBlock {
  static constexpr DWORD kPending = 0xFFFFFFFE;

  std::span<Waitable* const> objects;
  std::span<WaitLink> links;  // one per object while the wait is blocked
  bool waitAll = false;
  DWORD threadId = 0;
  ThreadState* thread = nullptr;  // where a mutex the wait takes records its owner
  DWORD result = kPending;
  std::condition_variable wake;

  // Takes what the wait needs when it can be satisfied now and stores the result.
  bool TrySatisfy();
  void Link();
  void Unlink();
};

}  // namespace platform::sync_detail
