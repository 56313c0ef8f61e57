// CTSPLine::OnRedirect: lineRedirect sends an offered call on to another number at the PBX
// (UserRedirect, on a pool worker). The call leaves the line when the PBX reports it gone.
#include "call_tsp.h"
#include "device.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "rt_dial.h"
#include "tracelog.h"

namespace {

// The feature hook keeps REDIRECT only while the call is offered or accepted; a call that has
// moved on since the request was queued is refused before anything reaches the PBX.
bool RedirectAllowed(const CTSPICallAppearance* pCall) {
  if (pCall != nullptr && (pCall->GetCallStatus().dwCallFeatures & LINECALLFEATURE_REDIRECT) != 0) return true;
  DebugTrace(TRC_PROVIDER, u"rejecting disallowed redirect");
  return false;
}

LONG Redirect(const CTSPLine& line, const CTSPCall& call, const DialStringEntry* pEntry) {
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot redirect: pbx is null");
    return LINEERR_OPERATIONFAILED;
  }
  const DWORD dwHandle = call.GetOperatingHandle();
  if (dwHandle == 0) {
    DebugTrace(TRC_ERRORS, u"cannot redirect: no call id");
    return LINEERR_OPERATIONUNAVAIL;
  }
  if (pEntry == nullptr) {
    DebugTrace(TRC_ERRORS, u"redirect w/o address to redirect to");
    return LINEERR_INVALADDRESS;
  }
  // The number goes to the PBX as the caller gave it.
  if (!pPBX->UserRedirect(static_cast<int>(dwHandle), nullptr, pEntry->strNumber.c_str(), nullptr)) {
    DebugTrace(TRC_ERRORS, u"cannot redirect: UserRedirect returned false");
    return LINEERR_OPERATIONFAILED;
  }
  return 0;
}

}  // namespace

bool CTSPLine::OnRedirect(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  auto* pCall = dynamic_cast<CTSPCall*>(pRequest->GetCallInfo());
  // The feature test belongs to every step this run wins, so a request is completed once.
  if (pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING)) {
    if (RedirectAllowed(pCall))
      linereq::QueueFire(*this, pRequest);
    else
      CompleteRequest(pRequest, LINEERR_OPERATIONUNAVAIL);
    return true;
  }
  if (!pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING)) return false;
  if (!RedirectAllowed(pCall)) {
    CompleteRequest(pRequest, LINEERR_OPERATIONUNAVAIL);
    return true;
  }
  CObjectLockGuard lockLine(this);
  DebugTrace(TRC_PROVIDER, u"about to handle UserRedirect request");
  const auto* pRedirect = dynamic_cast<const RTRedirect*>(pRequest);
  const DialStringEntry* pEntry = pRedirect != nullptr ? pRedirect->GetDialableNumber(0) : nullptr;
  const LONG lResult = Redirect(*this, *pCall, pEntry);
  DebugTrace(TRC_CALLRESULTS, u"ZOR::Redirect: %s '%s' to '%s'", lResult == 0 ? u"ok" : u"failed", pCall->Dump(),
             pEntry != nullptr ? pEntry->strNumber.c_str() : u"(null)");
  CompleteRequest(pRequest, lResult);
  return true;
}
