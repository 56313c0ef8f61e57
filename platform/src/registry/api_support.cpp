/*
 * Resolves handles and paths and copies stored data out for the registry calls, reporting failures
 * as returned status codes rather than through the last error.
 */
#include "api_support.h"

#include <algorithm>

namespace platform::registry {

LONG resolveKey(HKEY handle, REGSAM anyOf, OpenKey* key) {
  LONG rc = HandleTable::instance().find(handle, key);
  if (rc != ERROR_SUCCESS) return rc;
  // One matching right is enough. `key` is already filled by then, so use it only on success.
  if (anyOf && !(key->access & anyOf)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

LONG parsePath(std::u16string_view path, KeyPath* out) {
  if (!path.empty() && path.front() == u'\\') return ERROR_BAD_PATHNAME;
  out->clear();
  while (!path.empty()) {
    // Both min calls handle the last component, where find gives npos: for "b", end becomes 1 and
    // exactly 1 character is removed.
    size_t end = std::min(path.find(u'\\'), path.size());
    if (end > 0) out->push_back(makeName(path.substr(0, end)));
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return ERROR_SUCCESS;
}

std::u16string utf16Of(std::span<const BYTE> bytes) {
  std::u16string text(bytes.size() / sizeof(WCHAR), u'\0');
  if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(WCHAR));
  return text;
}

namespace {
bool endsWithNul(std::span<const BYTE> data, size_t charSize) {
  if (data.size() < charSize || data.size() % charSize) return false;
  return std::all_of(data.end() - charSize, data.end(), [](BYTE b) { return b == 0; });
}
}  // namespace

LONG putData(std::span<const BYTE> data, DWORD type, LPBYTE buffer, LPDWORD cb, size_t charSize) {
  if (!cb) return ERROR_SUCCESS;
  // The capacity must be saved first, as *cb is then overwritten with the data size.
  DWORD room = *cb;
  *cb = static_cast<DWORD>(data.size());
  if (!buffer) return ERROR_SUCCESS;
  if (room < data.size()) return ERROR_MORE_DATA;
  if (!data.empty()) std::memcpy(buffer, data.data(), data.size());
  // Four bytes of unterminated UTF-16 in a 6-byte buffer gain two zero bytes, while *cb stays 4.
  if (isStringType(type) && !endsWithNul(data, charSize) && room - data.size() >= charSize)
    std::memset(buffer + data.size(), 0, charSize);
  return ERROR_SUCCESS;
}

}  // namespace platform::registry
