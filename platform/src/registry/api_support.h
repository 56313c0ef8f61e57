// What the W and A registry functions share: handles with their rights, paths, and putting
// names and data into a caller's buffers (every length checked against the buffer given).
#pragma once

#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "handle_table.h"
#include "key_store.h"
#include "platform/registry.h"

namespace platform::registry {

// Any of these lets a handle delete keys below it.
constexpr REGSAM kDeleteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE;

inline std::u16string_view textOf(LPCWSTR s) { return s ? std::u16string_view(s) : std::u16string_view(); }

inline bool isStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// The key of a handle that holds at least one of the rights in `anyOf` (0: none needed).
LONG resolveKey(HKEY handle, REGSAM anyOf, OpenKey* key);

// "a\b\c" into its components; empty components are skipped, a leading backslash is
// ERROR_BAD_PATHNAME. The names refer to `path`.
LONG parsePath(std::u16string_view path, KeyPath* out);

// UTF-16 text from stored bytes (which need not be aligned); an odd last byte is dropped.
std::u16string utf16Of(std::span<const BYTE> bytes);

// A name of `length` characters and its NUL into a buffer of *cch characters (both checked
// non-null by the caller); *cch becomes the length. Too small: ERROR_MORE_DATA, *cch kept.
template <class Char>
LONG putName(const void* chars, size_t length, Char* buffer, LPDWORD cch) {
  if (length >= *cch) return ERROR_MORE_DATA;
  if (length) std::memcpy(buffer, chars, length * sizeof(Char));
  buffer[length] = 0;
  *cch = static_cast<DWORD>(length);
  return ERROR_SUCCESS;
}

// Value data into a caller's buffer: no buffer is a size query; too small gives
// ERROR_MORE_DATA with the size needed. A string without its final NUL (of charSize bytes)
// gets one after the data when the buffer has room; the size stays that of the data.
LONG putData(std::span<const BYTE> data, DWORD type, LPBYTE buffer, LPDWORD cb, size_t charSize);

// Keys have no class here: an empty one.
template <class Char>
LONG putEmptyClass(Char* keyClass, LPDWORD cchClass) {
  if (!cchClass) return ERROR_SUCCESS;
  if (keyClass) {
    if (*cchClass == 0) return ERROR_MORE_DATA;
    keyClass[0] = 0;
  }
  *cchClass = 0;
  return ERROR_SUCCESS;
}

}  // namespace platform::registry
