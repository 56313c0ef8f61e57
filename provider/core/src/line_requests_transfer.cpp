// CTSPLine: blind and consultation transfer.
//
// A blind transfer sends the call on at the PBX (UserRedirect); a consultation transfer joins
// the held call with its consultation call (UserTransfer). Both operations run on a pool
// worker, and both requests then wait until the PBX reports the transferred legs gone: the
// call records complete them (line_callinfo.cpp), or the wait times out here.
#include "call_tsp.h"
#include "device.h"
#include "line_callinfo_waits.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "rt_conference.h"
#include "rt_dial.h"
#include "tracelog.h"

namespace {

constexpr DWORD kTransferTimeout = 4000;

std::u16string CalledNumberOf(const CTSPICallAppearance* pCall) {
  return pCall != nullptr ? pCall->GetCalledIDInformation().strPartyId : std::u16string();
}

// ---- blind transfer ----

LONG FireBlindTransfer(const CTSPLine& line, CTSPCall& call, const CTSPIRequest& request) {
  DebugTrace(TRC_PROVIDER, u"about to handle UserRedirect request (for blind xfer)");
  if (call.HasActiveWait()) {
    DebugTrace(TRC_PROVIDER, u"cannot blinf xfer with hold/transfer request active");
    return LINEERR_OPERATIONUNAVAIL;
  }
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot complete transfer - pbx is null");
    return LINEERR_OPERATIONFAILED;
  }
  const auto* pBlind = dynamic_cast<const RTBlindTransfer*>(&request);
  const DialStringEntry* pEntry = pBlind != nullptr ? pBlind->GetDialableNumber(0) : nullptr;
  if (pEntry == nullptr) {
    DebugTrace(TRC_PROVIDER, u"cannot blind xfer w/o target address");
    return LINEERR_INVALADDRESS;
  }
  if (!pPBX->UserRedirect(static_cast<int>(call.GetOperatingHandle()), nullptr, pEntry->strNumber.c_str(), nullptr)) {
    DebugTrace(TRC_ERRORS, u"cannot blind xfer: UserRedirect failed");
    return LINEERR_OPERATIONFAILED;
  }
  return 0;
}

void WaitBlindTransfer(CTSPLine& line, CTSPIRequest* pRequest, CTSPCall& call) {
  DebugTrace(TRC_PROVIDER, u"blind transfer complete waiting state on '%s'", line.GetName());
  if (call.GetWait(CTSPCall::Wait::BTransfered) != pRequest) {
    DebugTrace(TRC_PROVIDER, u"blind transfer happened - request OK- strange, we do not expect to get here???");
    return line.CompleteRequest(pRequest, 0);
  }
  if (linereq::StateTimedOut(*pRequest, kTransferTimeout)) {
    DebugTrace(TRC_PROVIDER, u"blind transfer timed out");
    call.TakeWait(CTSPCall::Wait::BTransfered);
    return line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  }
  DebugTrace(TRC_PROVIDER, u"keep on waiting for blind xfer");
  pRequest->SetState(linereq::kStateWaitResult);
}

// ---- consultation transfer ----

// Call a (the request's call, set up for transfer) and call b (its consultation call).
struct TransferLegs {
  CTSPCall* a;
  CTSPCall* b;
};

TransferLegs LegsOf(const CTSPIRequest* pRequest) {
  const auto calls = callinfo::CallsOf(pRequest);
  return {calls[0], calls[1]};
}

std::u16string LineTextOf(const CTSPCall* pCall) {
  const CTSPILineConnection* pLine = pCall != nullptr ? pCall->GetLineOwner() : nullptr;
  return pLine != nullptr ? pLine->Dump() : std::u16string(u"(none)");
}

bool WaitsOnTransfer(const CTSPCall* pCall, const CTSPIRequest* pRequest) {
  return pCall != nullptr && pCall->GetWait(CTSPCall::Wait::Transfered) == pRequest;
}

LONG FireTransfer(const CTSPLine& line, const TransferLegs& legs) {
  if (legs.a == nullptr || legs.b == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot transfer: consultation call is gone");
    return LINEERR_INVALCONSULTCALLHANDLE;
  }
  const DWORD dwA = legs.a->GetOperatingHandle();
  const DWORD dwB = legs.b->GetOperatingHandle();
  DebugTrace(TRC_PROVIDER, u"about to handle UserTransfer request UserTransfer(0x%x, 0x%x)", dwB, dwA);
  // A leg still named by another transfer cannot wait for this one as well.
  if (legs.a->GetWait(CTSPCall::Wait::Transfered) != nullptr || legs.b->GetWait(CTSPCall::Wait::Transfered) != nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot transfer: a leg waits for another transfer");
    return LINEERR_OPERATIONUNAVAIL;
  }
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot complete transfer - pbx is null");
    return LINEERR_OPERATIONFAILED;
  }
  if (!pPBX->UserTransfer(static_cast<int>(dwB), static_cast<int>(dwA))) {
    DebugTrace(TRC_ERRORS, u"cannot transfer: UserTransfer failed");
    return LINEERR_OPERATIONFAILED;
  }
  return 0;
}

