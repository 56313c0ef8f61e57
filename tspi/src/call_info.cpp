// CTSPICallAppearance: the call information (LINECALLINFO), the call status (LINECALLSTATUS),
// the five parties, the call id and the data blocks, with their LINE_CALLINFO reports.
#include <cstring>

#include "address.h"
#include "call.h"
#include "call_owners.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "tracelog.h"

namespace {

// The values index both kParties and m_Parties, and CTSPICallAppearance::Dump() uses them as plain
// numbers, so the order must stay the same in all three. PARTY_COUNT sizes the table.
enum Party { CALLER, CALLED, CONNECTED, REDIRECTION, REDIRECTING, PARTY_COUNT };

// Says where a party's words lie in LINECALLINFO, through pointers to members, so that
// SetPartyID() serves all five parties with one body.
struct PartyFields {
  DWORD LINECALLINFO::*pFlags;
  DWORD LINECALLINFO::*pAddressType;
  // The LINECALLINFOSTATE_ bit that OnCallInfoChange() sends for this party.
  DWORD dwReport;
  bool fOwnParty;  // converted as inbound unless the call is outgoing; else always outbound
};
// Rows stand in the order of Party; a misplaced row would store one party's flags in another's
// fields.
constexpr PartyFields kParties[PARTY_COUNT] = {
    {&LINECALLINFO::dwCallerIDFlags, &LINECALLINFO::dwCallerIDAddressType, LINECALLINFOSTATE_CALLERID, true},
    {&LINECALLINFO::dwCalledIDFlags, &LINECALLINFO::dwCalledIDAddressType, LINECALLINFOSTATE_CALLEDID, true},
    {&LINECALLINFO::dwConnectedIDFlags, &LINECALLINFO::dwConnectedIDAddressType, LINECALLINFOSTATE_CONNECTEDID,
     true},
    {&LINECALLINFO::dwRedirectionIDFlags, &LINECALLINFO::dwRedirectionIDAddressType,
     LINECALLINFOSTATE_REDIRECTIONID, false},
    {&LINECALLINFO::dwRedirectingIDFlags, &LINECALLINFO::dwRedirectingIDAddressType,
     LINECALLINFOSTATE_REDIRECTINGID, false},
};

// States in which the call has a connected party TAPI may see.
constexpr DWORD kConnectedPartyStates = LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD | LINECALLSTATE_CONFERENCED |
                                        LINECALLSTATE_ONHOLDPENDCONF | LINECALLSTATE_ONHOLDPENDTRANSFER;
// The two flags that promise text in the variable part.
constexpr DWORD kNumberAndName = LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME;

// Newer versions append fields, so an older one gets a prefix of the structure. 0x00020001, for
// instance, passes the second test and ends before dwCallerIDAddressType; 0x00010004 ends before
// dwCallTreatment.
DWORD CallInfoFixedSize(DWORD dwVersion) {
  if (dwVersion >= 0x00030000) return sizeof(LINECALLINFO);
  if (dwVersion >= 0x00020000) return offsetof(LINECALLINFO, dwCallerIDAddressType);
  return offsetof(LINECALLINFO, dwCallTreatment);
}

// Before 0x00020000 the structure stops ahead of dwCallFeatures2.
DWORD CallStatusFixedSize(DWORD dwVersion) {
  return dwVersion >= 0x00020000 ? sizeof(LINECALLSTATUS) : offsetof(LINECALLSTATUS, dwCallFeatures2);
}

// Values an application of that version was not written for read as what it knows.
void DowngradeForVersion(LINECALLINFO& info, DWORD dwVersion) {
  // Both tests apply in turn: version 0x00010003 goes through this block and the next, 0x00010004
  // only through the next. The changes go into the caller's copy, not into m_CallInfo.
  if (dwVersion < 0x00010004) {
    if (info.dwOrigin == LINECALLORIGIN_INBOUND) info.dwOrigin = LINECALLORIGIN_UNAVAIL;
    if (info.dwBearerMode == LINEBEARERMODE_PASSTHROUGH) info.dwBearerMode = 0;
    if ((info.dwReason & (LINECALLREASON_INTRUDE | LINECALLREASON_PARKED)) != 0)
      info.dwReason = LINECALLREASON_UNAVAIL;
    if (info.dwMediaMode == LINEMEDIAMODE_VOICEVIEW) info.dwMediaMode = LINEMEDIAMODE_UNKNOWN;
  }
  if (dwVersion < 0x00020000) {
    if (info.dwBearerMode == LINEBEARERMODE_RESTRICTEDDATA) info.dwBearerMode = 0;
    if ((info.dwReason & (LINECALLREASON_CAMPEDON | LINECALLREASON_ROUTEREQUEST)) != 0)
      info.dwReason = LINECALLREASON_UNAVAIL;
  }
}

// An empty block is left out, so its size and offset keep what the copied fixed part holds.
void AddBlock(LPLINECALLINFO lp, DWORD& dwOffset, DWORD& dwSize, const SIZEDDATA& data) {
  if (data.GetSize() != 0) AddDataBlock(lp, dwOffset, dwSize, data.GetPtr(), data.GetSize());
}

}  // namespace

