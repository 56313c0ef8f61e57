// CIntCriticalSection and CEnterCriticalSection.
//
// The lock count is -1 when the lock is free; every holder and waiter adds one. A failed wait
// leaves its unit in the count on purpose: taking it back would race with an Unlock that has
// already signalled the event for that waiter and could admit a second owner. From then on
// every Lock goes through the auto-reset event, which admits exactly one thread per signal.
#include "intlock.h"

#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/format.h"
#include "platform/handles.h"
#include "platform/thread.h"
#include "tracelog.h"

namespace {

volatile LONG g_lWaitEventCount = 0;

constexpr DWORD SPIN_WARNING_AFTER = 60000;

}  // namespace

LONG CIntCriticalSection::GetWaitEventCount() { return __atomic_load_n(&g_lWaitEventCount, __ATOMIC_ACQUIRE); }

CIntCriticalSection::~CIntCriticalSection() {
  if (!m_hevtWait) return;
  CloseHandle(m_hevtWait);
  m_hevtWait = nullptr;
  const LONG lCount = InterlockedDecrement(&g_lWaitEventCount);
  DebugTrace(TRC_LOCKEVENTS, u"~CriticalSection 0x%Ix deleting event, count = %d\n", reinterpret_cast<ULONG_PTR>(this),
             lCount);
}

void CIntCriticalSection::TraceState(const char16_t* pszOperation) const {
  DebugTrace(TRC_LOCKS, u"%s 0x%Ix [Total=%ld], Thread=0x%lx, LockCnt=%ld, Owner=0x%lx, InThread=%ld, hEvent=0x%Ix\n",
             pszOperation, reinterpret_cast<ULONG_PTR>(this), GetWaitEventCount(), GetCurrentThreadId(), GetLockCount(),
             GetOwnerThreadId(), __atomic_load_n(&m_lInThreadCount, __ATOMIC_RELAXED),
             reinterpret_cast<ULONG_PTR>(__atomic_load_n(&m_hevtWait, __ATOMIC_RELAXED)));
}

bool CIntCriticalSection::Lock(DWORD dwMilliseconds) {
  if (IsTraceLevelEnabled(TRC_LOCKS))
    TraceState(platform::FormatW(u"Lock(%ld)", static_cast<LONG>(dwMilliseconds)).c_str());
  const DWORD dwThreadId = GetCurrentThreadId();
  if (InterlockedIncrement(&m_lLockCount) == 0) {
    __atomic_store_n(&m_dwThreadId, dwThreadId, __ATOMIC_RELEASE);
    m_lInThreadCount = 1;
    return true;
  }
  if (GetOwnerThreadId() == dwThreadId) {
    ++m_lInThreadCount;
    return true;
  }
  if (dwMilliseconds == 0 || !WaitForUnlock(dwMilliseconds)) return false;
  __atomic_store_n(&m_dwThreadId, dwThreadId, __ATOMIC_RELEASE);
  m_lInThreadCount = 1;
  return true;
}

bool CIntCriticalSection::Unlock() {
  if (IsTraceLevelEnabled(TRC_LOCKS)) TraceState(u"Unlock()");
  const bool fOwner = GetCurrentThreadId() == GetOwnerThreadId();
  if (!fOwner) DebugAssertFailed(__FILE__, __LINE__, "GetCurrentThreadId() == m_dwThreadId");
  if (fOwner && m_lInThreadCount <= 0) DebugAssertFailed(__FILE__, __LINE__, "m_lInThreadCount > 0");
  if (GetLockCount() < 0) DebugAssertFailed(__FILE__, __LINE__, "m_lLockCount >= 0");
  // Releasing a lock the thread does not hold would hand it to a waiter while its owner
  // still works under it.
  if (!fOwner || m_lInThreadCount <= 0) return false;

  if (--m_lInThreadCount > 0) {
    InterlockedDecrement(&m_lLockCount);
    return true;
  }
  m_dwLastThreadId = m_dwThreadId;
  __atomic_store_n(&m_dwThreadId, 0u, __ATOMIC_RELEASE);
  if (InterlockedDecrement(&m_lLockCount) >= 0)
    SignalWaiter();
  else
    CloseIdleEvent();
  return true;
}

