// TAPI's provider list as the installer reads it: the Providers key, searched for the entry of
// one permanent provider id ("ProviderID<n>" = id), whose file name ("ProviderFileName<n>") it
// reads and can rewrite. Names are compared without regard to case, as the registry does.
#pragma once

#include <string>

#include "regkey.h"

inline constexpr const WCHAR* kTelephonyProvidersPath =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Providers";

class TelephonyProvidersKey : public RegKey {
 public:
  static constexpr DWORD kMaxFileNameBytes = 1024;

  explicit TelephonyProvidersKey(DWORD dwProviderID);

  bool found() const { return m_fFound; }
  const std::u16string& fileName() const { return m_strFileName; }
  // The found entry's "ProviderFileName<n>" = path (REG_SZ); false when nothing was found.
  bool writeFileName(const std::u16string& path);

  bool OnValue(LPCWSTR name, DWORD type, DWORD size) override;

 private:
  DWORD m_dwProviderID;
  bool m_fFound = false;
  std::u16string m_strFileNameValue;  // "ProviderFileName<n>" of the found entry
  std::u16string m_strFileName;
};
