#include "regkey.h"

#include <algorithm>
#include <vector>

#include "platform/diag.h"
#include "platform/format.h"

namespace {

void DebugOut(const std::u16string& text) { OutputDebugStringW(text.c_str()); }

const WCHAR* OrEmpty(LPCWSTR text) { return text ? text : u""; }

}  // namespace

bool RegKey::OnValue(LPCWSTR, DWORD, DWORD) { return false; }

bool RegKey::OnKey(LPCWSTR, const FILETIME&) { return false; }

RegKey::~RegKey() { close(); }

bool RegKey::regopen(HKEY parent, LPCWSTR path) {
  m_hParent = parent;
  m_hKey = nullptr;
  m_strPath.clear();
  if (parent == nullptr) return true;
  const std::u16string_view requested(OrEmpty(path));
  if (requested.size() > kMaxPath) {
    DebugOut(platform::FormatW(u"RegKey: regopen(%s): cannot open: path too long", requested));
    return false;
  }
  m_strPath = requested;
  const LONG result = RegCreateKeyExW(parent, m_strPath.c_str(), 0, u"", REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                      nullptr, &m_hKey, nullptr);
  if (result != ERROR_SUCCESS) {
    m_hKey = nullptr;
    DebugOut(platform::FormatW(u"RegKey: regopen(%s) failed with 0x%lx", m_strPath, result));
  }
  return true;
}

bool RegKey::open(const RegKey& parent, LPCWSTR path) {
  if (isOpen()) return false;
  return regopen(parent.m_hKey, path);
}

void RegKey::close() {
  if (!isOpen()) return;
  RegCloseKey(m_hKey);
  regopen(nullptr, nullptr);
}

void RegKey::Report(LPCWSTR what, LPCWSTR name, const std::u16string& rest) const {
  DebugOut(platform::FormatW(u"RegKey: %s(%s@%s)", what, OrEmpty(name), m_strPath) + rest);
}

bool RegKey::RefuseClosed(LPCWSTR what, LPCWSTR name) const {
  if (isOpen()) return false;
  Report(what, name, u": key not open");
  return true;
}

bool RegKey::readValue(LPCWSTR name, DWORD type, void* buffer, DWORD& size) {
  if (RefuseClosed(u"readValue", name)) return false;
  DWORD stored = REG_NONE;
  const LONG result = RegQueryValueExW(m_hKey, name, nullptr, &stored, static_cast<LPBYTE>(buffer), &size);
  if (result != ERROR_SUCCESS) {
    Report(u"readValue", name, platform::FormatW(u": failed with 0x%lx", result));
    return false;
  }
  if (stored != type) {
    Report(u"readValue", name, platform::FormatW(u": type mismatch (is %lx, requested %lx", stored, type));
    return false;
  }
  return true;
}

bool RegKey::writeValue(LPCWSTR name, DWORD type, const void* data, DWORD size) {
  if (RefuseClosed(u"writeValue", name)) return false;
  const LONG result = RegSetValueExW(m_hKey, name, 0, type, static_cast<const BYTE*>(data), size);
  if (result == ERROR_SUCCESS) return true;
  Report(u"writeValue", name, platform::FormatW(u": failed with 0x%lx", result));
  return false;
}

bool RegKey::removeValue(LPCWSTR name) {
  if (RefuseClosed(u"removeValue", name)) return false;
  const LONG result = RegDeleteValueW(m_hKey, name);
  if (result == ERROR_SUCCESS) return true;
  Report(u"deleteValue", name, platform::FormatW(u": failed with 0x%lx", result));
  return false;
}

bool RegKey::removeKey(LPCWSTR subkey) {
  if (RefuseClosed(u"removeKey", subkey)) return false;
  const LONG result = RegDeleteKeyW(m_hKey, subkey);
  if (result == ERROR_SUCCESS) return true;
  Report(u"deleteKey", subkey, platform::FormatW(u": failed with 0x%lx", result));
  return false;
}

bool RegKey::readDword(LPCWSTR name, DWORD& value) {
  DWORD read = 0;
  DWORD size = sizeof read;
  if (!readValue(name, REG_DWORD, &read, size)) return false;
  if (size != sizeof read) {
    Report(u"readValue", name, platform::FormatW(u": size %lu is not a DWORD", size));
    return false;
  }
  value = read;
  return true;
}

bool RegKey::readString(LPCWSTR name, std::u16string& value, DWORD maxBytes) {
  std::vector<WCHAR> buffer(maxBytes / sizeof(WCHAR) + 1, 0);
  DWORD size = static_cast<DWORD>((buffer.size() - 1) * sizeof(WCHAR));
  if (!readValue(name, REG_SZ, buffer.data(), size)) return false;
  // Stored with or without its terminator: the text ends at the first NUL or the data's end.
  const size_t chars = std::min<size_t>(size / sizeof(WCHAR), buffer.size() - 1);
  const std::u16string_view text(buffer.data(), chars);
  value.assign(text.substr(0, text.find(u'\0')));
  return true;
}

bool RegKey::writeDword(LPCWSTR name, DWORD value) { return writeValue(name, REG_DWORD, &value, sizeof value); }

bool RegKey::writeString(LPCWSTR name, const std::u16string& value) {
  return writeValue(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
}

bool RegKey::Count(bool values, DWORD& count) const {
  count = 0;
  const LONG result = values ? RegQueryInfoKeyW(m_hKey, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count,
                                                nullptr, nullptr, nullptr, nullptr)
                             : RegQueryInfoKeyW(m_hKey, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                                nullptr, nullptr, nullptr, nullptr);
  if (result == ERROR_SUCCESS) return true;
  DebugOut(platform::FormatW(u"RegKey: QueryInfo '%s' failed with 0x%x", m_strPath, result));
  return false;
}

namespace {

// Indices 0..count-1 forward, or count-1..0 backward; the visit returns true to stop.
template <class Visit>
bool VisitIndices(DWORD count, bool forward, Visit visit) {
  for (DWORD step = 0; step < count; ++step)
    if (visit(forward ? step : count - 1 - step)) return true;
  return false;
}

}  // namespace

bool RegKey::enumvalue(bool forward) {
  DWORD count = 0;
  if (!Count(true, count)) return false;
  return VisitIndices(count, forward, [&](DWORD index) {
    WCHAR name[kMaxNameChars];
    DWORD chars = kMaxNameChars;
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegEnumValueW(m_hKey, index, name, &chars, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return false;
    return OnValue(name, type, size);
  });
}

bool RegKey::enumkey(bool forward) {
  DWORD count = 0;
  if (!Count(false, count)) return false;
  LONG last = ERROR_SUCCESS;
  if (VisitIndices(count, forward, [&](DWORD index) {
        WCHAR name[kMaxNameChars];
        DWORD chars = kMaxNameChars;
        FILETIME written{};
        last = RegEnumKeyExW(m_hKey, index, name, &chars, nullptr, nullptr, nullptr, &written);
        return last == ERROR_SUCCESS && OnKey(name, written);
      }))
    return true;
  DebugOut(platform::FormatW(u"RegEnumKey returned 0x%lx", last));
  return false;
}

DWORD ProviderKey::getInstalledProvider() {
  DWORD value = 0;
  if (!readDword(u"installedProvider", value)) return 0;
  OutputDebugStringW(platform::FormatW(u"getInstalledProvider: 0x%lx", value).c_str());
  return value;
}

bool ProviderKey::writeInstalledProvider(DWORD value) {
  if (!writeDword(u"installedProvider", value)) return false;
  OutputDebugStringW(platform::FormatW(u"writeInstalledProvider: 0x%lx", value).c_str());
  return true;
}
