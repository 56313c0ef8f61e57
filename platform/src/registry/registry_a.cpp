// The narrow registry functions: names and string data converted between Windows-1252 and the
// UTF-16 the store keeps.
#include <optional>

#include "api_support.h"
#include "platform/text.h"

namespace platform {

using namespace registry;

namespace {

// A narrow argument as UTF-16; null stays null.
class Wide {
 public:
  // The optional keeps a null argument apart from an empty string, since RegCreateKeyExW and
  // RegDeleteKeyW refuse a null sub-key.
  explicit Wide(LPCSTR text) {
    if (text) text_ = AnsiToWide(text);
  }
  // The pointer is good only while this object lives. The callers below take it from a temporary,
  // which lasts until the wide call has returned.
  LPCWSTR get() const { return text_ ? text_->c_str() : nullptr; }

 private:
  std::optional<std::u16string> text_;
};

std::string ansiOf(std::span<const BYTE> utf16) { return WideToAnsi(utf16Of(utf16)); }

// A view into `text`, not a copy, so the string must outlive its use. In putAnsiData the temporary
// string lasts until putData returns.
std::span<const BYTE> bytesOf(const std::string& text) {
  return {reinterpret_cast<const BYTE*>(text.data()), text.size()};
}

LONG putAnsiName(std::span<const BYTE> utf16, LPSTR buffer, LPDWORD cch) {
  std::string name = ansiOf(utf16);
  return putName(name.data(), name.size(), buffer, cch);
}

// String data is returned converted, with the size of the converted form.
LONG putAnsiData(const ValueEntry& value, LPBYTE buffer, LPDWORD cb) {
  // The last argument is the character size of the caller's form: 1 here, sizeof(WCHAR) in the
  // wide functions.
  if (!isStringType(value.type)) return putData(value.data, value.type, buffer, cb, 1);
  return putData(bytesOf(ansiOf(value.data)), value.type, buffer, cb, 1);
}

}  // namespace

LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  return RegOpenKeyExW(key, Wide(subKey).get(), options, desired, result);
}

LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPCSTR keyClass, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  // The class is dropped rather than converted, as RegCreateKeyExW does not use it.
  return RegCreateKeyExW(key, Wide(subKey).get(), reserved, nullptr, options, desired, security, result, disposition);
}

LONG RegDeleteKeyA(HKEY key, LPCSTR subKey) { return RegDeleteKeyW(key, Wide(subKey).get()); }

LONG RegDeleteValueA(HKEY key, LPCSTR name) { return RegDeleteValueW(key, Wide(name).get()); }

LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) {
  // Null data goes on unconverted, so that the wide function refuses it when cbData is not 0.
  if (!isStringType(type) || !data) return RegSetValueExW(key, Wide(name).get(), reserved, type, data, cbData);
  // Takes in cbData bytes, with any terminator the caller counted: "ab" with cbData 3 becomes
  // three UTF-16 units, passed on as 6 bytes.
  std::u16string text = AnsiToWide(std::string_view(reinterpret_cast<const char*>(data), cbData));
  return RegSetValueExW(key, Wide(name).get(), reserved, type, reinterpret_cast<const BYTE*>(text.data()),
                        static_cast<DWORD>(text.size() * sizeof(WCHAR)));
}

// Reads the store itself instead of calling RegQueryValueExW, since the stored type decides
// whether to convert and the size must be that of the converted data.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG rc = resolveKey(key, KEY_QUERY_VALUE, &open)) return rc;
  std::u16string folded = ToUpper(AnsiToWide(name ? name : ""));
  return KeyStore::instance().readValue(open.ref, folded, [&](const ValueEntry& value) {
    // Set before the data is copied, so the caller has the type even when putAnsiData returns an
    // error.
    if (type) *type = value.type;
    return putAnsiData(value, data, cbData);
  });
}

LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD cchClass, PFILETIME lastWriteTime) {
  if (!name || !cchName || (keyClass && !cchClass)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG rc = resolveKey(key, KEY_ENUMERATE_SUB_KEYS, &open)) return rc;
  return KeyStore::instance().enumKey(open.ref, index, [&](const KeyEntry& entry) {
    if (LONG rc = putAnsiName(entry.name, name, cchName)) return rc;
    if (lastWriteTime) *lastWriteTime = entry.lastWrite;
    return putEmptyClass(keyClass, cchClass);
  });
}

LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD cbData) {
  if (!name || !cchName || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG rc = resolveKey(key, KEY_QUERY_VALUE, &open)) return rc;
  return KeyStore::instance().enumValue(open.ref, index, [&](const ValueEntry& value) {
    // The name goes first: if it cannot be returned, neither type nor data is written.
    if (LONG rc = putAnsiName(value.name, name, cchName)) return rc;
    if (type) *type = value.type;
    return putAnsiData(value, data, cbData);
  });
}

}  // namespace platform
