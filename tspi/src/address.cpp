// CTSPIAddressInfo: construction, the capabilities by the exported functions, names and numbers,
// the address-state events and the destructor.
#include "address.h"

#include "call.h"
#include "line.h"
#include "msp.h"
#include "objlock.h"
#include "platform/format.h"
#include "rt_media.h"
#include "tracelog.h"

namespace {

// The states that come without any special function. LINEADDRESSSTATE_TERMINALS is left out
// because the TSPI_LINESETTERMINAL row of the table below adds it.
constexpr DWORD ADDRESSSTATES_DEFAULT = LINEADDRESSSTATE_OTHER | LINEADDRESSSTATE_INUSEZERO |
                                        LINEADDRESSSTATE_INUSEONE | LINEADDRESSSTATE_INUSEMANY |
                                        LINEADDRESSSTATE_NUMCALLS | LINEADDRESSSTATE_FORWARD |
                                        LINEADDRESSSTATE_CAPSCHANGE;
// A starting set only: rows of the table below add info states that belong to their functions,
// such as the one for call data.
constexpr DWORD CALLINFOSTATES_DEFAULT = 0x042FC7FD;
constexpr DWORD PARTYID_ALL = 0x7F;
// Holds no offering, dialing or hold states. Those depend on the functions for answering, making
// or holding calls and are added by their rows.
constexpr DWORD CALLSTATES_DEFAULT = LINECALLSTATE_IDLE | LINECALLSTATE_BUSY | LINECALLSTATE_SPECIALINFO |
                                     LINECALLSTATE_CONNECTED | LINECALLSTATE_PROCEEDING |
                                     LINECALLSTATE_DISCONNECTED | LINECALLSTATE_UNKNOWN;
// Every disconnect mode from NORMAL to CANCELLED but PICKUP and FORWARDED: those two come with
// their functions.
constexpr DWORD DISCONNECTMODES_DEFAULT = 0xFFFE7;
constexpr DWORD ADDRCAPFLAGS_DEFAULT =
    LINEADDRCAPFLAGS_DIALED | LINEADDRCAPFLAGS_ORIGOFFHOOK | LINEADDRCAPFLAGS_COMPLETIONID;
// The status features a new address starts with are the caps' of the first five kinds.
constexpr DWORD STATUS_FEATURES_INITIAL = 0x1F;

using A = CTSPIAddressInfo;

// One row per TSPI function that brings address capabilities with it.
const AddressFeatureRow kFeatureRows[] = {
    {TSPI_LINEACCEPT, 0, LINECALLFEATURE_ACCEPT, 0, 0, 0, 0, 0},
    {TSPI_LINEADDTOCONFERENCE, 0, LINECALLFEATURE_ADDTOCONF, 0,
     LINECALLSTATE_CONFERENCED | LINECALLSTATE_ONHOLDPENDCONF, 0, 0, 0},
    {TSPI_LINEANSWER, A::ADDRFLAG_INCOMING, LINECALLFEATURE_ANSWER, 0,
     LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED, 0, 0, 0},
    {TSPI_LINEBLINDTRANSFER, 0, LINECALLFEATURE_BLINDTRANSFER, 0, 0, 0, 0, 0},
    {TSPI_LINECOMPLETECALL, 0, LINECALLFEATURE_COMPLETECALL, 0, 0, 0, 0, 0},
    {TSPI_LINECOMPLETETRANSFER, 0, LINECALLFEATURE_COMPLETETRANSF, 0, LINECALLSTATE_ONHOLDPENDTRANSFER, 0, 0, 0},
    {TSPI_LINEDIAL, 0, LINECALLFEATURE_DIAL, 0, 0, 0, 0, 0},
    {TSPI_LINEFORWARD, 0, 0, LINEADDRFEATURE_FORWARD, 0, 0, LINEDISCONNECTMODE_FORWARDED, 0},
    {TSPI_LINEGATHERDIGITS, 0, LINECALLFEATURE_GATHERDIGITS, 0, 0, 0, 0, 0},
    {TSPI_LINEGENERATEDIGITS, 0, LINECALLFEATURE_GENERATEDIGITS, 0, 0, 0, 0, 0},
    {TSPI_LINEGENERATETONE, 0, LINECALLFEATURE_GENERATETONE, 0, 0, 0, 0, 0},
    {TSPI_LINEHOLD, 0, LINECALLFEATURE_HOLD, 0, LINECALLSTATE_ONHOLD, 0, 0, 0},
    {TSPI_LINEMAKECALL, A::ADDRFLAG_OUTGOING, 0, LINEADDRFEATURE_MAKECALL,
     LINECALLSTATE_DIALTONE | LINECALLSTATE_DIALING | LINECALLSTATE_RINGBACK, 0, 0, 0},
    {TSPI_LINEMONITORDIGITS, 0, LINECALLFEATURE_MONITORDIGITS, 0, 0, 0, 0, 0},
    {TSPI_LINEMONITORMEDIA, 0, LINECALLFEATURE_MONITORMEDIA, 0, 0, LINECALLINFOSTATE_MONITORMODES, 0, 0},
    {TSPI_LINEMONITORTONES, 0, LINECALLFEATURE_MONITORTONES, 0, 0, 0, 0, 0},
    {TSPI_LINEPARK, 0, LINECALLFEATURE_PARK, 0, 0, 0, 0, 0},
    {TSPI_LINEPICKUP, 0, 0, LINEADDRFEATURE_PICKUP, 0, 0, LINEDISCONNECTMODE_PICKUP, 0},
    {TSPI_LINEPREPAREADDTOCONFERENCE, 0, LINECALLFEATURE_PREPAREADDCONF, 0, 0, 0, 0, 0},
    {TSPI_LINEREDIRECT, 0, LINECALLFEATURE_REDIRECT, 0, 0, 0, 0, 0},
    {TSPI_LINERELEASEUSERUSERINFO, 0, LINECALLFEATURE_RELEASEUSERUSERINFO, 0, 0, 0, 0, 0},
    {TSPI_LINEREMOVEFROMCONFERENCE, 0, LINECALLFEATURE_REMOVEFROMCONF, 0, 0, 0, 0, 0},
    {TSPI_LINESECURECALL, 0, LINECALLFEATURE_SECURECALL, 0, 0, 0, 0, 0},
    {TSPI_LINESENDUSERUSERINFO, 0, LINECALLFEATURE_SENDUSERUSER, 0, 0, 0, 0, 0},
    {TSPI_LINESETCALLDATA, 0, LINECALLFEATURE_SETCALLDATA, 0, 0, LINECALLINFOSTATE_CALLDATA, 0, 0},
    {TSPI_LINESETCALLPARAMS, 0, LINECALLFEATURE_SETCALLPARAMS, 0, 0, 0, 0, 0},
    {TSPI_LINESETCALLQUALITYOFSERVICE, 0, LINECALLFEATURE_SETQOS, 0, 0, LINECALLINFOSTATE_QOS, 0, 0},
    {TSPI_LINESETCALLTREATMENT, 0, LINECALLFEATURE_SETTREATMENT, 0, 0, LINECALLINFOSTATE_TREATMENT, 0, 0},
    {TSPI_LINESETMEDIACONTROL, 0, LINECALLFEATURE_SETMEDIACONTROL, LINEADDRFEATURE_SETMEDIACONTROL, 0, 0, 0, 0},
    {TSPI_LINESETTERMINAL, 0, LINECALLFEATURE_SETTERMINAL, LINEADDRFEATURE_SETTERMINAL, 0,
     LINECALLINFOSTATE_TERMINAL, 0, LINEADDRESSSTATE_TERMINALS},
    {TSPI_LINESETUPCONFERENCE, 0, LINECALLFEATURE_SETUPCONF, LINEADDRFEATURE_SETUPCONF, 0, 0, 0, 0},
    {TSPI_LINESETUPTRANSFER, 0, LINECALLFEATURE_SETUPTRANSFER, 0, 0, 0, 0, 0},
    {TSPI_LINESWAPHOLD, 0, LINECALLFEATURE_SWAPHOLD, 0, 0, 0, 0, 0},
    {TSPI_LINEUNCOMPLETECALL, 0, 0, LINEADDRFEATURE_UNCOMPLETECALL, 0, 0, 0, 0},
    {TSPI_LINEUNHOLD, 0, LINECALLFEATURE_UNHOLD, 0, 0, 0, 0, 0},
    {TSPI_LINEUNPARK, 0, 0, LINEADDRFEATURE_UNPARK, 0, 0, 0, 0},
};

}  // namespace

