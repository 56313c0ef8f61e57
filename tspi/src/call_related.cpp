// CTSPICallAppearance: related calls (consultation, attached, conference owner), what a call
// does when a related call or a call of its hub changes state, and copying a moved call.
#include "address.h"
#include "call.h"
#include "call_owners.h"
#include "line.h"
#include "objlock.h"
#include "tracelog.h"

namespace {
// Call states are single bits, so one AND with this mask tells whether a state is one of the three
// held ones.
constexpr DWORD kHeldStates = LINECALLSTATE_ONHOLD | LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
}  // namespace

// Stores a plain pointer and takes no reference on the conference here; passing null clears the
// link.
void CTSPICallAppearance::SetConferenceOwner(CTSPICallAppearance* pConfCall) {
  CObjectLockGuard lock(this);
  DebugTrace(TRC_GENERAL, u"Setting conference owner for call 0x%Ix (CallID 0x%lx) to call 0x%Ix\n",
             reinterpret_cast<ULONG_PTR>(this), m_CallInfo.dwCallID, reinterpret_cast<ULONG_PTR>(pConfCall));
  m_pConferenceOwner = pConfCall;
}

CTSPICallAppearance* CTSPICallAppearance::GetConferenceOwner() const {
  // The lock covers the read of the pointer and is gone when the caller gets it, so it does not
  // protect the conference call itself.
  CObjectLockGuard lock(this);
  return m_pConferenceOwner;
}

// The link is one-sided: this call points to pCall, while pCall's own link stays as it was.
// SetConsultationCall calls this once on each call to get a mutual pair.
void CTSPICallAppearance::AttachCall(CTSPICallAppearance* pCall) {
  TSP_ASSERT(pCall != NULL);
  if (pCall == nullptr) {
    // Where the assertion does not stop a null argument, it means the same as detaching.
    DetachCall();
    return;
  }
  CObjectLockGuard lock(this);
  DebugTrace(TRC_GENERAL, u"Attaching call 0x%Ix (CallID 0x%lx) to call 0x%Ix (CallID 0x%lx)\n",
             reinterpret_cast<ULONG_PTR>(this), m_CallInfo.dwCallID, reinterpret_cast<ULONG_PTR>(pCall),
             pCall->GetCallID());
  m_pAttachedCall = pCall;
  // This is a copy of the id at the moment of attaching, so the pointer and the id TAPI sees must
  // be written together under the lock.
  m_CallInfo.dwRelatedCallID = pCall->GetCallID();
}

void CTSPICallAppearance::DetachCall() {
  CObjectLockGuard lock(this);
  if (m_pAttachedCall != nullptr) {
    DebugTrace(TRC_GENERAL, u"Detaching call 0x%Ix (CallID 0x%lx) from call 0x%Ix (CallID 0x%lx)\n",
               reinterpret_cast<ULONG_PTR>(this), m_CallInfo.dwCallID, reinterpret_cast<ULONG_PTR>(m_pAttachedCall),
               m_pAttachedCall->GetCallID());
    m_pAttachedCall = nullptr;
  }
  // Cleared outside the test, so the related id ends as 0 even when no call was attached.
  m_CallInfo.dwRelatedCallID = 0;
}

CTSPICallAppearance* CTSPICallAppearance::GetAttachedCall() const {
  CObjectLockGuard lock(this);
  return m_pAttachedCall;
}

// Makes or breaks a consultation pair. For A.SetConsultationCall(B), B becomes the Consultation
// call, B points to A and A points to B; A keeps its type. With null both links are cut, but
// neither type changes, which is why OnRelatedCallStateChange resets the type itself. The nested
// calls lock this call again, so the object lock has to be re-entrant.
void CTSPICallAppearance::SetConsultationCall(CTSPICallAppearance* pCall) {
  CObjectLockGuard lock(this);
  if (pCall != nullptr) {
    pCall->SetCallType(Consultation);
    pCall->AttachCall(this);
    AttachCall(pCall);
    return;
  }
  // The other side is released first, because DetachCall on this call wipes the pointer needed to
  // reach it.
  if (m_pAttachedCall != nullptr) m_pAttachedCall->DetachCall();
  DetachCall();
}

// Does nothing here. OnRelatedCallStateChange calls it on a call that is not the consultation
// side, while the link to the idle call is still in place.
void CTSPICallAppearance::OnAttachedCallIdle(CTSPICallAppearance*) {}

