// CTSPLine: the request handler table and the common steps of the handlers.
#include "line_requests.h"

#include "device_tsp.h"
#include "handletable.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/clock.h"
#include "request.h"
#include "threadpool.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {
// Ties each request type to the member function that runs it. A new handler needs its entry above
// TSPI_REQUEST_END, which closes the list.
const TSPIREQUESTMAPENTRY kRequestTable[] = {
    TSPI_REQUEST_HANDLER(REQUEST_ANSWER, CTSPLine::OnAnswer),
    TSPI_REQUEST_HANDLER(REQUEST_MAKECALL, CTSPLine::OnMakeCall),
    TSPI_REQUEST_HANDLER(REQUEST_DIAL, CTSPLine::OnDial),
    TSPI_REQUEST_HANDLER(REQUEST_DROPCALL, CTSPLine::OnDrop),
    TSPI_REQUEST_HANDLER(REQUEST_SETCALLDATA, CTSPLine::OnSetCallData),
    TSPI_REQUEST_HANDLER(REQUEST_HOLD, CTSPLine::OnHoldRequest),
    TSPI_REQUEST_HANDLER(REQUEST_UNHOLD, CTSPLine::OnUnholdRequest),
    TSPI_REQUEST_HANDLER(REQUEST_SWAPHOLD, CTSPLine::OnSwapHold),
    TSPI_REQUEST_HANDLER(REQUEST_REDIRECT, CTSPLine::OnRedirect),
    TSPI_REQUEST_HANDLER(REQUEST_BLINDTRANSFER, CTSPLine::OnBlindTransfer),
    TSPI_REQUEST_HANDLER(REQUEST_SETUPTRANSFER, CTSPLine::OnSetupTransfer),
    TSPI_REQUEST_HANDLER(REQUEST_COMPLETETRANSFER, CTSPLine::OnCompleteTransfer),
    TSPI_REQUEST_HANDLER(REQUEST_PICKUP, CTSPLine::OnPickup),
    TSPI_REQUEST_HANDLER(REQUEST_PARK, CTSPLine::OnPark),
    TSPI_REQUEST_HANDLER(REQUEST_UNPARK, CTSPLine::OnUnpark),
    TSPI_REQUEST_HANDLER(REQUEST_FORWARD, CTSPLine::OnForward),
    TSPI_REQUEST_END(),
};

// One map for all lines: GetHandlerMap hands out this same object whichever line asks.
TSPIREQUESTMAP s_handlerMap;
}  // namespace

const TSPIREQUESTMAPENTRY* CTSPLine::GetRequestMap() const { return kRequestTable; }

TSPIREQUESTMAP* CTSPLine::GetHandlerMap() const { return &s_handlerMap; }

// EnterState is the claim: false means the request was not in dwFrom and nothing was queued.
// OnDrop builds on this: its first run goes from INITIAL to kStateFire here, and the worker's run
// fails this test and goes on to the PBX operation.
bool CTSPLine::HandToWorker(CTSPIRequest* pRequest, DWORD dwFrom) {
  if (!pRequest->EnterState(dwFrom, REQSTATE_PROCESSING)) return false;
  linereq::QueueFire(*this, pRequest);
  return true;
}

namespace linereq {

// The tick count wraps after about 49.7 days, so the span test must not compare absolute times.
bool StateTimedOut(const CTSPIRequest& request, DWORD dwSpan) {
  return platform::TickSpanPassed(request.GetStateTime(), GetTickCount(), dwSpan);
}

void QueueFire(CTSPLine& line, CTSPIRequest* pRequest) {
  // The state is set first: a worker that runs at once must find the request ready to fire.
  pRequest->SetState(kStateFire);
  CTSPDevice* pDevice = line.GetTSPDevice();
  // A missing device or a refused work item is no failure of the request: it stays in kStateFire,
  // where a later run picks it up.
  if (pDevice == nullptr ||
      !pDevice->GetPool().Add(&line, line.GetUserHandle(), new CPBXEvent(CPBXEvent::RunRequest)))
    DebugTrace(TRC_ERRORS, u"no worker for request [id 0x%x]: the timer runs it", pRequest->GetAsynchRequestID());
}

PBX* PbxOf(const CTSPLine& line) {
  const CTSPDevice* pDevice = line.GetTSPDevice();
  return pDevice != nullptr && pDevice->IsConnected() ? pDevice->GetPBX() : nullptr;
}

// Null when the service provider object is of another class, so callers test the result before
// using it.
CTSPServiceProvider* Provider() { return dynamic_cast<CTSPServiceProvider*>(GetSP()); }

DWORD AwaitNewLeg(CTSPLine& line, CObjectLockGuard& lock, PendingCall& pending,
                  const std::function<DWORD(DWORD dwUser)>& operation) {
  CTSPDevice* pDevice = line.GetTSPDevice();
  // Read once under the lock: the entry is added and removed under the same handle even if the
  // line's handle changes while the lock is free.
  const DWORD dwUser = line.GetUserHandle();
  const bool fEntered = pDevice != nullptr && pDevice->AddPendingCall(dwUser, &pending);
  if (fEntered) lock.Unlock();
  const DWORD dwHandle = operation(dwUser);
  if (!fEntered) return dwHandle;
  // The lock is taken back before the entry goes, so the caller can set the new handle and feed
  // the waiting records without a gap. Line and call may have changed while the lock was free, so
  // whatever was read before must be checked again.
  lock.Lock();
  pDevice->RemovePendingCall(dwUser, &pending);
  return dwHandle;
}

// Call it after AwaitNewLeg has returned and the call has its handle, since OnCallInfo is what
// matches the records to the line's calls.
void FeedWaited(CTSPLine& line, const PendingCall& pending) {
  for (const PBXCallInfo& record : pending.early) line.OnCallInfo(record);
}

}  // namespace linereq
