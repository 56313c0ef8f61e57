// CTSPLine::OnMakeCall: lineMakeCall places the call at the PBX (UserCall) on a pool worker.
//
// The object lock (the one process-wide lock) is let go while UserCall is on its way
// (linereq::AwaitNewLeg): a record of the new leg that the PBX sends before it answers UserCall
// waits for the call, and is fed on once the call carries the handle, so the leg never becomes a
// second call.
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "rt_dial.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

// The dialable form of the request's first number; empty when it has none.
std::u16string NumberOf(const CTSPIRequest* pRequest) {
  const auto* pMake = dynamic_cast<const RTMakeCall*>(pRequest);
  const DialStringEntry* pEntry = pMake != nullptr ? pMake->GetDialableNumber(0) : nullptr;
  return pEntry != nullptr ? GetSP()->GetDialableNumber(pEntry->strNumber.c_str()) : std::u16string();
}

// The PBX to place the call at, or null (traced) when the call cannot be placed.
PBX* PbxToCall(const CTSPLine& line, const std::u16string& number, DWORD dwId) {
  PBX* pPBX = linereq::PbxOf(line);
  if (line.GetUserHandle() == 0)
    DebugTrace(TRC_PROVIDER, u"cannot call: userinitialize is null [id 0x%x]", dwId);
  else if (pPBX == nullptr)
    DebugTrace(TRC_ERRORS, u"cannot call: pbx is null [id 0x%x]", dwId);
  else if (number.empty())
    DebugTrace(TRC_ERRORS, u"makecall w/o DialableNumber [id 0x%x]", dwId);
  else
    return pPBX;
  return nullptr;
}

// UserCall for the user; the PBX call handle, 0 when the call was not placed.
DWORD PlaceCall(PBX& pbx, DWORD dwUser, const std::u16string& number, DWORD dwId) {
  const auto dwHandle = static_cast<DWORD>(pbx.UserCall(static_cast<int>(dwUser), nullptr, number.c_str(), nullptr));
  if (dwHandle == 0)
    DebugTrace(TRC_ERRORS, u"cannot call: UserCall returned null [id 0x%x]", dwId);
  else
    DebugTrace(TRC_PROVIDER, u"call placed to '%s', chandle %x", number, dwHandle);
  return dwHandle;
}

}  // namespace

bool CTSPLine::OnMakeCall(CTSPIRequest* pRequest, LPCVOID) {
  const DWORD dwId = pRequest->GetAsynchRequestID();
  DebugTrace(TRC_GENERAL, u"lineMakeCall(>OnMakeCall)");
  DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (try lock device)) [id 0x%x]", dwId);
  CObjectLockGuard lock(GetDeviceInfo());
  DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (lock device done)) [id 0x%x]", dwId);
  // The device lock keeps the state from changing between the look and the hand-over.
  if (pRequest->GetState() == REQSTATE_INITIAL)
    DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (STATE_INITIAL, try Add)) [id 0x%x]", dwId);
  if (HandToWorker(pRequest, REQSTATE_INITIAL)) {
    DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (STATE_INITIAL, Add done)) [id 0x%x]", dwId);
    return true;
  }
  if (!pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING)) {
    DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (unsolicited handler exit ??|)>) [id 0x%x]", dwId);
    return false;
  }
  // The line's lock is the one object lock, which the device's lock above already holds.
  DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (STATE_FIRE, try lock this)) [id 0x%x]", dwId);
  DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (STATE_FIRE, lock this done)) [id 0x%x]", dwId);
  DebugTrace(TRC_PROVIDER, u"about to handle UserCall request [id 0x%x]", dwId);
  auto* pCall = dynamic_cast<CTSPCall*>(pRequest->GetCallInfo());
  const std::u16string number = NumberOf(pRequest);
  PendingCall pending{.pCall = pCall, .dir = PendingCall::kOutgoing, .early = {}};
  PBX* pPBX = pCall != nullptr ? PbxToCall(*this, number, dwId) : nullptr;
  const auto place = [&](DWORD dwUser) { return PlaceCall(*pPBX, dwUser, number, dwId); };
  const DWORD dwHandle = pPBX != nullptr ? linereq::AwaitNewLeg(*this, lock, pending, place) : 0;
  DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (STATE_FIRE, UserCall done)) [id 0x%x]", dwId);
  if (pRequest->GetState() == REQSTATE_COMPLETED) {
    // Cancelled while UserCall was on its way (the line closed): the placed leg is the PBX's
    // alone, and its records make it a call of its own.
    DebugTrace(TRC_ERRORS, u"ZOR::Call:request ended while placing on '%s' to '%s'", GetName(), number);
  } else if (dwHandle == 0) {
    DebugTrace(TRC_ERRORS, u"ZOR::Call:failed on '%s' to '%s'", GetName(), number);
    CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  } else {
    // TAPI learns that the call exists before it hears of the call's first state.
    CompleteRequest(pRequest, 0, true, false);
    pCall->SetCallState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_NORMAL, LINEMEDIAMODE_INTERACTIVEVOICE, true);
    pCall->SetPBXCallHandle(dwHandle);
    if (CTSPServiceProvider* pProvider = linereq::Provider()) pCall->SetCallID(pProvider->NextCallID());
    DebugTrace(TRC_CALLRESULTS, u"ZOR::Call:created:%s: to '%s'", pCall->Dump(), number);
    DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (Complete call initiated)) [id 0x%x]", dwId);
    CompleteRequest(pRequest, 0, true, true);
  }
  linereq::FeedWaited(*this, pending);
  DebugTrace(TRC_GENERAL, u"lineMakeCall(OnMakeCall (final exit)>) [id 0x%x]", dwId);
  return true;
}
