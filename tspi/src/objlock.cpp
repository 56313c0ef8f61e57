// CObjectLockGuard: every guard locks the lock of the global lock object.
#include "objlock.h"

#include <atomic>
#include <new>
#include <utility>
#include <vector>

#include "platform/thread.h"
#include "tracelog.h"

namespace {

std::atomic<DWORD> g_dwFirstWait{CObjectLockGuard::FIRST_WAIT};

// What waits for this thread to let go of the object lock (RunAfterObjectLock).
thread_local std::vector<std::function<void()>> t_afterLock;
// Threads whose t_afterLock holds actions: every Unlock asks, and without any the answer costs
// no thread-local lookup (this library is loaded at run time, where each one is a call).
std::atomic<LONG> g_lThreadsWithActions{0};

bool HeldByThisThread() { return GlobalLockObject().GetLock().GetOwnerThreadId() == GetCurrentThreadId(); }

void RunDeferred() {
  // Taken out first: an action may defer another one (it then runs at once: the lock is free).
  std::vector<std::function<void()>> actions;
  actions.swap(t_afterLock);
  g_lThreadsWithActions.fetch_sub(1, std::memory_order_relaxed);
  for (const std::function<void()>& action : actions) action();
}

DWORD RestAfterFirstWait(DWORD dwMilliseconds, DWORD dwFirstWait) {
  if (dwMilliseconds == INFINITE) return INFINITE;
  return dwMilliseconds > dwFirstWait ? dwMilliseconds - dwFirstWait : 0;
}

}  // namespace

void CObjectLockGuard::SetFirstWaitForTests(DWORD dwMilliseconds) {
  g_dwFirstWait = dwMilliseconds == 0 ? FIRST_WAIT : dwMilliseconds;
}

CObjectLockGuard::CObjectLockGuard(const CTSPIBaseObject*, bool fLockNow) : m_pLockObject(&GlobalLockObject()) {
  m_pLockObject->AddRef();
  if (fLockNow && !Lock(INFINITE))
    DebugTrace(TRC_GENERAL, u"WARNING: Infinite Lock failed Thread 0x%lx, Object 0x%Ix\n", GetCurrentThreadId(),
               reinterpret_cast<ULONG_PTR>(m_pLockObject));
}

CObjectLockGuard::~CObjectLockGuard() {
  while (m_lHolds > 0) Unlock();
  m_pLockObject->DecRef();
}

bool CObjectLockGuard::Lock(DWORD dwMilliseconds) {
  if (!m_pLockObject) return false;
  const DWORD dwFirstWait = g_dwFirstWait;
  CIntCriticalSection& lock = m_pLockObject->GetLock();
  // The first attempt waits its full span whatever was asked, so that a short try by a busy
  // thread does not fail while the holder finishes a normal piece of work.
  bool fLocked = lock.Lock(dwFirstWait);
  if (!fLocked) {
    const DWORD dwOwner = lock.GetOwnerThreadId();
    DebugTrace(TRC_GENERAL, u"WARNING: waiting long time for lock on 0x%Ix(owner=%lu/0x%lx)",
               reinterpret_cast<ULONG_PTR>(m_pLockObject), dwOwner, dwOwner);
    fLocked = lock.Lock(RestAfterFirstWait(dwMilliseconds, dwFirstWait));
    if (fLocked)
      DebugTrace(TRC_GENERAL, u"*******  finally acquired      lock on 0x%Ix", reinterpret_cast<ULONG_PTR>(m_pLockObject));
  }
  if (fLocked) ++m_lHolds;
  return fLocked;
}

void CObjectLockGuard::Unlock() {
  if (!m_pLockObject || m_lHolds <= 0) return;
  --m_lHolds;
  m_pLockObject->GetLock().Unlock();
  // Relaxed is enough: a thread's own actions were counted earlier on the same thread.
  if (g_lThreadsWithActions.load(std::memory_order_relaxed) != 0 && !t_afterLock.empty() && !HeldByThisThread())
    RunDeferred();
}

void RunAfterObjectLock(std::function<void()> action) {
  if (HeldByThisThread()) {
    try {
      t_afterLock.push_back(std::move(action));
      if (t_afterLock.size() == 1) g_lThreadsWithActions.fetch_add(1, std::memory_order_relaxed);
      return;
    } catch (const std::bad_alloc&) {
      // Run now: early is only slower.
    }
  }
  action();
}
