// CTSPLine: lineHold and lineUnhold through the device's park line.
//
// Hold redirects the call to the park user. The TAPI call stays on its line, hidden from its own
// records: once the parked call shows up on the park line (in the same call id), the TAPI call
// mirrors it, shows ONHOLD and sends its PBX operations to the parked call's handle.
//
// Unhold redirects the parked call back to the line's user. The call that comes back under a
// new PBX handle is bound to the held TAPI call (the new-call set's callback), which takes a
// call id of its own and is connected; the request completes once the call has left ONHOLD.
#include <cstdint>
#include <vector>

#include "address.h"
#include "call_tsp.h"
#include "callhub.h"
#include "device_tsp.h"
#include "line_requests.h"
#include "line_requests_hold.h"
#include "line_tsp.h"
#include "objlock.h"
#include "request.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

// The parked call must show up on the park line within this time.
constexpr DWORD kParkTimeout = 10000;
// The returning call is expected within this time; while the parked call is still on the park
// line, the wait goes on up to the long limit.
constexpr DWORD kReturnTimeout = 5000;
constexpr DWORD kStillParkedTimeout = 120000;

CTSPLine* ParkLineOf(const CTSPLine& line) {
  const CTSPDevice* pDevice = line.GetTSPDevice();
  return pDevice != nullptr ? dynamic_cast<CTSPLine*>(pDevice->GetParkLine()) : nullptr;
}

// The call on the park line that stands for the held call: the live one in the same call id (a
// call that left the park line stays there IDLE for a while).
CTSPCall* FindParkedCall(const CTSPLine& line, const CTSPCall& held) {
  CTSPLine* pPark = ParkLineOf(line);
  const DWORD dwCallID = held.GetCallID();
  if (pPark == nullptr || dwCallID == 0) return nullptr;
  CObjectLockGuard lock(pPark);
  for (DWORD a = 0; a < pPark->GetAddressCount(); ++a) {
    const CTSPIAddressInfo* pAddr = pPark->GetAddress(a);
    for (unsigned i = 0; i < pAddr->GetCallCount(); ++i) {
      auto* pCall = dynamic_cast<CTSPCall*>(pAddr->GetCall(i));
      if (pCall != nullptr && pCall != &held && pCall->GetCallID() == dwCallID &&
          pCall->GetCallState() != LINECALLSTATE_IDLE)
        return pCall;
    }
  }
  return nullptr;
}

// Claims the request in whatever step of ours it is in; false when it is in none (completed, or
// a stale callback).
bool ClaimAnyStep(CTSPIRequest* pRequest) {
  return pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING) ||
         pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING);
}

// The held call takes the call id `dwNewID`. Its conference goes with it: the record of its
// conference GUID, and every other live call of that conference that shared the old id, take the
// new id too, so that the next record of any of them finds the record and the call in one id.
void MoveToCallID(CTSPCall& call, DWORD dwNewID) {
  CTSPServiceProvider* pProvider = linereq::Provider();
  const std::u16string& guid = call.GetConferenceID();
  bool fNew = false;
  ConfRecord* pRecord = pProvider != nullptr ? pProvider->GetConf(guid, call.GetCallID(), fNew) : nullptr;
  if (pRecord == nullptr) return call.SetCallID(dwNewID);
  const DWORD dwOldID = pRecord->dwConfId;
  pRecord->dwConfId = dwNewID;
  pRecord->lDeadCount = ConfRecord::kDeadPasses;
  std::vector<CTSPICallAppearance*> legs;
  const CTSPIDevice* pDevice = call.GetLineOwner() != nullptr ? call.GetLineOwner()->GetDeviceInfo() : nullptr;
  if (const CTSPICallHub* pHub = pDevice != nullptr ? pDevice->FindCallHub(dwOldID) : nullptr)
    for (unsigned i = 0; i < pHub->GetCallCount(); ++i) legs.push_back(pHub->GetCall(i));
  // Moving a call changes the hub's list: the list was copied first.
  for (CTSPICallAppearance* pLeg : legs) {
    const auto* pOther = dynamic_cast<const CTSPCall*>(pLeg);
    if (pOther != nullptr && pOther != &call && pOther->GetConferenceID() == guid &&
        pLeg->GetCallState() != LINECALLSTATE_IDLE)
      pLeg->SetCallID(dwNewID);
  }
  DebugTrace(TRC_PROVIDER, u"ZOR::Conf::guid %s follows the retrieved call from id 0x%x to 0x%x", guid, dwOldID,
             dwNewID);
  call.SetCallID(dwNewID);
}

}  // namespace