// ---- reports and single fields ---------------------------------------------------------------

void CTSPICallAppearance::OnCallInfoChange(DWORD dwCallInfoStates) {
  // Reports made before the call has a handle are dropped, not kept for later.
  CTSPILineConnection* pLine = GetLineOwner();
  // TAPI cannot take an event for a call it has no handle of.
  if (pLine == nullptr || GetCallHandle() == nullptr) return;
  pLine->Send_TAPI_Event(this, LINE_CALLINFO, dwCallInfoStates, 0, 0);
}

namespace {
// Stores a value of the call information and reports the change.
template <class Call>
void SetInfoWord(Call* pCall, LINECALLINFO& info, DWORD LINECALLINFO::*pField, DWORD dwValue, DWORD dwReport) {
  // Held until return, so the report goes out before another thread can change the value under the
  // same lock.
  CObjectLockGuard lock(pCall);
  // Setting the same value again sends nothing.
  if (info.*pField == dwValue) return;
  info.*pField = dwValue;
  pCall->OnCallInfoChange(dwReport);
}
}  // namespace

void CTSPICallAppearance::SetRelatedCallID(DWORD dwCallID) {
  SetInfoWord(this, m_CallInfo, &LINECALLINFO::dwRelatedCallID, dwCallID, LINECALLINFOSTATE_RELATEDCALLID);
}
void CTSPICallAppearance::SetCallOrigin(DWORD dwOrigin) {
  SetInfoWord(this, m_CallInfo, &LINECALLINFO::dwOrigin, dwOrigin, LINECALLINFOSTATE_ORIGIN);
}
void CTSPICallAppearance::SetCallReason(DWORD dwReason) {
  SetInfoWord(this, m_CallInfo, &LINECALLINFO::dwReason, dwReason, LINECALLINFOSTATE_REASON);
}
void CTSPICallAppearance::SetBearerMode(DWORD dwBearerMode) {
  SetInfoWord(this, m_CallInfo, &LINECALLINFO::dwBearerMode, dwBearerMode, LINECALLINFOSTATE_BEARERMODE);
}
// Shares LINECALLINFOSTATE_OTHER with the country code, so the report alone does not tell which of
// the two changed.
void CTSPICallAppearance::SetCallParamFlags(DWORD dwFlags) {
  SetInfoWord(this, m_CallInfo, &LINECALLINFO::dwCallParamFlags, dwFlags, LINECALLINFOSTATE_OTHER);
}
void CTSPICallAppearance::SetCountryCode(DWORD dwCountryCode) {
  SetInfoWord(this, m_CallInfo, &LINECALLINFO::dwCountryCode, dwCountryCode, LINECALLINFOSTATE_OTHER);
}
void CTSPICallAppearance::SetTrunkID(DWORD dwTrunk) {
  SetInfoWord(this, m_CallInfo, &LINECALLINFO::dwTrunk, dwTrunk, LINECALLINFOSTATE_TRUNK);
}

LONG CTSPICallAppearance::SetAppSpecific(DWORD dwAppSpecific) {
  CObjectLockGuard lock(this);
  m_CallInfo.dwAppSpecific = dwAppSpecific;
  // Sent even when the value is the same, unlike in the setters above.
  OnCallInfoChange(LINECALLINFOSTATE_APPSPECIFIC);
  return 0;
}

void CTSPICallAppearance::SetDialParams(const LINEDIALPARAMS* lpDialParams) {
  if (lpDialParams == nullptr) return;
  CObjectLockGuard lock(this);
  // Compares the whole structure byte by byte; only a real difference is stored and reported.
  if (std::memcmp(&m_CallInfo.DialParams, lpDialParams, sizeof(LINEDIALPARAMS)) == 0) return;
  m_CallInfo.DialParams = *lpDialParams;
  OnCallInfoChange(LINECALLINFOSTATE_DIALPARAMS);
}

