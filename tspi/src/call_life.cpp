// CTSPICallAppearance: lineCloseCall and the drop a closing line makes.
#include <atomic>

#include "address.h"
#include "call.h"
#include "call_owners.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "request.h"
#include "rt_userinfo.h"
#include "tracelog.h"

namespace {
// A drop the PBX never answers must not hold TAPI's close for ever.
constexpr DWORD kCloseDropWait = 10000;
std::atomic<DWORD> g_dwCloseDropWait{kCloseDropWait};
}  // namespace

void CTSPICallAppearance::SetCloseDropWaitForTests(DWORD dwMilliseconds) {
  g_dwCloseDropWait.store(dwMilliseconds != 0 ? dwMilliseconds : kCloseDropWait);
}

LONG CTSPICallAppearance::Close() {
  WaitForQueuedDrops();
  bool fIdle;
  {
    CObjectLockGuard lock(this);
    m_htCall = nullptr;
    fIdle = m_CallStatus.dwCallState == LINECALLSTATE_IDLE;
  }
  if (fIdle) call_owners::RemoveCall(m_pAddr, this);
  return 0;
}

void CTSPICallAppearance::WaitForQueuedDrops() {
  CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr) return;
  const DWORD dwStart = GetTickCount();
  const DWORD dwBound = g_dwCloseDropWait.load();
  for (;;) {
    CObjectLockGuard lock(pLine);
    CTSPIRequest* pDrop = pLine->FindRequest(this, REQUEST_DROPCALL);
    // A drop that has its result but is still listed has nothing more to wait for.
    if (pDrop == nullptr || pDrop->GetResult() != -1) return;
    pDrop->AddRef();
    const LONG lHolds = lock.GetHoldCount();
    for (LONG i = 0; i < lHolds; ++i) lock.Unlock();
    const DWORD dwElapsed = platform::TicksElapsed(dwStart, GetTickCount());
    const LONG lResult = pDrop->WaitForCompletion(dwElapsed >= dwBound ? 0 : dwBound - dwElapsed);
    if (lResult == -1) {
      DebugTrace(TRC_GENERAL, u"Close: drop [0x%lx] of call 0x%Ix did not complete in %lu ms; failing it\n",
                 pDrop->GetAsynchRequestID(), reinterpret_cast<ULONG_PTR>(this), dwBound);
      pLine->CompleteRequest(pDrop, LINEERR_OPERATIONFAILED);
    }
    pDrop->DecRef();
  }
}

void CTSPICallAppearance::DropOnClose() {
  {
    CObjectLockGuard lock(this);
    if ((GetCallFlags() & CALLFLAG_DROPPENDING) != 0 || m_CallStatus.dwCallState == LINECALLSTATE_IDLE) return;
    SetCallFlags(CALLFLAG_DROPPENDING);
  }
  if (!AddAsynchRequest(new RTDropCall(this))) ClearCallFlags(CALLFLAG_DROPPENDING);
}
