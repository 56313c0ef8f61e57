// Lock primitives of the frame: the recursive object lock CIntCriticalSection and the scoped
// holder CEnterCriticalSection of a plain Win32 critical section.
//
// CIntCriticalSection costs one interlocked operation per Lock and Unlock while nobody waits; a
// wait event is created only when a thread must wait, and closed again after a minute of
// disuse, so that thousands of objects do not hold an event each.
#pragma once

#include "platform/sync.h"
#include "platform/types.h"

// A recursive lock with an owner thread and a lazily created wait event.
class CIntCriticalSection {
 public:
  CIntCriticalSection() = default;
  CIntCriticalSection(const CIntCriticalSection&) = delete;
  CIntCriticalSection& operator=(const CIntCriticalSection&) = delete;
  virtual ~CIntCriticalSection();

  // Waits up to dwMilliseconds (INFINITE = no limit; 0 = try once). Recursive for the owner.
  virtual bool Lock(DWORD dwMilliseconds = INFINITE);
  // Only the owner may unlock; anything else is an assertion.
  virtual bool Unlock();

  // An unused wait event is closed by the next complete Unlock once it has not been used for
  // this long (milliseconds).
  static constexpr DWORD EVENT_IDLE_LIMIT = 60000;

  // ---- state, for traces and tests ----
  DWORD GetOwnerThreadId() const { return __atomic_load_n(&m_dwThreadId, __ATOMIC_ACQUIRE); }
  DWORD GetLastOwnerThreadId() const { return m_dwLastThreadId; }
  LONG GetLockCount() const { return __atomic_load_n(&m_lLockCount, __ATOMIC_ACQUIRE); }
  LONG GetInThreadCount() const { return m_lInThreadCount; }
  bool HasWaitEvent() const { return __atomic_load_n(&m_hevtWait, __ATOMIC_ACQUIRE) != nullptr; }
  // Wait events that exist in the process ("Total" in the lock traces).
  static LONG GetWaitEventCount();

 private:
  bool WaitForUnlock(DWORD dwMilliseconds);
  bool SpinLock(DWORD dwMilliseconds);
  void SpinUnlock();
  void CreateWaitEventLocked();
  void SignalWaiter();
  void CloseIdleEvent();
  void TraceState(const char16_t* pszOperation) const;

  volatile LONG m_lSpinLock = 0;    // guards creating, stamping and closing the wait event
  volatile LONG m_lLockCount = -1;  // -1 when free; every holder and waiter adds one
  LONG m_lInThreadCount = 0;        // the owner's recursion depth
  DWORD m_dwThreadId = 0;           // owner, 0 when free
  DWORD m_dwLastEventUse = 0;       // tick of the last creation, wait or signal of the event
  HANDLE m_hevtWait = nullptr;      // auto-reset, created on first need
  DWORD m_dwLastThreadId = 0;       // last owner that released the lock completely
};

// Scoped holder of a Win32 critical section owned elsewhere; enters on construction.
class CEnterCriticalSection {
 public:
  explicit CEnterCriticalSection(CRITICAL_SECTION* pcs);
  CEnterCriticalSection(const CEnterCriticalSection&) = delete;
  CEnterCriticalSection& operator=(const CEnterCriticalSection&) = delete;
  virtual ~CEnterCriticalSection();

  // Enters only when not held; a second Lock while held does nothing.
  void Lock();
  // Leaves only when held.
  void Unlock();
  bool IsHeld() const { return m_lHeld != 0; }

 private:
  CRITICAL_SECTION* m_pcs;
  LONG m_lHeld = 0;
};
