// CTSPIConferenceCall: the conference's request makers, its parties, and how it follows the
// state changes of its parties and of its consultation call.
#include "conference.h"

#include <algorithm>

#include "address.h"
#include "callhub.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "platform/format.h"
#include "requests.h"
#include "tracelog.h"

namespace {

// What a conference keeps of the call features its state gives: blind transfer, complete
// transfer, drop, hold, prepare-add, set-up transfer, swap hold, unhold and call data.
constexpr DWORD CONFERENCE_CALL_FEATURES = 0x8E0108A8;

}  // namespace

CTSPIConferenceCall::CTSPIConferenceCall() : CTSPICallAppearance(Conference) {}

std::u16string CTSPIConferenceCall::Dump() const {
  // Read without the lock: a dump must not wait on a thread that keeps it.
  std::u16string text = platform::FormatW(
      u"0x%Ix,htCall=0x%Ix,LineOwner=0x%Ix,State=%s,RefCnt=%02lx", reinterpret_cast<ULONG_PTR>(this),
      reinterpret_cast<ULONG_PTR>(GetCallHandle()), reinterpret_cast<ULONG_PTR>(GetLineOwner()),
      GetCallStateName(GetCallStatus().dwCallState), static_cast<DWORD>(GetRefCount()));
  // A conference seen while another thread keeps the lock too long is shown without parties.
  CObjectLockGuard lock(this, false);
  if (!lock.Lock(0)) return text + u"\n";
  text += platform::FormatW(u",Parties=%02lx\n", static_cast<DWORD>(m_arrConference.size()));
  for (const CTSPICallAppearance* pParty : m_arrConference) text += u"  " + pParty->Dump() + u"\n";
  return text;
}

// ---- request makers -------------------------------------------------------------------------

LONG CTSPIConferenceCall::PrepareAddToConference(DRV_REQUESTID dwRequestID, HTAPICALL htConsultCall,
                                                 LPHDRVCALL lphdConsultCall, LPLINECALLPARAMS const lpCallParams) {
  if ((GetCallFeatures() & LINECALLFEATURE_PREPAREADDCONF) == 0) return LINEERR_OPERATIONUNAVAIL;
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  CTSPILineConnection* pLine = GetLineOwner();
  if (pAddr == nullptr || pLine == nullptr) return LINEERR_OPERATIONUNAVAIL;

  std::unique_ptr<BYTE[]> callParams;
  if (lpCallParams != nullptr) {
    callParams = CopyVarStruct(lpCallParams);
    if (!callParams) return LINEERR_NOMEM;
    const LONG lResult = CServiceProvider::g_pAppObject->ProcessCallParameters(
        pLine, reinterpret_cast<LPLINECALLPARAMS>(callParams.get()));
    if (lResult != 0) return lResult;
  }
  if (GetCallType() != Conference) return LINEERR_INVALCONFCALLHANDLE;
  if (GetConferenceCount() + 1 >= pAddr->GetAddressCaps().dwMaxNumConference) return LINEERR_CONFERENCEFULL;

  CTSPICallAppearance* pConsult = pAddr->CreateCallAppearance(htConsultCall, 0, LINECALLORIGIN_UNKNOWN,
                                                              LINECALLREASON_UNKNOWN, 0xFFFFFFFF, 0);
  if (pConsult == nullptr) return LINEERR_CALLUNAVAIL;
  SetCallFlags(CALLFLAG_OUTGOING);
  SetConsultationCall(pConsult);

  if (!AddAsynchRequest(new RTPrepareAddToConference(this, pConsult, dwRequestID, std::move(callParams)))) {
    SetConsultationCall(nullptr);
    pAddr->RemoveCallAppearance(pConsult);
    return LINEERR_OPERATIONFAILED;
  }
  if (lphdConsultCall != nullptr) *lphdConsultCall = pConsult->GetHandleAs<HDRVCALL>();
  return static_cast<LONG>(dwRequestID);
}

