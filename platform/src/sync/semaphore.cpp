// Semaphores.
#include "platform/process.h"
#include "platform/sync.h"
#include "sync_objects.h"

namespace platform {

namespace sync_detail {

bool Semaphore::Take(WaitBlock&) {
  // Nothing is checked here: the caller must have seen a count above zero.
  --count_;
  return false;
}

bool Semaphore::Release(LONG count, LONG* previous) {
  // Subtracting avoids the overflow that count_ + count could cause. With maximum 5 and count 3,
  // releasing 3 fails (3 > 2) and changes nothing.
  if (count > maximum_ - count_) return false;
  // Written only on success and before the addition: releasing 2 at count 3 reports 3 and leaves
  // 5.
  if (previous) *previous = count_;
  count_ += count;
  WakeWaiters();
  return true;
}

}  // namespace sync_detail

using sync_detail::Semaphore;

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR name) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An existing semaphore of that name keeps its own count and maximum.
  return CreateNamedObject(name, &IsKernelObjectOfKind<Semaphore>,
                           [&] { return std::make_shared<Semaphore>(initialCount, maximumCount); });
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES security, LONG initialCount, LONG maximumCount, LPCSTR name) {
  return CreateSemaphoreW(security, initialCount, maximumCount, sync_detail::WideName(name).get());
}

HANDLE OpenSemaphoreW(DWORD, BOOL, LPCWSTR name) {
  return OpenNamedObject(name, &IsKernelObjectOfKind<Semaphore>);
}

BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
  // Semaphore::Release relies on this check: a negative count would pass its limit test and lower
  // the semaphore.
  if (releaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return sync_detail::WithLocked<Semaphore>(semaphore, [&](Semaphore& s) {
    if (s.Release(releaseCount, previousCount)) return TRUE;
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  });
}

}  // namespace platform
