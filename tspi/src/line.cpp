// CTSPILineConnection: life, open and close, and the road of every event to TAPI.
#include "line.h"

#include <algorithm>

#include "address.h"
#include "call.h"
#include "device.h"
#include "objlock.h"
#include "platform/clock.h"
#include "platform/format.h"
#include "provider.h"
#include "reqtypes.h"
#include "request.h"
#include "rt_callctl.h"
#include "tracelog.h"

namespace {

// Carries a line from creation through open and close, and funnels its events to TAPI. Open stores
// TAPI's handle and event procedure, and Send_TAPI_Event uses them until Close clears them, with
// the object lock guarding both sides. Close therefore finishes drops, cancels requests and
// reports its own state change while the procedure is still set, and shuts the device afterwards.
// Status changes are filtered by m_dwLineStates before they are sent, and agent events are turned
// aside to the device's proxy. The last methods are defaults for derived lines.
TSPIREQUESTMAP g_LineHandlerMap;

// What TAPI learns for the requests a close cuts short.
constexpr LONG kClosedRequestResult = -17;

// Indexed directly by message number, so the order must follow TAPI's numbering: entry 12 is
// Line_Reply. The 27 names cover messages 0 to 26.
const char16_t* const kLineMessageNames[] = {
    u"Line_AddressState", u"Line_CallInfo",      u"Line_CallState",       u"Line_Close",
    u"Line_DevSpecific",  u"Line_DevSpecificFeature", u"Line_GatherDigits", u"Line_Generate",
    u"Line_LineDevState", u"Line_MonitorDigits", u"Line_MonitorMedia",    u"Line_MonitorTone",
    u"Line_Reply",        u"Line_Request",       u"Phone_Button",         u"Phone_Close",
    u"Phone_DevSpecific", u"Phone_Reply",        u"Phone_State",          u"Line_Create",
    u"Phone_Create",      u"Line_AgentSpecific", u"Line_AgentStatus",     u"Line_AppNewCall",
    u"Line_ProxyRequest", u"Line_Remove",        u"Phone_Remove",
};

// Indexed by the distance from TSPI_MESSAGE_BASE, so the order matters here too.
const char16_t* const kTspiMessageNames[] = {
    u"Line_NewCall", u"Line_CallDevSpecific", u"Line_CallDevSpecificFeature", u"Line_CreateDialogInstance",
    u"Line_SendDialogInstanceData",
};

const char16_t* MessageName(DWORD dwMsg) {
  constexpr DWORD kLineCount = std::size(kLineMessageNames);
  constexpr DWORD kTspiCount = std::size(kTspiMessageNames);
  if (dwMsg < kLineCount) return kLineMessageNames[dwMsg];
  if (dwMsg >= TSPI_MESSAGE_BASE && dwMsg - TSPI_MESSAGE_BASE < kTspiCount)
    return kTspiMessageNames[dwMsg - TSPI_MESSAGE_BASE];
  return u"???";
}

}  // namespace

// ---- life ---------------------------------------------------------------------------------------

CTSPILineConnection::CTSPILineConnection() {
  // Both structures start with the size of their fixed part as their total size.
  m_LineCaps.dwTotalSize = sizeof(LINEDEVCAPS);
  m_LineStatus.dwTotalSize = sizeof(LINEDEVSTATUS);
}

CTSPILineConnection::~CTSPILineConnection() {
  // A device id of -1 means the line has no id to unmap. The provider object is tested too, since
  // a line may be destroyed when that pointer is already null.
  if (CServiceProvider::g_pAppObject != nullptr && GetDeviceID() != static_cast<DWORD>(-1))
    CServiceProvider::g_pAppObject->UnmapConnectionFromID(GetDeviceID(), this);
  // An open dialog learns that its line is gone.
  std::vector<HTAPIDIALOGINSTANCE> dialogs;
  // The handles are copied out first, so the sending loop does not walk m_lstDialogs itself.
  for (const auto& pDialog : m_lstDialogs) dialogs.push_back(pDialog->htDlgInstance);
  for (HTAPIDIALOGINSTANCE htDlg : dialogs) SendDialogInstanceData(htDlg);
  // Gives back the line's references to its completions and addresses. An object that someone else
  // still references can outlive the line.
  for (RTCompleteCall* pCompletion : m_lstCompletions) pCompletion->DecRef();
  for (CTSPIAddressInfo* pAddr : m_arrAddresses) pAddr->DecRef();
}

