// CTSPILineConnection: the status setters, the line features and the call counts kept for TAPI.
#include "address.h"
#include "call.h"
#include "line.h"
#include "objlock.h"
#include "tracelog.h"

namespace {

// One LINEDEVSTATUSFLAGS bit and the LINEDEVSTATE events its change sends.
struct StatusFlagEvent {
  DWORD dwFlag;
  DWORD dwWhenCleared;
  DWORD dwWhenSet;
};

// LOCKED sends the same event both ways, so a listener must read the status flags to learn the new
// state.
constexpr StatusFlagEvent kStatusFlagEvents[] = {
    {LINEDEVSTATUSFLAGS_CONNECTED, LINEDEVSTATE_DISCONNECTED, LINEDEVSTATE_CONNECTED},
    {LINEDEVSTATUSFLAGS_MSGWAIT, LINEDEVSTATE_MSGWAITOFF, LINEDEVSTATE_MSGWAITON},
    {LINEDEVSTATUSFLAGS_INSERVICE, LINEDEVSTATE_OUTOFSERVICE, LINEDEVSTATE_INSERVICE},
    {LINEDEVSTATUSFLAGS_LOCKED, LINEDEVSTATE_LOCK, LINEDEVSTATE_LOCK},
};

constexpr DWORD kOnHoldPendStates = LINECALLSTATE_ONHOLDPENDTRANSFER | LINECALLSTATE_ONHOLDPENDCONF;

// The features the line offers while connected and in service, before the checks below.
constexpr DWORD kConnectedLineFeatures = 0x1DF;

// Both levels are kept on a scale of 0 to 0xFFFF, so 0x12345 is stored as 0xFFFF.
constexpr DWORD CapAt16Bits(DWORD dwValue) { return dwValue > 0xFFFF ? 0xFFFF : dwValue; }

}  // namespace

// ---- status setters -----------------------------------------------------------------------------

void CTSPILineConnection::SetDeviceStatusFlags(DWORD dwStatus) { ChangeDeviceStatusFlags(dwStatus, ~dwStatus); }

// SetDeviceStatusFlags comes here with the complement as dwClear, which replaces the whole word.
// Flags are changed under the lock; features and events follow once it is released.
void CTSPILineConnection::ChangeDeviceStatusFlags(DWORD dwSet, DWORD dwClear) {
  DWORD dwEvents = 0;
  {
    CObjectLockGuard lock(this);
    const DWORD dwOld = m_LineStatus.dwDevStatusFlags;
    // Clearing is applied last and wins for a bit in both masks. Old 0x1 with set 0x4 and clear
    // 0x1 gives 0x4.
    const DWORD dwStatus = (dwOld | dwSet) & ~dwClear;
    m_LineStatus.dwDevStatusFlags = dwStatus;
    for (const StatusFlagEvent& e : kStatusFlagEvents) {
      const bool fWas = (dwOld & e.dwFlag) != 0;
      const bool fIs = (dwStatus & e.dwFlag) != 0;
      // Only a bit that really flips adds an event, and all flips of one change go out in a single
      // mask.
      if (fWas != fIs) dwEvents |= fIs ? e.dwWhenSet : e.dwWhenCleared;
    }
  }
  // Done before the event, so that a listener reading the status already finds the features that
  // match the new flags.
  RecalcLineFeatures(true);
  if (dwEvents != 0) OnLineStatusChange(dwEvents);
}

namespace {

// Stores the value and tells whether it changed.
bool StoreIfChanged(DWORD& dwField, DWORD dwValue) {
  // Works on a field of the shared status, so the caller must hold the lock. The result lets each
  // setter send its event after unlocking, and only for a real change.
  if (dwField == dwValue) return false;
  dwField = dwValue;
  return true;
}

}  // namespace

// This setter and the three after it share one pattern: store under the lock, then announce a
// change with the lock released.
void CTSPILineConnection::SetRingMode(DWORD dwRingMode) {
  bool fChanged;
  {
    CObjectLockGuard lock(this);
    fChanged = StoreIfChanged(m_LineStatus.dwRingMode, dwRingMode);
  }
  if (fChanged) OnLineStatusChange(LINEDEVSTATE_OTHER);
}

