// CServiceProviderUI: the device list, its run-time classes, loading and saving the devices
// with their streams, and the TUISPI operations the base leaves unavailable.
#include "spui.h"

#include "platform/format.h"
#include "platform/tapi.h"
#include "platform/tapi_phone.h"

// m_profile is built from m_strProviderKey, so the key must be declared before it in the class:
// members initialize in declaration order, not in the order written here. The four classes are the
// base ones until SetRuntimeObjects replaces them.
CServiceProviderUI::CServiceProviderUI(LPCWSTR pszProviderKey)
    : m_strProviderKey(pszProviderKey),
      m_profile(m_strProviderKey),
      m_pDeviceClass(RuntimeClassOf<CTSPUIDevice>()),
      m_pLineClass(RuntimeClassOf<CTSPUILineConnection>()),
      m_pAddressClass(RuntimeClassOf<CTSPUIAddressInfo>()),
      m_pPhoneClass(RuntimeClassOf<CTSPUIPhoneConnection>()) {}

CServiceProviderUI::~CServiceProviderUI() { RemoveAllDevices(); }

bool CServiceProviderUI::InitInstance() {
  // SaveObjects sets UseZorUI to 1 when it has devices to store and deletes it when there are
  // none; without it nothing is loaded.
  if (GetDeviceDWORD(0, u"UseZorUI", 0) == 1) LoadObjects();
  return true;
}

void CServiceProviderUI::SetCallbackContext(DWORD dwObjectType, DWORD_PTR dwObjectId, TUISPIDLLCALLBACK lpfnCallback) {
  m_dwObjectType = dwObjectType;
  m_dwObjectId = dwObjectId;
  m_lpfnCallback = lpfnCallback;
}

// A null argument keeps the class in use. Devices already created are not changed, so the call
// belongs before LoadObjects or AddDevice.
void CServiceProviderUI::SetRuntimeObjects(const CRuntimeClass* pDevice, const CRuntimeClass* pLine,
                                           const CRuntimeClass* pAddress, const CRuntimeClass* pPhone) {
  if (pDevice != nullptr) m_pDeviceClass = pDevice;
  if (pLine != nullptr) m_pLineClass = pLine;
  if (pAddress != nullptr) m_pAddressClass = pAddress;
  if (pPhone != nullptr) m_pPhoneClass = pPhone;
}

// ---- devices ------------------------------------------------------------------------------

CTSPUIDevice* CServiceProviderUI::AddDevice(DWORD dwProviderId) {
  std::unique_ptr<CTSPUIDevice> pDevice = CreateObjectAs<CTSPUIDevice>(m_pDeviceClass);
  if (pDevice == nullptr) return nullptr;
  pDevice->Init(this, dwProviderId);
  // The list owns the device. The returned pointer stays valid while the list grows, because just
  // the unique_ptr moves, and ends with RemoveAllDevices. A second device with the same id is not
  // refused; FindDevice would return the first.
  m_arrDevices.push_back(std::move(pDevice));
  return m_arrDevices.back().get();
}

CTSPUIDevice* CServiceProviderUI::FindDevice(DWORD dwProviderId) const {
  for (const auto& pDevice : m_arrDevices)
    if (pDevice->GetProviderID() == dwProviderId) return pDevice.get();
  return nullptr;
}

void CServiceProviderUI::RemoveAllDevices() { m_arrDevices.clear(); }

void CServiceProviderUI::LoadObjects() {
  const DWORD dwCount = GetDeviceDWORD(0, u"DeviceCount", 0);
  for (DWORD i = 0; i < dwCount; ++i) {
    // An absent entry falls back to its index: Device0 then gives 0 and is skipped, Device2 gives
    // 2.
    const DWORD dwProviderId = GetDeviceDWORD(0, platform::FormatW(u"Device%ld", i).c_str(), i);
    if (dwProviderId == 0) continue;
    CTSPUIDevice* pDevice = AddDevice(dwProviderId);
    if (pDevice == nullptr) continue;
    std::unique_ptr<tsplib::TStream> pStream = pDevice->OpenStream();
    // A device whose stream does not open stays in the list, without its saved data.
    if (pStream == nullptr || !pStream->Open()) continue;
    tsplibui::GuardedRead(*pDevice, *pStream);
    pDevice->LoadChildren(*pStream);
    pStream->Close();
  }
}

void CServiceProviderUI::SaveObjects() {
  if (m_arrDevices.empty()) {
    // With the flag gone InitInstance loads nothing, whatever DeviceCount still says.
    DeleteDeviceEntry(0, u"UseZorUI");
    return;
  }
  SetDeviceDWORD(0, u"UseZorUI", 1);
  SetDeviceDWORD(0, u"DeviceCount", GetDeviceCount());
  for (DWORD i = 0; i < GetDeviceCount(); ++i) {
    CTSPUIDevice* pDevice = GetDevice(i);
    std::unique_ptr<tsplib::TStream> pStream = pDevice->OpenStream();
    if (pStream == nullptr || !pStream->Open()) continue;
    pDevice->SaveAll(*pStream);
    // Index names run from 0 in list order, the same names LoadObjects asks for.
    SetDeviceDWORD(0, platform::FormatW(u"Device%ld", i).c_str(), pDevice->GetProviderID());
    pStream->Close();
  }
}

// ---- operations the base leaves to the program ---------------------------------------------

LONG CServiceProviderUI::providerConfig(DWORD, HWND) { return 0; }
LONG CServiceProviderUI::providerGenericDialog() { return LINEERR_OPERATIONUNAVAIL; }
LONG CServiceProviderUI::providerGenericDialogData() { return LINEERR_OPERATIONUNAVAIL; }
LONG CServiceProviderUI::lineConfigDialog(DWORD, HWND) { return LINEERR_OPERATIONUNAVAIL; }
LONG CServiceProviderUI::lineConfigDialogEdit() { return LINEERR_OPERATIONUNAVAIL; }
LONG CServiceProviderUI::phoneConfigDialog() { return PHONEERR_OPERATIONUNAVAIL; }
