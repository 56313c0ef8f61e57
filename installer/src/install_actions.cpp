// installZor and uninstallZor. Every diagnostic goes to the debugger output, one text per call;
// the installer's log is where a failed installation is explained.
//
// The library runs no code when it is loaded or unloaded: it keeps no state between calls.
#include "install_actions.h"

#include <string>

#include "platform/diag.h"
#include "platform/format.h"
#include "platform/tapi.h"
#include "paths_equal.h"
#include "regkey.h"
#include "tapi_providers.h"
#include "telephony_providers_key.h"

namespace {

constexpr DWORD kPathBytes = 1024;  // "installedToPath" and the provider path built from it
constexpr const WCHAR* kProviderFile = u"brenmoor.zor";

void Out(LPCWSTR text) { OutputDebugStringW(text); }
void Out(const std::u16string& text) { OutputDebugStringW(text.c_str()); }

LPCWSTR RebootText(UINT result) {
  switch (result) {
    case 0: return u"reboot initiated";
    case 5: return u"reboot - access denied";
    case 6: return u"reboot - invalid handle";
    default: return u"reboot - other error";
  }
}

// The provider's path in the installation folder, or empty (said why) when there is none that
// fits the installer's 1024-byte buffer. A folder without its final backslash gets one: the
// file must not be glued to the folder's last name.
std::u16string ProviderPath(ProviderKey& key) {
  std::u16string path;
  if (!key.readString(u"installedToPath", path, kPathBytes) || path.empty()) {
    // A bare file name would be looked up wherever TAPI looks: never register one.
    Out(u"no installation path");
    return {};
  }
  Out(u"installing to:");
  Out(path);
  if (path.back() != u'\\') path += u'\\';
  path += kProviderFile;
  if ((path.size() + 1) * sizeof(WCHAR) > kPathBytes) {
    Out(u"installZor: installation path too long for the provider's file name");
    return {};
  }
  return path;
}

// A repair or upgrade: TAPI's entry follows the provider to its new file (TAPI keeps the old
// one loaded until the machine restarts).
void PointEntryAt(DWORD id, const std::u16string& path, MSIHANDLE hInstall) {
  TelephonyProvidersKey providers(id);
  if (!providers.found()) {
    Out(u"no installed provider found");
    return;
  }
  Out(u"found already installed provider @");
  Out(providers.fileName());
  Out(u"current install @");
  Out(path);
  if (PathsEqual(providers.fileName(), path)) return;
  Out(u"unequal paths - updating tapi registry");
  providers.writeFileName(path);
  Out(RebootText(MsiSetMode(hInstall, MSIRUNMODE_REBOOTATEND, TRUE)));
}

// The recorded provider, kept when TAPI still knows it; 0 when it must be registered anew.
DWORD KeepInstalledProvider(DWORD id, const std::u16string& path, MSIHANDLE hInstall) {
  Out(u"installZor: provider already present - looks like repair/upgrade");
  PointEntryAt(id, path, hInstall);
  const LONG result = lineConfigProvider(nullptr, id);
  if (result == LINEERR_INVALPARAM) {
    Out(u"installZor: previously installed provider invalid - ignored, installing new");
    return 0;
  }
  if (result != 0) Out(u"installZor: failed to config installed provider - taken anyway");
  return id;
}

UINT RegisterProvider(ProviderKey& key, const std::u16string& path) {
  DWORD newId = 0;
  const LONG result = lineAddProviderW(path.c_str(), nullptr, &newId);
  Out(platform::FormatW(u"installZor: lineAddProvider(%s): retcode=0x%lx new provider=0x%lx", path, result, newId));
  if (result != 0 || newId == 0) {
    Out(u"installZor: new provider not installed - aborting install");
    return ERROR_INSTALL_FAILURE;
  }
  Out(u"installZor: new provider installed");
  key.writeInstalledProvider(newId);
  RegKey guids(key, u"lineGUIDs");
  return 0;
}

}  // namespace

UINT installZor(MSIHANDLE hInstall) {
  Out(u"installZor");
  ProviderKey key;
  key.writeString(u"installedBuild", u"09-5993");
  key.writeString(u"installedProduct", u"morvaselkin PBX TAPI Service Provider");
  const std::u16string path = ProviderPath(key);
  if (path.empty()) return ERROR_INSTALL_FAILURE;
  DWORD id = key.getInstalledProvider();
  if (id != 0) id = KeepInstalledProvider(id, path, hInstall);
  return id != 0 ? 0 : RegisterProvider(key, path);
}

// The package relies on this action never failing: a provider TAPI will not remove is only
// reported, and its record stays for the next attempt.
UINT uninstallZor(MSIHANDLE) {
  Out(u"uinstallZor");
  ProviderKey key;
  const DWORD id = key.getInstalledProvider();
  if (id == 0) return 0;
  const LONG result = lineRemoveProvider(id, nullptr);
  Out(platform::FormatW(u"uninstallZor: lineRemoveProvider(0x%lx): 0x%lx", id, result));
  if (result == 0) key.writeInstalledProvider(0);
  return 0;
}
