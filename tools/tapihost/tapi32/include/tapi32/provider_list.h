// The service providers TAPI has registered, kept in the registry store where TAPI keeps them:
//
//   HKLM\Software\Microsoft\Windows\CurrentVersion\Telephony\Providers
//       "NumProviders"         REG_DWORD  number of registered providers
//       "NextProviderID"       REG_DWORD  the permanent id the next registration gets
//       "ProviderID<n>"        REG_DWORD  permanent provider id of entry n (0, 1, ...)
//       "ProviderFileName<n>"  REG_SZ     its provider library, a Windows path
//
// The entries are numbered without gaps in the order they were added, as TAPI numbers them; a
// reader finds a pair by its common suffix (the installer actions rewrite a file name that way).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tapi32 {

inline constexpr const WCHAR* PROVIDERS_KEY = u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Providers";

struct RegisteredProvider {
  DWORD dwPermanentProviderID = 0;
  std::u16string strFileName;

  bool operator==(const RegisteredProvider&) const = default;
};

class ProviderList {
 public:
  // The entries in their order; a pair with a missing half, or of another type, is no entry.
  static std::vector<RegisteredProvider> Read();
  static std::optional<RegisteredProvider> Find(DWORD dwPermanentProviderID);

  // The id a new registration gets: above every id in use and never 0.
  static DWORD NextID();
  // Appends the entry and moves "NextProviderID" past its id; false when the store refuses.
  static bool Append(const RegisteredProvider& provider);
  // Removes the entry of that id, closing the gap; false when there is none or the store
  // refuses.
  static bool Erase(DWORD dwPermanentProviderID);
};

}  // namespace tapi32