DWORD CTSPIAddressInfo::AddressCapsSize(DWORD dwTSPIVersion) {
  if (dwTSPIVersion >= 0x00020000) return ADDRESSCAPS_SIZE_V20;
  return dwTSPIVersion >= 0x00010004 ? ADDRESSCAPS_SIZE_V14 : ADDRESSCAPS_SIZE_V13;
}

// Sets the size already here, because the short Init does not touch the status structure.
CTSPIAddressInfo::CTSPIAddressInfo() : CTSPIBaseObject(OBJCLASS_ADDRESS) {
  m_AddressStatus.dwTotalSize = sizeof(LINEADDRESSSTATUS);
}

// Gives back the references this object holds: on the media control, on each media driver and,
// last, on the calls still listed.
CTSPIAddressInfo::~CTSPIAddressInfo() {
  ClearForwardEntries();
  if (m_pMediaControl != nullptr) m_pMediaControl->Release();
  for (CMSPDriver* pDriver : m_arrMSPDrivers) pDriver->DecRef();
  m_arrMSPDrivers.clear();
  ReleaseCalls();
}

// Empties the list under the lock but releases the calls outside it, so the code run by DecRef
// never meets a held address lock here. After the swap the list is empty for other threads, and a
// second call returns at once.
void CTSPIAddressInfo::ReleaseCalls() {
  std::list<CTSPICallAppearance*> calls;
  {
    CObjectLockGuard lock(this);
    calls.swap(m_lstCalls);
  }
  if (calls.empty()) return;
  DebugTrace(TRC_CALLDELETE, u"%d Calls left on address %s [0x%p]\r\n", static_cast<int>(calls.size()),
             m_strDialableAddress.c_str(), static_cast<const void*>(this));
  int i = 0;
  // Asks for the trace level first, so the calls' dump texts are built only when they will be
  // written.
  if (IsTraceLevelEnabled(TRC_CALLDELETE))
    for (CTSPICallAppearance* pCall : calls)
      DebugTrace(TRC_CALLDELETE, u"%d: %s\r\n", ++i, pCall->Dump().c_str());
  // The list holds one reference on each call; a call still listed here is given back like a
  // removed one (the provider's deleted-call list frees it), so nothing it points to dangles.
  for (CTSPICallAppearance* pCall : calls) pCall->DecRef();
}

