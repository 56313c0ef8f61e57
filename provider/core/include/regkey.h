// RegKey: a registry key that is opened (created when missing) on construction and closed with
// the object, with reads that refuse a value of another type than asked for, and enumeration of
// its values and subkeys through two overridable callbacks. ProviderKey is the product key.
//
// Every failure is written to the debugger output (whatever the trace mask) and reported as
// false; a key that could not be opened refuses every later operation. The installer actions
// compile the same class and rely on the same behaviour.
#pragma once

#include <string>

#include "platform/registry.h"
#include "platform/types.h"

// The product key below HKEY_LOCAL_MACHINE.
inline constexpr const WCHAR* kProductKeyPath = u"Software\\morvaselkin\\morvaselkin PBX ZOR";

class RegKey {
 public:
  static constexpr size_t kMaxPath = 127;      // characters of a path below the parent
  static constexpr DWORD kMaxNameChars = 256;  // buffer of an enumerated name, NUL included

  RegKey() = default;
  RegKey(HKEY root, LPCWSTR path) { regopen(root, path); }
  RegKey(const RegKey& parent, LPCWSTR path) { regopen(parent.m_hKey, path); }
  RegKey(const RegKey&) = delete;
  RegKey& operator=(const RegKey&) = delete;

  // ---- enumeration callbacks, in slot order; true ends the enumeration ----
  virtual bool OnValue(LPCWSTR name, DWORD type, DWORD size);
  virtual bool OnKey(LPCWSTR name, const FILETIME& lastWrite);
  virtual ~RegKey();

  // Opens (creating) the path below the parent. False only for a path too long; a key that
  // cannot be opened is left not open (and said so), the later operations refuse it.
  bool regopen(HKEY parent, LPCWSTR path);
  // False when this key is open already.
  bool open(const RegKey& parent, LPCWSTR path);
  void close();
  bool isOpen() const { return m_hKey != nullptr; }
  HKEY handle() const { return m_hKey; }
  const std::u16string& path() const { return m_strPath; }

  // The value into the buffer, only when it is stored with exactly the required type. size: the
  // buffer's size in, the value's size out.
  bool readValue(LPCWSTR name, DWORD type, void* buffer, DWORD& size);
  bool writeValue(LPCWSTR name, DWORD type, const void* data, DWORD size);
  bool removeValue(LPCWSTR name);
  bool removeKey(LPCWSTR subkey);

  // Typed forms. readDword leaves the value alone on failure (callers preset their default).
  // readString reads at most maxBytes (terminator included) and always gives a terminated text.
  bool readDword(LPCWSTR name, DWORD& value);
  bool readString(LPCWSTR name, std::u16string& value, DWORD maxBytes);
  bool writeDword(LPCWSTR name, DWORD value);
  bool writeString(LPCWSTR name, const std::u16string& value);  // REG_SZ with its terminator

  // OnValue / OnKey for every value / subkey, forward from index 0 or backward from the last
  // (so a callback may remove the entry it is called for). True when a callback ended it.
  bool enumvalue(bool forward);
  bool enumkey(bool forward);

 private:
  // The debugger-output message "RegKey: <what>(<value>@<path>)<rest>".
  void Report(LPCWSTR what, LPCWSTR name, const std::u16string& rest) const;
  bool RefuseClosed(LPCWSTR what, LPCWSTR name) const;
  // The number of values or subkeys, false (with the message) when the key cannot say.
  bool Count(bool values, DWORD& count) const;

  HKEY m_hParent = nullptr;
  HKEY m_hKey = nullptr;
  std::u16string m_strPath;
};

// The product key (created when missing), with the value the installer actions keep in it.
class ProviderKey : public RegKey {
 public:
  ProviderKey() : RegKey(HKEY_LOCAL_MACHINE, kProductKeyPath) {}

  // "installedProvider", 0 when it cannot be read.
  DWORD getInstalledProvider();
  bool writeInstalledProvider(DWORD value);
};
