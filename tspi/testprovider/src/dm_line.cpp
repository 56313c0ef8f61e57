// CDMTestLine: the test provider's line.
#include "dm_line.h"

#include <map>
#include <mutex>

#include "address.h"
#include "call.h"
#include "dm_provider.h"
#include "platform/format.h"
#include "rt_callctl.h"
#include "rt_dial.h"

namespace {

// The request state while the PBX thread has the request.
constexpr DWORD kAtPbx = 1;

// The order matters: RunDialSequence walks this table from its first state to the end state and
// reports what lies between.
const DWORD kDialSequence[] = {LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING,
                               LINECALLSTATE_RINGBACK, LINECALLSTATE_CONNECTED};

// Shared by all lines. Atomic because the test's thread sets it while a PBX thread reads it.
std::atomic<DWORD> g_dwMakeCallEndState{LINECALLSTATE_CONNECTED};

std::mutex g_mtxFailures;
// At most one waiting error for each request type, whichever line the request is for.
std::map<DWORD, LONG> g_mapFailures;  // g_mtxFailures

// The error the tests set for this request type (consumed), or 0.
LONG TakeFailure(DWORD dwRequestType) {
  // Lookup and removal happen under one lock, so that PBX threads of two devices cannot both take
  // the same error.
  std::lock_guard lock(g_mtxFailures);
  auto it = g_mapFailures.find(dwRequestType);
  if (it == g_mapFailures.end()) return 0;
  const LONG lResult = it->second;
  g_mapFailures.erase(it);
  return lResult;
}

// The mode that goes with a state in LINE_CALLSTATE. States without an entry here, such as DIALING
// or ONHOLD, get 0.
DWORD StateMode(DWORD dwState) {
  switch (dwState) {
    case LINECALLSTATE_DIALTONE: return LINEDIALTONEMODE_NORMAL;
    case LINECALLSTATE_CONNECTED: return LINECONNECTEDMODE_ACTIVE;
    case LINECALLSTATE_DISCONNECTED: return LINEDISCONNECTMODE_NORMAL;
    default: return 0;
  }
}

void SetState(CTSPICallAppearance* pCall, DWORD dwState) { pCall->SetCallState(dwState, StateMode(dwState)); }

// The dial sequence from `dwFirst` to the chosen end state (both included).
void RunDialSequence(CTSPICallAppearance* pCall, DWORD dwFirst) {
  // With dwFirst DIALING and the end state PROCEEDING, DIALTONE is skipped, DIALING and PROCEEDING
  // are set, and the function returns before RINGBACK.
  bool fStarted = false;
  for (DWORD dwState : kDialSequence) {
    fStarted = fStarted || dwState == dwFirst;
    if (!fStarted) continue;
    SetState(pCall, dwState);
    // Tested after the state is set, which is why the end state itself is reported. An end state
    // that the walk does not meet, such as DIALTONE when starting from DIALING, lets it run on to
    // CONNECTED.
    if (dwState == g_dwMakeCallEndState.load()) return;
  }
}

// True only for a dial request whose first entry has text. A request of another class, one without
// entries and one with an empty number all count as having no number.
bool HasNumber(CTSPIRequest* pRequest) {
  auto* pDial = dynamic_cast<RTDialInfo*>(pRequest);
  const DialStringEntry* pEntry = pDial != nullptr ? pDial->GetDialableNumber(0) : nullptr;
  return pEntry != nullptr && !pEntry->strNumber.empty();
}

// One map for all lines of the class, which also share one request table. GetHandlerMap hands out
// its address, so it has to outlive the lines.
TSPIREQUESTMAP g_mapHandlers;

}  // namespace

void CDMTestLine::SetMakeCallEndState(DWORD dwState) { g_dwMakeCallEndState = dwState; }