LONG CTSPIConferenceCall::AddToConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pConsult) {
  if (pConsult == nullptr || (pConsult->GetCallFeatures() & LINECALLFEATURE_ADDTOCONF) == 0)
    return LINEERR_OPERATIONUNAVAIL;
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  CTSPILineConnection* pLine = GetLineOwner();
  if (pAddr == nullptr || pLine == nullptr) return LINEERR_OPERATIONUNAVAIL;
  const DWORD dwAddrCapFlags = pAddr->GetAddressCaps().dwAddrCapFlags;

  // A call that was not set up as this conference's consultation may join when the address
  // makes conferences from any call, on this address or (when the line allows) on another one.
  if (pConsult->GetCallType() != Consultation) {
    const bool fSameAddress = pConsult->GetAddressOwner() == pAddr;
    const bool fCrossAddress = (pLine->GetLineDevCaps().dwDevCapFlags & LINEDEVCAPFLAGS_CROSSADDRCONF) != 0;
    if (pConsult->GetCallType() == Conference || (dwAddrCapFlags & LINEADDRCAPFLAGS_CONFERENCEMAKE) == 0 ||
        !(fSameAddress || fCrossAddress))
      return LINEERR_INVALCONSULTCALLHANDLE;
  }
  const DWORD dwState = GetCallState();
  if (dwState != LINECALLSTATE_ONHOLDPENDCONF &&
      !(dwState == LINECALLSTATE_ONHOLD && (dwAddrCapFlags & LINEADDRCAPFLAGS_CONFERENCEHELD) != 0))
    return LINEERR_INVALCALLSTATE;

  pConsult->SetConferenceOwner(this);
  return AddAsynchRequest(new RTAddToConference(this, dwRequestID, pConsult)) ? static_cast<LONG>(dwRequestID)
                                                                                : LINEERR_OPERATIONFAILED;
}

LONG CTSPIConferenceCall::RemoveFromConference(DRV_REQUESTID dwRequestID, CTSPICallAppearance* pCall) {
  if (pCall == nullptr || (pCall->GetCallFeatures() & LINECALLFEATURE_REMOVEFROMCONF) == 0)
    return LINEERR_OPERATIONUNAVAIL;
  if (pCall->GetCallState() != LINECALLSTATE_CONFERENCED) return LINEERR_INVALCALLSTATE;
  if (!CanRemoveFromConference(pCall)) return LINEERR_OPERATIONUNAVAIL;
  return pCall->AddAsynchRequest(new RTRemoveFromConference(pCall, dwRequestID, this))
             ? static_cast<LONG>(dwRequestID)
             : LINEERR_OPERATIONFAILED;
}

// ---- parties --------------------------------------------------------------------------------

bool CTSPIConferenceCall::IsParty(const CTSPICallAppearance* pCall) const {
  return std::find(m_arrConference.begin(), m_arrConference.end(), pCall) != m_arrConference.end();
}

bool CTSPIConferenceCall::IsConferenceParty(const CTSPICallAppearance* pCall) const {
  CObjectLockGuard lock(this);
  return IsParty(pCall);
}

CTSPICallAppearance* CTSPIConferenceCall::GetConferenceParty(unsigned n) const {
  CObjectLockGuard lock(this);
  return n < m_arrConference.size() ? m_arrConference[n] : nullptr;
}

unsigned CTSPIConferenceCall::GetConferenceCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrConference.size());
}

bool CTSPIConferenceCall::CanRemoveFromConference(const CTSPICallAppearance* pCall) const {
  CObjectLockGuard lock(this);
  if (!IsParty(pCall)) return false;
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  const DWORD dwCaps = pAddr != nullptr ? pAddr->GetAddressCaps().dwRemoveFromConfCaps : LINEREMOVEFROMCONF_NONE;
  switch (dwCaps) {
    case LINEREMOVEFROMCONF_NONE:
      return false;
    case LINEREMOVEFROMCONF_LAST:
      return m_arrConference.back() == pCall;
    default:
      return true;
  }
}

void CTSPIConferenceCall::RemoveConferenceParty(CTSPICallAppearance* pCall, bool fCollapse) {
  CObjectLockGuard lock(this);
  if (!IsParty(pCall)) return;
  LeaveConferencedState(pCall);
  m_arrConference.erase(std::find(m_arrConference.begin(), m_arrConference.end(), pCall));
  pCall->SetConferenceOwner(nullptr);
  if (!fCollapse) return;

  if (m_arrConference.empty()) {
    SetCallState(LINECALLSTATE_IDLE, 0, 0, true);
  } else if (m_arrConference.size() == 1) {
    // A conference of one is no conference: the last party goes back to a plain call, which
    // ends the conference.
    RemoveConferenceParty(m_arrConference.front(), true);
  }
}

