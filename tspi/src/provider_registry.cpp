// CServiceProvider: the registry profile under TAPI's provider key ("...\Telephony\<provider
// key>", and "\Device<id>" below it for a non-zero device id).
#include <cstring>
#include <vector>

#include "platform/format.h"
#include "platform/registry.h"
#include "provider.h"

namespace {

constexpr const char16_t* kTelephonyKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony";
// A string value longer than this is not taken from the profile.
constexpr DWORD kMaxStringBytes = 1024;

// An open registry key, closed with the object.
class ProfileKey {
 public:
  ProfileKey(const std::u16string& path, bool fCreate) {
    const LONG result = fCreate ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr,
                                                  REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr)
                                : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &m_hKey);
    if (result != ERROR_SUCCESS) m_hKey = nullptr;
  }
  ProfileKey(const ProfileKey&) = delete;
  ProfileKey& operator=(const ProfileKey&) = delete;
  ~ProfileKey() {
    if (m_hKey != nullptr) RegCloseKey(m_hKey);
  }
  explicit operator bool() const { return m_hKey != nullptr; }

  // The value's type and bytes, when it exists and holds at most dwMaxBytes.
  bool Query(LPCWSTR pszValue, DWORD& dwType, std::vector<BYTE>& data, DWORD dwMaxBytes) const {
    DWORD dwSize = 0;
    if (RegQueryValueExW(m_hKey, pszValue, nullptr, &dwType, nullptr, &dwSize) != ERROR_SUCCESS) return false;
    if (dwSize > dwMaxBytes) return false;
    data.resize(dwSize);
    return RegQueryValueExW(m_hKey, pszValue, nullptr, &dwType, data.data(), &dwSize) == ERROR_SUCCESS &&
           dwSize == data.size();
  }
  bool SetDWord(LPCWSTR pszValue, DWORD dwValue) const {
    return RegSetValueExW(m_hKey, pszValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue)) ==
           ERROR_SUCCESS;
  }

 private:
  HKEY m_hKey = nullptr;
};

}  // namespace

std::u16string CServiceProvider::GetProfileKeyPath(DWORD dwDeviceId) const {
  std::u16string path = platform::FormatW(u"%s\\%s", kTelephonyKey, m_strProviderKey.c_str());
  if (dwDeviceId != 0) path += platform::FormatW(u"\\Device%ld", static_cast<LONG>(dwDeviceId));
  return path;
}

std::u16string CServiceProvider::GetRegistryString(DWORD dwDeviceId, LPCWSTR pszValue, LPCWSTR pszDefault) const {
  const std::u16string strDefault = pszDefault != nullptr ? pszDefault : u"";
  ProfileKey key(GetProfileKeyPath(dwDeviceId), false);
  DWORD dwType = 0;
  std::vector<BYTE> data;
  if (!key || !key.Query(pszValue, dwType, data, kMaxStringBytes)) return strDefault;
  if (dwType != REG_SZ && dwType != REG_MULTI_SZ) return strDefault;
  std::u16string text(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
  // Up to the first terminator (a multi-string gives its first string).
  return text.substr(0, text.find(u'\0'));
}

bool CServiceProvider::GetRegistryBinary(DWORD dwDeviceId, LPCWSTR pszValue, LPVOID lpBuffer, DWORD& dwSize) const {
  ProfileKey key(GetProfileKeyPath(dwDeviceId), false);
  DWORD dwType = 0;
  std::vector<BYTE> data;
  if (!key || !key.Query(pszValue, dwType, data, dwSize) || dwType != REG_BINARY) return false;
  std::copy(data.begin(), data.end(), static_cast<BYTE*>(lpBuffer));
  dwSize = static_cast<DWORD>(data.size());
  return true;
}

DWORD CServiceProvider::GetRegistryDWord(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwDefault) const {
  ProfileKey key(GetProfileKeyPath(dwDeviceId), false);
  DWORD dwType = 0;
  std::vector<BYTE> data;
  if (!key || !key.Query(pszValue, dwType, data, sizeof(DWORD)) || dwType != REG_DWORD || data.size() != sizeof(DWORD))
    return dwDefault;
  DWORD dwValue;
  std::memcpy(&dwValue, data.data(), sizeof(dwValue));
  return dwValue;
}

bool CServiceProvider::SetRegistryValue(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwValue) const {
  ProfileKey key(GetProfileKeyPath(dwDeviceId), true);
  return key && key.SetDWord(pszValue, dwValue);
}

bool CServiceProvider::ReadStoredCounts(DWORD dwDeviceId, LPDWORD lpNumLines, LPDWORD lpNumPhones,
                                        LPDWORD lpNumActivities, LPDWORD lpNumGroups) const {
  // Only a profile the UI stored (and marked with 1) holds counts.
  if (GetRegistryDWord(0, u"UseZorUI", 0) != 1) return false;
  const std::pair<LPDWORD, LPCWSTR> counts[] = {{lpNumLines, u"LineCount"},
                                                {lpNumPhones, u"PhoneCount"},
                                                {lpNumActivities, u"AgentActivityCount"},
                                                {lpNumGroups, u"AgentGroupCount"}};
  for (const auto& [lpCount, pszName] : counts)
    if (lpCount != nullptr) *lpCount = GetRegistryDWord(dwDeviceId, pszName, 0);
  return true;
}