bool CIntCriticalSection::WaitForUnlock(DWORD dwMilliseconds) {
  if (!SpinLock(dwMilliseconds)) return false;
  CreateWaitEventLocked();
  m_dwLastEventUse = GetTickCount();
  HANDLE hEvent = m_hevtWait;
  SpinUnlock();
  return WaitForSingleObject(hEvent, dwMilliseconds) != WAIT_TIMEOUT;
}

bool CIntCriticalSection::SpinLock(DWORD dwMilliseconds) {
  const DWORD dwStart = GetTickCount();
  bool fWarned = false;
  while (InterlockedExchange(&m_lSpinLock, 1) == 1) {
    const DWORD dwElapsed = platform::TicksElapsed(dwStart, GetTickCount());
    if (dwMilliseconds != 0 && dwMilliseconds != INFINITE && dwElapsed >= dwMilliseconds) return false;
    if (!fWarned && dwElapsed > SPIN_WARNING_AFTER) {
      fWarned = true;
      DebugTrace(TRC_WARNINGS, u"Warning: thread 0x%lx waiting on spinlock for over 1 min.\n", GetCurrentThreadId());
    }
    Sleep(0);
  }
  return true;
}

void CIntCriticalSection::SpinUnlock() { InterlockedDecrement(&m_lSpinLock); }

void CIntCriticalSection::CreateWaitEventLocked() {
  if (m_hevtWait) return;
  __atomic_store_n(&m_hevtWait, CreateEventW(nullptr, FALSE, FALSE, nullptr), __ATOMIC_RELEASE);
  InterlockedIncrement(&g_lWaitEventCount);
}

void CIntCriticalSection::SignalWaiter() {
  SpinLock(0);
  CreateWaitEventLocked();
  m_dwLastEventUse = GetTickCount();
  HANDLE hEvent = m_hevtWait;
  SpinUnlock();
  if (!SetEvent(hEvent)) DebugAssertFailed(__FILE__, __LINE__, "SetEvent(m_hevtWait)");
}

void CIntCriticalSection::CloseIdleEvent() {
  if (__atomic_load_n(&m_hevtWait, __ATOMIC_ACQUIRE) == nullptr) return;
  SpinLock(0);
  // Checked again under the spin flag: a waiter that stamped the event meanwhile keeps it.
  HANDLE hEvent = m_hevtWait;
  const bool fIdle = hEvent && platform::TicksElapsed(m_dwLastEventUse, GetTickCount()) > EVENT_IDLE_LIMIT;
  if (fIdle) __atomic_store_n(&m_hevtWait, nullptr, __ATOMIC_RELEASE);
  SpinUnlock();
  if (!fIdle) return;
  CloseHandle(hEvent);
  const LONG lCount = InterlockedDecrement(&g_lWaitEventCount);
  DebugTrace(TRC_LOCKEVENTS, u"CriticalSection 0x%Ix deleting event, count = %d\n", reinterpret_cast<ULONG_PTR>(this),
             lCount);
}

// ---- CEnterCriticalSection ----------------------------------------------------------------

CEnterCriticalSection::CEnterCriticalSection(CRITICAL_SECTION* pcs) : m_pcs(pcs) { Lock(); }

CEnterCriticalSection::~CEnterCriticalSection() { Unlock(); }

void CEnterCriticalSection::Lock() {
  if (m_lHeld != 0) return;
  EnterCriticalSection(m_pcs);
  m_lHeld = 1;
}

void CEnterCriticalSection::Unlock() {
  if (m_lHeld == 0) return;
  m_lHeld = 0;
  LeaveCriticalSection(m_pcs);
}
