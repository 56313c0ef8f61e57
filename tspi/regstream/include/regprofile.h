// The registry profile under TAPI's provider key: HKLM "...\Telephony\<provider key>", and
// "\Device<id>" below it for a non-zero device id. The provider reads it and the configuration
// UI writes it, so both compile these readers and writers from this library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/types.h"

namespace tsplib {

// TAPI's telephony key below HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* kTelephonyKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony";

// One key of the profile, opened with full access and closed with the object. It tests false
// when the key could not be opened (or created).
class ProfileKey {
 public:
  enum class Mode { Open, Create };

  ProfileKey(const std::u16string& path, Mode mode);
  ProfileKey(ProfileKey&& other) noexcept : m_hKey(other.m_hKey) { other.m_hKey = nullptr; }
  ProfileKey(const ProfileKey&) = delete;
  ProfileKey& operator=(const ProfileKey&) = delete;
  ProfileKey& operator=(ProfileKey&&) = delete;
  ~ProfileKey();

  explicit operator bool() const { return m_hKey != nullptr; }

  // The value's type and bytes, when it exists and holds at most cbMax bytes.
  bool Query(LPCWSTR pszValue, DWORD& dwType, std::vector<BYTE>& data, DWORD cbMax) const;
  // The value's bytes into the caller's buffer (any type). cb: the buffer's size in, the bytes
  // read out (the bytes needed when the buffer is too small). The registry's result code.
  LONG QueryInto(LPCWSTR pszValue, LPDWORD lpType, LPBYTE lpBuffer, DWORD& cb) const;
  // A REG_DWORD of exactly 4 bytes, else the default.
  DWORD GetDWord(LPCWSTR pszValue, DWORD dwDefault) const;
  bool Set(LPCWSTR pszValue, DWORD dwType, LPCVOID lpData, DWORD cb) const;
  // The number of values the key holds (0 when it cannot be asked).
  DWORD ValueCount() const;

 private:
  HKEY m_hKey = nullptr;
};

class RegistryProfile {
 public:
  explicit RegistryProfile(std::u16string strProviderKey) : m_strProviderKey(std::move(strProviderKey)) {}

  const std::u16string& GetProviderKeyName() const { return m_strProviderKey; }
  // The key path below HKLM for a device id (0: the provider key).
  std::u16string KeyPath(DWORD dwDeviceId) const;
  ProfileKey OpenKey(DWORD dwDeviceId, ProfileKey::Mode mode) const {
    return ProfileKey(KeyPath(dwDeviceId), mode);
  }

  // Readers never create keys: a missing key or value, or a value of another type, gives the
  // default (or false).
  // A REG_SZ or REG_MULTI_SZ of at most 1024 bytes (its first string), else the default.
  std::u16string GetString(DWORD dwDeviceId, LPCWSTR pszValue, LPCWSTR pszDefault = u"") const;
  // A REG_BINARY that fits the buffer; dwSize becomes its size (the size needed when it does
  // not fit, and false).
  bool GetBinary(DWORD dwDeviceId, LPCWSTR pszValue, LPVOID lpBuffer, DWORD& dwSize) const;
  // A REG_DWORD of exactly 4 bytes, else the default.
  DWORD GetDWord(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwDefault = 0) const;

  // Writers create the provider and device keys as needed.
  bool SetDWord(DWORD dwDeviceId, LPCWSTR pszValue, DWORD dwValue) const;
  // REG_SZ with the terminating NUL.
  bool SetString(DWORD dwDeviceId, LPCWSTR pszValue, std::u16string_view text) const;
  bool SetBinary(DWORD dwDeviceId, LPCWSTR pszValue, LPCVOID lpData, DWORD cb) const;

 private:
  std::u16string m_strProviderKey;
};

}  // namespace tsplib
