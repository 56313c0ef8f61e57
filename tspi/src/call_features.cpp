// CTSPICallAppearance: the call features, recomputed on every state change from the state,
// the address's capabilities and the line's other calls, then narrowed by address and line.
#include <optional>

#include "address.h"
#include "call.h"
#include "call_owners.h"
#include "line.h"
#include "objlock.h"
#include "reqtypes.h"
#include "tracelog.h"

namespace {

// Features a call has in every state but IDLE, DISCONNECTED and UNKNOWN.
constexpr DWORD kBaseFeatures = LINECALLFEATURE_DROP | LINECALLFEATURE_MONITORDIGITS | LINECALLFEATURE_MONITORMEDIA |
                                LINECALLFEATURE_MONITORTONES | LINECALLFEATURE_SECURECALL |
                                LINECALLFEATURE_SETCALLPARAMS | LINECALLFEATURE_SETMEDIACONTROL |
                                LINECALLFEATURE_SETTREATMENT | LINECALLFEATURE_SETQOS | LINECALLFEATURE_SETCALLDATA;
// States with a media stream the call can send digits and tones on.
constexpr DWORD kMediaStates = LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_RINGBACK |
                               LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED | LINECALLSTATE_PROCEEDING;
constexpr DWORD kHeldStates = LINECALLSTATE_ONHOLD | LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// What a consultation call may not start, and what a pass-through call keeps.
constexpr DWORD kNotForConsultation = LINECALLFEATURE_SETUPCONF | LINECALLFEATURE_SETUPTRANSFER;
constexpr DWORD kPassThroughFeatures = LINECALLFEATURE_SETCALLDATA | LINECALLFEATURE_RELEASEUSERUSERINFO |
                                       LINECALLFEATURE_SETTERMINAL | LINECALLFEATURE_SETCALLPARAMS;

// A secondary feature whose primary feature is missing goes.
struct Feature2Rule {
  // Secondary bits to take away.
  DWORD dwFeatures2;
  // Primary feature bit that has to be set for them to stay.
  DWORD dwNeeds;
};
// SetCallFeatures2() walks the whole table. A call without LINECALLFEATURE_PARK, for instance,
// loses both PARKDIRECT and PARKNONDIRECT; bits named in no row pass unchanged.
constexpr Feature2Rule kFeature2Rules[] = {
    {LINECALLFEATURE2_NOHOLDCONFERENCE, LINECALLFEATURE_SETUPCONF},
    {LINECALLFEATURE2_ONESTEPTRANSFER, LINECALLFEATURE_SETUPTRANSFER},
    {LINECALLFEATURE2_COMPLCAMPON | LINECALLFEATURE2_COMPLCALLBACK | LINECALLFEATURE2_COMPLINTRUDE |
         LINECALLFEATURE2_COMPLMESSAGE,
     LINECALLFEATURE_COMPLETECALL},
    {LINECALLFEATURE2_TRANSFERNORM | LINECALLFEATURE2_TRANSFERCONF, LINECALLFEATURE_COMPLETETRANSF},
    {LINECALLFEATURE2_PARKDIRECT | LINECALLFEATURE2_PARKNONDIRECT, LINECALLFEATURE_PARK},
};

bool LineIsUp(const CTSPILineConnection* pLine) {
  constexpr DWORD kUp = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
  // Comparing with kUp asks for both flags: a line that is connected but not in service counts as
  // down.
  return pLine != nullptr && (pLine->GetLineDevStatus().dwDevStatusFlags & kUp) == kUp;
}

}  // namespace

DWORD CTSPICallAppearance::GetCallFeatures() const {
  CObjectLockGuard lock(this);
  return m_CallStatus.dwCallFeatures;
}

// A dwState of 0 means the current state. The lock is only tried: when it cannot be had, the call
// keeps its old features. It is held while the methods called below lock the same object again, so
// the lock has to be recursive.
void CTSPICallAppearance::RecalcCallFeatures(DWORD dwState) {
  CObjectLockGuard lock(this, false);
  if (!lock.Lock(0)) return;
  if (LineIsUp(GetLineOwner()))
    OnCallStateChange(dwState != 0 ? dwState : m_CallStatus.dwCallState, m_CallStatus.dwCallStateMode,
                      m_CallInfo.dwMediaMode);
  else
    SetCallFeatures(0, true);
}

