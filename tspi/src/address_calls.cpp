// CTSPIAddressInfo: the calls of the address: creation, removal, lookups, the call counts kept
// for TAPI and the line, and the address features that follow them.
#include <algorithm>
#include <new>

#include "address.h"
#include "call.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "tracelog.h"

namespace {

// The address features a full set of active calls takes away: every way to get another call.
constexpr DWORD ADDRFEATURES_NEWCALL = LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_PICKUP | LINEADDRFEATURE_UNPARK |
                                       LINEADDRFEATURE_PICKUPHELD | LINEADDRFEATURE_PICKUPGROUP |
                                       LINEADDRFEATURE_PICKUPDIRECT | LINEADDRFEATURE_PICKUPWAITING;
// Both bits are needed; the test in RecalcAddressFeatures compares with the whole mask, so a line
// that is connected but out of service is not usable.
constexpr DWORD LINE_USABLE = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
constexpr DWORD CALLSTATES_HELDPENDING = LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;

// A count kept for TAPI never goes below 0, whatever order the state changes arrive in.
void Decrement(DWORD& dwCount) {
  if (dwCount > 0) --dwCount;
}
void Decrement(LONG& lCount) {
  if (lCount > 0) --lCount;
}

// Plain LINECALLSTATE_ONHOLD is left out on purpose of the mask: it has its own counter in
// UpdateCallCounts.
bool IsHeldPending(DWORD dwState) { return (dwState & CALLSTATES_HELDPENDING) != 0; }

}  // namespace

// ---- creation --------------------------------------------------------------------------------

CTSPICallAppearance* CTSPIAddressInfo::CreateCallAppearance(HTAPICALL htCall, DWORD dwCallParamFlags,
                                                            DWORD dwOrigin, DWORD dwReason, DWORD dwTrunk,
                                                            DWORD dwCompletionID) {
  // A handle that is already known returns the existing call as it is, and the other arguments are
  // ignored. A null handle means TAPI has not named the call yet, so there is nothing to look up.
  if (htCall != nullptr) {
    if (CTSPICallAppearance* pExisting = FindCallByTapiHandle(htCall)) return pExisting;
  }
  CTSPICallAppearance* pCall = GetSP()->CreateCallObject();
  if (pCall == nullptr) return nullptr;
  // Must come before AddCall, which puts the call where other threads can find it and may announce
  // it to TAPI.
  pCall->Init(this, m_dwBearerMode, m_dwCurrentRate, dwCallParamFlags, dwOrigin, dwReason, dwTrunk, dwCompletionID);
  return AddCall(pCall, htCall, u"CreateCallAppearance");
}

// A handle that already belongs to an ordinary call gives null, since that object cannot be cast
// to a conference.
CTSPIConferenceCall* CTSPIAddressInfo::CreateConferenceCall(HTAPICALL htCall) {
  if (htCall != nullptr) {
    if (CTSPICallAppearance* pExisting = FindCallByTapiHandle(htCall))
      return pExisting->GetCallType() == CTSPICallAppearance::Conference
                 ? static_cast<CTSPIConferenceCall*>(pExisting)
                 : nullptr;
  }
  CTSPIConferenceCall* pCall = GetSP()->CreateConferenceCallObject();
  if (pCall == nullptr) return nullptr;
  pCall->Init(this, m_dwBearerMode, m_dwCurrentRate, 0, LINECALLORIGIN_CONFERENCE, LINECALLREASON_DIRECT,
              0xFFFFFFFF, 0);
  // AddCall returns the base type, so its result is used only as a success test. When it fails it
  // has already released the call, and pCall must not be touched.
  return AddCall(pCall, htCall, u"CreateConferenceCall") != nullptr ? pCall : nullptr;
}

// Takes over the creator's reference: the list keeps it on success, and it is released when the
// list cannot grow. Calls are found from the moment they are pushed, which is before the handle is
// set.
CTSPICallAppearance* CTSPIAddressInfo::AddCall(CTSPICallAppearance* pCall, HTAPICALL htCall, LPCWSTR pszWhat) {
  try {
    CObjectLockGuard lock(this);
    m_lstCalls.push_back(pCall);
  } catch (const std::bad_alloc&) {
    pCall->DecRef();
    return nullptr;
  }
  // A call the provider found itself is announced; TAPI answers with its handle in place.
  if (htCall == nullptr && !IsMonitored() && m_pLine != nullptr) {
    HTAPICALL htNew = nullptr;
    // Sent after the lock is released, with the call already in the list. If htNew comes back null
    // the call stays in the list without a TAPI handle.
    m_pLine->Send_TAPI_Event(pCall, LINE_NEWCALL, pCall->GetHandle(), reinterpret_cast<DWORD_PTR>(&htNew));
    htCall = htNew;
  }
  if (htCall != nullptr) pCall->SetCallHandle(htCall);
  DebugTrace(TRC_CALLDELETE, u"%s: SP call=0x%Ix, TAPI call=0x%Ix\n", pszWhat, pCall->GetHandle(),
             reinterpret_cast<ULONG_PTR>(htCall));
  // Comes last, so the in-use event follows the new-call announcement.
  OnCallCreated(pCall);
  return pCall;
}

