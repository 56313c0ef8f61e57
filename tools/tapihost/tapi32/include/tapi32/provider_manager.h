// TAPI's provider management: adding, configuring and removing a service provider through its
// UI library, as lineAddProviderW, lineConfigProvider and lineRemoveProvider do; the list itself
// is ProviderList's.
//
// The provider library is loaded to ask it for its UI library (TSPI_providerUIIdentify). The UI
// library is loaded only from the provider's own folder, whatever folder the provider names, so
// that no registration can make TAPI run a library from somewhere else. Its TUISPI function runs
// on the caller's thread with TAPI's UI callback, which hands the UI's generic dialog data to the
// provider's TSPI_providerGenericDialogData. The list changes only when the UI agreed.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace tapi32 {

class ProviderManager {
 public:
  // Why an operation failed, beyond its TAPI result, for a person to read.
  using Report = std::function<void(const std::string&)>;
  explicit ProviderManager(Report report) : m_report(std::move(report)) {}

  // A new permanent id, TUISPI_providerInstall with it, then the entry. LINEERR_INVALPARAM for
  // a file that does not load as a library, LINEERR_OPERATIONFAILED when no UI library can be
  // found for it, or the UI's own answer.
  LONG Add(LPCWSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID);
  // TUISPI_providerConfig; LINEERR_INVALPARAM for an id that is not registered.
  LONG Config(HWND hwndOwner, DWORD dwPermanentProviderID);
  // TUISPI_providerRemove, then the entry goes; it stays when the UI refuses. A provider whose
  // library no longer loads has nobody to ask and is taken off the list.
  LONG Remove(DWORD dwPermanentProviderID, HWND hwndOwner);

 private:
  void Tell(const std::string& text) const {
    if (m_report) m_report(text);
  }

  Report m_report;
};

}  // namespace tapi32