void CTSPICallAppearance::OnCallStateChange(DWORD dwState, DWORD, DWORD) {
  if (m_pAddr == nullptr) return;
  // Calls on a monitored address keep the features they have; IDLE still goes on, for the cleanup
  // in ComputeCallFeatures() and the removal below.
  if (call_owners::IsMonitoredAddress(m_pAddr) && dwState != LINECALLSTATE_IDLE) return;
  DWORD dwFeatures = ComputeCallFeatures(dwState);
  dwFeatures &= m_pAddr->GetAddressCaps().dwCallFeatures;
  {
    CObjectLockGuard lock(this);
    if (m_iCallType == Consultation) dwFeatures &= ~kNotForConsultation;
    // The set is cut to the pass-through features, not extended by them: one that the state's
    // rules did not grant stays missing.
    if (m_CallInfo.dwBearerMode == LINEBEARERMODE_PASSTHROUGH) dwFeatures &= kPassThroughFeatures;
  }
  dwFeatures = call_owners::NarrowCallFeatures(m_pAddr, this, dwFeatures);
  SetCallFeatures(dwFeatures, true);
  // Kept last, so that nothing here touches the call after it has left its address. An idle call
  // that still has a TAPI handle is not removed here.
  if (dwState == LINECALLSTATE_IDLE && GetCallHandle() == nullptr) call_owners::RemoveCall(m_pAddr, this);
}