void CTSPILineConnection::SetBatteryLevel(DWORD dwBattery) {
  bool fChanged;
  {
    CObjectLockGuard lock(this);
    // Capped before the comparison, so 0x10000 followed by 0x20000 is no change: both are kept as
    // 0xFFFF.
    fChanged = StoreIfChanged(m_LineStatus.dwBatteryLevel, CapAt16Bits(dwBattery));
  }
  if (fChanged) OnLineStatusChange(LINEDEVSTATE_BATTERY);
}

void CTSPILineConnection::SetSignalLevel(DWORD dwSignal) {
  bool fChanged;
  {
    CObjectLockGuard lock(this);
    fChanged = StoreIfChanged(m_LineStatus.dwSignalLevel, CapAt16Bits(dwSignal));
  }
  if (fChanged) OnLineStatusChange(LINEDEVSTATE_SIGNAL);
}

void CTSPILineConnection::SetRoamMode(DWORD dwRoamMode) {
  bool fChanged;
  {
    CObjectLockGuard lock(this);
    fChanged = StoreIfChanged(m_LineStatus.dwRoamMode, dwRoamMode);
  }
  if (fChanged) OnLineStatusChange(LINEDEVSTATE_ROAMMODE);
}

void CTSPILineConnection::OnRingDetected(DWORD dwRingMode, bool fFirstRing) {
  DWORD dwCount = 0;
  {
    CObjectLockGuard lock(this);
    // The table only grows: counts already kept survive a higher dwRingModes, and the new slots
    // start at zero.
    if (m_arrRingCounts.size() < m_LineCaps.dwRingModes) m_arrRingCounts.resize(m_LineCaps.dwRingModes, 0);
    const bool fValid = dwRingMode > 0 && dwRingMode <= m_arrRingCounts.size();
    TSP_ASSERT(dwRingMode > 0 && dwRingMode <= m_arrRingCounts.size());
    // Ring modes count from 1. Zero, or a mode above the number of counters, is dropped without an
    // event.
    if (!fValid) return;
    DWORD& dwRings = m_arrRingCounts[dwRingMode - 1];
    // Each mode has its own count, which the first ring restarts: three rings report 1, 2, 3, and
    // the next call begins at 1 again.
    dwRings = fFirstRing ? 1 : dwRings + 1;
    dwCount = dwRings;
  }
  OnLineStatusChange(LINEDEVSTATE_RINGING, dwRingMode, dwCount);
}

// ---- line features ------------------------------------------------------------------------------

DWORD CTSPILineConnection::ComputeLineFeatures() const {
  CObjectLockGuard lock(this);
  constexpr DWORD kUsable = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
  // Both bits are needed: a line that is connected but out of service offers nothing.
  if ((m_LineStatus.dwDevStatusFlags & kUsable) != kUsable) return 0;

  // MAKECALL is taken out here and has to be earned below, by a free connected-call slot and an
  // address that offers it.
  DWORD dwFeatures = m_LineCaps.dwLineFeatures & kConnectedLineFeatures & ~LINEFEATURE_MAKECALL;
  // With dwMaxNumActiveCalls at 1, one connected call already withholds MAKECALL, whatever the
  // addresses offer.
  if (m_lConnectedCallCount < static_cast<LONG>(m_LineCaps.dwMaxNumActiveCalls)) {
    for (CTSPIAddressInfo* pAddr : m_arrAddresses) {
      if ((pAddr->GetAddressStatus().dwAddressFeatures & LINEADDRFEATURE_MAKECALL) != 0) {
        dwFeatures |= LINEFEATURE_MAKECALL;
        break;
      }
    }
  }
  // The capability bit is what gets added, so a terminal alone offers nothing when the provider
  // does not export lineSetTerminal.
  if (!m_arrTerminals.empty()) dwFeatures |= m_LineCaps.dwLineFeatures & LINEFEATURE_SETTERMINAL;
  return dwFeatures;
}

