// CTSPIPhoneConnection: identity and the operations the device model fills in.
#include "phone.h"

#include "platform/format.h"
#include "provider.h"

namespace {
TSPIREQUESTMAP g_PhoneHandlerMap;
}  // namespace

CTSPIPhoneConnection::CTSPIPhoneConnection() = default;

CTSPIPhoneConnection::~CTSPIPhoneConnection() {
  if (CServiceProvider::g_pAppObject != nullptr && GetDeviceID() != static_cast<DWORD>(-1))
    CServiceProvider::g_pAppObject->UnmapConnectionFromID(GetDeviceID(), this);
}

std::u16string CTSPIPhoneConnection::Dump() const {
  return platform::FormatW(u"Phone 0x%lx (%s) perm 0x%lx", GetDeviceID(), GetName().c_str(), m_dwPermanentPhoneID);
}

TSPIREQUESTMAP* CTSPIPhoneConnection::GetHandlerMap() const { return &g_PhoneHandlerMap; }
void CTSPIPhoneConnection::ClearHandlerMap() { g_PhoneHandlerMap.clear(); }

void CTSPIPhoneConnection::Init(CTSPIDevice* pDevice, DWORD dwPhoneDeviceID, DWORD, DWORD_PTR dwItemData) {
  SetItemData(static_cast<DWORD>(dwItemData));
  CTSPIConnection::Init(pDevice, dwPhoneDeviceID);
}

LONG CTSPIPhoneConnection::GenericDialogData(LPVOID, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }

LONG CTSPIPhoneConnection::Open(HTAPIPHONE htPhone, PHONEEVENT, DWORD dwTSPIVersion) {
  if (!OpenDevice()) return PHONEERR_RESOURCEUNAVAIL;
  m_htPhone = htPhone;
  SetNegotiatedVersion(dwTSPIVersion);
  return 0;
}

LONG CTSPIPhoneConnection::Close() {
  m_htPhone = nullptr;
  CloseDevice();
  return 0;
}

// ---- operations the device model fills in ----------------------------------------------------
LONG CTSPIPhoneConnection::GatherCapabilities(DWORD, DWORD, LPPHONECAPS) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::GatherStatus(LPPHONESTATUS) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::DevSpecific(DRV_REQUESTID, LPVOID, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::GetButtonInfo(DWORD, LPPHONEBUTTONINFO) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetButtonInfo(DRV_REQUESTID, DWORD, LPPHONEBUTTONINFO const) {
  return PHONEERR_OPERATIONUNAVAIL;
}
LONG CTSPIPhoneConnection::GetData(DWORD, LPVOID, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetData(DRV_REQUESTID, DWORD, LPVOID const, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::GetDisplay(LPVARSTRING) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetDisplay(DRV_REQUESTID, DWORD, DWORD, LPCWSTR, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::GetGain(DWORD, LPDWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetGain(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::GetHookSwitch(LPDWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetHookSwitch(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::GetLamp(DWORD, LPDWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetLamp(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::GetRing(LPDWORD, LPDWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetRing(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::GetVolume(DWORD, LPDWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetVolume(DRV_REQUESTID, DWORD, DWORD) { return PHONEERR_OPERATIONUNAVAIL; }
LONG CTSPIPhoneConnection::SetStatusMessages(DWORD, DWORD, DWORD) { return 0; }
