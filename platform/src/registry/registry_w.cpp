// The wide registry functions: handles, paths and buffers around the key store.
#include "api_support.h"
#include "platform/text.h"

namespace platform {

using namespace registry;

namespace {

KeyStore& store() { return KeyStore::instance(); }

// Opens or creates the key at `subKey` below `key` and hands out a handle for it. An empty
// path on a predefined key gives that key back, as it is never closed.
LONG openKey(HKEY key, LPCWSTR subKey, REGSAM desired, bool create, PHKEY result, LPDWORD disposition) {
  *result = nullptr;
  OpenKey parent;
  KeyPath path;
  // No right is asked of the parent handle here; the right to create matters only once a component
  // turns out to be missing.
  if (LONG rc = resolveKey(key, 0, &parent)) return rc;
  if (LONG rc = parsePath(textOf(subKey), &path)) return rc;
  bool created = false;
  // An empty path on any other handle takes the branch below and yields a second handle to the
  // same key, with its own access and to be closed on its own.
  if (path.empty() && predefinedKeyId(key)) {
    *result = key;
  } else {
    KeyRef ref;
    // Without KEY_CREATE_SUB_KEY on the parent handle, a path that exists in full still opens; the
    // first missing component gives ERROR_ACCESS_DENIED.
    LONG rc = create ? store().create(parent.ref, path, parent.access & KEY_CREATE_SUB_KEY, &ref, &created)
                     : store().open(parent.ref, path, &ref);
    // On failure the caller's handle stays null, as set at the start, and the disposition is left
    // untouched.
    if (rc != ERROR_SUCCESS) return rc;
    *result = HandleTable::instance().add({ref, keyAccess(desired)});
  }
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  return openKey(key, subKey, desired, false, result, nullptr);
}

LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPCWSTR keyClass, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition) {
  if (!result || !subKey) return ERROR_INVALID_PARAMETER;
  return openKey(key, subKey, desired, true, result, disposition);
}

LONG RegCloseKey(HKEY key) { return HandleTable::instance().remove(key); }

// A successful beginBatch leaves the store's mutex locked by this thread, so the batch must be
// committed or destroyed on the thread that made it. If it fails, open_ is false and later writes
// commit one by one.
RegWriteBatch::RegWriteBatch() : open_(store().beginBatch() == ERROR_SUCCESS) {}

// Leaving the scope commits, it does not roll back. The result is lost here, so a caller who needs
// it calls Commit first.
RegWriteBatch::~RegWriteBatch() { Commit(); }

LONG RegWriteBatch::Commit() {
  if (!open_) return ERROR_SUCCESS;
  // Cleared before endBatch, whatever that returns: a second endBatch, say from the destructor,
  // would release a lock this batch no longer holds.
  open_ = false;
  return store().endBatch();
}

// Writes nothing; it only reports whether the key still exists, with ERROR_KEY_DELETED if it does
// not.
LONG RegFlushKey(HKEY key) {
  OpenKey open;
  if (LONG rc = resolveKey(key, 0, &open)) return rc;
  return store().check(open.ref);
}

LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  KeyPath path;
  if (LONG rc = resolveKey(key, kDeleteRights, &open)) return rc;
  if (LONG rc = parsePath(subKey, &path)) return rc;
  // The false refuses a key that still has sub-keys; its values do not stand in the way and go
  // with it.
  return store().deleteKey(open.ref, path, false);
}

LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  OpenKey open;
  KeyPath path;
  if (LONG rc = resolveKey(key, kDeleteRights, &open)) return rc;
  // A null sub-key empties the key but keeps it, while a path, even an empty one, deletes the key
  // it leads to.
  if (!subKey) return store().deleteContents(open.ref);
  if (LONG rc = parsePath(subKey, &path)) return rc;
  return store().deleteKey(open.ref, path, true);
}

LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG rc = resolveKey(key, KEY_QUERY_VALUE, &open)) return rc;
  return store().readValue(open.ref, ToUpper(textOf(name)), [&](const ValueEntry& value) {
    if (type) *type = value.type;
    return putData(value.data, value.type, data, cbData, sizeof(WCHAR));
  });
}

LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData) {
  // Null data with size 0 is allowed and stores an empty value.
  if (!data && cbData) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG rc = resolveKey(key, KEY_SET_VALUE, &open)) return rc;
  // The name keeps its given spelling for enumeration next to the folded form. Setting an existing
  // value under another spelling replaces type and data but keeps the first spelling.
  return store().setValue(open.ref, makeName(textOf(name)), type, std::span(data, cbData));
}

LONG RegDeleteValueW(HKEY key, LPCWSTR name) {
  OpenKey open;
  if (LONG rc = resolveKey(key, KEY_SET_VALUE, &open)) return rc;
  return store().deleteValue(open.ref, ToUpper(textOf(name)));
}

LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD cchClass, PFILETIME lastWriteTime) {
  if (!name || !cchName || (keyClass && !cchClass)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG rc = resolveKey(key, KEY_ENUMERATE_SUB_KEYS, &open)) return rc;
  // The index is a position among the present sub-keys, oldest first. Deleting the one at 0 moves
  // the one at 1 to 0, so a loop that deletes as it goes must not also advance the index.
  return store().enumKey(open.ref, index, [&](const KeyEntry& entry) {
    // The store counts bytes and putName characters: a 6-byte name is 3 characters.
    if (LONG rc = putName(entry.name.data(), entry.name.size() / sizeof(WCHAR), name, cchName)) return rc;
    if (lastWriteTime) *lastWriteTime = entry.lastWrite;
    return putEmptyClass(keyClass, cchClass);
  });
}

LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                   LPDWORD cbData) {
  if (!name || !cchName || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  if (LONG rc = resolveKey(key, KEY_QUERY_VALUE, &open)) return rc;
  return store().enumValue(open.ref, index, [&](const ValueEntry& value) {
    if (LONG rc = putName(value.name.data(), value.name.size() / sizeof(WCHAR), name, cchName)) return rc;
    if (type) *type = value.type;
    return putData(value.data, value.type, data, cbData, sizeof(WCHAR));
  });
}

LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD cbSecurityDescriptor, PFILETIME lastWriteTime) {
  if (keyClass && !cchClass) return ERROR_INVALID_PARAMETER;
  OpenKey open;
  KeyInfo info;
  if (LONG rc = resolveKey(key, KEY_QUERY_VALUE, &open)) return rc;
  // All the figures come from one SQL statement, so they agree with each other even while other
  // processes write.
  if (LONG rc = store().queryInfo(open.ref, &info)) return rc;
  auto put = [](LPDWORD out, DWORD value) {
    if (out) *out = value;
  };
  put(subKeys, info.subKeys);
  // Name lengths are in characters without a terminator: a longest name "Test" takes 8 bytes in
  // the store and gives 4. The maximum value length below is in bytes.
  put(maxSubKeyLen, info.maxSubKeyLen);
  // The store keeps neither classes nor security descriptors, so both sizes are 0.
  put(maxClassLen, 0);
  put(values, info.values);
  put(maxValueNameLen, info.maxValueNameLen);
  put(maxValueLen, info.maxValueLen);
  put(cbSecurityDescriptor, 0);
  if (lastWriteTime) *lastWriteTime = info.lastWrite;
  return putEmptyClass(keyClass, cchClass);
}

}  // namespace platform
