// CTSPLine: lineHold and lineUnhold through the PBX's own hold (UserHold, UserRetrieve), and
// the table entries of both, which take the park line instead when the device has one
// (line_requests_hold_park.cpp).
//
// Both run on the thread that dispatches the request. After the PBX operation the request waits
// in the call's slot until a call record shows the call on hold (or back from it); the line's
// timer re-runs it meanwhile and ends the wait after 4 s.
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_requests.h"
#include "line_requests_hold.h"
#include "line_tsp.h"
#include "objlock.h"
#include "request.h"
#include "tracelog.h"

namespace {

constexpr DWORD kHoldTimeout = 4000;

LONG SendHold(const CTSPLine& line, const CTSPCall& call) {
  // A call on hold already only waits: a record may still confirm it.
  if (call.GetCallState() == LINECALLSTATE_ONHOLD) return 0;
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot hold, pbx is null");
    return LINEERR_OPERATIONFAILED;
  }
  DebugTrace(TRC_PROVIDER, u"about to handle hold request");
  if (!pPBX->UserHold(static_cast<int>(call.GetOperatingHandle()))) {
    DebugTrace(TRC_ERRORS, u"cannot hold: UserHold failed");
    return LINEERR_OPERATIONFAILED;
  }
  return 0;
}

LONG SendRetrieve(const CTSPLine& line, const CTSPCall& call) {
  if (call.GetCallState() != LINECALLSTATE_ONHOLD) {
    DebugTrace(TRC_PROVIDER, u"cannot unhold - line not held");
    return LINEERR_OPERATIONUNAVAIL;
  }
  if (call.HasActiveWait()) {
    DebugTrace(TRC_ERRORS, u"cannot unhold a call with hold/unhold request currently active");
    return LINEERR_OPERATIONUNAVAIL;
  }
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot unhold, pbx is null");
    return LINEERR_OPERATIONFAILED;
  }
  const auto nHandle = static_cast<int>(call.GetOperatingHandle());
  if (!pPBX->UserRetrieve(nHandle) || !pPBX->UserConnect(nHandle)) {
    DebugTrace(TRC_ERRORS, u"cannot unhold - UserRetrieve/Connect failed");
    return LINEERR_OPERATIONFAILED;
  }
  return 0;
}

// The wait of a hold or unhold in the call's slot: a record ends it (line_callinfo.cpp), the
// time-out here. A slot that no longer names the request is not expected; the time-out still
// ends such a wait, so the line's queue never stays blocked.
void WaitInSlot(CTSPLine& line, CTSPIRequest* pRequest, CTSPCall& call, CTSPCall::Wait slot, const char16_t* pszWhat) {
  DebugTrace(TRC_PROVIDER, slot == CTSPCall::Wait::Held ? u"hold waiting state on '%s'" : u"unhold waiting state on '%s'",
             line.Dump());
  const bool fInSlot = call.GetWait(slot) == pRequest;
  if (!fInSlot) DebugTrace(TRC_PROVIDER, u"%s happened - request OK- strange, we do not expect to get here???", pszWhat);
  if (!linereq::StateTimedOut(*pRequest, kHoldTimeout)) {
    if (fInSlot) DebugTrace(TRC_PROVIDER, u"keep on waiting for %s", pszWhat);
    return pRequest->SetState(linereq::kStateWaitResult);
  }
  DebugTrace(TRC_PROVIDER, u"hold timed out");
  if (fInSlot) call.TakeWait(slot);
  line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
}

}  // namespace

namespace linereq {

bool HasParkLine(const CTSPLine& line) {
  const CTSPDevice* pDevice = line.GetTSPDevice();
  return pDevice != nullptr && pDevice->GetParkLine() != nullptr;
}

CTSPCall* CallOf(const CTSPIRequest* pRequest) { return dynamic_cast<CTSPCall*>(pRequest->GetCallInfo()); }

bool RefuseWithoutCall(CTSPLine& line, CTSPIRequest* pRequest) {
  if (pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING)) line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  return true;
}

}  // namespace linereq

bool CTSPLine::OnHoldRequest(CTSPIRequest* pRequest, LPCVOID lpData) {
  return linereq::HasParkLine(*this) ? OnHoldByPark(pRequest, lpData) : OnHold(pRequest, lpData);
}

bool CTSPLine::OnUnholdRequest(CTSPIRequest* pRequest, LPCVOID lpData) {
  return linereq::HasParkLine(*this) ? OnRetrieveFromPark(pRequest, lpData) : OnUnhold(pRequest, lpData);
}

bool CTSPLine::OnHold(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CTSPCall* pCall = linereq::CallOf(pRequest);
  if (pCall == nullptr) return linereq::RefuseWithoutCall(*this, pRequest);
  if (pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING)) {
    CObjectLockGuard lockLine(this);
    if (const LONG lResult = SendHold(*this, *pCall); lResult != 0) {
      DebugTrace(TRC_ERRORS, u"ZOR::Hold:failed on '%s' for '%s'", GetName(), pCall->GetCalledIDInformation().strPartyId);
      CompleteRequest(pRequest, lResult);
      return true;
    }
    pCall->SetWait(CTSPCall::Wait::Held, pRequest);
    pRequest->SetState(linereq::kStateWaitResult);
  } else if (pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING)) {
    WaitInSlot(*this, pRequest, *pCall, CTSPCall::Wait::Held, u"hold");
  }
  return true;
}

bool CTSPLine::OnUnhold(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CTSPCall* pCall = linereq::CallOf(pRequest);
  if (pCall == nullptr) return linereq::RefuseWithoutCall(*this, pRequest);
  if (pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING)) {
    CObjectLockGuard lockLine(this);
    const LONG lResult = SendRetrieve(*this, *pCall);
    DebugTrace(TRC_STILLWAITING, u"std retrieve: sent retrieve/connect to call");
    if (lResult != 0) {
      DebugTrace(TRC_ERRORS, u"ZOR::Unhold:failed on '%s' for '%s'", GetName(),
                 pCall->GetCalledIDInformation().strPartyId);
      CompleteRequest(pRequest, lResult);
      return true;
    }
    pCall->SetWait(CTSPCall::Wait::Unheld, pRequest);
    pRequest->SetState(linereq::kStateWaitResult);
  } else if (pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING)) {
    WaitInSlot(*this, pRequest, *pCall, CTSPCall::Wait::Unheld, u"unhold");
  }
  return true;
}