std::u16string CTSPILineConnection::Dump() const {
  return platform::FormatW(u"0x%p,LineID=0x%lx,DeviceID=0x%lx,htLine=0x%p", static_cast<const void*>(this),
                           m_dwPermanentLineID, GetDeviceID(), static_cast<const void*>(m_htLine));
}

// The map belongs to the module and not to one line, so clearing it affects all lines that use
// this handler map.
TSPIREQUESTMAP* CTSPILineConnection::GetHandlerMap() const { return &g_LineHandlerMap; }
void CTSPILineConnection::ClearHandlerMap() { g_LineHandlerMap.clear(); }

void CTSPILineConnection::Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, DWORD_PTR) {
  CTSPIConnection::Init(pDevice, dwLineDeviceID);
  const DWORD dwProviderID = pDevice != nullptr ? pDevice->GetProviderID() : 0;
  // The upper half is the position plus one and the lower half is the low 16 bits of the provider
  // id: position 2 with provider 0x12 gives 0x00030012. Adding one keeps the first line's upper
  // half from being zero.
  SetPermanentLineID((((dwPos + 1) & 0xFFFF) << 16) | (dwProviderID & 0xFFFF));
  InitDefaults();
}

// Derives no permanent id from the position, unlike Init. Defaults are set before Read, so that
// they cannot overwrite what a stream supplies.
void CTSPILineConnection::InitFromStream(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD, tsplib::TStream& stream) {
  CTSPIConnection::Init(pDevice, dwLineDeviceID);
  InitDefaults();
  Read(stream);
}

tsplib::TStream& CTSPILineConnection::Read(tsplib::TStream& stream) { return stream; }

void CTSPILineConnection::SetPermanentLineID(DWORD dwPermanentLineID) {
  const DWORD dwOld = m_dwPermanentLineID;
  m_dwPermanentLineID = dwPermanentLineID;
  m_LineCaps.dwPermanentLineID = dwPermanentLineID;
  // The device gets the old and the new id together, after the member and the capabilities already
  // agree on the new one.
  if (CTSPIDevice* pDevice = GetDeviceInfo()) pDevice->OnPermanentIDChanged(dwOld, dwPermanentLineID, this);
}

void CTSPILineConnection::SetDeviceID(DWORD dwDeviceID) {
  CTSPIConnection::SetDeviceID(dwDeviceID);
  // The agent proxy announces lines by device id.
  if ((GetFlags() & FLAG_AGENTPROXY) != 0) EnableAgentProxy();
}

unsigned CTSPILineConnection::GetAddressCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrAddresses.size());
}

// An id past the end gives null, which ClearCallsOnClose uses to end its loop. The pointer comes
// without an added reference.
CTSPIAddressInfo* CTSPILineConnection::GetAddress(DWORD dwAddressID) const {
  CObjectLockGuard lock(this);
  return dwAddressID < m_arrAddresses.size() ? m_arrAddresses[dwAddressID] : nullptr;
}

DWORD CTSPILineConnection::GetLineFeatures() const {
  CObjectLockGuard lock(this);
  return m_LineStatus.dwLineFeatures;
}

unsigned CTSPILineConnection::GetTerminalCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrTerminals.size());
}

// ---- open and close -----------------------------------------------------------------------------

LONG CTSPILineConnection::Open(HTAPILINE htLine, LINEEVENT lpfnEventProc, DWORD dwTSPIVersion) {
  {
    CObjectLockGuard lock(this);
    // A stored handle marks the line as taken, so a second open fails and leaves the first one's
    // handle and procedure alone.
    if (m_htLine != nullptr) return LINEERR_ALLOCATED;
    m_lpfnEventProc = lpfnEventProc;
    m_htLine = htLine;
    SetNegotiatedVersion(dwTSPIVersion);
  }
  // Handle, procedure and version are in place before the device opens, so events raised meanwhile
  // can already be delivered. If OpenDevice fails, all three are reset under the lock and the line
  // can be opened again.
  if (OpenDevice()) {
    RecalcLineFeatures(true);
    return 0;
  }
  CObjectLockGuard lock(this);
  m_lpfnEventProc = nullptr;
  m_htLine = nullptr;
  SetNegotiatedVersion(0);
  return LINEERR_RESOURCEUNAVAIL;
}