// dwNumInUse works as a flag of 0 or 1 here, not as a count: the first call sets it and sends
// LINEADDRESSSTATE_INUSEONE, a second finds 1 and returns. CheckInUseZero resets it.
void CTSPIAddressInfo::OnCallCreated(CTSPICallAppearance*) {
  {
    CObjectLockGuard lock(this);
    if (m_AddressStatus.dwNumInUse != 0) return;
    m_AddressStatus.dwNumInUse = 1;
  }
  OnAddressStateChange(LINEADDRESSSTATE_INUSEONE);
}

// ---- removal ---------------------------------------------------------------------------------

void CTSPIAddressInfo::RemoveCallAppearance(CTSPICallAppearance* pCall) {
  // The flag makes removal happen once: a repeated call for the same object, for example from a
  // callback below, returns here and does not release the reference twice.
  if (pCall == nullptr || (pCall->GetCallFlags() & CTSPICallAppearance::CALLFLAG_DELETED) != 0) return;
  pCall->SetCallFlags(CTSPICallAppearance::CALLFLAG_DELETED);
  // The attached call is told while this one is still in the list and still has its state and
  // handle.
  if (CTSPICallAppearance* pAttached = pCall->GetAttachedCall())
    pAttached->OnRelatedCallStateChange(pCall, LINECALLSTATE_IDLE, LINECALLSTATE_UNKNOWN);
  DebugTrace(TRC_CALLDELETE, u"Removing call %s from address %s\r\n", pCall->GetTraceText().c_str(),
             GetTraceText().c_str());
  {
    CObjectLockGuard lock(this);
    auto pos = std::find(m_lstCalls.begin(), m_lstCalls.end(), pCall);
    TSP_ASSERT(pos != m_lstCalls.end());
    if (pos == m_lstCalls.end()) return;  // the list holds no reference to give back
    m_lstCalls.erase(pos);
    DebugTrace(TRC_CALLHUB, u"%d remaining calls on address 0x%p %s", static_cast<int>(m_lstCalls.size()),
               static_cast<const void*>(this), m_strDialableAddress.c_str());
    TraceCallList(TRC_CALLHUB);
  }
  // The call goes idle after leaving the list, so any walk of the address's calls that this
  // triggers no longer meets it.
  pCall->SetCallState(LINECALLSTATE_IDLE, 0, 0, false);
  pCall->SetCallID(0);
  if (m_pLine != nullptr) m_pLine->OnCallRemoved(pCall);
  // The handle is cleared only after the line has been told, so the line can still use it in
  // OnCallRemoved.
  pCall->ClearCallHandle();
  // Gives back the list's reference, which may be the last one; nothing may use pCall after it.
  pCall->DecRef();
}

// Takes no lock, so the caller must hold it, as RemoveCallAppearance does. The level is tested
// first to avoid building a dump of every call for nothing.
void CTSPIAddressInfo::TraceCallList(DWORD dwLevel) const {
  if (!IsTraceLevelEnabled(dwLevel)) return;
  int i = 0;
  for (const CTSPICallAppearance* pCall : m_lstCalls) DebugTrace(dwLevel, u"%d: %s\r\n", ++i, pCall->Dump().c_str());
}

// ---- lookups ---------------------------------------------------------------------------------

CTSPICallAppearance* CTSPIAddressInfo::GetCall(unsigned index) const {
  // An index past the end gives null. Positions shift when a call is removed, so an index is good
  // for one lookup only, and the pointer comes back without an added reference.
  CObjectLockGuard lock(this);
  if (index >= m_lstCalls.size()) return nullptr;
  return *std::next(m_lstCalls.begin(), index);
}

unsigned CTSPIAddressInfo::GetCallCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_lstCalls.size());
}

// A copy of the list, so a caller can loop without the lock while calls come and go. No references
// are added for the copied pointers.
std::vector<CTSPICallAppearance*> CTSPIAddressInfo::GetCalls() const {
  CObjectLockGuard lock(this);
  return {m_lstCalls.begin(), m_lstCalls.end()};
}

