// CTSPICallAppearance: the call state machine (SetCallState) and LINE_CALLSTATE.
#include <bit>

#include "address.h"
#include "call.h"
#include "call_owners.h"
#include "callhub.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "request.h"
#include "tracelog.h"

namespace {

struct StateName {
  DWORD dwState;
  LPCWSTR pszName;
};
// Names are padded to six characters, as is the fallback in GetCallStateName, so the state columns
// line up in the trace.
constexpr StateName kStateNames[] = {
    {LINECALLSTATE_IDLE, u"Idle  "},           {LINECALLSTATE_OFFERING, u"Offer "},
    {LINECALLSTATE_ACCEPTED, u"Accept"},       {LINECALLSTATE_DIALTONE, u"Dialtn"},
    {LINECALLSTATE_DIALING, u"Dialig"},        {LINECALLSTATE_RINGBACK, u"Ringbk"},
    {LINECALLSTATE_BUSY, u"Busy  "},           {LINECALLSTATE_SPECIALINFO, u"SpcInf"},
    {LINECALLSTATE_CONNECTED, u"Connec"},      {LINECALLSTATE_PROCEEDING, u"Procee"},
    {LINECALLSTATE_ONHOLD, u"OnHold"},         {LINECALLSTATE_CONFERENCED, u"Confrn"},
    {LINECALLSTATE_ONHOLDPENDCONF, u"HdPCnf"}, {LINECALLSTATE_ONHOLDPENDTRANSFER, u"HdPXfr"},
    {LINECALLSTATE_DISCONNECTED, u"Discon"},
};

// Disconnect modes an older application does not know read as UNKNOWN.
DWORD DisconnectModeFor(DWORD dwMode, DWORD dwVersion) {
  // Versions carry the major number in the high word and the minor in the low: 0x00010004 is 1.4
  // and 0x00020000 is 2.0.
  if (dwVersion < 0x00010004 && (dwMode & LINEDISCONNECTMODE_NODIALTONE) != 0) return LINEDISCONNECTMODE_UNKNOWN;
  if (dwVersion < 0x00020000 && (dwMode & 0x000FE000) != 0) return LINEDISCONNECTMODE_UNKNOWN;
  return dwMode;
}

// Below 1.4 the mode is sent as 0. From 1.4 up to 2.0, a mode with any of bits 2 to 4 set reads as
// ACTIVE, so 0x04 becomes ACTIVE for 1.4 but reaches a 2.0 application unchanged.
DWORD ConnectedModeFor(DWORD dwMode, DWORD dwVersion) {
  if (dwVersion < 0x00010004) return 0;
  if (dwVersion < 0x00020000 && (dwMode & 0x1C) != 0) return LINECONNECTEDMODE_ACTIVE;
  return dwMode;
}

}  // namespace

DWORD CTSPICallAppearance::GetCallState() const {
  CObjectLockGuard lock(this);
  return m_CallStatus.dwCallState;
}

DWORD CTSPICallAppearance::GetCallStateMode() const {
  CObjectLockGuard lock(this);
  return m_CallStatus.dwCallStateMode;
}

// Zero asks for the call's present state, which takes the call's lock. The result points to a
// literal and must not be freed.
LPCWSTR CTSPICallAppearance::GetCallStateName(DWORD dwState) const {
  if (dwState == 0) dwState = GetCallState();
  for (const StateName& entry : kStateNames)
    if (entry.dwState == dwState) return entry.pszName;
  return u"Unknwn";
}