// The order matters: calls are dropped, queued drops awaited, remaining requests cancelled and the
// close announced, all before the event procedure is cleared. Clearing it sooner would lose the
// results and events these steps send to TAPI.
LONG CTSPILineConnection::Close() {
  bool fDropCalls;
  {
    CObjectLockGuard lock(this);
    if (!IsOpen()) return LINEERR_OPERATIONFAILED;
    // Read under the lock and kept, because the drops themselves run after this guard has been
    // released.
    fDropCalls = (m_LineCaps.dwDevCapFlags & LINEDEVCAPFLAGS_CLOSEDROP) != 0;
  }
  if (fDropCalls) DropCallsOnClose();
  WaitForQueuedDrops(nullptr);
  // Comes after the wait, so that drops get their chance to finish before whatever is left is cut
  // short with kClosedRequestResult.
  RemovePendingRequests(nullptr, REQUEST_ALL, kClosedRequestResult);
  OnLineStatusChange(LINEDEVSTATE_CLOSE);

  {
    CObjectLockGuard lock(this);
    m_lpfnEventProc = nullptr;
    m_htLine = nullptr;
    m_dwLineStates = 0;
    m_lConnectedCallCount = 0;
    SetNegotiatedVersion(CServiceProvider::g_pAppObject != nullptr
                             ? CServiceProvider::g_pAppObject->GetSupportedVersion()
                             : 0);
    // A line removed while it was open is marked deleted only now, once TAPI has let go of it.
    if ((GetFlags() & FLAG_REMOVED) != 0) SetFlags(GetFlags() | FLAG_DELETED);
  }
  CloseDevice();
  // The event procedure is already null here, so call changes sent through Send_TAPI_Event no
  // longer reach TAPI.
  if ((GetFlags() & FLAG_CLEARCALLS_ONCLOSE) != 0) ClearCallsOnClose();
  return 0;
}

void CTSPILineConnection::DropCallsOnClose() {
  // The calls are collected first: a drop may take a call off its address.
  std::vector<CBaseObjectRef<CTSPICallAppearance>> calls;
  {
    CObjectLockGuard lock(this);
    for (CTSPIAddressInfo* pAddr : m_arrAddresses) {
      for (unsigned i = 0; i < pAddr->GetCallCount(); ++i) {
        CTSPICallAppearance* pCall = pAddr->GetCall(i);
        if (pCall == nullptr) continue;
        // The added reference keeps the call alive once the lock is released, and Adopt takes it
        // over without adding another.
        pCall->AddRef();
        calls.push_back(CBaseObjectRef<CTSPICallAppearance>::Adopt(pCall));
      }
    }
  }
  for (auto& call : calls) call->DropOnClose();
}

// A drop the switch never answers must not hold TAPI's close for ever: after its wait it is
// completed with an error, which TAPI sees as a failed drop, and the close goes on. Each drop
// gets the whole wait from the moment it is the first one left: the line's drops run one after
// the other.
void CTSPILineConnection::WaitForQueuedDrops(CTSPICallAppearance* pCall) {
  const DWORD dwWait = CloseDropWait();
  for (;;) {
    CBaseObjectRef<CTSPIRequest> drop;
    {
      CObjectLockGuard lock(this);
      // Looks afresh on each pass, since finished drops disappear from the search and new ones may
      // have come up. The loop ends when no unfinished drop is found, so CompleteRequest below
      // must really finish the one it is given.
      CTSPIRequest* pDrop = FindUnfinishedRequest(pCall, REQUEST_DROPCALL);
      if (pDrop == nullptr) return;
      pDrop->AddRef();
      drop = CBaseObjectRef<CTSPIRequest>::Adopt(pDrop);
    }
    // Here -1 stands for a request still unfinished. Any other result, success or error, moves on
    // to the next drop.
    if (WaitTicks(*drop.Get(), dwWait) != -1) continue;
    DebugTrace(TRC_WARNINGS, u"close: drop %s did not complete within %lu ms, failing it", drop->Dump().c_str(),
               dwWait);
    CompleteRequest(drop.Get(), LINEERR_OPERATIONFAILED);
  }
}

LONG CTSPILineConnection::WaitTicks(CTSPIRequest& request, DWORD dwWait) {
  const DWORD dwStart = GetTickCount();
  for (;;) {
    const DWORD dwSpent = platform::TicksElapsed(dwStart, GetTickCount());
    // When time is up the result is read once more, so a request that finished just at the limit
    // is not taken for a timeout.
    if (dwSpent >= dwWait) return request.GetResult();
    // Waits in slices, the last one cut to the time left: with dwWait 5000 and 4900 spent, it
    // waits at most 100 ms.
    const LONG lResult = request.WaitForCompletion(std::min(dwWait - dwSpent, DROP_WAIT_SLICE));
    if (lResult != -1) return lResult;
  }
}