// Reacts when a related call goes idle: tells the hook, cuts the pair, looks for another call that
// still points here, and turns a consultation call left alone into a normal one. Other states of
// the related call change nothing.
void CTSPICallAppearance::OnRelatedCallStateChange(CTSPICallAppearance*, DWORD dwState, DWORD) {
  DebugTrace(TRC_GENERAL, u"OnRelatedCallStateChange called! XXX\n");
  if (dwState != LINECALLSTATE_IDLE) return;
  CObjectLockGuard lock(this);
  // Must run before the next line, which clears m_pAttachedCall.
  if (m_iCallType != Consultation) OnAttachedCallIdle(m_pAttachedCall);
  SetConsultationCall(nullptr);
  // An idle call is not linked again. Otherwise the call found already points here, so attaching
  // this side alone makes the link mutual again.
  if (m_CallStatus.dwCallState != LINECALLSTATE_IDLE) {
    // Another call of the address may still lean on this one.
    if (CTSPICallAppearance* pOther = call_owners::FindAttachedCall(m_pAddr, this); pOther != nullptr)
      AttachCall(pOther);
  }
  // If B was consulting for A and A went idle, B is now unattached. With no other call leaning on
  // it B becomes Normal, and its features are worked out anew because they were set for a
  // consultation call.
  if (m_pAttachedCall == nullptr && m_iCallType == Consultation) {
    SetCallType(Normal);
    RecalcCallFeatures(0);
  }
}

// Mirrors the state of the call at the other end of the hub onto this one. The branches are tried
// in order and at most one applies; a pair of states not listed leaves this call alone.
void CTSPICallAppearance::OnShadowCallStateChange(CTSPICallAppearance* pCall, DWORD dwState, DWORD) {
  DebugTrace(TRC_GENERAL, u"OnShadowCallStateChange called! XXX\n");
  // Read once, so that each branch judges the same state even though the branches change it.
  const DWORD dwMyState = GetCallState();
  if (dwState == LINECALLSTATE_IDLE && dwMyState != LINECALLSTATE_IDLE) {
    // The far end has gone, so this side is shown as disconnected. If the call has no TAPI handle
    // it moves straight on to idle; with a handle it stays disconnected.
    SetCallState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL, 0, true);
    if (GetCallHandle() == nullptr) SetCallState(LINECALLSTATE_IDLE, 0, 0, true);
  } else if ((dwState & kHeldStates) != 0 && dwMyState == LINECALLSTATE_CONNECTED) {
    // The state stays CONNECTED and just the mode changes: the far end holds the call, this side
    // does not.
    SetCallState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVEHELD, 0, true);
  } else if (dwState == LINECALLSTATE_CONNECTED &&
             (dwMyState & (LINECALLSTATE_OFFERING | LINECALLSTATE_RINGBACK | LINECALLSTATE_CONNECTED)) != 0) {
    // CONNECTED is among the accepted states so that a call in ACTIVEHELD mode returns to ACTIVE
    // when the far end takes it off hold.
    SetCallState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE, 0, true);
  } else if (dwState == LINECALLSTATE_CONFERENCED && dwMyState == LINECALLSTATE_CONNECTED) {
    // A conferenced far end does not tell by itself whether it is held; its conference call does.
    // If that conference is ONHOLDPENDCONF, this side becomes ACTIVEHELD, and with no conference
    // known it counts as active.
    const CTSPICallAppearance* pConf = pCall != nullptr ? pCall->GetConferenceOwner() : nullptr;
    const bool fHeld = pConf != nullptr && (pConf->GetCallState() & kHeldStates) != 0;
    SetCallState(LINECALLSTATE_CONNECTED, fHeld ? LINECONNECTEDMODE_ACTIVEHELD : LINECONNECTEDMODE_ACTIVE, 0, true);
  }
}

