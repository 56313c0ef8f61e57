// CTSPICallAppearance: creation, identity, TAPI's handle, closing and deferred deletion.
#include "call.h"

#include <cstring>

#include "address.h"
#include "call_owners.h"
#include "callhub.h"
#include "line.h"
#include "objlock.h"
#include "platform/format.h"
#include "provider.h"
#include "requests.h"
#include "tracelog.h"

namespace {

// The fixed parts TAPI sees when it asks for no particular version.
constexpr DWORD kCallInfoSize = sizeof(LINECALLINFO);
constexpr DWORD kCallStatusSize = sizeof(LINECALLSTATUS);

constexpr DWORD kAlwaysCallStates = LINECALLSTATE_IDLE | LINECALLSTATE_BUSY | LINECALLSTATE_CONNECTED |
                                    LINECALLSTATE_PROCEEDING | LINECALLSTATE_DISCONNECTED | LINECALLSTATE_UNKNOWN;

// Starts from the states any call may report and adds the groups the address and the provider can
// produce. An address that takes only incoming calls, with TSPI_LINEANSWER exported, gains
// OFFERING and ACCEPTED but not DIALTONE, DIALING or RINGBACK.
DWORD CallStatesFor(const CTSPIAddressInfo* pAddr) {
  DWORD dwStates = kAlwaysCallStates;
  if (call_owners::TakesOutgoingCalls(pAddr) && call_owners::ProviderExports(TSPI_LINEMAKECALL))
    dwStates |= LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_RINGBACK;
  if (call_owners::TakesIncomingCalls(pAddr) && call_owners::ProviderExports(TSPI_LINEANSWER))
    dwStates |= LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED;
  if (call_owners::ProviderExports(TSPI_LINEADDTOCONFERENCE))
    dwStates |= LINECALLSTATE_CONFERENCED | LINECALLSTATE_ONHOLDPENDCONF;
  if (call_owners::ProviderExports(TSPI_LINECOMPLETETRANSFER)) dwStates |= LINECALLSTATE_ONHOLDPENDTRANSFER;
  return dwStates;
}

LPCWSTR CallTypeName(int iType) {
  switch (iType) {
    case CTSPICallAppearance::Conference:
      return u"Conference";
    case CTSPICallAppearance::Consultation:
      return u"Consultation";
    default:
      return u"Normal";
  }
}

// Lower-case hexadecimal without leading zeros, as "%x" and "%Ix" write it.
void AppendHex(std::u16string& text, uint64_t value) {
  // Sixteen digits hold the largest 64-bit value. They come out lowest first and are appended
  // backwards: 0x1A yields 'a', then '1', and is written "1a". The do loop runs once for 0, giving
  // "0".
  char16_t digits[16];
  size_t n = 0;
  do {
    digits[n++] = u"0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (n > 0) text += digits[--n];
}

}  // namespace

CTSPICallAppearance::CTSPICallAppearance() : CTSPIBaseObject(OBJCLASS_CALL) {
  m_CallStatus.dwTotalSize = kCallStatusSize;
  m_CallStatus.dwNeededSize = kCallStatusSize;
  m_CallStatus.dwCallState = LINECALLSTATE_UNKNOWN;
  m_CallInfo.dwTotalSize = kCallInfoSize;
  m_CallInfo.dwNeededSize = kCallInfoSize;
}

CTSPICallAppearance::~CTSPICallAppearance() {
  // The hub keeps plain pointers: a freed call must not stay in it.
  CTSPICallHub* pHub = nullptr;
  {
    // The pointer is taken out under the lock, but the hub is left after its release, so
    // LeaveHub() does not run inside this guard.
    CObjectLockGuard lock(this);
    pHub = std::exchange(m_pCallHub, nullptr);
  }
  call_owners::LeaveHub(pHub, this);
}

void CTSPICallAppearance::DestroyObject() {
  DWORD dwFirstWord;
  std::memcpy(&dwFirstWord, static_cast<const void*>(this), sizeof dwFirstWord);
  TSP_ASSERT(dwFirstWord != 0x00000000);
  TSP_ASSERT(dwFirstWord != 0xdddddddd);
  // DecRef() stores the negative count before it calls here.
  TSP_ASSERT(GetRefCount() < 0);
  // Also a call that never reached an address list: the handle it may have had is stale now.
  SetCallFlags(CALLFLAG_DELETED);
  // With a provider the call is handed over to it rather than deleted here; without one the base
  // class deletes it at once.
  if (CServiceProvider::g_pAppObject != nullptr)
    CServiceProvider::g_pAppObject->DeleteCall(this);
  else
    CTSPIBaseObject::DestroyObject();
}

std::u16string CTSPICallAppearance::Dump() const {
  CObjectLockGuard lock(this);
  // A deleted call may outlive its address: trace texts never follow a freed owner.
  const bool fAddressLives = IsLiveBaseObject(m_pAddr, OBJCLASS_ADDRESS);
  // Null for a dead address or one without a line; the name between the parentheses is then left
  // empty.
  const CTSPILineConnection* pLine = fAddressLives ? GetLineOwner() : nullptr;
  // Built in place: the text goes into several trace lines of every call record.
  std::u16string text;
  text.reserve(160);
  text += u"[call 0x";
  AppendHex(text, reinterpret_cast<ULONG_PTR>(this));
  text += u",ID=0x";
  AppendHex(text, m_CallInfo.dwCallID);
  text += u",(";
  if (pLine != nullptr) text += pLine->GetName();
  text += u") ";
  text += GetCallStateName();
  const bool fOutbound = m_CallInfo.dwOrigin == LINECALLORIGIN_OUTBOUND;
  text += fOutbound ? u" >>" : u" <<";
  // The indices are the Party values of call_info.cpp: 0 caller, 1 called, 2 connected, 3
  // redirection, 4 redirecting. The connected party follows '@' after the caller of an inbound
  // call and after the called party of an outbound one; other origins omit it, though they still
  // show "<<".
  const auto party = [this, &text](int i) {
    text += m_Parties[i].strPartyId;
    text += u'/';
    text += m_Parties[i].strPartyName;
  };
  text += u" C(";
  party(0);
  if (m_CallInfo.dwOrigin == LINECALLORIGIN_INBOUND) {
    text += u'@';
    party(2);
  }
  text += u" -> ";
  party(1);
  if (fOutbound) {
    text += u'@';
    party(2);
  }
  text += u") R(";
  party(4);
  text += u" -> ";
  party(3);
  text += u')';
  if (m_pAttachedCall != nullptr) {
    text += u",htConsult=0x";
    AppendHex(text, reinterpret_cast<ULONG_PTR>(m_pAttachedCall->GetCallHandle()));
  }
  if (m_pConferenceOwner != nullptr) {
    text += u",htConference=0x";
    AppendHex(text, reinterpret_cast<ULONG_PTR>(m_pConferenceOwner->GetCallHandle()));
  }
  if (HasBeenDeleted()) text += u" (deleted)";
  text += u']';
  return text;
}

// ---- creation and identity ---------------------------------------------------------------

void CTSPICallAppearance::Init(CTSPIAddressInfo* pAddr, DWORD dwBearerMode, DWORD dwRate, DWORD dwCallParamFlags,
                               DWORD dwOrigin, DWORD dwReason, DWORD dwTrunk, DWORD dwCompletionID) {
  TSP_ASSERT(m_htCall == NULL);
  // The address and the provider are asked before the lock is taken; the results are stored under
  // it below.
  const DWORD dwCallStates = CallStatesFor(pAddr);
  const DWORD dwAddressType = call_owners::AddressTypeOf(pAddr);
  std::vector<DWORD> terminals = call_owners::TerminalModesForNewCall(pAddr);
  CObjectLockGuard lock(this);
  m_pAddr = pAddr;
  const CTSPILineConnection* pLine = GetLineOwner();
  m_CallInfo.dwNeededSize = kCallInfoSize;
  m_CallInfo.dwLineDeviceID = pLine != nullptr ? pLine->GetDeviceID() : 0;
  m_CallInfo.dwAddressID = pAddr != nullptr ? pAddr->GetAddressID() : 0;
  m_CallInfo.dwBearerMode = dwBearerMode;
  m_CallInfo.dwRate = dwRate;
  m_CallInfo.dwMediaMode = 0;
  m_CallInfo.dwCallID = 0;
  m_CallInfo.dwRelatedCallID = 0;
  m_CallInfo.dwCallParamFlags = dwCallParamFlags;
  m_CallInfo.dwOrigin = dwOrigin;
  m_CallInfo.dwReason = dwReason;
  m_CallInfo.dwTrunk = dwTrunk;
  m_CallInfo.dwCompletionID = dwCompletionID;
  m_CallInfo.dwCallStates = dwCallStates;
  // Until a number or name is set for a party, its flags promise neither, so AppendVariableInfo()
  // adds no text for it.
  for (DWORD* pFlags : {&m_CallInfo.dwCallerIDFlags, &m_CallInfo.dwCalledIDFlags, &m_CallInfo.dwConnectedIDFlags,
                        &m_CallInfo.dwRedirectionIDFlags, &m_CallInfo.dwRedirectingIDFlags})
    *pFlags = LINECALLPARTYID_UNKNOWN;
  for (DWORD* pType : {&m_CallInfo.dwCallerIDAddressType, &m_CallInfo.dwCalledIDAddressType,
                       &m_CallInfo.dwConnectedIDAddressType, &m_CallInfo.dwRedirectionIDAddressType,
                       &m_CallInfo.dwRedirectingIDAddressType})
    *pType = dwAddressType;
  m_CallStatus.dwNeededSize = kCallStatusSize;
  m_CallStatus.dwCallState = LINECALLSTATE_UNKNOWN;
  m_arrTerminalModes = std::move(terminals);
}

// Sets up an inbound call with the bearer mode and rate of the address, or 0 without one. The
// handle comes last because the longer Init() asserts that there is none yet.
void CTSPICallAppearance::Init(CTSPIAddressInfo* pAddr, HTAPICALL htCall) {
  const DWORD dwBearerMode = pAddr != nullptr ? pAddr->GetBearerMode() : 0;
  const DWORD dwRate = pAddr != nullptr ? pAddr->GetCurrentRate() : 0;
  Init(pAddr, dwBearerMode, dwRate, 0, LINECALLORIGIN_INBOUND, LINECALLREASON_DIRECT, 0xFFFFFFFF, 0);
  if (htCall != nullptr) SetCallHandle(htCall);
}

void CTSPICallAppearance::SetCallHandle(HTAPICALL htCall) {
  CObjectLockGuard lock(this);
  // A handle is not meant to be replaced directly: ClearCallHandle() has to come first.
  TSP_ASSERT(m_htCall == NULL);
  m_htCall = htCall;
}

void CTSPICallAppearance::ClearCallHandle() {
  CObjectLockGuard lock(this);
  // From here on OnCallInfoChange() sends nothing for this call, and the next feature computation
  // for IDLE may take it off its address.
  m_htCall = nullptr;
}

bool CTSPICallAppearance::CreateCallHandle() {
  CTSPILineConnection* pLine = GetLineOwner();
  {
    CObjectLockGuard lock(this);
    // An idle call gets no new handle and still returns true, so true does not prove that a handle
    // exists.
    if (m_htCall != nullptr || m_CallStatus.dwCallState == LINECALLSTATE_IDLE) return true;
  }
  // TAPI writes the new handle through a pointer to this local while the event is sent. It also
  // stays null when there is no line, so one test below covers both failures.
  HTAPICALL htCall = nullptr;
  if (pLine != nullptr)
    pLine->Send_TAPI_Event(this, LINE_NEWCALL, GetHandle(), reinterpret_cast<DWORD_PTR>(&htCall));
  if (htCall == nullptr) {
    DebugTrace(TRC_GENERAL, u"(LINE_NEWCALL failed) TAPI failed to generate a call handle for 0x%Ix\n",
               reinterpret_cast<ULONG_PTR>(this));
    return false;
  }
  {
    CObjectLockGuard lock(this);
    m_htCall = htCall;
    // Cleared so that SetCallFeatures() sees any non-zero result as a change and notifies it; with
    // an equal old value it would return early.
    m_CallStatus.dwCallFeatures = 0;
  }
  // 0 stands for the current call state.
  RecalcCallFeatures(0);
  return true;
}

CTSPILineConnection* CTSPICallAppearance::GetLineOwner() const {
  return m_pAddr != nullptr ? m_pAddr->GetLineOwner() : nullptr;
}

DWORD CTSPICallAppearance::GetCallID() const {
  CObjectLockGuard lock(this);
  return m_CallInfo.dwCallID;
}

CTSPICallAppearance::CallType CTSPICallAppearance::GetCallType() const {
  CObjectLockGuard lock(this);
  return m_iCallType;
}

void CTSPICallAppearance::SetCallType(CallType iCallType) {
  CObjectLockGuard lock(this);
  DebugTrace(TRC_GENERAL, u"Changing call 0x%Ix (CallID 0x%lx) from type %s to %s\n",
             reinterpret_cast<ULONG_PTR>(this), m_CallInfo.dwCallID, CallTypeName(m_iCallType),
             CallTypeName(iCallType));
  // Neither the old nor the new type may be Conference. The new type affects the features at their
  // next computation, which this method does not start.
  TSP_ASSERT(m_iCallType != Conference && iCallType != Conference);
  m_iCallType = iCallType;
}

DWORD CTSPICallAppearance::GetNegotiatedVersion() const {
  const CTSPILineConnection* pLine = GetLineOwner();
  const DWORD dwVersion = pLine != nullptr ? pLine->GetNegotiatedVersion() : 0;
  // 0 means nothing was negotiated: the provider's supported version serves then, and
  // TAPIVERSION_PROVIDER when there is no provider object. FillCallInfo() sizes the structure by
  // this result.
  if (dwVersion != 0) return dwVersion;
  return CServiceProvider::g_pAppObject != nullptr ? CServiceProvider::g_pAppObject->GetSupportedVersion()
                                                   : TAPIVERSION_PROVIDER;
}

bool CTSPICallAppearance::AddAsynchRequest(CTSPIRequest* pRequest) {
  CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr) {
    // Without a line nobody takes the request, so its reference is released here and the caller
    // must not use it afterwards.
    if (pRequest != nullptr) pRequest->DecRef();
    return false;
  }
  return pLine->AddAsynchRequest(pRequest);
}

LONG CTSPICallAppearance::GetCallIDs(LPDWORD lpdwAddressID, LPDWORD lpdwCallID, LPDWORD lpdwRelatedCallID) {
  // One lock for all three, so that the IDs belong together; a null pointer skips that value.
  CObjectLockGuard lock(this);
  if (lpdwAddressID) *lpdwAddressID = m_CallInfo.dwAddressID;
  if (lpdwCallID) *lpdwCallID = m_CallInfo.dwCallID;
  if (lpdwRelatedCallID) *lpdwRelatedCallID = m_CallInfo.dwRelatedCallID;
  return 0;
}

// Both refuse at once: the arguments are ignored and no request is started.
LONG CTSPICallAppearance::DevSpecific(DRV_REQUESTID, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::ReceiveMSPData(HDRVMSPLINE, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