// Meant for tracing from places where the lock may be taken: the guard is created without locking,
// and if Lock(0) does not succeed the line, number and name are left out of the text. The address
// ID and pointer appear in any case.
std::u16string CTSPIAddressInfo::Dump() const {
  std::u16string text = platform::FormatW(u"0x%p,AddrID=0x%lx", static_cast<const void*>(this), m_dwAddressID);
  if (IsMonitored()) text += u",(Monitor)";
  CObjectLockGuard lock(this, false);
  if (m_pLine != nullptr && lock.Lock(0)) {
    text += platform::FormatW(u",LineOwner=0x%lx [%s,%s] ", m_pLine->GetPermanentDeviceID(),
                              m_strDialableAddress.c_str(), m_strName.c_str());
  }
  return text;
}

// ---- set-up ----------------------------------------------------------------------------------

void CTSPIAddressInfo::Init(CTSPILineConnection* pLine, DWORD dwAddressID) {
  // Only ties the address to its line and resets the agent state. Capabilities, names and terminal
  // modes stay as they are; the long Init below fills them in after calling this one.
  m_pLine = pLine;
  m_dwAddressID = dwAddressID;
  m_AgentStatus.dwState = m_AgentStatus.dwNextState = LINEAGENTSTATE_UNKNOWN;
}