// An ID of 0 is special: a call with ID 5 that is given 0 keeps 5 in m_CallInfo, moves to whatever
// hub is found for 0 and sends no report. An unchanged ID returns before the hubs are looked at.
void CTSPICallAppearance::SetCallID(DWORD dwCallID) {
  {
    CObjectLockGuard lock(this);
    if (dwCallID == m_CallInfo.dwCallID) return;
    DebugTrace(TRC_GENERAL, u"Setting callid for Call 0x%Ix, old=0x%lx, new=0x%lx\n",
               reinterpret_cast<ULONG_PTR>(this), m_CallInfo.dwCallID, dwCallID);
    CTSPICallHub* pOldHub = m_pCallHub;
    CTSPICallHub* pNewHub = call_owners::HubForCallID(GetLineOwner(), dwCallID);
    if (dwCallID != 0) m_CallInfo.dwCallID = dwCallID;
    m_pCallHub = pNewHub;
    // Joined under the lock that found the hub: once it is released, the hub's last call could
    // leave and the device free the hub before this call is in it.
    if (pNewHub != pOldHub) {
      call_owners::JoinHub(pNewHub, this);
      call_owners::LeaveHub(pOldHub, this);
    }
  }
  if (dwCallID != 0) OnCallInfoChange(LINECALLINFOSTATE_CALLID);
}

CTSPICallHub* CTSPICallAppearance::GetCallHub() const {
  CObjectLockGuard lock(this);
  return m_pCallHub;
}

CTSPICallAppearance* CTSPICallAppearance::GetShadowCall() const {
  CObjectLockGuard lock(this);
  // Asked under the lock, so that SetCallID() or the destructor cannot change the hub pointer
  // between reading and using it.
  return call_owners::HubShadowCall(m_pCallHub, this);
}

// ---- parties ---------------------------------------------------------------------------------

void CTSPICallAppearance::SetPartyID(int iParty, DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName,
                                     DWORD dwCountryCode, DWORD dwAddressType) {
  // iParty has to be a Party value below PARTY_COUNT; it indexes both this table and m_Parties
  // directly.
  const PartyFields& fields = kParties[iParty];
  const std::u16string strName = pszName != nullptr ? pszName : u"";
  const bool fInbound = fields.fOwnParty && !IsOutgoingCall();
  // A null or empty number skips the conversion and ends up as an empty string. The conversion is
  // done before the lock is taken.
  const std::u16string strNumber =
      pszNumber != nullptr && *pszNumber != 0
          ? call_owners::ToCanonical(GetLineOwner(), pszNumber, dwCountryCode, fInbound)
          : std::u16string();
  // -1 asks for the address's own type.
  if (dwAddressType == static_cast<DWORD>(-1)) dwAddressType = call_owners::AddressTypeOf(m_pAddr);

  CObjectLockGuard lock(this);
  CALLIDENTIFIER& party = m_Parties[iParty];
  DWORD& dwStoredFlags = m_CallInfo.*fields.pFlags;
  // With equal flags, a string counts only if its flag is set: under NAME alone, a different
  // number is not seen as a change.
  if (dwFlags == dwStoredFlags && ((dwFlags & LINECALLPARTYID_NAME) == 0 || strName == party.strPartyName) &&
      ((dwFlags & LINECALLPARTYID_ADDRESS) == 0 || strNumber == party.strPartyId))
    return;
  party.strPartyName = strName;
  party.strPartyId = strNumber;
  // A flag without text would announce something FillCallInfo() cannot deliver. ADDRESS | NAME
  // with an empty name is stored as ADDRESS.
  if (strName.empty()) dwFlags &= ~LINECALLPARTYID_NAME;
  if (strNumber.empty()) dwFlags &= ~LINECALLPARTYID_ADDRESS;
  dwStoredFlags = dwFlags;
  m_CallInfo.*fields.pAddressType = dwAddressType;
  // The connected party is stored in any state but reported only in those where TAPI may see it;
  // ComputeCallFeatures() sends the report once the call is CONNECTED.
  if (iParty != CONNECTED || (m_CallStatus.dwCallState & kConnectedPartyStates) != 0)
    OnCallInfoChange(fields.dwReport);
}