// Stores the new state, then lets the address, hub, related calls and TAPI react. fNotify governs
// just the LINE_CALLSTATE message; the other steps run regardless.
void CTSPICallAppearance::SetCallState(DWORD dwState, DWORD dwMode, DWORD dwMediaMode, bool fNotify) {
  CObjectLockGuard lock(this);
  const DWORD dwOldState = m_CallStatus.dwCallState;
  // IDLE is final: a late event cannot revive a finished call. IDLE to IDLE still passes, so a
  // mode can be added.
  if (dwOldState == LINECALLSTATE_IDLE && dwState != LINECALLSTATE_IDLE) {
    DebugTrace(TRC_GENERAL, u"Attempt to set call 0x%Ix (CallID 0x%lx) to %s from IDLE ignored\n",
               reinterpret_cast<ULONG_PTR>(this), m_CallInfo.dwCallID, GetCallStateName(dwState));
    return;
  }
  // Stays set until the change is complete and must be cleared on each way out from here on. A
  // conference's OnCallStateChange checks it, so as not to clear a flag that was set here.
  SetCallFlags(CALLFLAG_CHANGINGSTATE);
  if (!HasTakenFirstState()) {
    SetCallFlags(CALLFLAG_HADSTATE);
    CompleteMakeCallOnFirstState();
  }
  TakeMediaMode(dwMediaMode);

  const DWORD dwOldMode = m_CallStatus.dwCallStateMode;
  // Mode 0 with an unchanged state means nothing new. Repeating CONNECTED with mode 0 keeps the
  // stored mode, a different nonzero mode runs the steps with equal old and new states, and a move
  // to BUSY with mode 0 resets the mode to 0.
  if (dwState != dwOldState || (dwMode != 0 && dwMode != dwOldMode)) {
    m_CallStatus.dwCallState = dwState;
    if (dwMode != 0 || dwState != dwOldState) m_CallStatus.dwCallStateMode = dwMode;
    GetSystemTime(&m_CallStatus.tStateEntryTime);

    // The counts may tell the line and the address's neighbours: never under this call's hold.
    const LONG lHolds = lock.GetHoldCount();
    // The lock is recursive and callers may hold it too, so one Unlock may not free it. With a
    // count of 2 it is released twice and taken twice, which leaves the outer guards balanced.
    for (LONG i = 0; i < lHolds; ++i) lock.Unlock();
    call_owners::UpdateCallCounts(m_pAddr, this, dwState, dwOldState);
    for (LONG i = 0; i < lHolds; ++i) lock.Lock();

    // Another thread may have moved the call on while the lock was free. Its newer state stands,
    // and this change ends without announcing a state the call has already left.
    if (m_CallStatus.dwCallState != dwState) {
      DebugTrace(TRC_GENERAL, u"Aborted PreCallStateChange 0x%Ix, CallID 0x%lx Notify=%d, \"%s\" %lx to \"%s\" %lx\n",
                 reinterpret_cast<ULONG_PTR>(this), m_CallInfo.dwCallID, fNotify ? 1 : 0,
                 GetCallStateName(dwOldState), dwOldMode, GetCallStateName(dwState), dwMode);
      ClearCallFlags(CALLFLAG_CHANGINGSTATE);
      return;
    }
    DebugTrace(TRC_GENERAL, u"CallStateChange 0x%Ix, CallID 0x%lx Notify=%d, \"%s\" %lx to \"%s\" %lx\n",
               reinterpret_cast<ULONG_PTR>(this), m_CallInfo.dwCallID, fNotify ? 1 : 0, GetCallStateName(dwOldState),
               dwOldMode, GetCallStateName(dwState), dwMode);
    RunStateChangeSteps(dwState, dwOldState, m_CallStatus.dwCallStateMode, m_CallInfo.dwMediaMode, fNotify);
  }
  // Reached even when state and mode were unchanged, but not after an aborted change.
  call_owners::AfterCallStateChange(m_pAddr, this, dwState, dwOldState);
  ClearCallFlags(CALLFLAG_CHANGINGSTATE);
}

void CTSPICallAppearance::CompleteMakeCallOnFirstState() {
  CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr) return;
  // A call that was not started by lineMakeCall has no such request, and a response already sent
  // must not be repeated.
  CTSPIRequest* pMakeCall = pLine->FindRequest(this, REQUEST_MAKECALL);
  // TAPI learns that lineMakeCall worked at the call's first state; the request runs on.
  if (pMakeCall != nullptr && !pMakeCall->HaveSentResponse()) pLine->CompleteRequest(pMakeCall, 0, true, false);
}