// Fills the address in an order that matters: the line and the direction flags first, then the
// default capabilities, then what the exported functions add, and last the status features, which
// are cut out of the finished capabilities. Null strings leave the name or number unchanged, and a
// zero sharing mode or address type selects a default.
void CTSPIAddressInfo::Init(CTSPILineConnection* pLine, DWORD dwAddressID, LPCWSTR lpszDialableAddress,
                            LPCWSTR lpszName, bool fIncoming, bool fOutgoing, DWORD dwAvailableMediaModes,
                            DWORD dwBearerMode, DWORD dwMinRate, DWORD dwMaxRate, DWORD dwMaxNumActiveCalls,
                            DWORD dwMaxNumOnHoldCalls, DWORD dwMaxNumOnHoldPendCalls, DWORD dwMaxNumConference,
                            DWORD dwMaxNumTransConf, DWORD dwAddressSharing, DWORD dwAddressType) {
  Init(pLine, dwAddressID);
  m_dwBearerMode = dwBearerMode;
  m_dwMinRate = dwMinRate;
  m_dwMaxRate = dwMaxRate;
  // An address starts at its lowest rate.
  m_dwCurrentRate = dwMinRate;
  m_dwAddressType = dwAddressType != 0 ? dwAddressType : LINEADDRESSTYPE_PHONENUMBER;
  // Assigned, not combined, so flags from an earlier setup are dropped. ApplyExportedFeatures
  // reads the two direction flags and therefore has to run later.
  m_dwFlags = (fIncoming ? ADDRFLAG_INCOMING : 0) | (fOutgoing ? ADDRFLAG_OUTGOING : 0);
  if (lpszName != nullptr) m_strName = lpszName;
  if (lpszDialableAddress != nullptr) m_strDialableAddress = GetSP()->GetDialableNumber(lpszDialableAddress);

  LINEADDRESSCAPS& caps = m_AddressCaps;
  // LINEMEDIAMODE_UNKNOWN is added whatever the caller passes, so the mode set is never empty.
  caps.dwAvailableMediaModes = dwAvailableMediaModes | LINEMEDIAMODE_UNKNOWN;
  caps.dwAddressSharing = dwAddressSharing != 0 ? dwAddressSharing : LINEADDRESSSHARING_PRIVATE;
  caps.dwAddressStates = ADDRESSSTATES_DEFAULT;
  if (IsMonitored()) {
    // Another party's address: only seen, never used, so it offers nothing.
    caps.dwCallerIDFlags = caps.dwCalledIDFlags = LINECALLPARTYID_UNAVAIL;
  } else {
    caps.dwCallInfoStates = CALLINFOSTATES_DEFAULT;
    caps.dwCallerIDFlags = caps.dwCalledIDFlags = caps.dwConnectedIDFlags = caps.dwRedirectionIDFlags =
        caps.dwRedirectingIDFlags = PARTYID_ALL;
    caps.dwCallStates = CALLSTATES_DEFAULT;
    caps.dwDialToneModes = 0x3F;
    caps.dwBusyModes = 0xF;
    caps.dwSpecialInfo = LINESPECIALINFO_UNKNOWN | LINESPECIALINFO_UNAVAIL;
    caps.dwConnectedModes = 0x1F;
    caps.dwOfferingModes = LINEOFFERINGMODE_ACTIVE | LINEOFFERINGMODE_INACTIVE;
    caps.dwDisconnectModes = DISCONNECTMODES_DEFAULT;
    // The call limits are taken over only in this branch; for a monitored address the values
    // passed in are ignored.
    caps.dwMaxNumActiveCalls = dwMaxNumActiveCalls;
    caps.dwMaxNumOnHoldCalls = dwMaxNumOnHoldCalls;
    caps.dwMaxNumOnHoldPendingCalls = dwMaxNumOnHoldPendCalls;
    caps.dwMaxNumConference = dwMaxNumConference;
    caps.dwMaxNumTransConf = dwMaxNumTransConf;
    caps.dwAddrCapFlags = ADDRCAPFLAGS_DEFAULT;
    // A plain assignment, so it has to come before ApplyExportedFeatures, which ORs its bits on
    // top; afterwards it would wipe them out.
    caps.dwCallFeatures = LINECALLFEATURE_DROP;
    ApplyExportedFeatures();
  }
  InitTerminalModes();

  m_AddressStatus.dwTotalSize = sizeof(LINEADDRESSSTATUS);
  // Has to follow ApplyExportedFeatures, since it copies from the finished set. The mask keeps
  // bits 0x01 to 0x10, so LINEADDRFEATURE_SETUPCONF (0x20), for instance, may be in the
  // capabilities while the status does not offer it until SetAddressFeatures turns it on.
  m_AddressStatus.dwAddressFeatures = caps.dwAddressFeatures & STATUS_FEATURES_INITIAL;
  if (IsMonitored()) {
    // Makes sure that a monitored address shows no features in either structure, whatever they
    // held before.
    caps.dwCallFeatures2 = caps.dwCallFeatures = caps.dwAddressFeatures = 0;
    m_AddressStatus.dwAddressFeatures = 0;
  }
  DebugTrace(TRC_STARTUP, u"Created %s\n", GetTraceText().c_str());
}