void CTSPICallAppearance::SetCallerID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode,
                                      DWORD dwAddressType) {
  SetPartyID(CALLER, dwFlags, pszNumber, pszName, dwCountryCode, dwAddressType);
}
void CTSPICallAppearance::SetCalledID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode,
                                      DWORD dwAddressType) {
  SetPartyID(CALLED, dwFlags, pszNumber, pszName, dwCountryCode, dwAddressType);
}
void CTSPICallAppearance::SetConnectedID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode,
                                         DWORD dwAddressType) {
  SetPartyID(CONNECTED, dwFlags, pszNumber, pszName, dwCountryCode, dwAddressType);
}
void CTSPICallAppearance::SetRedirectionID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode,
                                           DWORD dwAddressType) {
  SetPartyID(REDIRECTION, dwFlags, pszNumber, pszName, dwCountryCode, dwAddressType);
}
void CTSPICallAppearance::SetRedirectingID(DWORD dwFlags, LPCWSTR pszNumber, LPCWSTR pszName, DWORD dwCountryCode,
                                           DWORD dwAddressType) {
  SetPartyID(REDIRECTING, dwFlags, pszNumber, pszName, dwCountryCode, dwAddressType);
}

// Returns a copy made under the lock, so that the strings cannot change while the caller reads
// them.
CTSPICallAppearance::CALLIDENTIFIER CTSPICallAppearance::GetPartyID(int iParty) const {
  CObjectLockGuard lock(this);
  return m_Parties[iParty];
}
CTSPICallAppearance::CALLIDENTIFIER CTSPICallAppearance::GetCallerIDInformation() const { return GetPartyID(CALLER); }
CTSPICallAppearance::CALLIDENTIFIER CTSPICallAppearance::GetCalledIDInformation() const { return GetPartyID(CALLED); }
CTSPICallAppearance::CALLIDENTIFIER CTSPICallAppearance::GetConnectedIDInformation() const {
  return GetPartyID(CONNECTED);
}
CTSPICallAppearance::CALLIDENTIFIER CTSPICallAppearance::GetRedirectionIDInformation() const {
  return GetPartyID(REDIRECTION);
}
CTSPICallAppearance::CALLIDENTIFIER CTSPICallAppearance::GetRedirectingIDInformation() const {
  return GetPartyID(REDIRECTING);
}

// ---- data blocks ---------------------------------------------------------------------------

void CTSPICallAppearance::AddUserUserInfo(LPCVOID lpData, DWORD dwSize) {
  if (lpData == nullptr || dwSize == 0) return;
  CObjectLockGuard lock(this);
  // Items queue up in order of arrival; AppendVariableInfo() gives out only the first.
  m_lstUserUserInfo.emplace_back(lpData, dwSize);
  OnCallInfoChange(LINECALLINFOSTATE_USERUSERINFO);
  // Received information can be released from now on, not only after the next state change.
  if (m_lstUserUserInfo.size() == 1) RecalcCallFeatures();
}

bool CTSPICallAppearance::HasUserUserInfo() const {
  CObjectLockGuard lock(this);
  return !m_lstUserUserInfo.empty();
}

namespace {
// Replaces a data block and reports it, even if the bytes are the same. A null pointer stores a
// size of 0, whatever dwSize says. The report goes out after this guard is released, unlike in
// SetInfoWord().
template <class Call>
void SetBlock(Call* pCall, SIZEDDATA& block, LPCVOID lpData, DWORD dwSize, DWORD dwReport) {
  {
    CObjectLockGuard lock(pCall);
    block.SetPtr(lpData, lpData != nullptr ? dwSize : 0);
  }
  pCall->OnCallInfoChange(dwReport);
}
}  // namespace

void CTSPICallAppearance::SetCallData(LPCVOID lpData, DWORD dwSize) {
  SetBlock(this, m_CallData, lpData, dwSize, LINECALLINFOSTATE_CALLDATA);
}
void CTSPICallAppearance::SetChargingInfo(LPCVOID lpData, DWORD dwSize) {
  SetBlock(this, m_ChargingInfo, lpData, dwSize, LINECALLINFOSTATE_CHARGINGINFO);
}
void CTSPICallAppearance::SetLowLevelCompatibility(LPCVOID lpData, DWORD dwSize) {
  SetBlock(this, m_LowLevelComp, lpData, dwSize, LINECALLINFOSTATE_LOWLEVELCOMP);
}
void CTSPICallAppearance::SetHighLevelCompatibility(LPCVOID lpData, DWORD dwSize) {
  SetBlock(this, m_HighLevelComp, lpData, dwSize, LINECALLINFOSTATE_HIGHLEVELCOMP);
}