void CDMTestLine::FailNextRequest(DWORD dwRequestType, LONG lResult) {
  std::lock_guard lock(g_mtxFailures);
  // A second call for the same type replaces an error not yet taken. Setting 0 cancels it, since
  // TakeFailure returns 0 for "no error" too.
  g_mapFailures[dwRequestType] = lResult;
}

void CDMTestLine::Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, DWORD_PTR dwItemData) {
  CTSPILineConnection::Init(pDevice, dwLineDeviceID, dwPos, dwItemData);
  SetName(platform::FormatW(u"DM Test Line %lu", dwPos + 1));
  const std::u16string strAddress = platform::FormatW(u"1%02lu", dwPos + 1);
  CreateAddress(strAddress.c_str(), GetName().c_str(), true, true, LINEMEDIAMODE_INTERACTIVEVOICE,
                LINEBEARERMODE_VOICE, 0, 0, nullptr, 1, 1);
}

void CDMTestLine::OnTimer() {
  // Atomic, as a test reads the count through GetTimerTicks while the timer runs.
  ++m_dwTicks;
  CTSPILineConnection::OnTimer();
}

const TSPIREQUESTMAPENTRY* CDMTestLine::GetRequestMap() const {
  // Static, so the returned pointer stays valid. Redirect and blind transfer share OnGoIdle
  // because both end with the call gone from this line.
  static const TSPIREQUESTMAPENTRY kTable[] = {
      TSPI_REQUEST_HANDLER(REQUEST_MAKECALL, CDMTestLine::OnMakeCall),
      TSPI_REQUEST_HANDLER(REQUEST_DIAL, CDMTestLine::OnDial),
      TSPI_REQUEST_HANDLER(REQUEST_ANSWER, CDMTestLine::OnAnswer),
      TSPI_REQUEST_HANDLER(REQUEST_DROPCALL, CDMTestLine::OnDrop),
      TSPI_REQUEST_HANDLER(REQUEST_HOLD, CDMTestLine::OnHold),
      TSPI_REQUEST_HANDLER(REQUEST_UNHOLD, CDMTestLine::OnUnhold),
      TSPI_REQUEST_HANDLER(REQUEST_SWAPHOLD, CDMTestLine::OnSwapHold),
      TSPI_REQUEST_HANDLER(REQUEST_REDIRECT, CDMTestLine::OnGoIdle),
      TSPI_REQUEST_HANDLER(REQUEST_BLINDTRANSFER, CDMTestLine::OnGoIdle),
      TSPI_REQUEST_NO_HANDLER(REQUEST_ACCEPT),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SECURECALL),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SENDUSERINFO),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETCALLPARAMS),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETTERMINAL),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETMEDIACONTROL),
      TSPI_REQUEST_NO_HANDLER(REQUEST_GENERATEDIGITS),
      TSPI_REQUEST_NO_HANDLER(REQUEST_GENERATETONE),
      TSPI_REQUEST_NO_HANDLER(REQUEST_RELEASEUSERINFO),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETCALLDATA),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETQUALITYOFSERVICE),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETCALLTREATMENT),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETLINEDEVSTATUS),
      TSPI_REQUEST_NO_HANDLER(REQUEST_FORWARD),
      TSPI_REQUEST_END(),
  };
  return kTable;
}

TSPIREQUESTMAP* CDMTestLine::GetHandlerMap() const { return &g_mapHandlers; }