// Asks the line for its modes before taking the address lock, so the two objects' code is not
// nested under it, and then replaces the whole array in one step. A line without terminals gives
// an empty array; without a line the array stays as it was.
void CTSPIAddressInfo::InitTerminalModes() {
  if (m_pLine == nullptr) return;
  const unsigned count = m_pLine->GetTerminalCount();
  std::vector<DWORD> modes(count);
  for (unsigned i = 0; i < count; ++i) modes[i] = m_pLine->GetTerminalModes(i);
  CObjectLockGuard lock(this);
  m_arrTerminalModes = std::move(modes);
}

// Walks the table and ORs in the bits of each row that applies. It only adds, so the order of the
// rows does not matter, but the defaults must be in place before. A new function with capabilities
// of its own needs just another row.
void CTSPIAddressInfo::ApplyExportedFeatures() {
  const CServiceProvider* pSP = GetSP();
  LINEADDRESSCAPS& caps = m_AddressCaps;
  for (const AddressFeatureRow& row : kFeatureRows) {
    // All flags a row asks for must be set. On an address for incoming calls only, the
    // TSPI_LINEMAKECALL row asks for ADDRFLAG_OUTGOING, gets 0 and is skipped; a row that asks for
    // 0 passes on any address.
    if ((m_dwFlags & row.dwAddrFlagsNeeded) != row.dwAddrFlagsNeeded) continue;
    if (!pSP->CanHandleRequest(row.dwExport)) continue;
    caps.dwCallFeatures |= row.dwCallFeatures;
    caps.dwAddressFeatures |= row.dwAddressFeatures;
    caps.dwCallStates |= row.dwCallStates;
    caps.dwCallInfoStates |= row.dwCallInfoStates;
    caps.dwDisconnectModes |= row.dwDisconnectModes;
    caps.dwAddressStates |= row.dwAddressStates;
  }
  // These capabilities are values and not bit sets, so they cannot come from the table.
  if (pSP->CanHandleRequest(TSPI_LINEFORWARD)) caps.dwMaxForwardEntries = 1;
  if (pSP->CanHandleRequest(TSPI_LINEREMOVEFROMCONFERENCE)) {
    caps.dwRemoveFromConfCaps = LINEREMOVEFROMCONF_ANY;
    caps.dwRemoveFromConfState = LINECALLSTATE_IDLE;
  } else {
    caps.dwRemoveFromConfCaps = LINEREMOVEFROMCONF_NONE;
  }
}

