// CServiceProvider: the registry profile under TAPI's provider key ("...\Telephony\<provider
// key>", and "\Device<id>" below it for a non-zero device id). The readers and writers are the
// device-stream library's, which the configuration UI shares.
#include <utility>

#include "provider.h"
#include "regprofile.h"

namespace {

tsplib::RegistryProfile ProfileOf(const CServiceProvider& sp) {
  return tsplib::RegistryProfile(sp.GetProviderKeyName());
}

}  // namespace

std::u16string CServiceProvider::GetProfileKeyPath(DWORD dwDeviceId) const {
  return ProfileOf(*this).KeyPath(dwDeviceId);
}

std::u16string CServiceProvider::GetRegistryString(DWORD dwDeviceId, LPCWSTR pszValue, LPCWSTR pszDefault) const {
  return ProfileOf(*this).GetString(dwDeviceId, pszValue, pszDefault);
}

bool CServiceProvider::GetRegistryBinary(DWORD dwDeviceId, LPCWSTR pszValue, LPVOID lpBuffer, DWORD& dwSize) const {
  return ProfileOf(*this).GetBinary(dwDeviceId, pszValue, lpBuffer, dwSize);
}

DWORD CServiceProvider::GetRegistryDWord(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwDefault) const {
  return ProfileOf(*this).GetDWord(dwDeviceId, pszValue, dwDefault);
}

bool CServiceProvider::SetRegistryValue(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwValue) const {
  return ProfileOf(*this).SetDWord(dwDeviceId, pszValue, dwValue);
}

bool CServiceProvider::ReadStoredCounts(DWORD dwDeviceId, LPDWORD lpNumLines, LPDWORD lpNumPhones,
                                        LPDWORD lpNumActivities, LPDWORD lpNumGroups) const {
  const tsplib::RegistryProfile profile = ProfileOf(*this);
  // Only a profile the UI stored (and marked with 1) holds counts.
  if (profile.GetDWord(0, u"UseZorUI", 0) != 1) return false;
  const std::pair<LPDWORD, LPCWSTR> counts[] = {{lpNumLines, u"LineCount"},
                                                {lpNumPhones, u"PhoneCount"},
                                                {lpNumActivities, u"AgentActivityCount"},
                                                {lpNumGroups, u"AgentGroupCount"}};
  // All four from one open of the device key.
  const tsplib::ProfileKey key = profile.OpenKey(dwDeviceId, tsplib::ProfileKey::Mode::Open);
  for (const auto& [lpCount, pszName] : counts)
    if (lpCount != nullptr) *lpCount = key.GetDWord(pszName, 0);
  return true;
}
