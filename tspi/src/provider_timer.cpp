// CServiceProvider: the library timer. Every 500 ms it frees the calls whose last reference
// went some time ago (a stale TAPI handle of such a call is still refused meanwhile, since the
// object stays registered) and serves the calls that gather digits or monitor tones and media.
#include <algorithm>

#include "call.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/thread.h"
#include "provider.h"
#include "tracelog.h"

namespace {
constexpr DWORD kLibraryTimerInterval = 500;
}  // namespace

DWORD DeletedCallDelay(size_t waiting) {
  if (waiting <= 50) return 5000;
  if (waiting <= 100) return 1666;
  return 2500;
}

void CServiceProvider::DeleteCall(CTSPICallAppearance* pCall) {
  DebugTrace(TRC_CALLDELETE, u"Marking call <%p> as deleted\n", static_cast<const void*>(pCall));
  TSP_ASSERT(pCall->HasBeenDeleted());
  CEnterCriticalSection lock(&m_csProvider);
  m_lstDeletedCalls.push_back({pCall, GetTickCount()});
}

void CServiceProvider::AddTimedCall(CTSPICallAppearance* pCall) {
  CEnterCriticalSection lock(&m_csProvider);
  auto it = FindTimedCall(pCall);
  if (it != m_lstTimedCalls.end()) {
    ++it->dwArmed;
    return;
  }
  // The list's reference keeps the call alive while its timer operation runs unlocked.
  pCall->AddRef();
  m_lstTimedCalls.push_back({pCall, 1});
}

std::vector<CServiceProvider::TimedCall>::iterator CServiceProvider::FindTimedCall(const CTSPICallAppearance* pCall) {
  return std::find_if(m_lstTimedCalls.begin(), m_lstTimedCalls.end(),
                      [pCall](const TimedCall& entry) { return entry.pCall == pCall; });
}

size_t CServiceProvider::GetDeletedCallCount() const {
  CEnterCriticalSection lock(&m_csProvider);
  return m_lstDeletedCalls.size();
}

DWORD CServiceProvider::LibraryTimerThread(LPVOID pParam) {
  DebugTrace(TRC_THREADS, u"LibraryTimerThread(0x%lx) starting\n", GetCurrentThreadId());
  static_cast<CServiceProvider*>(pParam)->LibraryTimerThreadBody();
  DebugTrace(TRC_THREADS, u"LibraryTimerThread(0x%lx) ending\n", GetCurrentThreadId());
  return 0;
}

void CServiceProvider::LibraryTimerThreadBody() {
  while (WaitForSingleObject(m_hevtShutdown, kLibraryTimerInterval) == WAIT_TIMEOUT) LibraryTimerPass();
  EmptyDeletedCalls();
}

void CServiceProvider::LibraryTimerPass() {
  FreeDueDeletedCalls();
  ServeTimedCalls();
}

void CServiceProvider::FreeDueDeletedCalls() {
  CEnterCriticalSection lock(&m_csProvider);
  try {
    while (!m_lstDeletedCalls.empty()) {
      const size_t waiting = m_lstDeletedCalls.size();
      const DeletedCall oldest = m_lstDeletedCalls.front();
      // Younger entries are never due before the oldest: one comparison ends the pass.
      if (!platform::TickSpanPassed(oldest.dwDeletedAt, GetTickCount(), DeletedCallDelay(waiting))) break;
      DebugTrace(TRC_CALLDELETE, u"Deleting call %p, CallID=0x%lx [Count=%ld]\n",
                 static_cast<const void*>(oldest.pCall), oldest.pCall->GetCallID(), static_cast<LONG>(waiting));
      m_lstDeletedCalls.pop_front();
      // A dying call may take object locks: never under the provider lock.
      lock.Unlock();
      delete oldest.pCall;
      lock.Lock();
    }
  } catch (...) {
    // A failing destructor ends this pass; the next pass goes on with the list as it is.
  }
}

void CServiceProvider::ServeTimedCalls() {
  CEnterCriticalSection lock(&m_csProvider);
  try {
    // The list may change while the lock is left; walk it by position and re-read each time.
    for (size_t i = 0; i < m_lstTimedCalls.size();) {
      const TimedCall entry = m_lstTimedCalls[i];
      lock.Unlock();
      const bool fDone = entry.pCall->OnTimer();
      lock.Lock();
      auto it = FindTimedCall(entry.pCall);
      // Work started during OnTimer (a new gathering, say) keeps the call on the list.
      if (fDone && it != m_lstTimedCalls.end() && it->dwArmed == entry.dwArmed) {
        m_lstTimedCalls.erase(it);
        lock.Unlock();
        entry.pCall->DecRef();
        lock.Lock();
        continue;
      }
      i = (it == m_lstTimedCalls.end()) ? i : static_cast<size_t>(it - m_lstTimedCalls.begin()) + 1;
    }
  } catch (...) {
  }
}

void CServiceProvider::ReleaseTimedCalls() {
  std::vector<TimedCall> calls;
  {
    CEnterCriticalSection lock(&m_csProvider);
    calls.swap(m_lstTimedCalls);
  }
  for (const TimedCall& entry : calls) entry.pCall->DecRef();
}

void CServiceProvider::EmptyDeletedCalls() {
  std::deque<DeletedCall> calls;
  {
    CEnterCriticalSection lock(&m_csProvider);
    DebugTrace(TRC_CALLDELETE, u"Emptying deleted call list [Count=%ld]\n",
               static_cast<LONG>(m_lstDeletedCalls.size()));
    calls.swap(m_lstDeletedCalls);
  }
  for (const DeletedCall& entry : calls) delete entry.pCall;
}
