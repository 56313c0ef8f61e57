// CTSPILineConnection: identity, addresses and the operations the device model fills in.
#include "line.h"

#include "address.h"
#include "objlock.h"
#include "platform/format.h"
#include "provider.h"
#include "tracelog.h"

namespace {
TSPIREQUESTMAP g_LineHandlerMap;
}  // namespace

CTSPILineConnection::CTSPILineConnection() {
  m_LineCaps.dwTotalSize = sizeof(LINEDEVCAPS);
  m_LineStatus.dwTotalSize = sizeof(LINEDEVSTATUS);
}

CTSPILineConnection::~CTSPILineConnection() {
  for (CTSPIAddressInfo* pAddr : m_arrAddresses) pAddr->DecRef();
  if (CServiceProvider::g_pAppObject != nullptr && GetDeviceID() != static_cast<DWORD>(-1))
    CServiceProvider::g_pAppObject->UnmapConnectionFromID(GetDeviceID(), this);
}

std::u16string CTSPILineConnection::Dump() const {
  return platform::FormatW(u"Line 0x%lx (%s) perm 0x%lx", GetDeviceID(), GetName().c_str(), m_dwPermanentLineID);
}

TSPIREQUESTMAP* CTSPILineConnection::GetHandlerMap() const { return &g_LineHandlerMap; }
void CTSPILineConnection::ClearHandlerMap() { g_LineHandlerMap.clear(); }

void CTSPILineConnection::Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD, DWORD_PTR dwItemData) {
  SetItemData(static_cast<DWORD>(dwItemData));
  CTSPIConnection::Init(pDevice, dwLineDeviceID);
}

unsigned CTSPILineConnection::GetAddressCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrAddresses.size());
}

CTSPIAddressInfo* CTSPILineConnection::GetAddress(DWORD dwAddressID) const {
  CObjectLockGuard lock(this);
  return dwAddressID < m_arrAddresses.size() ? m_arrAddresses[dwAddressID] : nullptr;
}

// ---- operations the device model fills in ----------------------------------------------------

void CTSPILineConnection::Send_TAPI_Event(CTSPICallAppearance*, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}

LONG CTSPILineConnection::Open(HTAPILINE htLine, LINEEVENT, DWORD dwTSPIVersion) {
  if (!OpenDevice()) return LINEERR_RESOURCEUNAVAIL;
  m_htLine = htLine;
  SetNegotiatedVersion(dwTSPIVersion);
  return 0;
}

LONG CTSPILineConnection::Close() {
  m_htLine = nullptr;
  CloseDevice();
  return 0;
}

LONG CTSPILineConnection::GatherCapabilities(DWORD, DWORD, LPLINEDEVCAPS) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::GatherStatus(LPLINEDEVSTATUS) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::GetAddressID(LPDWORD, DWORD, LPCWSTR, DWORD) { return LINEERR_INVALADDRESS; }
LONG CTSPILineConnection::SetDefaultMediaDetection(DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::SetStatusMessages(DWORD, DWORD) { return 0; }
LONG CTSPILineConnection::MakeCall(DRV_REQUESTID, HTAPICALL, LPHDRVCALL, LPCWSTR, DWORD, LPLINECALLPARAMS const) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPILineConnection::DevSpecific(CTSPIAddressInfo*, CTSPICallAppearance*, DRV_REQUESTID, LPVOID, DWORD) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPILineConnection::DevSpecificFeature(DWORD, DRV_REQUESTID, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::GetCallHubTracking(LPLINECALLHUBTRACKINGINFO) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::SetCallHubTracking(LPLINECALLHUBTRACKINGINFO) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::Forward(DRV_REQUESTID, CTSPIAddressInfo*, ForwardEntryList&, DWORD, HTAPICALL, LPHDRVCALL,
                                  std::unique_ptr<BYTE[]>) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPILineConnection::SetMediaControl(CTSPIAddressInfo*, CTSPICallAppearance*, LPLINEMEDIACONTROLDIGIT const,
                                          DWORD, LPLINEMEDIACONTROLMEDIA const, DWORD, LPLINEMEDIACONTROLTONE const,
                                          DWORD, LPLINEMEDIACONTROLCALLSTATE const, DWORD) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPILineConnection::CanSupportCall(const LINECALLPARAMS*) const { return 0; }
LONG CTSPILineConnection::ValidateMediaControlList(const MediaControlInfo*) const { return 0; }
LONG CTSPILineConnection::GenericDialogData(LPVOID, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::ConditionalMediaDetection(DWORD, const LINECALLPARAMS*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::GetDevConfig(const std::u16string&, LPVARSTRING) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::SetDevConfig(const std::u16string&, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::SetLineDevStatus(DRV_REQUESTID, DWORD, bool) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::SetTerminal(DRV_REQUESTID, CTSPIAddressInfo*, CTSPICallAppearance*, DWORD, DWORD, DWORD,
                                      bool) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPILineConnection::UncompleteCall(DRV_REQUESTID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPILineConnection::SetupConference(DRV_REQUESTID, CTSPICallAppearance*, HTAPICALL, LPHDRVCALL, HTAPICALL,
                                          LPHDRVCALL, DWORD, LPLINECALLPARAMS const) {
  return LINEERR_OPERATIONUNAVAIL;
}
