// CTSPLine::OnDial: lineDial on a consultation call that has no PBX call yet places it
// (UserCall) and completes on its first run.
#include "call_tsp.h"
#include "device.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "rt_dial.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

// pszWhy is set whenever lResult is not 0, as OnDial traces it without a test.
struct DialCheck {
  LONG lResult;
  LPCWSTR pszWhy;
};

// Why the call cannot be dialled now; lResult 0 when it can.
DialCheck CheckDial(const CTSPLine& line, const CTSPCall* pCall, const DialStringEntry* pEntry) {
  // The order keeps null pointers from being used and decides which error is reported: a partial
  // address on a call outside DIALTONE gives LINEERR_OPERATIONUNAVAIL, not LINEERR_INVALADDRESS.
  if (pEntry == nullptr) return {LINEERR_INVALCALLPARAMS, u"no Address with lineDial"};
  if (pCall == nullptr || pCall->GetCallState() != LINECALLSTATE_DIALTONE)
    return {LINEERR_OPERATIONUNAVAIL, u"lineDial supported only in state DIALTONE"};
  if (pEntry->fIsPartialAddress) return {LINEERR_INVALADDRESS, u"lineDial with partial address not supported"};
  // Dial leaves the call in DIALTONE but gives it a handle, so a second lineDial passes the state
  // test and is refused here.
  if (pCall->GetPBXCallHandle() != 0)
    return {LINEERR_INVALCALLHANDLE, u"lineDial only supported for lineSetupTransfer calls appearances"};
  if (line.GetUserHandle() == 0) return {LINEERR_INVALLINEHANDLE, u"need controlled line for lineDial"};
  if (linereq::PbxOf(line) == nullptr) return {LINEERR_OPERATIONFAILED, u"cannot lineDial: pbx is null"};
  return {0, nullptr};
}

// Needs a CheckDial result of 0 under the same locks, because PbxOf is used without a null test.
// When UserCall returns 0, the call is left unchanged.
LONG Dial(const CTSPLine& line, CTSPCall& call, const std::u16string& number) {
  const int nHandle = linereq::PbxOf(line)->UserCall(static_cast<int>(line.GetUserHandle()), nullptr,
                                                     number.c_str(), nullptr);
  if (nHandle == 0) {
    DebugTrace(TRC_ERRORS, u"lineDial: UserCall failed");
    return LINEERR_OPERATIONFAILED;
  }
  const auto dwHandle = static_cast<DWORD>(nHandle);
  DebugTrace(TRC_PROVIDER, u"lineDial: real call placed to '%s', chandle %x", number, dwHandle);
  call.SetCallState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_NORMAL, LINEMEDIAMODE_INTERACTIVEVOICE, true);
  call.SetPBXCallHandle(dwHandle);
  // Without a provider the call keeps the ID it had, and the dial still succeeds.
  if (CTSPServiceProvider* pProvider = linereq::Provider()) call.SetCallID(pProvider->NextCallID());
  DebugTrace(TRC_CALLRESULTS, u"ZOR::Call:created(for lineDial):%s: to '%s'", call.Dump(), number);
  return 0;
}

}  // namespace

bool CTSPLine::OnDial(CTSPIRequest* pRequest, LPCVOID) {
  // Both locks stay held across UserCall, so code that takes them sees the call only once its
  // handle is set.
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CObjectLockGuard lockLine(this);
  auto* pCall = dynamic_cast<CTSPCall*>(pRequest->GetCallInfo());
  const auto* pDial = dynamic_cast<const RTDial*>(pRequest);
  // A request that is no RTDial gives a null entry, which CheckDial turns into
  // LINEERR_INVALCALLPARAMS.
  const DialStringEntry* pEntry = pDial != nullptr ? pDial->GetDialableNumber(0) : nullptr;
  const DialCheck check = CheckDial(*this, pCall, pEntry);
  LONG lResult = check.lResult;
  if (lResult != 0)
    DebugTrace(TRC_ERRORS, u"%s", check.pszWhy);
  else
    lResult = Dial(*this, *pCall, GetSP()->GetDialableNumber(pEntry->strNumber.c_str()));
  CompleteRequest(pRequest, lResult);
  return true;
}