// ---- hold -------------------------------------------------------------------------------------

namespace {

void RedirectToPark(CTSPLine& line, CTSPIRequest* pRequest, CTSPCall& call, PBX& pbx) {
  DebugTrace(TRC_STILLWAITING, u"redirecting call to hold to park");
  const CTSPLine* pPark = ParkLineOf(line);
  const PBXUserInfo& park = pPark->GetUserInfo();
  if (!pbx.UserRedirect(static_cast<int>(call.GetOperatingHandle()), park.cn.c_str(), park.e164.c_str(),
                        park.h323.c_str())) {
    DebugTrace(TRC_ERRORS, u"failed UserRedirect for lineHold()");
    return line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  }
  // The call's own leg is gone at the PBX: its records are the parked call's from now on.
  call.SetHidden(true);
  if (CTSPAllPendingRequests* pIndex = GetPendingIndex())
    pIndex->Add(&line, &ParkLineOf(line)->CallUpdateSet().Get(), pRequest, 0, &CTSPLine::OnHoldCB);
  pRequest->SetState(linereq::kStateWaitResult);
  DebugTrace(TRC_STILLWAITING, u"waiting for held call to appear on park line");
}

void WaitForParkedCall(CTSPLine& line, CTSPIRequest* pRequest, CTSPCall& call) {
  if (CTSPCall* pParked = FindParkedCall(line, call)) {
    DebugTrace(TRC_STILLWAITING, u"waited for held call to appear on park line");
    pParked->SetMirror(&call);
    call.SetOperatingHandle(pParked->GetOperatingHandle());
    call.SetForcedState(LINECALLSTATE_ONHOLD);
    return line.CompleteRequest(pRequest, 0);
  }
  if (!linereq::StateTimedOut(*pRequest, kParkTimeout)) {
    DebugTrace(TRC_STILLWAITING, u"still waiting for held call to appear on park line");
    return pRequest->SetState(linereq::kStateWaitResult);
  }
  DebugTrace(TRC_ERRORS, u"wait for held call to appear on park line timed out");
  call.AddRef();
  const auto keep = CBaseObjectRef<CTSPCall>::Adopt(&call);
  line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  // The call's leg left the line with the redirect: the call goes IDLE and out of its
  // conference, as a call whose last record came.
  call.Purge();
}

}  // namespace

bool CTSPLine::OnHoldByPark(CTSPIRequest* pRequest, LPCVOID) {
  CTSPCall* pCall = linereq::CallOf(pRequest);
  if (pCall == nullptr) return linereq::RefuseWithoutCall(*this, pRequest);
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CObjectLockGuard lockLine(this);
  const DWORD dwState = pRequest->GetState();
  if (!ClaimAnyStep(pRequest)) {
    // A step another handler family left the request in, never one of ours.
    if (dwState != REQSTATE_COMPLETED && dwState != REQSTATE_PROCESSING && dwState != REQSTATE_NOTSTARTED &&
        pRequest->EnterState(dwState, REQSTATE_PROCESSING)) {
      DebugTrace(TRC_ERRORS, u"lineHold: invalid state %d", static_cast<int>(dwState));
      CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
    }
    return true;
  }
  PBX* pPBX = linereq::PbxOf(*this);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot hold, pbx is null");
    CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  } else if (ParkLineOf(*this) == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot hold, the park line is gone");
    CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  } else if (dwState == REQSTATE_INITIAL) {
    RedirectToPark(*this, pRequest, *pCall, *pPBX);
  } else {
    WaitForParkedCall(*this, pRequest, *pCall);
  }
  return true;
}

bool CTSPLine::OnHoldCB(CTSPIRequest* pRequest, DWORD dwValue, const PBXCallInfo*) {
  return OnHoldRequest(pRequest, reinterpret_cast<LPCVOID>(static_cast<uintptr_t>(dwValue)));
}

// ---- retrieve ---------------------------------------------------------------------------------