bool CDMTestLine::RunOnPbx(CTSPIRequest* pRequest, CallSteps steps) {
  // Leaving REQSTATE_INITIAL works once per request, so a repeated dispatch returns here and
  // cannot post the steps twice.
  if (!pRequest->EnterState(REQSTATE_INITIAL, kAtPbx)) return false;
  auto* pDevice = static_cast<CDMTestDevice*>(GetDeviceInfo());
  // The job holds plain pointers and runs after this function has returned. These two references
  // keep the request and the line alive until the matching DecRef calls at its end.
  pRequest->AddRef();
  AddRef();
  pDevice->Post([this, pRequest, steps = std::move(steps)] {
    // The error is taken when the job runs, not when the request is dispatched, so it goes to the
    // first request of that type to reach a PBX thread.
    const LONG lResult = TakeFailure(pRequest->GetRequestType());
    // A request without a call skips the steps and still completes with 0.
    if (lResult == 0 && pRequest->GetCallInfo() != nullptr) steps(pRequest, pRequest->GetCallInfo());
    // Completed after the steps, so that the new call states are set before TAPI gets the result.
    CompleteRequest(pRequest, lResult);
    pRequest->DecRef();
    // The line's own reference goes last: after it the object may be gone, so nothing that uses
    // `this` may follow.
    DecRef();
  });
  return false;
}

bool CDMTestLine::OnMakeCall(CTSPIRequest* pRequest, LPCVOID) {
  // Without a number the call waits at DIALTONE for a later lineDial, whose sequence takes up at
  // DIALING.
  return RunOnPbx(pRequest, [](CTSPIRequest* pReq, CTSPICallAppearance* pCall) {
    if (HasNumber(pReq))
      RunDialSequence(pCall, LINECALLSTATE_DIALTONE);
    else
      SetState(pCall, LINECALLSTATE_DIALTONE);
  });
}

bool CDMTestLine::OnDial(CTSPIRequest* pRequest, LPCVOID) {
  return RunOnPbx(pRequest,
                  [](CTSPIRequest*, CTSPICallAppearance* pCall) { RunDialSequence(pCall, LINECALLSTATE_DIALING); });
}

bool CDMTestLine::OnAnswer(CTSPIRequest* pRequest, LPCVOID) {
  return RunOnPbx(pRequest,
                  [](CTSPIRequest*, CTSPICallAppearance* pCall) { SetState(pCall, LINECALLSTATE_CONNECTED); });
}

bool CDMTestLine::OnDrop(CTSPIRequest* pRequest, LPCVOID) {
  // IDLE is the end of a call, so DISCONNECTED has to come before it for an application to see the
  // disconnect.
  return RunOnPbx(pRequest, [](CTSPIRequest*, CTSPICallAppearance* pCall) {
    SetState(pCall, LINECALLSTATE_DISCONNECTED);
    SetState(pCall, LINECALLSTATE_IDLE);
  });
}

bool CDMTestLine::OnHold(CTSPIRequest* pRequest, LPCVOID) {
  return RunOnPbx(pRequest, [](CTSPIRequest*, CTSPICallAppearance* pCall) { SetState(pCall, LINECALLSTATE_ONHOLD); });
}

bool CDMTestLine::OnUnhold(CTSPIRequest* pRequest, LPCVOID) {
  return RunOnPbx(pRequest,
                  [](CTSPIRequest*, CTSPICallAppearance* pCall) { SetState(pCall, LINECALLSTATE_CONNECTED); });
}

bool CDMTestLine::OnSwapHold(CTSPIRequest* pRequest, LPCVOID) {
  return RunOnPbx(pRequest, [](CTSPIRequest* pReq, CTSPICallAppearance* pCall) {
    // The active call goes on hold before the held one connects, so the two are not connected at
    // the same moment.
    SetState(pCall, LINECALLSTATE_ONHOLD);
    // The cast relies on the request table, which sends only REQUEST_SWAPHOLD here. Without a held
    // call just the hold takes place.
    if (CTSPICallAppearance* pHeld = static_cast<RTSwapHold*>(pReq)->GetHoldCall())
      SetState(pHeld, LINECALLSTATE_CONNECTED);
  });
}

bool CDMTestLine::OnGoIdle(CTSPIRequest* pRequest, LPCVOID) {
  return RunOnPbx(pRequest, [](CTSPIRequest*, CTSPICallAppearance* pCall) { SetState(pCall, LINECALLSTATE_IDLE); });
}
