// CTSPLine::OnDrop: lineDrop clears the call at the PBX (UserClear) on a pool worker. The call's
// state follows the PBX's record of the cleared call.
//
// The object lock (the one process-wide lock) is let go while UserClear is on its way: a PBX
// that takes its time to answer must not hold up TAPI's other requests, a second lineDrop of the
// same call among them (it rides on this one, see CTSPICallAppearance::Drop).
#include "call_tsp.h"
#include "device.h"
#include "device_tsp.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "pbx_proxy.h"
#include "tracelog.h"

namespace {
// Clearing causes: a call placed from here is given up, any other one ends normally.
constexpr int kCauseOutgoing = 26;
constexpr int kCauseIncoming = 16;

// UserClear of the request's call, with `lock` let go while it is on its way; the drop's result.
LONG Clear(const CTSPLine& line, CObjectLockGuard& lock, const CTSPCall* pCall) {
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot drop: pbx is null");
    return LINEERR_OPERATIONFAILED;
  }
  const DWORD dwHandle = pCall != nullptr ? pCall->GetOperatingHandle() : 0;
  if (dwHandle == 0) {
    // The PBX has no call to clear: the drop is the frame's alone.
    DebugTrace(TRC_ERRORS, u"cannot drop: no call handle");
    return 0;
  }
  const int nCause = pCall->IsOutgoingCall() ? kCauseOutgoing : kCauseIncoming;
  lock.Unlock();
  const bool fCleared = pPBX->UserClear(static_cast<int>(dwHandle), nCause);
  lock.Lock();
  if (!fCleared) {
    // A disconnected call may already be gone at the PBX (its far side ended it, and the PBX
    // released this side too): there is nothing left to clear, and TAPI's drop of it is done.
    if (pCall->GetCallState() == LINECALLSTATE_DISCONNECTED) {
      DebugTrace(TRC_CALLRESULTS, u"ZOR::call:clear of a disconnected call refused, dropped here: %s", pCall->Dump());
      return 0;
    }
    DebugTrace(TRC_ERRORS, u"ZOR::call:clear failed: %s", pCall->Dump());
    return LINEERR_OPERATIONFAILED;
  }
  DebugTrace(TRC_CALLRESULTS, u"ZOR::call:cleared(%d): %s", nCause, pCall->Dump());
  return 0;
}

}  // namespace

bool CTSPLine::OnDrop(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lock(GetDeviceInfo());
  if (HandToWorker(pRequest, REQSTATE_INITIAL)) return true;
  if (!pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING)) return false;
  DebugTrace(TRC_PROVIDER, u"about to handle UserClear request");
  // A drop cancelled while UserClear was on its way (the line closed) is not completed again.
  CompleteRequest(pRequest, Clear(*this, lock, dynamic_cast<const CTSPCall*>(pRequest->GetCallInfo())));
  return true;
}

DWORD CTSPLine::CloseDropWait() const {
  // The drop runs at the latest on the interval timer's next tick after it reached the head of
  // the queue, and its UserClear then takes at most the PBX request's bound.
  return pbxsoap::PBXProxy::kDefaultTimeoutMs + CTSPDevice::kIntervalTimer;
}
