// CTSPLine::OnAnswer: lineAnswer waits for the offered call to be alerting at the PBX, connects
// it there (UserConnect, on a pool worker) and completes once the call is CONNECTED.
//
// Each run tries the steps in turn; the waits are re-entered by every timer tick and by every
// call record of the line (the request's callback in the line's call-update set).
#include "call_tsp.h"
#include "device.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/clock.h"
#include "tracelog.h"

namespace {

// Both limits are in milliseconds and are compared with the request's state time: 12 s for the
// call to leave OFFERING, 4 s for it to become CONNECTED after UserConnect.
constexpr DWORD kOfferingTimeout = 12000;
constexpr DWORD kConnectedTimeout = 4000;

PendingCallback AnswerCallback() { return &CTSPLine::OnAnswerCB; }

// Has the line's call updates re-run the request through OnAnswerCB. Without a pending index
// nothing is registered, and only the timer ticks carry the wait on.
void WatchCallUpdates(CTSPLine& line, CTSPIRequest* pRequest) {
  if (CTSPAllPendingRequests* pIndex = GetPendingIndex())
    pIndex->Add(&line, &line.CallUpdateSet().Get(), pRequest, 0, AnswerCallback());
}

// The steps from here on are entered in REQSTATE_PROCESSING, and each path must either set a new
// state or complete the request; otherwise no later run would match it and it would never end.
void Start(CTSPLine& line, CTSPIRequest* pRequest, const CTSPCall& call) {
  DebugTrace(TRC_PROVIDER, u"answer call %s", call.Dump());
  if (call.GetCallState() != LINECALLSTATE_OFFERING) return linereq::QueueFire(line, pRequest);
  DebugTrace(TRC_PROVIDER, u"waiting for line to become alerting");
  WatchCallUpdates(line, pRequest);
  pRequest->SetState(linereq::kStateWaitOffering);
}

// The state is tested before the time, so a call that leaves OFFERING late is still answered if
// this run sees it. Any other state counts, IDLE too; whether the call can be connected then shows
// in Fire.
void WaitNotOffering(CTSPLine& line, CTSPIRequest* pRequest, const CTSPCall& call) {
  if (call.GetCallState() != LINECALLSTATE_OFFERING) {
    DebugTrace(TRC_PROVIDER, u"reached non-offering state for answer");
    return linereq::QueueFire(line, pRequest);
  }
  if (linereq::StateTimedOut(*pRequest, kOfferingTimeout)) {
    DebugTrace(TRC_PROVIDER, u"answer: wait for non-offering state timed out");
    return line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  }
  DebugTrace(TRC_PROVIDER, u"keep on waiting for answered line to become non-offering");
  pRequest->SetState(linereq::kStateWaitOffering);
}

// Every failure falls through to the one completion at the end; only an accepted UserConnect
// returns early. That acceptance is not yet the result, so the request goes on waiting for the
// call's state. OnAnswer's locks are held during UserConnect.
void Fire(CTSPLine& line, CTSPIRequest* pRequest, const CTSPCall& call) {
  DebugTrace(TRC_PROVIDER, u"about to handle UserConnect request");
  PBX* pPBX = linereq::PbxOf(line);
  const DWORD dwHandle = call.GetOperatingHandle();
  if (pPBX == nullptr) {
    DebugTrace(TRC_ERRORS, u"cannot answer: pbx is null");
  } else if (dwHandle == 0) {
    DebugTrace(TRC_ERRORS, u"cannot answer: no call handle");
  } else if (!pPBX->UserConnect(static_cast<int>(dwHandle))) {
    DebugTrace(TRC_ERRORS, u"cannot answer: UserConnect failed");
  } else {
    DebugTrace(TRC_PROVIDER, u"call to answer connected, waiting for state change");
    WatchCallUpdates(line, pRequest);
    return pRequest->SetState(linereq::kStateWaitResult);
  }
  line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
}

// CONNECTED and IDLE are tested before the time-out: a run 4100 ms into the wait that finds the
// call CONNECTED still completes with 0. Any other state waits on until the limit.
void WaitConnected(CTSPLine& line, CTSPIRequest* pRequest, const CTSPCall& call) {
  const DWORD dwState = call.GetCallState();
  if (dwState == LINECALLSTATE_CONNECTED) {
    DebugTrace(TRC_CALLRESULTS, u"ZOR::call:answered: %s", call.Dump());
    return line.CompleteRequest(pRequest, 0);
  }
  if (dwState == LINECALLSTATE_IDLE) {
    DebugTrace(TRC_CALLRESULTS, u"ZOR::call:answer: not answered (dead): %s", call.Dump());
    return line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  }
  if (linereq::StateTimedOut(*pRequest, kConnectedTimeout)) {
    DebugTrace(TRC_ERRORS, u"ZOR::call:answer: wait for connected state timed out: %s", call.Dump());
    return line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  }
  // For the trace only. The unsigned difference stays right across a wrap: now 0x10 and state time
  // 0xFFFFFFF0 give 0x20.
  const DWORD dwNow = GetTickCount();
  DebugTrace(TRC_PROVIDER, u"now=%x state=%x diff=%x state=%x", dwNow, pRequest->GetStateTime(),
             dwNow - pRequest->GetStateTime(), pRequest->GetState());
  DebugTrace(TRC_PROVIDER, u"answer: still waiting for connected state");
  pRequest->SetState(linereq::kStateWaitResult);
}

}  // namespace

bool CTSPLine::OnAnswer(CTSPIRequest* pRequest, LPCVOID) {
  // Device lock first, then line lock, the same order as in OnDial; keep it, since opposite orders
  // can deadlock.
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CObjectLockGuard lockLine(this);
  const auto* pCall = dynamic_cast<const CTSPCall*>(pRequest->GetCallInfo());
  // Only the run that finds the request INITIAL completes it, so a repeated run does not complete
  // it twice.
  if (pCall == nullptr) {
    if (pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING)) CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
    return true;
  }
  // One step per run: the PBX operation runs on the worker the first two steps hand it to.
  if (pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING))
    Start(*this, pRequest, *pCall);
  else if (pRequest->EnterState(linereq::kStateWaitOffering, REQSTATE_PROCESSING))
    WaitNotOffering(*this, pRequest, *pCall);
  else if (pRequest->EnterState(linereq::kStateFire, REQSTATE_PROCESSING))
    Fire(*this, pRequest, *pCall);
  else if (pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING))
    WaitConnected(*this, pRequest, *pCall);
  // A run that finds the request in none of the four states, for example in PROCESSING, does
  // nothing.
  return true;
}

// The record itself is not used: OnAnswer takes the locks and reads the call's state anew, so a
// timer tick and a call record run the same steps.
bool CTSPLine::OnAnswerCB(CTSPIRequest* pRequest, DWORD, const PBXCallInfo*) {
  DebugTrace(TRC_PROVIDER, u"calling OnAnswerCB");
  return OnAnswer(pRequest, nullptr);
}