// Needs a non-null m_pAddr, which OnCallStateChange() checks. It does more than compute: IDLE
// cleans the call up and CONNECTED may send a LINE_CALLINFO report.
DWORD CTSPICallAppearance::ComputeCallFeatures(DWORD dwState) {
  CObjectLockGuard lock(this);
  const LINEADDRESSCAPS& caps = m_pAddr->GetAddressCaps();
  const LINEADDRESSSTATUS& status = m_pAddr->GetAddressStatus();
  const CTSPILineConnection* pLine = GetLineOwner();
  // Lambdas, so that the line is only searched in the states whose rules ask for it.
  const auto conferenceOpen = [&] { return call_owners::HasActiveConference(pLine, this); };
  const auto transferPartner = [&] { return call_owners::IsTransferTargetAvailable(pLine, this); };
  // A state's rules may ask the line for several states: its calls are walked once, at the first.
  std::optional<DWORD> lineStates;
  // An empty optional means not asked yet, which a plain 0 could not tell from a line whose calls
  // have no state to show. In CONNECTED up to three questions share one walk.
  const auto lineHas = [&](DWORD dwStates) {
    if (!lineStates) lineStates = call_owners::LineCallStates(pLine);
    return (*lineStates & dwStates) != 0;
  };

  // Every state starts with this set; IDLE, DISCONNECTED and UNKNOWN discard it by returning a
  // value of their own.
  DWORD f = kBaseFeatures;
  if (!m_lstUserUserInfo.empty()) f |= LINECALLFEATURE_RELEASEUSERUSERINFO;
  if (!m_arrTerminalModes.empty()) f |= LINECALLFEATURE_SETTERMINAL;
  if ((dwState & kMediaStates) != 0) {
    f |= LINECALLFEATURE_GATHERDIGITS | LINECALLFEATURE_GENERATEDIGITS | LINECALLFEATURE_GENERATETONE;
    if (call_owners::TakesOutgoingCalls(m_pAddr) && (caps.dwAddrCapFlags & LINEADDRCAPFLAGS_DIALED) != 0)
      f |= LINECALLFEATURE_DIAL;
  }
  const bool fIncoming = call_owners::TakesIncomingCalls(m_pAddr);
  switch (dwState) {
    case LINECALLSTATE_IDLE:
      CleanUpOnIdle();
      return 0;
    case LINECALLSTATE_OFFERING:
      f |= LINECALLFEATURE_ACCEPT | LINECALLFEATURE_REDIRECT;
      if (fIncoming) f |= LINECALLFEATURE_ANSWER;
      break;
    case LINECALLSTATE_ACCEPTED:
      f |= LINECALLFEATURE_REDIRECT;
      if (fIncoming) f |= LINECALLFEATURE_ANSWER;
      break;
    case LINECALLSTATE_RINGBACK:
      if (conferenceOpen()) f |= LINECALLFEATURE_ADDTOCONF;
      f |= LINECALLFEATURE_COMPLETECALL;
      break;
    case LINECALLSTATE_BUSY:
      f |= LINECALLFEATURE_COMPLETECALL;
      break;
    case LINECALLSTATE_PROCEEDING:
      if (conferenceOpen()) f |= LINECALLFEATURE_ADDTOCONF;
      f |= LINECALLFEATURE_BLINDTRANSFER | LINECALLFEATURE_HOLD;
      break;
    case LINECALLSTATE_CONNECTED:
      if (m_iCallType != Conference) f |= LINECALLFEATURE_SETUPCONF;
      // Both the held and the pending-hold count must leave room: with a maximum of 1 held call
      // and 1 already held, 1 < 1 fails and no transfer can be set up.
      if (status.dwNumOnHoldCalls < caps.dwMaxNumOnHoldCalls &&
          status.dwNumOnHoldPendCalls < caps.dwMaxNumOnHoldPendingCalls)
        f |= LINECALLFEATURE_SETUPTRANSFER;
      f |= LINECALLFEATURE_PARK;
      // Neither a conference itself nor a call that already belongs to one can be added.
      if (m_iCallType != Conference && m_pConferenceOwner == nullptr && conferenceOpen())
        f |= LINECALLFEATURE_ADDTOCONF;
      if (m_iCallType == Conference) f |= LINECALLFEATURE_PREPAREADDCONF;
      if (lineHas(kHeldStates)) f |= LINECALLFEATURE_SWAPHOLD;
      // A call held for a transfer is enough; one on plain hold counts only if the address allows
      // transfers of held calls.
      if (lineHas(LINECALLSTATE_ONHOLDPENDTRANSFER) ||
          (lineHas(LINECALLSTATE_ONHOLD) && (caps.dwAddrCapFlags & LINEADDRCAPFLAGS_TRANSFERHELD) != 0))
        f |= LINECALLFEATURE_COMPLETETRANSF;
      f |= LINECALLFEATURE_SENDUSERUSER | LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER;
      // SetPartyID() holds back the connected party's report until the call is in a connected
      // state, so it is made up for here. The flags must be set and contain neither UNKNOWN nor
      // UNAVAIL.
      if (m_CallInfo.dwConnectedIDFlags != 0 &&
          (m_CallInfo.dwConnectedIDFlags & (LINECALLPARTYID_UNKNOWN | LINECALLPARTYID_UNAVAIL)) == 0)
        OnCallInfoChange(LINECALLINFOSTATE_CONNECTEDID);
      break;
    case LINECALLSTATE_ONHOLD:
      if (lineHas(LINECALLSTATE_CONNECTED)) f |= LINECALLFEATURE_SWAPHOLD;
      if ((caps.dwAddrCapFlags & LINEADDRCAPFLAGS_CONFERENCEHELD) != 0 && conferenceOpen())
        f |= LINECALLFEATURE_ADDTOCONF;
      if (transferPartner() && (caps.dwAddrCapFlags & LINEADDRCAPFLAGS_TRANSFERHELD) != 0)
        f |= LINECALLFEATURE_COMPLETETRANSF;
      f |= LINECALLFEATURE_UNHOLD;
      break;
    case LINECALLSTATE_CONFERENCED:
      if (m_pConferenceOwner != nullptr && call_owners::CanRemoveFromConference(m_pConferenceOwner, this))
        f |= LINECALLFEATURE_REMOVEFROMCONF;
      break;
    case LINECALLSTATE_ONHOLDPENDCONF:
      if (lineHas(LINECALLSTATE_CONNECTED)) f |= LINECALLFEATURE_SWAPHOLD;
      f |= LINECALLFEATURE_UNHOLD;
      break;
    case LINECALLSTATE_ONHOLDPENDTRANSFER:
      if (transferPartner()) f |= LINECALLFEATURE_COMPLETETRANSF;
      if (lineHas(LINECALLSTATE_CONNECTED)) f |= LINECALLFEATURE_SWAPHOLD;
      f |= LINECALLFEATURE_UNHOLD;
      break;
    case LINECALLSTATE_DISCONNECTED:
      return LINECALLFEATURE_DROP;
    case LINECALLSTATE_UNKNOWN:
      return 0;
    default:  // DIALTONE, DIALING, SPECIALINFO
      break;
  }
  return f;
}