namespace {

void RedirectBack(CTSPLine& line, CTSPIRequest* pRequest, CTSPCall& call, CTSPCall& parked, PBX& pbx) {
  DebugTrace(TRC_STILLWAITING, u"found held call, xfering back");
  if (!pbx.UserRedirect(static_cast<int>(parked.GetPBXCallHandle()), line.GetCn().c_str(), nullptr, nullptr)) {
    // The parked call stays where it is, and the held call keeps mirroring it.
    DebugTrace(TRC_ERRORS, u"lineRetrieve: failed xferring held call back");
    return line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  }
  // The parked call's last records (it leaves the park line) are not the held call's.
  parked.ClearMirror();
  if (CTSPAllPendingRequests* pIndex = GetPendingIndex())
    pIndex->Add(&line, &line.NewCallSet().Get(), pRequest, 0, &CTSPLine::OnRetrieveCB);
  pRequest->SetState(linereq::kStateWaitResult);
  DebugTrace(TRC_STILLWAITING, u"waiting for held call to re-appear on this line");
}

void WaitForReturn(CTSPLine& line, CTSPIRequest* pRequest, CTSPCall& call) {
  if (call.GetCallState() != LINECALLSTATE_ONHOLD) {
    DebugTrace(TRC_PROVIDER, u"lineRetrieve: call back on line");
    return line.CompleteRequest(pRequest, 0);
  }
  if (!linereq::StateTimedOut(*pRequest, kReturnTimeout)) {
    DebugTrace(TRC_PROVIDER, u"lineRetrieve: still waiting");
    return pRequest->SetState(linereq::kStateWaitResult);
  }
  CTSPCall* pParked = FindParkedCall(line, call);
  if (pParked != nullptr && !linereq::StateTimedOut(*pRequest, kStillParkedTimeout)) {
    DebugTrace(TRC_STILLWAITING, u"lineRetrieve: waiting long time, unheld call STILL ON PARK - keep on waiting");
    return pRequest->SetState(linereq::kStateWaitResult);
  }
  DebugTrace(TRC_ERRORS, u"lineRetrieve: timed out");
  if (pParked != nullptr) pParked->SetMirror(&call);
  line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
}

}  // namespace

bool CTSPLine::OnRetrieveFromPark(CTSPIRequest* pRequest, LPCVOID lpData) {
  CTSPCall* pCall = linereq::CallOf(pRequest);
  if (pCall == nullptr) return linereq::RefuseWithoutCall(*this, pRequest);
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CObjectLockGuard lockLine(this);
  CObjectLockGuard lockCall(pCall);
  // A call held with the PBX's own hold was retrieved that way: its wait is that one's.
  if (pCall->GetWait(CTSPCall::Wait::Unheld) == pRequest) return OnUnhold(pRequest, lpData);
  const DWORD dwState = pRequest->GetState();
  if (!ClaimAnyStep(pRequest)) return true;
  PBX* pPBX = linereq::PbxOf(*this);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot hold, pbx is null");
    CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
    return true;
  }
  if (dwState != REQSTATE_INITIAL) {
    WaitForReturn(*this, pRequest, *pCall);
    return true;
  }
  if (pCall->GetCallState() != LINECALLSTATE_ONHOLD) {
    DebugTrace(TRC_ERRORS, u"lineRetrieve(): call not held");
    CompleteRequest(pRequest, LINEERR_OPERATIONUNAVAIL);
    return true;
  }
  CTSPCall* pParked = FindParkedCall(*this, *pCall);
  if (pParked == nullptr) {
    DebugTrace(TRC_PROVIDER, u"lineRetrieve: no held real call - trying std retrieve");
    pRequest->SetState(REQSTATE_INITIAL);
    return OnUnhold(pRequest, lpData);
  }
  RedirectBack(*this, pRequest, *pCall, *pParked, *pPBX);
  return true;
}

bool CTSPLine::OnRetrieveCB(CTSPIRequest* pRequest, DWORD, const PBXCallInfo* pRecord) {
  CTSPCall* pCall = linereq::CallOf(pRequest);
  // A callback copied before its request completed finds it in no wait of ours.
  if (pRecord == nullptr || pCall == nullptr || pRequest->GetState() != linereq::kStateWaitResult) return true;
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CObjectLockGuard lockLine(this);
  CObjectLockGuard lockCall(pCall);
  if (pRecord->conf != pCall->GetConferenceID()) {
    DebugTrace(TRC_STILLWAITING, u"other call appeared on line instead of held call");
    return true;
  }
  DebugTrace(TRC_PROVIDER, u"held call reappeared on original line");
  const auto dwHandle = static_cast<DWORD>(pRecord->call);
  pCall->SetPBXCallHandle(dwHandle);
  if (CTSPServiceProvider* pProvider = linereq::Provider()) MoveToCallID(*pCall, pProvider->NextCallID());
  pCall->SetForcedState(0);
  pCall->SetHidden(false);
  PBX* pPBX = linereq::PbxOf(*this);
  if (pPBX == nullptr || !pPBX->UserConnect(static_cast<int>(dwHandle))) {
    // The call is back on the line, but not connected: the retrieve did not do its job.
    DebugTrace(TRC_ERRORS, u"lineRetrieve: cannot connect the returning call");
    if (pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING))
      CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  }
  return true;
}
