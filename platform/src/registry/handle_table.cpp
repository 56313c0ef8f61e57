/*
 * Hands out number tokens for open keys and maps them back under one mutex. Predefined keys are
 * recognised by value and have no entry. Lookups copy the entry out, so callers hold no reference
 * into the table.
 */
#include "handle_table.h"

#include "platform/registry.h"

namespace platform::registry {

namespace {
// Tokens skip the range of the predefined keys' values.
constexpr uintptr_t kPredefinedFirst = 0x80000000;
constexpr uintptr_t kPredefinedEnd = 0x80000100;
}  // namespace

// Generic rights are expanded into registry rights; other bits outside the first mask are dropped.
REGSAM keyAccess(REGSAM desired) {
  REGSAM access = desired & (KEY_ALL_ACCESS | KEY_WOW64_RES);
  if (desired & (GENERIC_ALL | MAXIMUM_ALLOWED)) access |= KEY_ALL_ACCESS;
  if (desired & GENERIC_READ) access |= KEY_READ;
  if (desired & GENERIC_WRITE) access |= KEY_WRITE;
  if (desired & GENERIC_EXECUTE) access |= KEY_EXECUTE;
  return access;
}

HandleTable& HandleTable::instance() {
  static HandleTable* table = new HandleTable;  // never destroyed, as the store
  return *table;
}

HKEY HandleTable::add(const OpenKey& key) {
  std::lock_guard lock(mutex_);
  // Checked before each token is issued, so none can be mistaken for a predefined key.
  if (next_ >= kPredefinedFirst && next_ < kPredefinedEnd) next_ = kPredefinedEnd;
  uintptr_t token = next_;
  next_ += kTokenStep;
  open_.emplace(token, key);
  return reinterpret_cast<HKEY>(token);
}

LONG HandleTable::find(HKEY handle, OpenKey* key) const {
  if (KeyId root = predefinedKeyId(handle)) {
    *key = {{root, 0}, KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  std::lock_guard lock(mutex_);
  auto it = open_.find(reinterpret_cast<uintptr_t>(handle));
  if (it == open_.end()) return ERROR_INVALID_HANDLE;
  *key = it->second;
  return ERROR_SUCCESS;
}

LONG HandleTable::remove(HKEY handle) {
  // Closing a predefined key succeeds and changes nothing.
  if (predefinedKeyId(handle)) return ERROR_SUCCESS;
  std::lock_guard lock(mutex_);
  // erase returns the number removed, so closing a token twice gives ERROR_INVALID_HANDLE.
  return open_.erase(reinterpret_cast<uintptr_t>(handle)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace platform::registry
