// CServiceProviderUI: the registry accessors over the profile the provider reads, and the
// removal of a key with everything below it.
#include "platform/registry.h"
#include "spui.h"

using tsplib::ProfileKey;

std::u16string CServiceProviderUI::GetDeviceString(DWORD dwDeviceId, LPCWSTR pszName, LPCWSTR pszDefault) const {
  return m_profile.GetString(dwDeviceId, pszName, pszDefault);
}

// dwSize goes both ways: ReadProtected passes the buffer's capacity in it and afterwards takes it
// as the number of bytes stored.
bool CServiceProviderUI::GetDeviceBinary(DWORD dwDeviceId, LPCWSTR pszName, LPVOID lpBuffer, DWORD& dwSize) const {
  return m_profile.GetBinary(dwDeviceId, pszName, lpBuffer, dwSize);
}

DWORD CServiceProviderUI::GetDeviceDWORD(DWORD dwDeviceId, LPCWSTR pszName, DWORD dwDefault) const {
  return m_profile.GetDWord(dwDeviceId, pszName, dwDefault);
}

bool CServiceProviderUI::SetDeviceString(DWORD dwDeviceId, LPCWSTR pszName, std::u16string_view text) const {
  return m_profile.SetString(dwDeviceId, pszName, text);
}

bool CServiceProviderUI::SetDeviceBinary(DWORD dwDeviceId, LPCWSTR pszName, LPCVOID lpData, DWORD cb) const {
  return m_profile.SetBinary(dwDeviceId, pszName, lpData, cb);
}

bool CServiceProviderUI::SetDeviceDWORD(DWORD dwDeviceId, LPCWSTR pszName, DWORD dwValue) const {
  return m_profile.SetDWord(dwDeviceId, pszName, dwValue);
}

// Tries pszName as a subkey first and then as a value, so callers need not know which of the two
// it is. If both carry the name, the key goes and the value stays, because || stops at the first
// success. False also means that the device's own key could not be opened.
bool CServiceProviderUI::DeleteDeviceEntry(DWORD dwDeviceId, LPCWSTR pszName) const {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_profile.KeyPath(dwDeviceId).c_str(), 0, KEY_ALL_ACCESS, &hKey) !=
      ERROR_SUCCESS)
    return false;
  const bool fDeleted =
      DeleteKeyTree(hKey, pszName) || RegDeleteValueW(hKey, pszName) == ERROR_SUCCESS;
  RegCloseKey(hKey);
  return fDeleted;
}

// RegDeleteKeyW refuses a key that still has subkeys, so the first attempt settles a leaf. For
// other keys the recursion empties the key and the deletion is tried again. A failure further down
// leaves the tree partly removed and makes the last deletion fail as well.
bool CServiceProviderUI::DeleteKeyTree(HKEY hParent, LPCWSTR pszName) {
  if (RegDeleteKeyW(hParent, pszName) == ERROR_SUCCESS) return true;
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(hParent, pszName, 0, KEY_ALL_ACCESS, &hKey) != ERROR_SUCCESS) return false;
  // Subkeys one at a time from the first, until none is left (or one will not go).
  constexpr DWORD kMaxName = 260;
  WCHAR szSubKey[kMaxName + 1];
  for (;;) {
    // Set again in each round, because RegEnumKeyExW replaces it with the length of the name it
    // returned.
    DWORD cch = kMaxName + 1;
    // The index stays 0: each deletion moves the next subkey to the front, and counting up would
    // skip some.
    if (RegEnumKeyExW(hKey, 0, szSubKey, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (!DeleteKeyTree(hKey, szSubKey)) break;
  }
  // Closed before the deletion, since a deleted key lingers until the last handle to it is closed.
  RegCloseKey(hKey);
  return RegDeleteKeyW(hParent, pszName) == ERROR_SUCCESS;
}