void CTSPICallAppearance::SetQualityOfServiceData(LPCVOID lpSending, DWORD dwSendingSize, LPCVOID lpReceiving,
                                                  DWORD dwReceivingSize) {
  {
    // Both directions change under one lock, so FillCallInfo() does not see a new sending block
    // with an old receiving one; one report covers both.
    CObjectLockGuard lock(this);
    m_SendingFlowspec.SetPtr(lpSending, lpSending != nullptr ? dwSendingSize : 0);
    m_ReceivingFlowspec.SetPtr(lpReceiving, lpReceiving != nullptr ? dwReceivingSize : 0);
  }
  OnCallInfoChange(LINECALLINFOSTATE_QOS);
}

void CTSPICallAppearance::SetTerminalModeList(std::vector<DWORD> modes) {
  CObjectLockGuard lock(this);
  // Neither reports nor recomputes: LINECALLFEATURE_SETTERMINAL follows the new list at the next
  // feature computation.
  m_arrTerminalModes = std::move(modes);
}

// ---- lineGetCallInfo and lineGetCallStatus ---------------------------------------------------

LONG CTSPICallAppearance::FillCallInfo(LPLINECALLINFO lpCallInfo) {
  if (lpCallInfo == nullptr) return LINEERR_INVALPOINTER;
  // The version decides the size of the fixed part, which values are downgraded and which blocks
  // follow.
  const DWORD dwVersion = GetNegotiatedVersion();
  const DWORD dwFixed = CallInfoFixedSize(dwVersion);
  // Nothing past dwTotalSize is read or written: TAPI retries with dwNeededSize.
  if (lpCallInfo->dwTotalSize < dwFixed) {
    // dwNeededSize is written only if it lies inside the buffer: the two words before dwUsedSize
    // take 8 bytes, so a dwTotalSize of 4 gets just the error.
    if (lpCallInfo->dwTotalSize >= offsetof(LINECALLINFO, dwUsedSize)) lpCallInfo->dwNeededSize = dwFixed;
    return LINEERR_STRUCTURETOOSMALL;
  }
  // Held to the end, so that the flags in the fixed part and the texts added after it describe the
  // same moment.
  CObjectLockGuard lock(this);
  // TAPI fills these itself; they pass through.
  m_CallInfo.dwTotalSize = lpCallInfo->dwTotalSize;
  m_CallInfo.hLine = lpCallInfo->hLine;
  m_CallInfo.dwNumOwners = lpCallInfo->dwNumOwners;
  m_CallInfo.dwNumMonitors = lpCallInfo->dwNumMonitors;
  // Saved into m_CallInfo first because the copy below overwrites the whole fixed part of the
  // caller's buffer. The run goes from dwAppNameSize up to, but not including, dwDisplaySize.
  std::memcpy(&m_CallInfo.dwAppNameSize, &lpCallInfo->dwAppNameSize,
              offsetof(LINECALLINFO, dwDisplaySize) - offsetof(LINECALLINFO, dwAppNameSize));

  std::memcpy(lpCallInfo, &m_CallInfo, dwFixed);
  // Both replace what the copy brought along from m_CallInfo, so that the variable blocks are
  // counted from the end of the fixed part.
  lpCallInfo->dwNeededSize = dwFixed;
  lpCallInfo->dwUsedSize = dwFixed;
  DowngradeForVersion(*lpCallInfo, dwVersion);
  AppendVariableInfo(lpCallInfo, dwVersion);
  return 0;
}