void CTSPIConferenceCall::LeaveConferencedState(CTSPICallAppearance* pCall) {
  // Done while the call is still a party: a conferenced call without its conference cannot be
  // shown to TAPI.
  if (pCall->GetCallState() != LINECALLSTATE_CONFERENCED) return;
  CTSPIAddressInfo* pAddr = GetAddressOwner();
  DWORD dwState = pAddr != nullptr ? pAddr->GetAddressCaps().dwRemoveFromConfState : LINECALLSTATE_CONNECTED;
  if (dwState == LINECALLSTATE_IDLE) dwState = LINECALLSTATE_CONNECTED;
  pCall->SetCallState(dwState, 0, 0, true);
}

void CTSPIConferenceCall::AddConferenceParty(CTSPICallAppearance* pCall) {
  TSP_ASSERT(pCall != NULL);
  if (pCall == nullptr || pCall == this) return;
  CObjectLockGuard lock(this);
  if (IsParty(pCall)) return;
  pCall->SetConferenceOwner(this);
  if (pCall->GetCallState() == LINECALLSTATE_CONFERENCED) m_arrConference.push_back(pCall);
  if (pCall == GetAttachedCall()) EndConsultation(pCall);
}

void CTSPIConferenceCall::EndConsultation(CTSPICallAppearance* pCall) {
  SetConsultationCall(nullptr);
  pCall->SetCallType(Normal);
  pCall->RecalcCallFeatures(0);
}

// ---- state changes --------------------------------------------------------------------------

void CTSPIConferenceCall::OnPartyConferenced(CTSPICallAppearance* pCall) {
  if (!IsParty(pCall)) m_arrConference.push_back(pCall);
  pCall->SetConferenceOwner(this);
  if (pCall == GetAttachedCall()) {
    SetConsultationCall(nullptr);
    pCall->SetCallType(Normal);
  }
  pCall->RecalcCallFeatures(LINECALLSTATE_CONFERENCED);
}

void CTSPIConferenceCall::OnRelatedCallStateChange(CTSPICallAppearance* pCall, DWORD dwNewState, DWORD) {
  CObjectLockGuard lock(this);
  if (dwNewState == LINECALLSTATE_CONFERENCED) {
    OnPartyConferenced(pCall);
  } else if (dwNewState == LINECALLSTATE_IDLE) {
    if (pCall == GetAttachedCall()) {
      OnAttachedCallIdle(pCall);
      SetConsultationCall(nullptr);
    } else {
      RemoveConferenceParty(pCall, true);
    }
  }
}

void CTSPIConferenceCall::OnCallStateChange(DWORD dwState, DWORD dwMode, DWORD dwMediaMode) {
  TSP_ASSERT(dwState != LINECALLSTATE_CONFERENCED);
  // The features are stored below, narrowed; the call's own step must not announce them.
  const bool fWasChanging = (GetCallFlags() & CALLFLAG_CHANGINGSTATE) != 0;
  SetCallFlags(CALLFLAG_CHANGINGSTATE);
  CTSPICallAppearance::OnCallStateChange(dwState, dwMode, dwMediaMode);
  if (!fWasChanging) ClearCallFlags(CALLFLAG_CHANGINGSTATE);

  DWORD dwFeatures = GetCallFeatures() & CONFERENCE_CALL_FEATURES;
  if (CTSPIAddressInfo* pAddr = GetAddressOwner()) dwFeatures = pAddr->OnCallFeaturesChanged(this, dwFeatures);
  SetCallFeatures(dwFeatures, false);

  CObjectLockGuard lock(this);
  if (dwState == LINECALLSTATE_IDLE) {
    for (CTSPICallAppearance* pParty : m_arrConference) pParty->SetConferenceOwner(nullptr);
    return;
  }
  // The parties' features depend on the conference's state, and their hub partners mirror
  // what the parties look like now.
  for (CTSPICallAppearance* pParty : m_arrConference) {
    pParty->RecalcCallFeatures(0);
    if (CTSPICallHub* pHub = pParty->GetCallHub()) {
      const DWORD dwPartyState = pParty->GetCallState();
      pHub->OnCallStateChange(pParty, dwPartyState, dwPartyState);
    }
  }
}

void CTSPIConferenceCall::OnRequestComplete(CTSPIRequest* pRequest, LONG lResult) {
  // Only a removal changes the conference; the call's own reactions do not apply to it.
  if (lResult != 0 || pRequest->GetRequestType() != REQUEST_REMOVEFROMCONFERENCE) return;
  CTSPICallAppearance* pParty = pRequest->GetCallInfo();
  if (pParty != nullptr && IsConferenceParty(pParty)) RemoveConferenceParty(pParty, true);
}