void WaitTransfer(CTSPLine& line, CTSPIRequest* pRequest, const TransferLegs& legs) {
  DebugTrace(TRC_PROVIDER, u"transfer complete waiting state on '%s'", line.GetName());
  CTSPCall* pWaiting = WaitsOnTransfer(legs.a, pRequest) ? legs.a : WaitsOnTransfer(legs.b, pRequest) ? legs.b : nullptr;
  if (pWaiting == nullptr) {
    // Nothing names the request any more, yet it was not completed: it must not hold the
    // line's queue for ever.
    DebugTrace(TRC_PROVIDER, u"transfer happened - request OK- strange, we do not expect to get here???");
    return line.CompleteRequest(pRequest, 0);
  }
  if (linereq::StateTimedOut(*pRequest, kTransferTimeout)) {
    DebugTrace(TRC_PROVIDER, u"transfer timed out");
    // Both slots cleared, and a leg that died meanwhile gives back the reference it kept.
    pWaiting->ClearTransferWait();
    return line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  }
  DebugTrace(TRC_PROVIDER, u"keep on waiting for xfer");
  pRequest->SetState(linereq::kStateWaitResult);
}

}  // namespace

bool CTSPLine::OnBlindTransfer(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  auto* pCall = dynamic_cast<CTSPCall*>(pRequest->GetCallInfo());
  if (pCall == nullptr) {
    if (pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING)) CompleteRequest(pRequest, LINEERR_INVALCALLHANDLE);
    return true;
  }
  if (HandToWorker(pRequest, REQSTATE_INITIAL)) return true;
  if (pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING)) {
    CObjectLockGuard lockLine(this);
    const LONG lResult = FireBlindTransfer(*this, *pCall, *pRequest);
    if (lResult != 0) {
      DebugTrace(TRC_ERRORS, u"ZOR::BlindTransfer:failed on '%s' for '%s'", GetName(), CalledNumberOf(pCall));
      CompleteRequest(pRequest, lResult);
      return true;
    }
    // The lock is still ours: the record of the gone leg cannot come before the slot is set.
    pCall->SetWait(CTSPCall::Wait::BTransfered, pRequest);
    pRequest->SetState(linereq::kStateWaitResult);
    return true;
  }
  if (pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING)) {
    WaitBlindTransfer(*this, pRequest, *pCall);
    return true;
  }
  return false;
}

bool CTSPLine::OnSetupTransfer(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CObjectLockGuard lockLine(this);
  if (!pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING)) return false;
  // No PBX operation: the consultation call gets its PBX call from lineDial.
  const auto* pSetup = dynamic_cast<const RTSetupTransfer*>(pRequest);
  CTSPICallAppearance* pConsult = pSetup != nullptr ? pSetup->GetConsultationCall() : nullptr;
  if (pRequest->GetCallInfo() == nullptr || pConsult == nullptr) {
    CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
    return true;
  }
  pRequest->GetCallInfo()->SetCallState(LINECALLSTATE_ONHOLDPENDTRANSFER, 0, 0, true);
  pConsult->SetCallState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_NORMAL, LINEMEDIAMODE_INTERACTIVEVOICE, true);
  CompleteRequest(pRequest, 0);
  return true;
}

bool CTSPLine::OnCompleteTransfer(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  const TransferLegs legs = LegsOf(pRequest);
  DebugTrace(TRC_PROVIDER, u"xfer a=%s b=%s", LineTextOf(legs.a), LineTextOf(legs.b));
  if (HandToWorker(pRequest, REQSTATE_INITIAL)) return true;
  if (pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING)) {
    CObjectLockGuard lockLine(this);
    const LONG lResult = FireTransfer(*this, legs);
    if (lResult != 0) {
      DebugTrace(TRC_ERRORS, u"ZOR::Transfer:failed on '%s' for '%s' and '%s'", GetName(), CalledNumberOf(legs.a),
                 CalledNumberOf(legs.b));
      CompleteRequest(pRequest, lResult);
      return true;
    }
    // The transfer mode is not looked at: the address offers plain transfer only.
    legs.a->SetWait(CTSPCall::Wait::Transfered, pRequest);
    legs.b->SetWait(CTSPCall::Wait::Transfered, pRequest);
    pRequest->SetState(linereq::kStateWaitResult);
    return true;
  }
  if (pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING)) {
    WaitTransfer(*this, pRequest, legs);
    return true;
  }
  return false;
}