// ---- names and numbers -----------------------------------------------------------------------

std::u16string CTSPIAddressInfo::GetName() const {
  // The result is a copy made while the lock is held, so a SetName on another thread cannot change
  // it under the caller.
  CObjectLockGuard lock(this);
  return m_strName;
}

// Null clears the name. The inner block ends before the announcement, because OnAddressCapsChanged
// takes the lock itself and then calls into the line.
void CTSPIAddressInfo::SetName(LPCWSTR lpszName) {
  {
    CObjectLockGuard lock(this);
    m_strName = lpszName != nullptr ? lpszName : u"";
  }
  OnAddressCapsChanged();
}

std::u16string CTSPIAddressInfo::GetDialableAddress() const {
  CObjectLockGuard lock(this);
  return m_strDialableAddress;
}

// Null clears the number, unlike in Init, where it leaves the number alone. With fAnnounce false
// the address is marked as having a hidden number and no event is sent; a later call with true
// removes the mark and announces the change.
void CTSPIAddressInfo::SetDialableAddress(LPCWSTR lpszAddress, bool fAnnounce) {
  // Converted before the lock is taken, so the provider is not called while it is held.
  std::u16string strNumber = lpszAddress != nullptr ? GetSP()->GetDialableNumber(lpszAddress) : std::u16string();
  {
    CObjectLockGuard lock(this);
    m_strDialableAddress = std::move(strNumber);
    if (fAnnounce)
      m_dwFlags &= ~ADDRFLAG_HIDDENNUMBER;
    else
      m_dwFlags |= ADDRFLAG_HIDDENNUMBER;
  }
  if (fAnnounce) OnAddressCapsChanged();
}

// ---- status and features ---------------------------------------------------------------------

void CTSPIAddressInfo::SetStatusMessages(DWORD dwStates) {
  // Replaces the whole mask: states not named in this call are no longer reported.
  CObjectLockGuard lock(this);
  m_dwStatusMessages = dwStates;
}

// Sends one event for all the states together, and only if each of them was asked for. With a mask
// of LINEADDRESSSTATE_FORWARD alone, a change of FORWARD | OTHER is not sent at all, so callers
// report unrelated states in separate calls. The mask is copied under the lock and the event goes
// out after it is released.
void CTSPIAddressInfo::OnAddressStateChange(DWORD dwStates) {
  DWORD dwMask;
  {
    CObjectLockGuard lock(this);
    dwMask = m_dwStatusMessages;
  }
  if ((dwMask & dwStates) != dwStates || m_pLine == nullptr) return;
  m_pLine->Send_TAPI_Event(nullptr, LINE_ADDRESSSTATE, m_dwAddressID, dwStates, 0);
}

void CTSPIAddressInfo::OnAddressCapsChanged() { OnAddressStateChange(LINEADDRESSSTATE_CAPSCHANGE); }

// Keeps the rule that the status never offers a feature the capabilities lack, by widening the
// capabilities. With capabilities 0x03 and new features 0x05, the missing bit is 0x04: the
// capabilities become 0x07 and the status 0x05. Features turned off here stay in the capabilities.
void CTSPIAddressInfo::SetAddressFeatures(DWORD dwFeatures) {
  bool fCapsChanged = false, fChanged = false;
  {
    CObjectLockGuard lock(this);
    const DWORD dwMissing = dwFeatures & ~m_AddressCaps.dwAddressFeatures;
    if (dwMissing != 0) {
      DebugTrace(TRC_GENERAL, u"LINEADDRCAPS.dwAddressFeatures missing 0x%lx bit\n", dwMissing);
      m_AddressCaps.dwAddressFeatures |= dwMissing;
      fCapsChanged = true;
    }
    if (m_AddressStatus.dwAddressFeatures != dwFeatures) {
      m_AddressStatus.dwAddressFeatures = dwFeatures;
      fChanged = true;
    }
  }
  // The capabilities are announced before the status that relies on them, both outside the lock.
  // Setting the same features again sends nothing.
  if (fCapsChanged) OnAddressCapsChanged();
  if (fChanged) OnAddressStateChange(LINEADDRESSSTATE_OTHER);
}

