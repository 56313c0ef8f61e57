// Mutexes: recursive, owned by a thread, abandoned when the owner ends without releasing.
#include <algorithm>
#include <utility>

#include "platform/process.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sync_objects.h"
#include "thread_state.h"

namespace platform {

namespace sync_detail {

bool Mutex::Take(WaitBlock& block) { return Acquire(block.threadId, *block.thread); }

bool Mutex::Acquire(DWORD threadId, ThreadState& thread) {
  if (owner_ == threadId) {
    ++recursion_;
    return false;
  }
  owner_ = threadId;
  recursion_ = 1;
  thread.ownedMutexes.push_back(shared_from_this());
  return std::exchange(abandoned_, false);
}

bool Mutex::Release(DWORD threadId, ThreadState& thread) {
  if (owner_ == 0 || owner_ != threadId) return false;
  if (--recursion_ > 0) return true;
  owner_ = 0;
  // The caller holds a reference of its own, so this one is not the last.
  std::erase_if(thread.ownedMutexes, [this](const std::shared_ptr<Mutex>& m) { return m.get() == this; });
  WakeWaiters();
  return true;
}

void Mutex::Abandon() {
  owner_ = 0;
  recursion_ = 0;
  abandoned_ = true;
  WakeWaiters();
}

void AbandonOwnedMutexes(ThreadState& thread) {
  std::vector<std::shared_ptr<Mutex>> owned;  // may hold the last references: dropped unlocked
  std::lock_guard lock(SyncMutex());
  owned.swap(thread.ownedMutexes);
  for (const std::shared_ptr<Mutex>& mutex : owned) mutex->Abandon();
}

}  // namespace sync_detail

using sync_detail::Mutex;

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  // An existing mutex of that name is opened as it is: the initial ownership is not asked then.
  return CreateNamedObject(name, &IsKernelObjectOfKind<Mutex>, [&] {
    auto mutex = std::make_shared<Mutex>();
    if (initialOwner) {
      sync_detail::ThreadState& thread = sync_detail::CurrentThreadState();
      std::lock_guard lock(sync_detail::SyncMutex());
      mutex->Acquire(GetCurrentThreadId(), thread);
    }
    return mutex;
  });
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name) {
  return CreateMutexW(security, initialOwner, sync_detail::WideName(name).get());
}

HANDLE OpenMutexW(DWORD, BOOL, LPCWSTR name) { return OpenNamedObject(name, &IsKernelObjectOfKind<Mutex>); }

BOOL ReleaseMutex(HANDLE mutex) {
  const DWORD threadId = GetCurrentThreadId();
  sync_detail::ThreadState& thread = sync_detail::CurrentThreadState();
  return sync_detail::WithLocked<Mutex>(mutex, [&](Mutex& m) {
    if (m.Release(threadId, thread)) return TRUE;
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  });
}

}  // namespace platform