void CTSPICallAppearance::CleanUpOnIdle() {
  // Monitoring ends with the call, so FillCallInfo() then shows both modes as 0.
  m_CallInfo.dwMonitorDigitModes = 0;
  m_CallInfo.dwMonitorMediaModes = 0;
  StopMediaServicesOnIdle();
  // Requests that never started cannot run on an idle call.
  if (CTSPILineConnection* pLine = GetLineOwner(); pLine != nullptr)
    pLine->RemovePendingRequests(this, REQUEST_ALL, LINEERR_INVALCALLSTATE, true);
}

void CTSPICallAppearance::SetCallFeatures(DWORD dwFeatures, bool fNotify) {
  // Without an address nothing is allowed, so any request ends as 0. Otherwise foreign bits are
  // cut: 0x5 against an allowed 0x3 leaves 0x1.
  const DWORD dwAllowed = m_pAddr != nullptr ? m_pAddr->GetAddressCaps().dwCallFeatures : 0;
  if (dwFeatures != 0 && (dwFeatures & ~dwAllowed) != 0) {
    DebugTrace(TRC_GENERAL, u"LINEADDRESSCAPS.dwCallFeatures doesn't have 0x%lx in it.\n", dwFeatures);
    dwFeatures &= dwAllowed;
  }
  DWORD dwFeatures2;
  {
    CObjectLockGuard lock(this);
    // An unchanged set ends here, without a notification or a new look at the secondary features.
    if (dwFeatures == m_CallStatus.dwCallFeatures) return;
    m_CallStatus.dwCallFeatures = dwFeatures;
    dwFeatures2 = m_CallStatus.dwCallFeatures2;
  }
  // Comes after the new primary set is stored, because SetCallFeatures2() tests its rules against
  // it: a primary feature that went takes its secondary ones along.
  SetCallFeatures2(dwFeatures2, fNotify);
  if ((GetCallFlags() & CALLFLAG_CHANGINGSTATE) == 0 && fNotify) NotifyCallStateChange();
}

void CTSPICallAppearance::SetCallFeatures2(DWORD dwFeatures2, bool fNotify) {
  const DWORD dwAllowed = m_pAddr != nullptr ? m_pAddr->GetAddressCaps().dwCallFeatures2 : 0;
  // An address without secondary features leaves the stored value as it is.
  if (dwAllowed == 0) return;
  if (dwFeatures2 != 0 && (dwFeatures2 & ~dwAllowed) != 0) {
    DebugTrace(TRC_GENERAL, u"LINEADDRESSCAPS.dwCallFeatures2 doesn't have 0x%lx in it.\n", dwFeatures2);
    dwFeatures2 &= dwAllowed;
  }
  {
    CObjectLockGuard lock(this);
    for (const Feature2Rule& rule : kFeature2Rules)
      if ((m_CallStatus.dwCallFeatures & rule.dwNeeds) == 0) dwFeatures2 &= ~rule.dwFeatures2;
    if (dwFeatures2 == m_CallStatus.dwCallFeatures2) return;
    m_CallStatus.dwCallFeatures2 = dwFeatures2;
  }
  // Silent while CALLFLAG_CHANGINGSTATE is set, as in SetCallFeatures().
  if ((GetCallFlags() & CALLFLAG_CHANGINGSTATE) == 0 && fNotify) NotifyCallStateChange();
}
