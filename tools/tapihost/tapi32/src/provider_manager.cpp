/*
 * Runs a provider's own setup UI and keeps the registered list in step with its answer. Add,
 * Config and Remove each build a ProviderUI, which loads the provider, asks it for its UI library
 * and loads that from the provider's folder. Call then runs one TUISPI function, with a
 * thread-local pointer leading UiCallback back to the right provider. ProviderList is changed only
 * after that call, so a refusal leaves the list alone. Reasons for failure travel in a "why"
 * string to the report function.
 */
#include "tapi32/provider_manager.h"

#include <memory>
#include <string>
#include <utility>

#include "platform/module.h"
#include "platform/text.h"
#include "platform/tspi.h"
#include "tapi32/provider_list.h"

namespace tapi32 {
namespace {

using DialogDataFn = decltype(TSPI_providerGenericDialogData);
using TuispiFn = decltype(TUISPI_providerInstall);  // Config and Remove have the same signature

// The provider the running TUISPI call belongs to. TAPI's UI callback carries no context, and
// the UI runs on the caller's thread, so the thread tells whose call it is.
thread_local DialogDataFn* t_providerDialogData = nullptr;

// Reached from inside a TUISPI function while Call is on the stack. Outside such a call, or when
// the provider exports no TSPI_providerGenericDialogData, the pointer is null and the UI is told
// the operation is unavailable.
LONG TSPIAPI UiCallback(DWORD_PTR dwObjectID, DWORD dwObjectType, LPVOID lpParams, DWORD dwSize) {
  if (t_providerDialogData == nullptr) return LINEERR_OPERATIONUNAVAIL;
  if (lpParams == nullptr && dwSize != 0) return LINEERR_INVALPOINTER;
  return t_providerDialogData(dwObjectID, dwObjectType, lpParams, dwSize);
}

std::string Narrow(std::u16string_view text) { return platform::WideToUtf8(text); }

// The folder of a Windows path, with its final backslash; empty for a bare name.
std::u16string FolderOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

// Also cuts at a colon, so a drive-relative name such as "C:ui.dll" gives "ui.dll", which can be
// joined to a folder.
std::u16string FileNameOf(std::u16string_view path) {
  const size_t slash = path.find_last_of(u"\\/:");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Sole owner of one module handle, which may be null after a failed load. Copying is disabled
// because a second owner would free the same module twice.
class Library {
 public:
  explicit Library(HMODULE module) : m_module(module) {}
  ~Library() {
    if (m_module != nullptr) FreeLibrary(m_module);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE get() const { return m_module; }

 private:
  HMODULE m_module;
};

// A provider library and its UI library, loaded for one TUISPI call.
class ProviderUI {
 public:
  enum class Failure { None, Provider, UI };

  // Does not throw on a failed load: the outcome is in failure() and the reason in why. Callers
  // must check failure() first, since Call needs m_ui, which is set only once the UI library's
  // path is known.
  ProviderUI(LPCWSTR lpszProviderFilename, std::string& why) : m_provider(LoadLibraryW(lpszProviderFilename)) {
    if (m_provider.get() == nullptr) {
      m_failure = Failure::Provider;
      why = "cannot load the provider " + Narrow(lpszProviderFilename);
      return;
    }
    const std::u16string ui = UiPath(why);
    if (ui.empty()) {
      m_failure = Failure::UI;
      return;
    }
    m_ui = std::make_unique<Library>(LoadLibraryW(ui.c_str()));
    if (m_ui->get() == nullptr) {
      m_failure = Failure::UI;
      why = "cannot load its UI library " + Narrow(ui);
    }
  }

  Failure failure() const { return m_failure; }

  LONG Call(const char* function, HWND hwndOwner, DWORD dwPermanentProviderID, std::string& why) const {
    auto* fn = reinterpret_cast<TuispiFn*>(GetProcAddress(m_ui->get(), function));
    if (fn == nullptr) {
      why = std::string("its UI library exports no ") + function;
      return LINEERR_OPERATIONFAILED;
    }
    // The old pointer is kept and put back afterwards, so a TUISPI call started from within
    // another on the same thread does not cut the outer one off from its provider.
    DialogDataFn* const previous =
        std::exchange(t_providerDialogData,
                      reinterpret_cast<DialogDataFn*>(GetProcAddress(m_provider.get(), "TSPI_providerGenericDialogData")));
    const LONG result = fn(&UiCallback, hwndOwner, dwPermanentProviderID);
    t_providerDialogData = previous;
    return result;
  }

 private:
  // The UI library the provider names, taken from the provider's own folder.
  std::u16string UiPath(std::string& why) const {
    auto* identify = reinterpret_cast<decltype(TSPI_providerUIIdentify)*>(
        GetProcAddress(m_provider.get(), "TSPI_providerUIIdentify"));
    if (identify == nullptr) {
      why = "the provider exports no TSPI_providerUIIdentify";
      return {};
    }
    WCHAR name[MAX_PATH + 1] = {};
    const LONG result = identify(name);
    // Ends the text at the buffer's last element, so FileNameOf finds a terminator even if the
    // provider wrote none.
    name[MAX_PATH] = u'\0';
    const std::u16string fileName = FileNameOf(name);
    if (result != 0 || fileName.empty()) {
      why = "the provider names no UI library";
      return {};
    }
    WCHAR self[1024];
    const DWORD length = GetModuleFileNameW(m_provider.get(), self, 1024);
    // 0 means failure, and a length equal to the buffer size means the path was cut short, which
    // would give a wrong folder or name.
    if (length == 0 || length >= 1024) {
      why = "the provider's folder is unknown";
      return {};
    }
    return FolderOf(std::u16string_view(self, length)) + fileName;
  }

  // Declared before m_ui, so it is destroyed after it: the UI library is released while the
  // provider is still loaded.
  Library m_provider;
  std::unique_ptr<Library> m_ui;
  Failure m_failure = Failure::None;
};

}  // namespace

LONG ProviderManager::Add(LPCWSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID) {
  if (lpszProviderFilename == nullptr || lpdwPermanentProviderID == nullptr) return LINEERR_INVALPOINTER;
  if (*lpszProviderFilename == u'\0') return LINEERR_INVALPARAM;
  std::string why;
  const ProviderUI ui(lpszProviderFilename, why);
  if (ui.failure() != ProviderUI::Failure::None) {
    Tell("lineAddProvider: " + why);
    // A provider that does not load is the caller's bad parameter; trouble with its UI library is
    // a failed operation.
    return ui.failure() == ProviderUI::Failure::Provider ? LINEERR_INVALPARAM : LINEERR_OPERATIONFAILED;
  }
  // The id is chosen before the UI runs, because the UI installs under it, but it is stored only
  // by Append. A refused installation therefore does not use it up.
  const DWORD dwID = ProviderList::NextID();
  const LONG result = ui.Call("TUISPI_providerInstall", hwndOwner, dwID, why);
  if (result != 0) {
    Tell("lineAddProvider: the UI did not install provider " + std::to_string(dwID) +
         (why.empty() ? "" : ": " + why));
    return result;
  }
  if (!ProviderList::Append({dwID, lpszProviderFilename})) {
    // The UI's own entries would otherwise stay behind for a provider TAPI does not know.
    Tell("lineAddProvider: the provider list cannot be written");
    // Undoes the installation under the same id. Its result is ignored, as the operation has
    // failed either way, and the caller's id is left unset.
    ui.Call("TUISPI_providerRemove", hwndOwner, dwID, why);
    return LINEERR_OPERATIONFAILED;
  }
  *lpdwPermanentProviderID = dwID;
  return 0;
}

LONG ProviderManager::Config(HWND hwndOwner, DWORD dwPermanentProviderID) {
  const std::optional<RegisteredProvider> provider = ProviderList::Find(dwPermanentProviderID);
  if (!provider) return LINEERR_INVALPARAM;
  std::string why;
  const ProviderUI ui(provider->strFileName.c_str(), why);
  const LONG result = ui.failure() == ProviderUI::Failure::None
                          ? ui.Call("TUISPI_providerConfig", hwndOwner, dwPermanentProviderID, why)
                          : LINEERR_OPERATIONFAILED;
  // A why text exists only when a library or an export was missing; a refusal by the UI itself
  // comes back as the result without a report.
  if (!why.empty()) Tell("lineConfigProvider: " + why);
  return result;
}

LONG ProviderManager::Remove(DWORD dwPermanentProviderID, HWND hwndOwner) {
  const std::optional<RegisteredProvider> provider = ProviderList::Find(dwPermanentProviderID);
  if (!provider) return LINEERR_INVALPARAM;
  std::string why;
  const ProviderUI ui(provider->strFileName.c_str(), why);
  // Stays a failure when the provider loads but its UI library does not, so the entry is kept in
  // that case.
  LONG result = LINEERR_OPERATIONFAILED;
  if (ui.failure() == ProviderUI::Failure::None)
    result = ui.Call("TUISPI_providerRemove", hwndOwner, dwPermanentProviderID, why);
  else if (ui.failure() == ProviderUI::Failure::Provider)
    result = 0;  // nobody left to ask: only the entry remains
  if (!why.empty()) Tell("lineRemoveProvider: " + why);
  if (result != 0) return result;
  // Comes last, since the entry's file name is what leads to the UI; if the UI refuses, the
  // provider can still be found for another attempt.
  return ProviderList::Erase(dwPermanentProviderID) ? 0 : LINEERR_OPERATIONFAILED;
}

}  // namespace tapi32