void CTSPILineConnection::ClearCallsOnClose() {
  // Addresses are numbered without gaps from 0, so the first null ends the walk.
  for (DWORD dwAddressID = 0; CTSPIAddressInfo* pAddr = GetAddress(dwAddressID); ++dwAddressID) {
    // Each pass takes the first call: an idle one leaves the address, another goes idle first.
    const unsigned nCalls = pAddr->GetCallCount();
    for (unsigned i = 0; i < nCalls; ++i) {
      CTSPICallAppearance* pCall = pAddr->GetCall(0);
      TSP_ASSERT(pCall != NULL);
      if (pCall == nullptr) break;
      if (pCall->GetCallState() == LINECALLSTATE_IDLE)
        pAddr->RemoveCallAppearance(pCall);
      else
        pCall->SetCallState(LINECALLSTATE_IDLE);
    }
    TSP_ASSERT(pAddr->GetCallCount() == 0);
  }
}

// ---- events to TAPI -----------------------------------------------------------------------------

void CTSPILineConnection::Send_TAPI_Event(CTSPICallAppearance* pCall, DWORD dwMsg, DWORD_PTR dwParam1,
                                          DWORD_PTR dwParam2, DWORD_PTR dwParam3) {
  // Read and called under the object lock: Close clears the procedure under it, so nothing
  // reaches TAPI once Close has passed that point.
  CObjectLockGuard lock(this);
  HTAPILINE htLine = m_htLine;
  if (dwMsg == LINE_CREATEDIALOGINSTANCE) {
    CTSPIDevice* pDevice = GetDeviceInfo();
    // Creating a dialog concerns the provider, so its handle travels in the place of the line
    // handle. Without one the event cannot be addressed and is dropped.
    HPROVIDER hProvider = pDevice != nullptr ? pDevice->GetProviderHandle() : nullptr;
    if (hProvider == nullptr) {
      TSP_ASSERT(hProvider != NULL);
      DebugTrace(TRC_GENERAL, u"ERROR: TSPI_providerEnumDevices needs to be exported!\n");
      return;
    }
    htLine = reinterpret_cast<HTAPILINE>(hProvider);
  } else if (dwMsg == LINE_SENDDIALOGINSTANCEDATA) {
    // The dialog's handle arrives in dwParam3 and moves to the first argument. The parameter is
    // then zeroed, so TAPI does not get the handle twice.
    htLine = reinterpret_cast<HTAPILINE>(dwParam3);
    dwParam3 = 0;
  }

  // A call TAPI has no handle for hears nothing, except the LINE_NEWCALL that asks for one.
  HTAPICALL htCall = nullptr;
  if (pCall != nullptr) {
    htCall = pCall->GetCallHandle();
    if (htCall == nullptr && dwMsg != LINE_NEWCALL) return;
  }

  DebugTrace(TRC_GENERAL,
             u"Send_TAPI_Event: <0x%p> Line=0x%p, Call=0x%p, Msg=0x%lx (%s), P1=0x%p, P2=0x%p, P3=0x%p\n",
             static_cast<const void*>(this), static_cast<const void*>(htLine), static_cast<const void*>(htCall), dwMsg,
             MessageName(dwMsg), reinterpret_cast<const void*>(dwParam1), reinterpret_cast<const void*>(dwParam2),
             reinterpret_cast<const void*>(dwParam3));

  // Tested after the trace, so agent events are logged like the others even though they leave by
  // the proxy.
  if (dwMsg == LINE_AGENTSPECIFIC || dwMsg == LINE_AGENTSTATUS) {
    OnAgentProxyEvent(dwMsg, dwParam1, dwParam2, dwParam3);
    return;
  }
  // A closed line has no procedure, so its events end here without an error.
  if (m_lpfnEventProc != nullptr) m_lpfnEventProc(htLine, htCall, dwMsg, dwParam1, dwParam2, dwParam3);
}

void CTSPILineConnection::OnAgentProxyEvent(DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                                            DWORD_PTR dwParam3) {
  // Agent events never reach TAPI: the agent proxy (when its channel is open) passes them on.
  if (CTSPIDevice* pDevice = GetDeviceInfo())
    pDevice->SendProxyEvent(this, dwMsg, static_cast<DWORD>(dwParam1), static_cast<DWORD>(dwParam2),
                            static_cast<DWORD>(dwParam3));
}