CTSPICallAppearance* CTSPIAddressInfo::FindCallByTapiHandle(HTAPICALL htCall) const {
  // A monitored address's calls are not TAPI's to name.
  if (IsMonitored()) return nullptr;
  CObjectLockGuard lock(this);
  for (CTSPICallAppearance* pCall : m_lstCalls)
    if (pCall->GetCallHandle() == htCall) return pCall;
  return nullptr;
}

// The walks below hold the one object lock: the calls' fields are read in place.
CTSPICallAppearance* CTSPIAddressInfo::FindCallByCallID(DWORD dwCallID) const {
  return FirstCallWhere(
      [&](const CTSPICallAppearance* pCall) { return pCall->GetCallInfoStruct().dwCallID == dwCallID; });
}

// Matches a call whose state has any bit of the mask, so several states can be searched for at
// once.
CTSPICallAppearance* CTSPIAddressInfo::FindCallByState(DWORD dwStateMask) const {
  return FirstCallWhere(
      [&](const CTSPICallAppearance* pCall) { return (pCall->GetCallStatus().dwCallState & dwStateMask) != 0; });
}

// The reverse of GetAttachedCall: finds the call that points at pCall, not the one pCall points
// at.
CTSPICallAppearance* CTSPIAddressInfo::FindAttachedCall(const CTSPICallAppearance* pCall) const {
  CObjectLockGuard lock(this);
  for (CTSPICallAppearance* pOther : m_lstCalls)
    if (pOther->GetAttachedCall() == pCall) return pOther;
  return nullptr;
}

// ---- call counts -----------------------------------------------------------------------------

void CTSPIAddressInfo::UpdateCallCounts(CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState) {
  // Past this line the states differ, which the on-hold tests below rely on. For equal states the
  // line is not told either.
  if (dwNewState == dwOldState) return;
  DWORD dwActive, dwOnHold, dwOnHoldPend;
  {
    CObjectLockGuard lock(this);
    LINEADDRESSSTATUS& status = m_AddressStatus;
    // Only crossing between active and inactive moves the count; going from one active state to
    // another leaves it alone. The flag is kept for OnCallStateChange, which turns it into an
    // event.
    if (!IsActiveCallState(dwOldState) && IsActiveCallState(dwNewState)) {
      ++status.dwNumActiveCalls;
      m_dwFlags |= ADDRFLAG_CALLCOUNTSCHANGED;
    } else if (IsActiveCallState(dwOldState) && !IsActiveCallState(dwNewState)) {
      Decrement(status.dwNumActiveCalls);
      m_dwFlags |= ADDRFLAG_CALLCOUNTSCHANGED;
    }
    // This count is the address's own and does not set the flag. RecalcAddressFeatures uses it to
    // decide whether a conference can be set up.
    if (!IsConnectedLikeCallState(dwOldState) && IsConnectedLikeCallState(dwNewState)) {
      ++m_lConnectedCalls;
      if (m_pLine != nullptr) m_pLine->OnConnectedCallCountChange(this, 1);
    } else if (IsConnectedLikeCallState(dwOldState) && !IsConnectedLikeCallState(dwNewState)) {
      Decrement(m_lConnectedCalls);
      if (m_pLine != nullptr) m_pLine->OnConnectedCallCountChange(this, -1);
    }
    // Entering and leaving are tested apart, so one change can move two counters: ONHOLD to
    // ONHOLDPENDCONF adds one pending call here and takes one held call away below.
    // ONHOLDPENDTRANSFER to ONHOLDPENDCONF moves neither, as both states share one counter.
    if (dwNewState == LINECALLSTATE_ONHOLD) {
      ++status.dwNumOnHoldCalls;
      m_dwFlags |= ADDRFLAG_CALLCOUNTSCHANGED;
    } else if (IsHeldPending(dwNewState) && !IsHeldPending(dwOldState)) {
      ++status.dwNumOnHoldPendCalls;
      m_dwFlags |= ADDRFLAG_CALLCOUNTSCHANGED;
    }
    if (dwOldState == LINECALLSTATE_ONHOLD) {
      Decrement(status.dwNumOnHoldCalls);
      m_dwFlags |= ADDRFLAG_CALLCOUNTSCHANGED;
    } else if (IsHeldPending(dwOldState) && !IsHeldPending(dwNewState)) {
      Decrement(status.dwNumOnHoldPendCalls);
      m_dwFlags |= ADDRFLAG_CALLCOUNTSCHANGED;
    }
    // Copied under the lock so that the trace prints three counts from the same moment.
    dwActive = status.dwNumActiveCalls;
    dwOnHold = status.dwNumOnHoldCalls;
    dwOnHoldPend = status.dwNumOnHoldPendCalls;
  }
  DebugTrace(TRC_OBJECTS,
             u"Address Call Counts NewCallState=0x%lx, OldCallState=0x%lx,  Active=%ld, OnHold=%ld,  OnHoldPend=%ld\n",
             dwNewState, dwOldState, dwActive, dwOnHold, dwOnHoldPend);
  if (m_pLine != nullptr) m_pLine->OnCallStateChange(this, pCall, dwNewState, dwOldState);
}