// Works in three steps: the addresses refresh their features, the line derives its own from them,
// and SetLineFeatures stores and announces the result. pFresh names an address that is already up
// to date and is skipped; null skips none.
void CTSPILineConnection::RecalcLineFeatures(bool fTellAddresses, const CTSPIAddressInfo* pFresh) {
  // The addresses first: the line offers MAKECALL from their features, which would otherwise
  // lag one change behind (a line back in service would stay without MAKECALL).
  if (fTellAddresses)
    for (DWORD dwAddressID = 0; CTSPIAddressInfo* pAddr = GetAddress(dwAddressID); ++dwAddressID)
      if (pAddr != pFresh) pAddr->RecalcAddressFeatures();
  const DWORD dwFeatures = ComputeLineFeatures() & m_LineCaps.dwLineFeatures;
  // The value that OnLineFeaturesChanged returns is stored, not the computed one. It comes after
  // the capability mask, so it may hold bits the capabilities lack.
  SetLineFeatures(OnLineFeaturesChanged(dwFeatures));
}

void CTSPILineConnection::SetLineFeatures(DWORD dwFeatures) {
  bool fCapsChanged = false;
  bool fChanged = false;
  {
    CObjectLockGuard lock(this);
    if (dwFeatures != 0 && (dwFeatures & m_LineCaps.dwLineFeatures) == 0) {
      DebugTrace(TRC_GENERAL, u"LINEDEVCAPS.dwLineFeatures missing 0x%lx bit\n", dwFeatures);
      m_LineCaps.dwLineFeatures |= dwFeatures;
      fCapsChanged = true;
    }
    fChanged = StoreIfChanged(m_LineStatus.dwLineFeatures, dwFeatures);
  }
  // Capabilities are announced before the status, so a listener told of new features can already
  // find them in the capabilities.
  if (fCapsChanged) OnLineCapsChanged();
  if (fChanged) OnLineStatusChange(LINEDEVSTATE_OTHER);
}

// ---- call counts --------------------------------------------------------------------------------

// The counts are TAPI's: an unbalanced change (a state reported twice, a call that skipped
// its hold) must never wrap them below zero.
void CTSPILineConnection::SubtractCount(DWORD& dwCount) {
  if (dwCount > 0) --dwCount;
}

void CTSPILineConnection::OnCallStateChange(CTSPIAddressInfo*, CTSPICallAppearance*, DWORD dwNewState,
                                            DWORD dwOldState) {
  if (dwNewState == dwOldState) return;
  DWORD dwActive, dwOnHold, dwOnHoldPend;
  {
    CObjectLockGuard lock(this);
    // Kept to tell at the end whether any count really moved, since a step up and a step down can
    // cancel out.
    const LINEDEVSTATUS before = m_LineStatus;
    // Only crossing between active and inactive counts; a move from one active state to another
    // leaves the number alone.
    if (!IsActiveCallState(dwOldState) && IsActiveCallState(dwNewState)) ++m_LineStatus.dwNumActiveCalls;
    if (IsActiveCallState(dwOldState) && !IsActiveCallState(dwNewState)) SubtractCount(m_LineStatus.dwNumActiveCalls);
    if (dwNewState == LINECALLSTATE_ONHOLD) ++m_LineStatus.dwNumOnHoldCalls;
    if (dwOldState == LINECALLSTATE_ONHOLD) SubtractCount(m_LineStatus.dwNumOnHoldCalls);
    // A move between the two pending states raises the count and then lowers it: 1 becomes 2 and
    // then 1 again, so no change is flagged.
    if ((dwNewState & kOnHoldPendStates) != 0) ++m_LineStatus.dwNumOnHoldPendCalls;
    if ((dwOldState & kOnHoldPendStates) != 0) SubtractCount(m_LineStatus.dwNumOnHoldPendCalls);
    // Only a flag is set here. OnCallCountsChanged sends the event later, so several changes
    // before it lead to one announcement.
    if (before.dwNumActiveCalls != m_LineStatus.dwNumActiveCalls ||
        before.dwNumOnHoldCalls != m_LineStatus.dwNumOnHoldCalls ||
        before.dwNumOnHoldPendCalls != m_LineStatus.dwNumOnHoldPendCalls)
      SetFlags(GetFlags() | FLAG_CALLCOUNTS_CHANGED);
    // Copied under the lock so that the trace below shows three counts from the same moment.
    dwActive = m_LineStatus.dwNumActiveCalls;
    dwOnHold = m_LineStatus.dwNumOnHoldCalls;
    dwOnHoldPend = m_LineStatus.dwNumOnHoldPendCalls;
  }
  DebugTrace(TRC_GENERAL, u"Line 0x%lx Active=%ld, OnHold=%ld,  OnHoldPend=%ld\n", m_dwPermanentLineID, dwActive,
             dwOnHold, dwOnHoldPend);
}