void CTSPILineConnection::OnLineStatusChange(DWORD dwState, DWORD dwParam2, DWORD dwParam3) {
  bool fSend = false;
  {
    CObjectLockGuard lock(this);
    // TAPI hears of a state only if the line is open and that bit is set in m_dwLineStates.
    // LINEDEVSTATE_REINIT skips both tests, though Send_TAPI_Event still needs a procedure to
    // deliver it.
    fSend = (IsOpen() && (dwState & m_dwLineStates) != 0) || dwState == LINEDEVSTATE_REINIT;
  }
  if (fSend) Send_TAPI_Event(nullptr, LINE_LINEDEVSTATE, dwState, dwParam2, dwParam3);
}

// Goes straight to Send_TAPI_Event, so the m_dwLineStates filter does not apply.
void CTSPILineConnection::OnConfigChanged() { Send_TAPI_Event(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_CONFIGCHANGE); }

void CTSPILineConnection::OnLineCapsChanged() {
  {
    CObjectLockGuard lock(this);
    // The mask can take features away but never adds any: status 0x5 with capabilities 0x6 leaves
    // 0x4. It runs before the notice, so whoever reacts to the event sees the reduced set.
    m_LineStatus.dwLineFeatures &= m_LineCaps.dwLineFeatures;
  }
  OnLineStatusChange(LINEDEVSTATE_CAPSCHANGE);
}

// ---- agents -------------------------------------------------------------------------------------

bool CTSPILineConnection::SupportsAgents() const {
  for (unsigned i = 0; i < GetAddressCount(); ++i) {
    // Count and address are fetched under separate locks, so an address may be gone by the time it
    // is asked for; hence the null test.
    const CTSPIAddressInfo* pAddr = GetAddress(i);
    if (pAddr != nullptr && pAddr->GetAgentCapsInfo().dwFeatures != 0) return true;
  }
  return false;
}

void CTSPILineConnection::EnableAgentProxy() {
  // The flag stays set so that SetDeviceID can call this again when the line gets another id.
  SetFlags(GetFlags() | FLAG_AGENTPROXY);
  if (CTSPIDevice* pDevice = GetDeviceInfo()) pDevice->StartAgentProxy(this);
}

// ---- operations a derived line provides ---------------------------------------------------------

LONG CTSPILineConnection::DevSpecific(CTSPIAddressInfo*, CTSPICallAppearance*, DRV_REQUESTID, LPVOID, DWORD) {
  // The error tells two cases apart: a line that offers the feature but has no handler of its own
  // reports failure, and one that does not offer it reports the operation as unavailable.
  return (GetLineFeatures() & LINEFEATURE_DEVSPECIFIC) != 0 ? LINEERR_OPERATIONFAILED
                                                                      : LINEERR_OPERATIONUNAVAIL;
}

LONG CTSPILineConnection::DevSpecificFeature(DWORD, DRV_REQUESTID, LPVOID, DWORD) {
  return (GetLineFeatures() & LINEFEATURE_DEVSPECIFICFEAT) != 0 ? LINEERR_OPERATIONFAILED
                                                                          : LINEERR_OPERATIONUNAVAIL;
}

LONG CTSPILineConnection::GenericDialogData(LPVOID, LPVOID, DWORD) { return 0; }
LONG CTSPILineConnection::GetDevConfig(const std::u16string&, LPVARSTRING) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::SetDevConfig(const std::u16string&, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::ReceiveMSPData(CTSPICallAppearance*, LPVOID, DWORD) { return LINEERR_OPERATIONFAILED; }

void CTSPILineConnection::OnMediaControl(CTSPICallAppearance*, DWORD) {
  // A line whose calls carry out media-control actions must provide this.
  TSP_ASSERT(false && "OnMediaControl");
}

std::u16string CTSPILineConnection::ConvertDialableToCanonical(LPCWSTR lpszNumber, DWORD dwCountryCode,
                                                                bool fInbound) {
  CServiceProvider* pSP = CServiceProvider::g_pAppObject;
  // Without a provider object the number comes back unconverted, and a null number becomes an
  // empty string.
  return pSP != nullptr ? pSP->ConvertDialableToCanonical(lpszNumber, dwCountryCode, fInbound)
                        : std::u16string(lpszNumber != nullptr ? lpszNumber : u"");
}
