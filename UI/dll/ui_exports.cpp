// The exports of brenmoorUI.DLL and its application object, built when the library loads.
#include "gtk_config_view.h"
#include "platform/tspi.h"
#include "view_factory.h"
#include "zor_ui_app.h"

namespace {

// The window view is the GTK window; it is known before the application loads its devices.
bool RegisterWindowView() {
  PinGtk();
  SetWindowViewFactory(&CreateGtkConfigView);
  return true;
}

CZorUIApp& App() {
  static const bool registered = RegisterWindowView();
  (void)registered;
  static CZorUIApp app;
  static const bool initialised = app.InitInstance();
  (void)initialised;
  return app;
}

// Built at load, as the system's static application object is.
const bool g_loaded = (App(), true);

LONG Call(LONG (CServiceProviderUI::*operation)(DWORD, HWND), TUISPIDLLCALLBACK lpfnCallback, HWND hwndOwner,
          DWORD dwProviderId) {
  CZorUIApp& app = App();
  app.SetCallbackContext(TUISPIDLL_OBJECT_PROVIDERID, dwProviderId, lpfnCallback);
  return (app.*operation)(dwProviderId, hwndOwner);
}

}  // namespace

extern "C" {

LONG TSPIAPI TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID) {
  return Call(&CServiceProviderUI::providerInstall, lpfnUIDLLCallback, hwndOwner, dwPermanentProviderID);
}

LONG TSPIAPI TUISPI_providerConfig(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID) {
  return Call(&CServiceProviderUI::providerConfig, lpfnUIDLLCallback, hwndOwner, dwPermanentProviderID);
}

LONG TSPIAPI TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND hwndOwner, DWORD dwPermanentProviderID) {
  return Call(&CServiceProviderUI::providerRemove, lpfnUIDLLCallback, hwndOwner, dwPermanentProviderID);
}

// The UI has no trace level of its own.
__attribute__((visibility("default"))) DWORD GetTraceLevel() __asm__("_GetTraceLevel$0");
DWORD GetTraceLevel() { return 0; }

}  // extern "C"
