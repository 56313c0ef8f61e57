// CZorUIApp: the application object of brenmoorUI. It allows one installed instance of the
// provider, opens the configuration dialog for the provider's device on install and configure,
// and saves what the dialog's OK leaves in the device.
#pragma once

#include <memory>

#include "config_view.h"
#include "spui.h"

class CUIDevice;

class CZorUIApp : public CServiceProviderUI {
 public:
  static constexpr const char* kProviderFileName = "brenmoor.zor";

  CZorUIApp();
  ~CZorUIApp() override;

  LONG providerConfig(DWORD dwProviderId, HWND hwndOwner) override;
  LONG providerInstall(DWORD dwProviderId, HWND hwndOwner) override;
  // Answers 0 whatever the base answered (TAPI acts on it); a failure is traced.
  LONG providerRemove(DWORD dwProviderId, HWND hwndOwner) override;
  LONG lineConfigDialog(DWORD dwDeviceId, HWND hwndOwner) override;

 private:
  // The view of the current operation, made when first needed (null when none can be had); the
  // dialog and the messages after it share it, so a script goes on where the dialog left it.
  IConfigView* View();
  // The dialog on the device: IDOK, IDCANCEL, or -1 when no view can show it.
  int RunDialog(CUIDevice* pDevice, HWND hwndOwner);
  // A message (its string-table id, 0 for others) in the operation's view when one can be had.
  void ShowMessage(int id, std::u16string_view text, UINT type);
  // SaveObjects; false (with a message) when a device's account or password could not be
  // protected, so nothing of it was stored.
  bool Save();
  // Ends the current operation's view.
  LONG Done(LONG lResult);

  std::unique_ptr<IConfigView> m_pView;
  bool m_fViewTried = false;
};