void CTSPICallAppearance::TakeMediaMode(DWORD dwMediaMode) {
  if (dwMediaMode != 0) {
    // The first known media mode is kept; later ones go to OnMediaDetected without overwriting it
    // here.
    if (m_CallInfo.dwMediaMode == 0) m_CallInfo.dwMediaMode = dwMediaMode;
    OnMediaDetected(dwMediaMode);
    return;
  }
  if (m_CallInfo.dwMediaMode != 0 || m_pAddr == nullptr) return;
  const DWORD dwAvailable = m_pAddr->GetAddressCaps().dwAvailableMediaModes;
  const DWORD dwKnown = dwAvailable & ~LINEMEDIAMODE_UNKNOWN;
  // One known mode is taken without the UNKNOWN bit, while several stay as offered. With UNKNOWN
  // as 0x2, 0x6 gives 0x4, 0xE stays 0xE, and 0x2 alone gives 0.
  m_CallInfo.dwMediaMode = std::popcount(dwKnown) <= 1 ? dwKnown : dwAvailable;
}

// The order matters: a conference takes in its new party before TAPI is told, because the
// CONFERENCED message carries the conference's handle.
void CTSPICallAppearance::RunStateChangeSteps(DWORD dwState, DWORD dwOldState, DWORD dwMode, DWORD dwMediaMode,
                                              bool fNotify) {
  if (m_pCallHub != nullptr) call_owners::HubCallStateChange(m_pCallHub, this, dwState, dwOldState);
  OnCallStateChange(dwState, dwMode, dwMediaMode);
  if (m_pConferenceOwner != nullptr && m_iCallType != Conference)
    m_pConferenceOwner->OnRelatedCallStateChange(this, dwState, dwOldState);
  if (CTSPICallAppearance* pAttached = m_pAttachedCall; pAttached != nullptr) {
    CObjectLockGuard attachedLock(pAttached, false);
    // Two attached calls changing state at once would each hold their own lock and want the
    // other's. If this attempt fails, the attached call is not told.
    if (attachedLock.Lock(0)) pAttached->OnRelatedCallStateChange(this, dwState, dwOldState);
  }
  if (m_iCallType != Conference) RecalcNeighbourFeatures();
  if (fNotify) NotifyCallStateChange();
}

void CTSPICallAppearance::RecalcNeighbourFeatures() {
  if (m_pAddr == nullptr) return;
  CObjectLockGuard addressLock(m_pAddr);
  for (CTSPICallAppearance* pCall : call_owners::CallsOf(m_pAddr)) {
    // Parties are left out because their features follow the conference, which recalculates them
    // in its own OnCallStateChange.
    if (pCall == this || pCall->GetConferenceOwner() != nullptr) continue;
    // The address's hold is the one object lock: the state is read in place.
    if (pCall->GetCallStatus().dwCallState != LINECALLSTATE_IDLE) pCall->RecalcCallFeatures(0);
  }
}

void CTSPICallAppearance::NotifyCallStateChange() {
  CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr) return;
  const DWORD dwVersion = GetNegotiatedVersion();
  CObjectLockGuard lock(this);
  // Without a TAPI handle there is no call to report on.
  if (m_htCall == nullptr) return;
  const DWORD dwState = m_CallStatus.dwCallState;
  const DWORD dwMode = m_CallStatus.dwCallStateMode;
  // States without a detail of their own send 0.
  DWORD_PTR dwParam2 = 0;
  switch (dwState) {
    case LINECALLSTATE_OFFERING:
    case LINECALLSTATE_DIALTONE:
    case LINECALLSTATE_BUSY:
    case LINECALLSTATE_SPECIALINFO:
      dwParam2 = dwMode;
      break;
    case LINECALLSTATE_CONNECTED:
      dwParam2 = ConnectedModeFor(dwMode, dwVersion);
      break;
    case LINECALLSTATE_DISCONNECTED:
      dwParam2 = DisconnectModeFor(dwMode, dwVersion);
      break;
    // The second parameter is the conference's call handle here, not a mode. That is why
    // LeaveConferencedState changes a party's state before its owner is cleared.
    case LINECALLSTATE_CONFERENCED: {
      const CTSPICallAppearance* pConf = m_pConferenceOwner;
      TSP_ASSERT(pConf != NULL && pConf->GetCallType() == Conference);
      if (pConf != nullptr) dwParam2 = reinterpret_cast<DWORD_PTR>(pConf->GetCallHandle());
      break;
    }
    default:
      break;
  }
  const DWORD dwMediaMode = m_CallInfo.dwMediaMode;
  pLine->Send_TAPI_Event(this, LINE_CALLSTATE, dwState, dwParam2, dwMediaMode);
}