// Follows UpdateCallCounts, which leaves the flag that is consumed here. The order matters: counts
// are reported first, then address features, then the line, and last the check whether the address
// is still in use.
void CTSPIAddressInfo::OnCallStateChange(CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState) {
  bool fCountsChanged;
  {
    CObjectLockGuard lock(this);
    // Read and cleared under one lock, so each set of count changes is reported once, even if two
    // threads arrive here together.
    fCountsChanged = (m_dwFlags & ADDRFLAG_CALLCOUNTSCHANGED) != 0;
    m_dwFlags &= ~ADDRFLAG_CALLCOUNTSCHANGED;
  }
  if (fCountsChanged) OnAddressStateChange(LINEADDRESSSTATE_NUMCALLS);
  // The line's features follow, and its walk of the addresses leaves this one out when it was
  // computed here.
  if (!IsMonitored()) RecalcAddressFeatures();
  if (m_pLine != nullptr) m_pLine->OnCallCountsChanged(this, pCall, dwNewState, dwOldState);
  CheckInUseZero();
}

// Returns true only when this call turned the address from in use to free, so the event is sent
// once. An empty list counts as free.
bool CTSPIAddressInfo::CheckInUseZero() {
  {
    CObjectLockGuard lock(this);
    if (m_AddressStatus.dwNumInUse == 0) return false;
    // Idle is the bit 0x1, so masking it out leaves 0 for an idle call and also for one with no
    // state yet. A connected call, 0x100, keeps its bit and the address stays in use.
    for (const CTSPICallAppearance* pCall : m_lstCalls)
      if ((pCall->GetCallStatus().dwCallState & ~static_cast<DWORD>(LINECALLSTATE_IDLE)) != 0) return false;
    m_AddressStatus.dwNumInUse = 0;
  }
  OnAddressStateChange(LINEADDRESSSTATE_INUSEZERO);
  return true;
}

// ---- features --------------------------------------------------------------------------------

DWORD CTSPIAddressInfo::RecalcAddressFeatures() {
  DWORD dwCaps, dwFeatures;
  {
    CObjectLockGuard lock(this);
    // Each calculation starts from the caps and only takes bits away, so a feature returns by
    // itself once its obstacle is gone.
    dwCaps = m_AddressCaps.dwAddressFeatures;
    dwFeatures = dwCaps;
    const bool fLineUsable =
        m_pLine != nullptr && (m_pLine->GetLineDevStatus().dwDevStatusFlags & LINE_USABLE) == LINE_USABLE;
    if (!fLineUsable) {
      dwFeatures = 0;
    } else if (dwFeatures != 0) {
      if (m_pLine->GetTerminalCount() == 0) dwFeatures &= ~LINEADDRFEATURE_SETTERMINAL;
      if (m_lConnectedCalls == 0) dwFeatures &= ~LINEADDRFEATURE_SETUPCONF;
      // The bit is tested first because HasCallCompletion asks the line about every call.
      if ((dwFeatures & LINEADDRFEATURE_UNCOMPLETECALL) != 0 && !HasCallCompletion())
        dwFeatures &= ~LINEADDRFEATURE_UNCOMPLETECALL;
      // With a maximum of 1, one active call already removes every way to get another; the
      // features for existing calls stay.
      if (m_AddressStatus.dwNumActiveCalls >= m_AddressCaps.dwMaxNumActiveCalls)
        dwFeatures &= ~ADDRFEATURES_NEWCALL;
    } else {
      RecalcCallFeaturesOfCalls();
    }
  }
  // The line may narrow them further; it is asked without the lock.
  dwFeatures = OnAddressFeaturesChanged(dwFeatures & dwCaps);
  // Locked again only to store the result. What the line's hook returned is both stored and handed
  // back.
  CObjectLockGuard lock(this);
  m_AddressStatus.dwAddressFeatures = dwFeatures;
  return dwFeatures;
}

// Needs the lock held and a non-null m_pLine; RecalcAddressFeatures calls it only after finding
// the line usable.
bool CTSPIAddressInfo::HasCallCompletion() const {
  for (const CTSPICallAppearance* pCall : m_lstCalls)
    if (m_pLine->FindCompletionByCall(pCall) != nullptr) return true;
  return false;
}

