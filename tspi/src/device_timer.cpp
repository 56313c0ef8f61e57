// CTSPIDevice's interval timer: one thread per device that ticks every line and phone.
#include "device.h"
#include "line.h"
#include "objlock.h"
#include "phone.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tracelog.h"

void CTSPIDevice::SetIntervalTimer(DWORD dwMilliseconds) {
  if (m_dwTimerInterval.exchange(dwMilliseconds) == dwMilliseconds) return;
  if (dwMilliseconds == 0) {
    // A tick that read the old interval may still run: wait for it, so that nothing ticks
    // once the stop returned. The section is recursive, so a tick may stop its own timer.
    EnterCriticalSection(&m_csTick);
    LeaveCriticalSection(&m_csTick);
    return;
  }
  CObjectLockGuard lock(this);
  if (m_htIntervalTimer != nullptr) return;  // the thread reads the new interval after its wait
  m_htIntervalTimer = CreateThread(nullptr, 0, &CTSPIDevice::IntervalTimerThread, this, 0, nullptr);
  TSP_ASSERT(m_htIntervalTimer != NULL);
}

DWORD CTSPIDevice::IntervalTimerThread(LPVOID pParam) {
  DebugTrace(TRC_THREADS, u"IntervalTimerThread(0x%lx) starting\n", GetCurrentThreadId());
  static_cast<CTSPIDevice*>(pParam)->RunIntervalTimer();
  DebugTrace(TRC_THREADS, u"IntervalTimerThread(0x%lx) ending\n", GetCurrentThreadId());
  return 0;
}

void CTSPIDevice::RunIntervalTimer() {
  for (;;) {
    const DWORD dwWait = WaitForSingleObject(m_hevtShutdown, m_dwTimerInterval.load());
    if (dwWait == WAIT_OBJECT_0 || dwWait == WAIT_ABANDONED) return;
    EnterCriticalSection(&m_csTick);
    // Read again under the tick lock: a stop that came during the wait ends the loop here.
    if (m_dwTimerInterval.load() == 0) {
      LeaveCriticalSection(&m_csTick);
      return;
    }
    try {
      OnTimer();
    } catch (...) {
      // A failing tick must not end the timer: the next one may succeed.
    }
    LeaveCriticalSection(&m_csTick);
  }
}

void CTSPIDevice::OnTimer() {
  // The lock is taken per look-up, never across a line's tick.
  for (unsigned i = 0; i < GetLineCount(); ++i) {
    CTSPILineConnection* pLine = GetLineConnectionInfo(i);
    if (pLine != nullptr && !pLine->IsDeleted()) pLine->OnTimer();
  }
  for (unsigned i = 0; i < GetPhoneCount(); ++i) {
    CTSPIPhoneConnection* pPhone = GetPhoneConnectionByIndex(i);
    if (pPhone != nullptr && (pPhone->GetFlags() & CTSPIConnection::FLAG_DELETED) == 0) pPhone->OnTimer();
  }
}