// Takes over the details and the call id of pSource. The fields are copied under both locks, then
// the parties and the id are set through the setters, and features and notices come last. With
// fSourceStays false this call replaces the source: it also takes the connected party, records the
// source's address as the redirecting one where none is known, and strips the source of its id.
void CTSPICallAppearance::CopyCall(CTSPICallAppearance* pSource, bool fSourceStays, bool fCopyCallerCalled) {
  DWORD dwSourceCallID;
  DWORD dwConnectedFlags;
  CALLIDENTIFIER connected;
  std::u16string strSourceAddress, strSourceName;
  {
    // The source is locked first and this call second. What is needed after the block goes into
    // locals, so the later steps run without the source's lock.
    CObjectLockGuard lock(pSource);
    const LINECALLINFO& src = pSource->m_CallInfo;
    CObjectLockGuard myLock(this);
    m_CallInfo.dwBearerMode = src.dwBearerMode;
    m_CallInfo.dwRate = src.dwRate;
    m_CallInfo.dwCallParamFlags = src.dwCallParamFlags;
    m_CallInfo.dwTrunk = src.dwTrunk;
    m_CallInfo.dwCallerIDAddressType = src.dwCallerIDAddressType;
    m_CallInfo.dwCalledIDAddressType = src.dwCalledIDAddressType;
    m_CallInfo.dwConnectedIDAddressType = src.dwConnectedIDAddressType;
    m_CallInfo.dwRedirectionIDAddressType = src.dwRedirectionIDAddressType;
    m_CallInfo.dwRedirectingIDAddressType = src.dwRedirectingIDAddressType;
    // Entries 0 and 1 of the parties travel with the caller and called flags; flags without their
    // texts would announce parties that are empty.
    if (fCopyCallerCalled) {
      m_CallInfo.dwCallerIDFlags = src.dwCallerIDFlags;
      m_CallInfo.dwCalledIDFlags = src.dwCalledIDFlags;
      m_Parties[0] = pSource->m_Parties[0];
      m_Parties[1] = pSource->m_Parties[1];
    }
    // Blocks are appended, not replaced: one block here and two in the source give three, with
    // this call's own first.
    for (const SIZEDDATA& block : pSource->m_lstUserUserInfo) m_lstUserUserInfo.push_back(block);
    m_CallData = pSource->m_CallData;
    m_SendingFlowspec = pSource->m_SendingFlowspec;
    m_ReceivingFlowspec = pSource->m_ReceivingFlowspec;
    m_ChargingInfo = pSource->m_ChargingInfo;
    m_LowLevelComp = pSource->m_LowLevelComp;
    m_HighLevelComp = pSource->m_HighLevelComp;
    dwSourceCallID = src.dwCallID;
    dwConnectedFlags = src.dwConnectedIDFlags;
    connected = pSource->m_Parties[2];
    strSourceAddress = call_owners::DialableAddressOf(pSource->m_pAddr);
    strSourceName = call_owners::AddressNameOf(pSource->m_pAddr);
  }
  constexpr DWORD kNumberAndName = LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME;
  if (!fSourceStays) {
    DebugTrace(TRC_CALLDELETE, u"Replacing call 0x%Ix (CallID=0x%lx) with call 0x%Ix\n",
               reinterpret_cast<ULONG_PTR>(pSource), GetCallID(), reinterpret_cast<ULONG_PTR>(this));
    {
      CObjectLockGuard lock(this);
      m_CallInfo.dwConnectedIDFlags = dwConnectedFlags;
      m_Parties[2] = connected;
    }
    // A redirecting party that is already known is kept; the source's address fills the gap only
    // when the flags say UNKNOWN.
    if (GetCallInfoStruct().dwRedirectingIDFlags == LINECALLPARTYID_UNKNOWN)
      SetRedirectingID(kNumberAndName, strSourceAddress.c_str(), strSourceName.c_str(), 0);
    if (GetCallInfoStruct().dwRedirectionIDFlags == LINECALLPARTYID_UNKNOWN)
      SetRedirectionID(kNumberAndName, strSourceAddress.c_str(), strSourceName.c_str(), 0);
  }
  SetCallID(dwSourceCallID);
  if (!fSourceStays) {
    // The id now belongs to this call, and two calls must not answer to the same one.
    pSource->SetCallID(0);
    CTSPICallAppearance* pShadow = GetShadowCall();
    if (pShadow != nullptr) {
      if (pShadow->GetCallInfoStruct().dwRedirectingIDFlags == LINECALLPARTYID_UNKNOWN) {
        const CALLIDENTIFIER redirecting = GetRedirectingIDInformation();
        pShadow->SetRedirectingID(GetCallInfoStruct().dwRedirectingIDFlags, redirecting.strPartyId.c_str(),
                                  redirecting.strPartyName.c_str(), 0);
      }
      if (pShadow->GetCallInfoStruct().dwRedirectionIDFlags == LINECALLPARTYID_UNKNOWN)
        SetRedirectionID(kNumberAndName, strSourceAddress.c_str(), strSourceName.c_str(), 0);
    }
  }
  RecalcCallFeatures(0);
  // The flowspecs and call data were written straight into the members above, so this one notice
  // reports them once everything is in place.
  OnCallInfoChange(LINECALLINFOSTATE_QOS | LINECALLINFOSTATE_CALLDATA);
}
