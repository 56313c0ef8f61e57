// Critical sections: a recursive lock on one futex word.
//
// The lock word follows the classic three-state futex mutex: 0 free, 1 held, 2 held with
// possible sleepers. Entering a free section is one compare-and-swap; leaving one nobody waits
// for is one exchange. Only a section that had sleepers costs a wake-up.
#include <algorithm>
#include <atomic>

#include "platform/diag.h"
#include "platform/sync.h"
#include "platform/thread.h"

namespace platform {

namespace {

constexpr LONG kFree = 0;
constexpr LONG kHeld = 1;
constexpr LONG kContended = 2;
// A spin count is a hint; past this many tries sleeping is cheaper on any machine.
constexpr DWORD kMaxSpin = 4000;

std::atomic_ref<LONG> LockWord(LPCRITICAL_SECTION section) {
  return std::atomic_ref<LONG>(section->LockWord);
}
std::atomic_ref<DWORD> Owner(LPCRITICAL_SECTION section) {
  return std::atomic_ref<DWORD>(section->OwningThread);
}

bool TryLock(LPCRITICAL_SECTION section) {
  LONG expected = kFree;
  return LockWord(section).compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                                   std::memory_order_relaxed);
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

bool Spin(LPCRITICAL_SECTION section) {
  const DWORD spins = std::min(section->SpinCount, kMaxSpin);
  for (DWORD i = 0; i < spins; ++i) {
    if (LockWord(section).load(std::memory_order_relaxed) == kFree && TryLock(section)) return true;
    CpuRelax();
  }
  return false;
}

void LockSlow(LPCRITICAL_SECTION section) {
  if (Spin(section)) return;
  std::atomic_ref<LONG> word = LockWord(section);
  // Mark the section contended; whoever leaves it then wakes one sleeper.
  while (word.exchange(kContended, std::memory_order_acquire) != kFree) word.wait(kContended);
}

void BecomeOwner(LPCRITICAL_SECTION section, DWORD threadId) {
  Owner(section).store(threadId, std::memory_order_relaxed);
  section->RecursionCount = 1;
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION section) { *section = CRITICAL_SECTION{}; }

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION section, DWORD spinCount) {
  *section = CRITICAL_SECTION{};
  section->SpinCount = spinCount;
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION section) {
  const DWORD self = GetCurrentThreadId();
  // Only this thread can have stored its own id, so a relaxed read is enough to know.
  if (Owner(section).load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount;
    return;
  }
  if (!TryLock(section)) LockSlow(section);
  BecomeOwner(section, self);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION section) {
  const DWORD self = GetCurrentThreadId();
  if (Owner(section).load(std::memory_order_relaxed) == self) {
    ++section->RecursionCount;
    return TRUE;
  }
  if (!TryLock(section)) return FALSE;
  BecomeOwner(section, self);
  return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION section) {
  const bool owner = Owner(section).load(std::memory_order_relaxed) == GetCurrentThreadId();
  BRENMOOR_ASSERT_MSG(owner, "LeaveCriticalSection by a thread that does not own it");
  if (!owner) return;
  if (--section->RecursionCount > 0) return;
  Owner(section).store(0, std::memory_order_relaxed);
  if (LockWord(section).exchange(kFree, std::memory_order_release) == kContended)
    LockWord(section).notify_one();
}

void DeleteCriticalSection(LPCRITICAL_SECTION section) {
  BRENMOOR_ASSERT_MSG(Owner(section).load(std::memory_order_relaxed) == 0 ||
                          Owner(section).load(std::memory_order_relaxed) == GetCurrentThreadId(),
                      "DeleteCriticalSection while another thread owns it");
  *section = CRITICAL_SECTION{};
}

}  // namespace platform