// Runs under the lock of FillCallInfo() and after the fixed part is copied, since it reads the
// party flags and writes the sizes and offsets in the caller's structure.
void CTSPICallAppearance::AppendVariableInfo(LPLINECALLINFO lp, DWORD dwVersion) const {
  const auto addParty = [lp](const CALLIDENTIFIER& party, DWORD dwFlags, DWORD& dwIdSize, DWORD& dwIdOffset,
                             DWORD& dwNameSize, DWORD& dwNameOffset) {
    if ((dwFlags & LINECALLPARTYID_ADDRESS) != 0) AddStringBlock(lp, dwIdOffset, dwIdSize, party.strPartyId);
    if ((dwFlags & LINECALLPARTYID_NAME) != 0) AddStringBlock(lp, dwNameOffset, dwNameSize, party.strPartyName);
  };
  addParty(m_Parties[CALLER], lp->dwCallerIDFlags, lp->dwCallerIDSize, lp->dwCallerIDOffset, lp->dwCallerIDNameSize,
           lp->dwCallerIDNameOffset);
  addParty(m_Parties[CALLED], lp->dwCalledIDFlags, lp->dwCalledIDSize, lp->dwCalledIDOffset, lp->dwCalledIDNameSize,
           lp->dwCalledIDNameOffset);
  // Outside the connected states the party's text is withheld, and flags that promise a number or
  // name become UNKNOWN in the caller's copy; m_CallInfo keeps its own flags for later.
  if ((m_CallStatus.dwCallState & kConnectedPartyStates) != 0)
    addParty(m_Parties[CONNECTED], lp->dwConnectedIDFlags, lp->dwConnectedIDSize, lp->dwConnectedIDOffset,
             lp->dwConnectedIDNameSize, lp->dwConnectedIDNameOffset);
  else if ((lp->dwConnectedIDFlags & kNumberAndName) != 0)
    lp->dwConnectedIDFlags = LINECALLPARTYID_UNKNOWN;
  addParty(m_Parties[REDIRECTION], lp->dwRedirectionIDFlags, lp->dwRedirectionIDSize, lp->dwRedirectionIDOffset,
           lp->dwRedirectionIDNameSize, lp->dwRedirectionIDNameOffset);
  addParty(m_Parties[REDIRECTING], lp->dwRedirectingIDFlags, lp->dwRedirectingIDSize, lp->dwRedirectingIDOffset,
           lp->dwRedirectingIDNameSize, lp->dwRedirectingIDNameOffset);
  // One block: the words are copied all or none, and always counted in dwNeededSize.
  if (!m_arrTerminalModes.empty())
    AddDataBlock(lp, lp->dwTerminalModesOffset, lp->dwTerminalModesSize, m_arrTerminalModes.data(),
                 static_cast<DWORD>(m_arrTerminalModes.size() * sizeof(DWORD)));
  // Only the oldest item is given out.
  if (!m_lstUserUserInfo.empty())
    AddBlock(lp, lp->dwUserUserInfoOffset, lp->dwUserUserInfoSize, m_lstUserUserInfo.front());
  AddBlock(lp, lp->dwChargingInfoOffset, lp->dwChargingInfoSize, m_ChargingInfo);
  AddBlock(lp, lp->dwLowLevelCompOffset, lp->dwLowLevelCompSize, m_LowLevelComp);
  AddBlock(lp, lp->dwHighLevelCompOffset, lp->dwHighLevelCompSize, m_HighLevelComp);
  // The fixed part of older versions ends before these fields, so their sizes and offsets would be
  // written into the space where the variable data begins.
  if (dwVersion < 0x00020000) return;
  AddBlock(lp, lp->dwCallDataOffset, lp->dwCallDataSize, m_CallData);
  AddBlock(lp, lp->dwSendingFlowspecOffset, lp->dwSendingFlowspecSize, m_SendingFlowspec);
  AddBlock(lp, lp->dwReceivingFlowspecOffset, lp->dwReceivingFlowspecSize, m_ReceivingFlowspec);
}

LONG CTSPICallAppearance::FillCallStatus(LPLINECALLSTATUS lpCallStatus) {
  if (lpCallStatus == nullptr) return LINEERR_INVALPOINTER;
  const DWORD dwFixed = CallStatusFixedSize(GetNegotiatedVersion());
  if (lpCallStatus->dwTotalSize < dwFixed) {
    // As in FillCallInfo(), a buffer that is too small gets at most the needed size.
    if (lpCallStatus->dwTotalSize >= offsetof(LINECALLSTATUS, dwUsedSize)) lpCallStatus->dwNeededSize = dwFixed;
    return LINEERR_STRUCTURETOOSMALL;
  }
  CObjectLockGuard lock(this);
  m_CallStatus.dwTotalSize = lpCallStatus->dwTotalSize;
  // The privilege comes from the caller's structure and is saved before the copy overwrites it.
  m_CallStatus.dwCallPrivilege = lpCallStatus->dwCallPrivilege;
  std::memcpy(lpCallStatus, &m_CallStatus, dwFixed);
  lpCallStatus->dwNeededSize = dwFixed;
  // Nothing variable is added to the status, so the needed and the used size are equal.
  lpCallStatus->dwUsedSize = dwFixed;
  return 0;
}