// The second half of OnCallStateChange: it announces changed counts and then refreshes the
// features, even when no count moved.
void CTSPILineConnection::OnCallCountsChanged(CTSPIAddressInfo* pAddr, CTSPICallAppearance*, DWORD, DWORD) {
  bool fAnnounce = false;
  {
    CObjectLockGuard lock(this);
    if ((GetFlags() & FLAG_CALLCOUNTS_CHANGED) != 0) {
      // Tested and cleared under one lock, so when two threads arrive together only one of them
      // announces.
      SetFlags(GetFlags() & ~FLAG_CALLCOUNTS_CHANGED);
      fAnnounce = true;
    }
  }
  if (fAnnounce) OnLineStatusChange(LINEDEVSTATE_NUMCALLS);
  // An address that is not monitored computed its features right before it called here, for the
  // same call state change: nothing they are made of has moved since.
  RecalcLineFeatures(true, pAddr != nullptr && !pAddr->IsMonitored() ? pAddr : nullptr);
}

void CTSPILineConnection::OnConnectedCallCountChange(CTSPIAddressInfo*, int iDelta) {
  LONG lCount;
  {
    CObjectLockGuard lock(this);
    // Updated before the recalculation, because ComputeLineFeatures compares this count with
    // dwMaxNumActiveCalls.
    m_lConnectedCallCount += iDelta;
    // An unbalanced decrease stops at zero: count 0 with delta -1 stays 0. A negative count would
    // let more calls connect before MAKECALL is withheld.
    if (m_lConnectedCallCount < 0) m_lConnectedCallCount = 0;
    lCount = m_lConnectedCallCount;
  }
  DebugTrace(TRC_GENERAL, u"OnConnectedCallCountChange: Delta=%d, New Count=%ld\n", iDelta, lCount);
  // The addresses are not asked to recalculate: only the line's own count has moved.
  RecalcLineFeatures(false);
}

// ---- call lookups -------------------------------------------------------------------------------

namespace {

// The first call of the addresses, in order, that the predicate accepts. The predicate runs under
// the object lock: it reads a call's state in place.
template <class Pred>
CTSPICallAppearance* FirstCall(const std::vector<CTSPIAddressInfo*>& addresses, Pred pred) {
  for (CTSPIAddressInfo* pAddr : addresses)
    if (CTSPICallAppearance* pCall = pAddr->FirstCallWhere(pred)) return pCall;
  return nullptr;
}

constexpr DWORD kTransferTargetStates =
    LINECALLSTATE_RINGBACK | LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED | LINECALLSTATE_PROCEEDING;
constexpr DWORD kIdleOrDisconnected = LINECALLSTATE_IDLE | LINECALLSTATE_DISCONNECTED;

}  // namespace

// The lookups return a plain pointer without a reference of its own, or null when no call matches.
CTSPICallAppearance* CTSPILineConnection::FindCallByCallID(DWORD dwCallID) const {
  CObjectLockGuard lock(this);
  return FirstCall(m_arrAddresses,
                   [&](CTSPICallAppearance* pCall) { return pCall->GetCallInfoStruct().dwCallID == dwCallID; });
}

