// CTSPLine::OnSwapHold: lineSwapHold connects the held call at the PBX (UserConnect, on a pool
// worker), which puts the active call on hold; the request completes once the records show the
// two calls with their roles exchanged (line_callinfo.cpp), or fails after 4 s.
//
// A swap never costs the held party its call: a held call the PBX cannot simply connect (its
// last PBX state is not CONNECTED, as for a call held through the park line) makes the swap
// fail with both calls left as they were.
#include "call_tsp.h"
#include "device.h"
#include "line_callinfo_waits.h"
#include "line_requests.h"
#include "line_requests_hold.h"
#include "line_tsp.h"
#include "objlock.h"
#include "request.h"
#include "rt_callctl.h"
#include "tracelog.h"

namespace {

constexpr DWORD kSwapTimeout = 4000;

bool IsOnHold(const CTSPCall& call) { return call.GetCallState() == LINECALLSTATE_ONHOLD; }

LONG ConnectHeld(const CTSPLine& line, const CTSPCall& active, const CTSPCall& held) {
  if (!IsOnHold(held)) {
    DebugTrace(TRC_PROVIDER, u"cannot swap hold - held call not held");
    return LINEERR_OPERATIONUNAVAIL;
  }
  if (IsOnHold(active)) {
    DebugTrace(TRC_PROVIDER, u"cannot swap hold - active call on hold");
    return LINEERR_OPERATIONUNAVAIL;
  }
  if (active.HasActiveWait() || held.HasActiveWait()) {
    DebugTrace(TRC_PROVIDER, u"cannot swap hold - participating calls with hold/unhold request currently active");
    return LINEERR_OPERATIONUNAVAIL;
  }
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot swap hold, pbx is null");
    return LINEERR_OPERATIONFAILED;
  }
  if (held.GetLastPBXState() != LINECALLSTATE_CONNECTED) {
    DebugTrace(TRC_ERRORS, u"cannot swap hold - held call cannot be connected (state 0x%x)", held.GetLastPBXState());
    return LINEERR_OPERATIONFAILED;
  }
  if (!pPBX->UserConnect(static_cast<int>(held.GetOperatingHandle()))) {
    DebugTrace(TRC_ERRORS, u"cannot swap hold - UserConnect failed");
    return LINEERR_OPERATIONFAILED;
  }
  return 0;
}

void Fire(CTSPLine& line, CTSPIRequest* pRequest, CTSPCall& active, CTSPCall& held) {
  if (const LONG lResult = ConnectHeld(line, active, held); lResult != 0) {
    DebugTrace(TRC_ERRORS, u"ZOR::SwapHold:failed on '%s' ('%s'/'%s')", line.GetName(),
               active.GetCalledIDInformation().strPartyId, held.GetCalledIDInformation().strPartyId);
    return line.CompleteRequest(pRequest, lResult);
  }
  active.SetWait(CTSPCall::Wait::Swapped, pRequest);
  held.SetWait(CTSPCall::Wait::Swapped, pRequest);
  pRequest->SetState(linereq::kStateWaitResult);
}

// A record that shows the swap ends the wait (and clears both slots); the time-out here. Should
// neither slot name the request, the time-out still ends it.
void WaitSwapped(CTSPLine& line, CTSPIRequest* pRequest, CTSPCall* pActive, CTSPCall* pHeld) {
  DebugTrace(TRC_PROVIDER, u"swap hold waiting state on '%s'", line.Dump());
  const auto names = [pRequest](const CTSPCall* pCall) {
    return pCall != nullptr && pCall->GetWait(CTSPCall::Wait::Swapped) == pRequest;
  };
  const bool fInSlot = names(pActive) || names(pHeld);
  if (!fInSlot) DebugTrace(TRC_PROVIDER, u"unhold happened - request OK- strange, we do not expect to get here???");
  if (!linereq::StateTimedOut(*pRequest, kSwapTimeout)) {
    if (fInSlot) DebugTrace(TRC_PROVIDER, u"keep on waiting for swap hold");
    return pRequest->SetState(linereq::kStateWaitResult);
  }
  DebugTrace(TRC_PROVIDER, u"swap hold timed out");
  callinfo::ClearSlotOnCalls(pRequest, CTSPCall::Wait::Swapped);
  line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
}

bool ClaimAnyStep(CTSPIRequest* pRequest) {
  return pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING) ||
         pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING) ||
         pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING);
}

// The call named as the held one is a conference call (which has no PBX call of its own).
bool IsConferenceHeld(const CTSPIRequest& request) {
  const auto* pSwap = dynamic_cast<const RTSwapHold*>(&request);
  const CTSPICallAppearance* pHeld = pSwap != nullptr ? pSwap->GetHoldCall() : nullptr;
  return pHeld != nullptr && IsLiveBaseObject(pHeld, OBJCLASS_CALL) &&
         pHeld->GetCallType() == CTSPICallAppearance::Conference;
}

}  // namespace

bool CTSPLine::OnSwapHold(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  if (IsConferenceHeld(*pRequest)) {
    if (ClaimAnyStep(pRequest)) CompleteRequest(pRequest, LINEERR_OPERATIONUNAVAIL);
    return true;
  }
  const auto [pActive, pHeld] = callinfo::CallsOf(pRequest);
  if (pActive == nullptr || pHeld == nullptr) {
    // The frame queues a swap only with both calls; later, one may have gone meanwhile.
    if (pRequest->GetState() == REQSTATE_INITIAL) {
      if (pHeld == nullptr) DebugAssertFailed(__FILE__, __LINE__, "pHeldCall != NULL");
      if (pActive == nullptr) DebugAssertFailed(__FILE__, __LINE__, "pActiveCall != NULL");
    }
    if (ClaimAnyStep(pRequest)) CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
    return true;
  }
  if (HandToWorker(pRequest, REQSTATE_INITIAL)) return true;
  if (pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING)) {
    CObjectLockGuard lockLine(this);
    Fire(*this, pRequest, *pActive, *pHeld);
  } else if (pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING)) {
    WaitSwapped(*this, pRequest, pActive, pHeld);
  }
  return true;
}
