// An open registry key of the store, closed with the object, with the typed reads and writes
// the library's data needs. A read of a missing value, or of one with another type, gives the
// empty value.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "platform/types.h"

namespace tapi32 {

class Key {
 public:
  static Key Open(HKEY parent, LPCWSTR path) {
    Key key;
    if (RegOpenKeyExW(parent, path, 0, KEY_READ, &key.m_hKey) != ERROR_SUCCESS) key.m_hKey = nullptr;
    return key;
  }
  static Key Create(HKEY parent, LPCWSTR path) {
    Key key;
    if (RegCreateKeyExW(parent, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key.m_hKey, nullptr) != ERROR_SUCCESS)
      key.m_hKey = nullptr;
    return key;
  }
  Key(Key&& other) noexcept : m_hKey(std::exchange(other.m_hKey, nullptr)) {}
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (m_hKey != nullptr) RegCloseKey(m_hKey);
  }

  explicit operator bool() const { return m_hKey != nullptr; }
  HKEY Get() const { return m_hKey; }

  bool SetString(LPCWSTR name, const std::u16string& value) const {
    const auto cb = static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR));
    return RegSetValueExW(m_hKey, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), cb) == ERROR_SUCCESS;
  }
  bool SetDWord(LPCWSTR name, DWORD value) const {
    return RegSetValueExW(m_hKey, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
           ERROR_SUCCESS;
  }
  std::u16string String(LPCWSTR name) const {
    DWORD dwType = 0, cb = 0;
    if (RegQueryValueExW(m_hKey, name, nullptr, &dwType, nullptr, &cb) != ERROR_SUCCESS || dwType != REG_SZ) return {};
    std::u16string value(cb / sizeof(WCHAR) + 1, u'\0');
    cb = static_cast<DWORD>(value.size() * sizeof(WCHAR));
    if (RegQueryValueExW(m_hKey, name, nullptr, nullptr, reinterpret_cast<BYTE*>(value.data()), &cb) != ERROR_SUCCESS)
      return {};
    value.resize(std::min<size_t>(value.size(), cb / sizeof(WCHAR)));
    value.resize(std::char_traits<char16_t>::length(value.c_str()));  // up to the NUL
    return value;
  }
  DWORD DWord(LPCWSTR name) const {
    DWORD dwValue = 0;
    return TryDWord(name, dwValue) ? dwValue : 0;
  }
  // False, and the value untouched, when there is no REG_DWORD of that name.
  bool TryDWord(LPCWSTR name, DWORD& value) const {
    DWORD dwType = 0, dwValue = 0, cb = sizeof(dwValue);
    if (RegQueryValueExW(m_hKey, name, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwValue), &cb) != ERROR_SUCCESS ||
        dwType != REG_DWORD || cb != sizeof(dwValue))
      return false;
    value = dwValue;
    return true;
  }
  bool DeleteValue(LPCWSTR name) const { return RegDeleteValueW(m_hKey, name) == ERROR_SUCCESS; }
  std::vector<std::u16string> ValueNames() const {
    return Names([this](DWORD i, LPWSTR name, LPDWORD cch) {
      return RegEnumValueW(m_hKey, i, name, cch, nullptr, nullptr, nullptr, nullptr);
    });
  }
  std::vector<std::u16string> SubKeys() const {
    return Names([this](DWORD i, LPWSTR name, LPDWORD cch) {
      return RegEnumKeyExW(m_hKey, i, name, cch, nullptr, nullptr, nullptr, nullptr);
    });
  }

 private:
  Key() = default;

  // The names an enumeration gives, index by index until it fails.
  template <class Enumerate>
  static std::vector<std::u16string> Names(Enumerate enumerate) {
    std::vector<std::u16string> names;
    WCHAR name[256];
    for (DWORD i = 0;; ++i) {
      DWORD cch = 256;
      if (enumerate(i, name, &cch) != ERROR_SUCCESS) break;
      names.emplace_back(name, cch);
    }
    return names;
  }

  HKEY m_hKey = nullptr;
};

}  // namespace tapi32
