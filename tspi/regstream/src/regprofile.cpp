/*
 * Reads and writes typed registry values below HKLM, in one key per device id. Each profile read
 * or write opens its own ProfileKey, makes its request and closes the key when the temporary
 * object dies, so no handle or value is kept between calls. A key that could not be opened travels
 * on as a null handle, which the requests test first. A missing key therefore ends like a missing
 * value, in the caller's default or false.
 */
#include "regprofile.h"

#include <algorithm>
#include <cstring>

#include "platform/format.h"

namespace tsplib {

namespace {
// A string value longer than this is not taken from the profile.
constexpr DWORD kMaxStringBytes = 1024;
}  // namespace

// ---- ProfileKey -------------------------------------------------------------------------------

ProfileKey::ProfileKey(const std::u16string& path, Mode mode) {
  // RegCreateKeyExW opens the key when it already exists and makes missing parents in the path
  // too, so a first write needs no earlier setup.
  const LONG result = mode == Mode::Create
                          ? RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                            KEY_ALL_ACCESS, nullptr, &m_hKey, nullptr)
                          : RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &m_hKey);
  // Null is the one mark of failure that operator bool, the destructor and the requests look at,
  // so a failed call has to leave exactly that.
  if (result != ERROR_SUCCESS) m_hKey = nullptr;
}

ProfileKey::~ProfileKey() {
  if (m_hKey != nullptr) RegCloseKey(m_hKey);
}

bool ProfileKey::Query(LPCWSTR pszValue, DWORD& dwType, std::vector<BYTE>& data, DWORD cbMax) const {
  DWORD cb = 0;
  // Without a buffer this call only reports type and size, so a value above cbMax is refused
  // before memory is taken for it.
  if (m_hKey == nullptr || RegQueryValueExW(m_hKey, pszValue, nullptr, &dwType, nullptr, &cb) != ERROR_SUCCESS ||
      cb > cbMax)
    return false;
  data.resize(cb);
  // The value can change between the two calls. If it grew, the call fails or reports more bytes
  // than data holds; if it shrank, cb comes back smaller. Both give false.
  return QueryInto(pszValue, &dwType, data.data(), cb) == ERROR_SUCCESS && cb == data.size();
}

LONG ProfileKey::QueryInto(LPCWSTR pszValue, LPDWORD lpType, LPBYTE lpBuffer, DWORD& cb) const {
  if (m_hKey == nullptr) return ERROR_INVALID_HANDLE;
  return RegQueryValueExW(m_hKey, pszValue, nullptr, lpType, lpBuffer, &cb);
}

DWORD ProfileKey::GetDWord(LPCWSTR pszValue, DWORD dwDefault) const {
  DWORD dwType = 0;
  std::vector<BYTE> data;
  // The limit passed to Query stops longer values, and the size test stops shorter ones, such as a
  // REG_DWORD stored with 2 bytes.
  if (!Query(pszValue, dwType, data, sizeof(DWORD)) || dwType != REG_DWORD || data.size() != sizeof(DWORD))
    return dwDefault;
  DWORD dwValue;
  std::memcpy(&dwValue, data.data(), sizeof(dwValue));
  return dwValue;
}

bool ProfileKey::Set(LPCWSTR pszValue, DWORD dwType, LPCVOID lpData, DWORD cb) const {
  return m_hKey != nullptr &&
         RegSetValueExW(m_hKey, pszValue, 0, dwType, static_cast<const BYTE*>(lpData), cb) == ERROR_SUCCESS;
}

DWORD ProfileKey::ValueCount() const {
  DWORD dwValues = 0;
  if (m_hKey == nullptr || RegQueryInfoKeyW(m_hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &dwValues,
                                            nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return 0;
  return dwValues;
}

// ---- RegistryProfile --------------------------------------------------------------------------

std::u16string RegistryProfile::KeyPath(DWORD dwDeviceId) const {
  std::u16string path = platform::FormatW(u"%s\\%s", kTelephonyKey, m_strProviderKey.c_str());
  // The id is printed as signed: 0xFFFFFFFF gives "\Device-1". Readers and writers both build
  // their path here, so a change of format would cut off the keys already stored.
  if (dwDeviceId != 0) path += platform::FormatW(u"\\Device%ld", static_cast<LONG>(dwDeviceId));
  return path;
}

std::u16string RegistryProfile::GetString(DWORD dwDeviceId, LPCWSTR pszValue, LPCWSTR pszDefault) const {
  DWORD dwType = 0;
  std::vector<BYTE> data;
  if (!OpenKey(dwDeviceId, ProfileKey::Mode::Open).Query(pszValue, dwType, data, kMaxStringBytes) ||
      (dwType != REG_SZ && dwType != REG_MULTI_SZ))
    return pszDefault != nullptr ? pszDefault : u"";
  // An odd last byte is dropped: 5 bytes give 2 characters. The stored text needs no terminator,
  // because find then gives npos and min keeps the full length.
  std::u16string text(data.size() / sizeof(WCHAR), u'\0');
  std::memcpy(text.data(), data.data(), text.size() * sizeof(WCHAR));
  // Up to the first terminator (a multi-string gives its first string).
  text.resize(std::min(text.size(), text.find(u'\0')));
  return text;
}

bool RegistryProfile::GetBinary(DWORD dwDeviceId, LPCWSTR pszValue, LPVOID lpBuffer, DWORD& dwSize) const {
  DWORD dwType = 0;
  const LONG result =
      OpenKey(dwDeviceId, ProfileKey::Mode::Open).QueryInto(pszValue, &dwType, static_cast<LPBYTE>(lpBuffer), dwSize);
  // The type is tested after the copy, so on false the buffer and dwSize may already hold a value
  // of another type.
  return result == ERROR_SUCCESS && dwType == REG_BINARY;
}

DWORD RegistryProfile::GetDWord(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwDefault) const {
  return OpenKey(dwDeviceId, ProfileKey::Mode::Open).GetDWord(pszValue, dwDefault);
}

bool RegistryProfile::SetDWord(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwValue) const {
  return OpenKey(dwDeviceId, ProfileKey::Mode::Create).Set(pszValue, REG_DWORD, &dwValue, sizeof(dwValue));
}

bool RegistryProfile::SetString(DWORD dwDeviceId, LPCWSTR pszValue, std::u16string_view text) const {
  // The view need not end in a NUL, but the copy's c_str() does. "ab" is stored as (2 + 1) * 2 = 6
  // bytes.
  const std::u16string terminated(text);  // with its NUL
  const size_t cb = (terminated.size() + 1) * sizeof(WCHAR);
  // The registry takes the size as a DWORD, and the cast below would cut a larger one short.
  if (cb > 0xFFFFFFFFu) return false;
  return OpenKey(dwDeviceId, ProfileKey::Mode::Create)
      .Set(pszValue, REG_SZ, terminated.c_str(), static_cast<DWORD>(cb));
}

bool RegistryProfile::SetBinary(DWORD dwDeviceId, LPCWSTR pszValue, LPCVOID lpData, DWORD cb) const {
  return OpenKey(dwDeviceId, ProfileKey::Mode::Create).Set(pszValue, REG_BINARY, lpData, cb);
}

}  // namespace tsplib