CTSPICallAppearance* CTSPILineConnection::FindCallByState(DWORD dwStates) const {
  CObjectLockGuard lock(this);
  // One common bit is enough, so a mask of several states finds a call in any of them.
  return FirstCall(m_arrAddresses,
                   [&](CTSPICallAppearance* pCall) { return (pCall->GetCallStateHeld() & dwStates) != 0; });
}

DWORD CTSPILineConnection::GetCallStates() const {
  CObjectLockGuard lock(this);
  DWORD dwStates = 0;
  // The predicate always answers false, so FirstCall never stops early and serves as a loop over
  // every call. Its null result is ignored; states 0x2 and 0x100 gather to 0x102, and no calls
  // give 0.
  FirstCall(m_arrAddresses, [&](CTSPICallAppearance* pCall) {
    dwStates |= pCall->GetCallStateHeld();
    return false;
  });
  return dwStates;
}

CTSPICallAppearance* CTSPILineConnection::FindCallByType(int iCallType) const {
  CObjectLockGuard lock(this);
  return FirstCall(m_arrAddresses, [&](CTSPICallAppearance* pCall) {
    // Idle calls are passed over, so a finished call does not hide a live one of the same type.
    return pCall->GetCallType() == iCallType && pCall->GetCallStateHeld() != LINECALLSTATE_IDLE;
  });
}

// Looks for a conference other than pCall that is neither idle nor disconnected. pCall must not be
// null, since its address is read when the line has no cross-address conferences.
bool CTSPILineConnection::HasActiveConference(const CTSPICallAppearance* pCall) const {
  auto isOpenConference = [&](CTSPICallAppearance* pOther) {
    return pOther != pCall && pOther->GetCallType() == CTSPICallAppearance::Conference &&
           (pOther->GetCallStateHeld() & kIdleOrDisconnected) == 0;
  };
  CObjectLockGuard lock(this);
  // With cross-address conferences a conference anywhere on the line counts; otherwise only one on
  // the call's own address does.
  if ((m_LineCaps.dwDevCapFlags & LINEDEVCAPFLAGS_CROSSADDRCONF) != 0)
    return FirstCall(m_arrAddresses, isOpenConference) != nullptr;
  CTSPIAddressInfo* pAddr = pCall->GetAddressOwner();
  return pAddr != nullptr && FirstCall({pAddr}, isOpenConference) != nullptr;
}

bool CTSPILineConnection::IsTransferTargetAvailable(const CTSPICallAppearance* pCall) const {
  // An attached call decides alone: its state gives the answer, and no other call is searched.
  if (CTSPICallAppearance* pAttached = pCall->GetAttachedCall())
    return (pAttached->GetCallState() & kTransferTargetStates) != 0;
  const CTSPIAddressInfo* pOwner = pCall->GetAddressOwner();
  if (pOwner == nullptr || (pOwner->GetAddressCaps().dwAddrCapFlags & LINEADDRCAPFLAGS_TRANSFERMAKE) == 0)
    return false;

  // The candidates are gathered first and then locked one at a time, without this method holding
  // the line's lock while it waits for an address.
  std::vector<CTSPIAddressInfo*> addresses;
  // The walk ends at the first ID without an address, so it relies on the IDs running from 0
  // without gaps.
  for (DWORD dwAddressID = 0; CTSPIAddressInfo* pAddr = GetAddress(dwAddressID); ++dwAddressID)
    if ((pAddr->GetAddressCaps().dwAddrCapFlags & LINEADDRCAPFLAGS_TRANSFERMAKE) != 0) addresses.push_back(pAddr);
  for (CTSPIAddressInfo* pAddr : addresses) {
    // An address whose lock another thread keeps is skipped rather than waited for.
    CObjectLockGuard lock(pAddr, false);
    if (!lock.Lock(100)) continue;
    auto isTarget = [&](CTSPICallAppearance* pOther) {
      // The call being transferred is excluded, or a connected call would count as its own target.
      return pOther != pCall && (pOther->GetCallStateHeld() & kTransferTargetStates) != 0;
    };
    if (FirstCall({pAddr}, isTarget) != nullptr) return true;
  }
  // False also covers the case where a suitable call sits on an address whose lock could not be
  // had in time.
  return false;
}