// The ring count is reported as part of forwarding. The event is raised even if the number stays
// the same.
void CTSPIAddressInfo::SetNumRingsNoAnswer(DWORD dwNumRings) {
  {
    CObjectLockGuard lock(this);
    m_AddressStatus.dwNumRingsNoAnswer = dwNumRings;
  }
  OnAddressStateChange(LINEADDRESSSTATE_FORWARD);
}

// Lets the line adjust the features before they are used; callers must go on with the returned
// value. Without a line the features come back unchanged.
DWORD CTSPIAddressInfo::OnAddressFeaturesChanged(DWORD dwFeatures) {
  return m_pLine != nullptr ? m_pLine->OnAddressFeaturesChanged(this, dwFeatures) : dwFeatures;
}

DWORD CTSPIAddressInfo::OnCallFeaturesChanged(CTSPICallAppearance* pCall, DWORD dwFeatures) {
  return m_pLine != nullptr ? m_pLine->OnCallFeaturesChanged(pCall, dwFeatures) : dwFeatures;
}

// The default refuses any device-specific request; an address that has such requests must override
// this.
LONG CTSPIAddressInfo::DevSpecific(CTSPICallAppearance*, DRV_REQUESTID, LPVOID, DWORD) {
  return LINEERR_OPERATIONUNAVAIL;
}

// ---- treatments and completion messages ------------------------------------------------------

void CTSPIAddressInfo::AddCompletionMessage(LPCWSTR lpszText) {
  CObjectLockGuard lock(this);
  m_arrCompletionMsgs.emplace_back(lpszText != nullptr ? lpszText : u"");
  // Sizes are in bytes with the terminator, and each message counts with the size of the longest
  // one. After "Busy" (10 bytes) and "Call me back" (26 bytes) the entry size is 26 and the total
  // 2 * 26 = 52, so one long message enlarges the space for all.
  const DWORD dwEntrySize = static_cast<DWORD>((m_arrCompletionMsgs.back().size() + 1) * sizeof(WCHAR));
  m_AddressCaps.dwCompletionMsgTextEntrySize = std::max(m_AddressCaps.dwCompletionMsgTextEntrySize, dwEntrySize);
  m_AddressCaps.dwNumCompletionMessages = static_cast<DWORD>(m_arrCompletionMsgs.size());
  m_AddressCaps.dwCompletionMsgTextSize =
      m_AddressCaps.dwCompletionMsgTextEntrySize * m_AddressCaps.dwNumCompletionMessages;
}

// Adding a known treatment again only replaces its name, so the count is taken from the map and
// not incremented. No event is sent, so a caller who adds treatments after set-up has to announce
// the change itself.
void CTSPIAddressInfo::AddCallTreatment(DWORD dwCallTreatment, LPCWSTR lpszName) {
  CObjectLockGuard lock(this);
  m_mapCallTreatment[dwCallTreatment] = lpszName != nullptr ? lpszName : u"";
  m_AddressCaps.dwNumCallTreatments = static_cast<DWORD>(m_mapCallTreatment.size());
  m_AddressCaps.dwCallTreatmentListSize = m_AddressCaps.dwNumCallTreatments * sizeof(LINECALLTREATMENTENTRY);
}

void CTSPIAddressInfo::RemoveCallTreatment(DWORD dwCallTreatment) {
  {
    CObjectLockGuard lock(this);
    // An unknown treatment changes nothing and must not announce anything, hence the return before
    // the sizes and the event.
    if (m_mapCallTreatment.erase(dwCallTreatment) == 0) return;
    m_AddressCaps.dwNumCallTreatments = static_cast<DWORD>(m_mapCallTreatment.size());
    m_AddressCaps.dwCallTreatmentListSize = m_AddressCaps.dwNumCallTreatments * sizeof(LINECALLTREATMENTENTRY);
  }
  OnAddressCapsChanged();
}