// The caller holds the lock. Idle calls are skipped.
void CTSPIAddressInfo::RecalcCallFeaturesOfCalls() {
  for (CTSPICallAppearance* pCall : m_lstCalls)
    if (pCall->GetCallStatus().dwCallState != LINECALLSTATE_IDLE) pCall->RecalcCallFeatures(0);
}

// ---- moving a call here from another line --------------------------------------------------

CTSPICallAppearance* CTSPIAddressInfo::MoveCall(CTSPICallAppearance* pCall, DWORD dwReason, DWORD dwState,
                                                DWORD dwStateMode, DWORD dwWaitMs) {
  TSP_ASSERT(pCall != NULL);
  if (pCall == nullptr) return nullptr;
  TSP_ASSERT(pCall->GetAddressOwner() != this);
  // A reference into the old call, read until its origin is tested below, so pCall must stay alive
  // throughout the move.
  const LINECALLINFO& info = pCall->GetCallInfoStruct();
  const DWORD dwCallID = pCall->GetCallID();
  const CTSPILineConnection* pOldLine = pCall->GetLineOwner();
  DebugTrace(TRC_GENERAL, u"Moving call <0x%Ix> %ld from 0x%Ix to 0x%Ix\n", pCall->GetHandle(), dwCallID,
             reinterpret_cast<ULONG_PTR>(pOldLine), reinterpret_cast<ULONG_PTR>(m_pLine));
  // A reason of 0 keeps the one the old call had.
  if (dwReason == 0) dwReason = info.dwReason;

  // The switch's own events may already have created the call here. Finding it first avoids a
  // second object for the same call id; only its reason and trunk are then corrected.
  CTSPICallAppearance* pNew = WaitForCallWithID(dwCallID, dwWaitMs);
  if (pNew != nullptr) {
    pNew->SetCallReason(dwReason);
    pNew->SetTrunkID(info.dwTrunk);
  } else {
    pNew = CreateCallAppearance(nullptr, 0, info.dwOrigin, dwReason, info.dwTrunk);
    // Nothing has been done to the old call yet, so a failure leaves it as it was.
    if (pNew == nullptr) return nullptr;
  }
  pNew->CopyCall(pCall, false, true);
  // A new call that already has a state keeps it. Otherwise the usual steps are played so that
  // TAPI sees a plausible history: outbound with CONNECTED requested goes through dial tone,
  // dialing and proceeding to connected; with 0 it goes from dial tone straight to connected; any
  // other origin is offered first.
  if (pNew->GetCallState() == LINECALLSTATE_UNKNOWN && (dwState == 0 || dwState == LINECALLSTATE_CONNECTED)) {
    if (info.dwOrigin == LINECALLORIGIN_OUTBOUND) {
      pNew->SetCallState(LINECALLSTATE_DIALTONE, LINEDIALTONEMODE_INTERNAL, LINEMEDIAMODE_INTERACTIVEVOICE);
      if (dwState == LINECALLSTATE_CONNECTED) {
        pNew->SetCallState(LINECALLSTATE_DIALING);
        pNew->SetCallState(LINECALLSTATE_PROCEEDING);
      }
    } else {
      pNew->SetCallState(LINECALLSTATE_OFFERING, LINEOFFERINGMODE_INACTIVE, LINEMEDIAMODE_INTERACTIVEVOICE);
    }
    pNew->SetCallState(dwState != 0 ? dwState : LINECALLSTATE_CONNECTED, dwStateMode);
  }
  // Done last, so the new call is in place before the old one is reported idle.
  pCall->SetCallState(LINECALLSTATE_IDLE);
  return pNew;
}

CTSPICallAppearance* CTSPIAddressInfo::WaitForCallWithID(DWORD dwCallID, DWORD dwWaitMs) const {
  // A wait of 0 does not look for an existing call at all, so MoveCall then creates a new one.
  if (dwWaitMs == 0 || m_pLine == nullptr) return nullptr;
  const DWORD dwStart = GetTickCount();
  // The other line's records may bring the call over at any moment; the wait is the caller's.
  for (;;) {
    // Looks before it checks the time, so even a very short wait gets one try. No lock is held
    // across the loop, which lets other threads add the call.
    if (CTSPICallAppearance* pFound = m_pLine->FindCallByCallID(dwCallID)) return pFound;
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 0x20, which is 32 ms.
    if (GetTickCount() - dwStart >= dwWaitMs) return nullptr;
    // Only gives up the rest of the time slice, so the loop keeps polling; long waits cost
    // processor time.
    Sleep(0);
  }
}
