// CTSPLine::OnPickup: linePickup takes over a call ringing elsewhere (UserPickup, on a pool
// worker): the user's line named by cn or by number, or any call of the user's group.
//
// The object lock is let go while UserPickup is on its way (linereq::AwaitNewLeg): the PBX
// reports the picked-up leg as a leg of the picking user, incoming or outgoing as the PBX sees
// it, and a record of it sent before the answer waits for the call in either direction, so the
// leg never becomes a second call.
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "rt_dial.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

// Whose call the request picks up: a target cn, none (the PBX's choice in the user's group),
// or why the request cannot be sent.
struct PickupTarget {
  const char16_t* pszMode;
  std::u16string cn;
  LONG lResult = 0;
};

PickupTarget TargetOf(const CTSPLine& line, const RTPickup& request) {
  const DialStringEntry* pEntry = request.GetDialableNumber(0);
  if (pEntry == nullptr)
    // The group id itself is not sent: the PBX knows the user's group.
    return {request.GetGroupID().empty() ? u"implicit-group" : u"by-group", {}};
  const CTSPDevice* pDevice = line.GetTSPDevice();
  const CTSPLine* pTarget = nullptr;
  PickupTarget target{u"", {}};
  if (!pEntry->strName.empty()) {
    target.pszMode = u"by-name";
    DebugTrace(TRC_PROVIDER, u"pick up by name '%s'", pEntry->strName);
    if (pDevice != nullptr) pTarget = pDevice->FindByCn(pEntry->strName);
  } else if (!pEntry->strNumber.empty()) {
    target.pszMode = u"by-addr";
    DebugTrace(TRC_PROVIDER, u"pick up by number '%s'", pEntry->strNumber);
    if (pDevice != nullptr) pTarget = pDevice->FindByE164(pEntry->strNumber);
  } else if (!pEntry->strSubaddress.empty()) {
    target.pszMode = u"by-subaddr";
    DebugTrace(TRC_ERRORS, u"pickup by subaddress (%s) not supported", pEntry->strSubaddress);
  } else {
    target.pszMode = u"invalid-addr";
    DebugTrace(TRC_ERRORS, u"pickup with empty pickup address data");
    target.lResult = LINEERR_INVALADDRESS;
    return target;
  }
  if (pTarget == nullptr) {
    DebugTrace(TRC_PROVIDER, u"pickup - no line matched");
    target.lResult = LINEERR_OPERATIONUNAVAIL;
  } else {
    target.cn = pTarget->GetCn();
  }
  return target;
}

// UserPickup for the line's user, with `lock` let go; the new call's PBX handle, 0 when nothing
// was picked up.
DWORD PickUp(CTSPLine& line, CObjectLockGuard& lock, PendingCall& pending, const std::u16string& cn) {
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot pick up: pbx is null");
    return 0;
  }
  const DWORD dwHandle = linereq::AwaitNewLeg(line, lock, pending, [&](DWORD dwUser) {
    const char16_t* pszCn = cn.empty() ? nullptr : cn.c_str();
    return static_cast<DWORD>(pPBX->UserPickup(static_cast<int>(dwUser), pszCn, 0, nullptr));
  });
  if (dwHandle == 0) DebugTrace(TRC_ERRORS, u"cannot pickup: UserPickup returned 0");
  return dwHandle;
}

}  // namespace

bool CTSPLine::OnPickup(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lock(GetDeviceInfo());
  if (HandToWorker(pRequest, REQSTATE_INITIAL)) return true;
  if (!pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING)) return false;
  DebugTrace(TRC_PROVIDER, u"about to handle UserPickup request");
  auto* pCall = dynamic_cast<CTSPCall*>(pRequest->GetCallInfo());
  const auto* pPickup = dynamic_cast<const RTPickup*>(pRequest);
  if (pCall == nullptr || pPickup == nullptr) {
    CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
    return true;
  }
  const PickupTarget target = TargetOf(*this, *pPickup);
  PendingCall pending{.pCall = pCall, .dir = PendingCall::kEither, .early = {}};
  const DWORD dwHandle = target.lResult == 0 ? PickUp(*this, lock, pending, target.cn) : 0;
  const LONG lResult = target.lResult == 0 && dwHandle == 0 ? LINEERR_OPERATIONFAILED : target.lResult;
  if (pRequest->GetState() == REQSTATE_COMPLETED) {
    // Cancelled while UserPickup was on its way (the line closed): the picked-up leg is the
    // PBX's alone, and its records make it a call of its own.
    DebugTrace(TRC_ERRORS, u"ZOR::Pickup:%s: request ended while picking up on '%s'", target.pszMode, Dump());
  } else if (lResult != 0) {
    DebugTrace(TRC_PROVIDER, u"ZOR::Pickup:%s: failed for line '%s'", target.pszMode, Dump());
    CompleteRequest(pRequest, lResult);
  } else {
    DebugTrace(TRC_CALLRESULTS, u"ZOR::Pickup:%s: %s on '%s'", target.pszMode, u"ok", Dump());
    pCall->SetPBXCallHandle(dwHandle);
    if (CTSPServiceProvider* pProvider = linereq::Provider()) pCall->SetCallID(pProvider->NextCallID());
    pCall->SetCallReason(LINECALLREASON_PICKUP);
    CompleteRequest(pRequest, 0);
  }
  linereq::FeedWaited(*this, pending);
  return true;
}
