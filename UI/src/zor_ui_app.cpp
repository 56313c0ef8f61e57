/*
 * Carries out the provider's install, configure and remove calls around one configuration dialog.
 * Install and configure get the view on first use, run the dialog on the device's settings, save
 * them after OK and leave through Done, which drops the view so that the next call chooses afresh.
 * Install refuses a second instance, and takes back its own work if the dialog is cancelled or the
 * settings cannot be saved.
 */
#include "zor_ui_app.h"

#include "config_dlg.h"
#include "platform/diag.h"
#include "resource.h"
#include "ui_settings.h"
#include "ui_trace.h"
#include "view_factory.h"

namespace {

constexpr const WCHAR* kNotSaved =
    u"The account and password could not be protected on this machine. The configuration was not saved.";

}  // namespace

CZorUIApp::CZorUIApp() : CServiceProviderUI(u"morvaselkin\u00AE PBX TAPI Service Provider") {
  UiTrace(u"creating UI");
  // The cast of AddDevice's result in providerInstall counts on CUIDevice being registered here.
  SetRuntimeObjects(RuntimeClassOf<CUIDevice>(), RuntimeClassOf<CUILine>());
}

CZorUIApp::~CZorUIApp() { UiTrace(u"destructing UI..."); }

// m_fViewTried also remembers a failed attempt, so a null view is not looked for again until Done,
// and ShowMessage then falls back to a plain message box.
IConfigView* CZorUIApp::View() {
  if (!m_fViewTried) {
    m_fViewTried = true;
    m_pView = CreateConfigView();
  }
  return m_pView.get();
}

// Passes the result through so that a return statement can end the view as well. Pointers obtained
// from View are invalid afterwards.
LONG CZorUIApp::Done(LONG lResult) {
  m_pView.reset();
  m_fViewTried = false;
  return lResult;
}

// -1 means that there was no view. providerConfig reports that as an error but a cancel as
// success, while providerInstall treats both as not installed.
int CZorUIApp::RunDialog(CUIDevice* pDevice, HWND hwndOwner) {
  IConfigView* pView = View();
  if (pView == nullptr) return -1;
  CConfigDlg dialog(pDevice, *pView, hwndOwner);
  return dialog.DoModal();
}

void CZorUIApp::ShowMessage(int id, std::u16string_view text, UINT type) {
  if (IConfigView* pView = View())
    pView->MessageBox(id, text, type);
  else
    MessageBoxW(nullptr, std::u16string(text).c_str(), uires::kDialogTitle, type);
}

// A failed protection does not come back as an exception, since the write is guarded, so the
// devices are asked one by one after saving. Devices of another class are skipped.
bool CZorUIApp::Save() {
  SaveObjects();
  for (unsigned i = 0; i < GetDeviceCount(); ++i) {
    auto* pDevice = dynamic_cast<CUIDevice*>(GetDevice(i));
    if (pDevice != nullptr && pDevice->ProtectionFailed()) {
      ShowMessage(0, kNotSaved, MB_OK | platform::MB_ICONERROR);
      return false;
    }
  }
  return true;
}

LONG CZorUIApp::providerInstall(DWORD dwProviderId, HWND hwndOwner) {
  UiTrace(u"providerInstall called");
  DWORD dwInstalled = 0;
  if (IsProviderInstalled(kProviderFileName, dwInstalled) != 0) {
    UiTrace(u"installing further instance of ZOR with permpid %lu - rejected", dwProviderId);
    ShowMessage(uires::IDS_SECOND_INSTANCE, uires::LoadUiString(uires::IDS_SECOND_INSTANCE), MB_OK);
    return Done(LINEERR_OPERATIONFAILED);
  }
  UiTrace(u"installing first instance of ZOR with permpid %lu ", dwProviderId);
  // A nonzero result ends the install before a device is added, so there is nothing to take back
  // yet.
  if (const LONG lResult = CServiceProviderUI::providerInstall(dwProviderId, hwndOwner)) return Done(lResult);
  auto* pDevice = static_cast<CUIDevice*>(AddDevice(dwProviderId));
  UiTrace(u"now %u devices registered, my device 0x%lx", GetDeviceCount(), dwProviderId);
  const int result = RunDialog(pDevice, hwndOwner);
  UiTrace(u"config dialog opened");
  if (result == IDOK) {
    UiTrace(u"config dialog closed OK");
    UiTrace(u"config dialog successfull, saving data to registry");
    // If saving fails, control falls through to the same removal as after a cancel.
    if (Save()) return Done(0);
  } else {
    UiTrace(u"config dialog canceled");
  }
  // Nothing of this install stays: TAPI does not add the provider.
  providerRemove(dwProviderId, hwndOwner);
  RemoveAllDevices();
  return Done(LINEERR_OPERATIONFAILED);
}

LONG CZorUIApp::providerConfig(DWORD dwProviderId, HWND hwndOwner) {
  UiTrace(u"providerConfig called");
  UiTrace(u"now %u devices registered", GetDeviceCount());
  const int result = RunDialog(dynamic_cast<CUIDevice*>(FindDevice(dwProviderId)), hwndOwner);
  if (result < 0) return Done(LINEERR_OPERATIONFAILED);
  if (result != IDOK) {
    UiTrace(u"configuration cancelled");
    return Done(0);
  }
  UiTrace(u"configured provider %lu", dwProviderId);
  return Done(Save() ? 0 : LINEERR_OPERATIONFAILED);
}

// Returns 0 even if the base class reports an error, which goes to the trace only.
LONG CZorUIApp::providerRemove(DWORD dwProviderId, HWND hwndOwner) {
  UiTrace(u"about to remove provider %ld", dwProviderId);
  UiTrace(u"   provider has %d devices", GetDeviceCount());
  if (const LONG lResult = CServiceProviderUI::providerRemove(dwProviderId, hwndOwner))
    UiTrace(u"   removing provider %lu failed: 0x%lx", dwProviderId, lResult);
  UiTrace(u"   removed provider");
  return 0;
}

// There is no dialog for a single line, so the call is refused whatever the device id.
LONG CZorUIApp::lineConfigDialog(DWORD dwDeviceId, HWND) {
  UiTrace(u"lineConfigDialog called, about to configure device %lu", dwDeviceId);
  return LINEERR_OPERATIONFAILED;
}
