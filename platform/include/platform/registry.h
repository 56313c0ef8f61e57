// The registry: the Win32 registry API over a store kept in SQLite.
//
// The store is one file, $BRENMOOR_ROOT/registry.db unless BRENMOOR_REGISTRY names another, shared
// by every process of the system (provider, UI, installer): each change is one transaction, and
// a read sees what other processes have committed. The file is picked on first use and again
// whenever the resolved path changes; handles opened on an earlier file are then invalid.
//
// Behaviour follows the Win32 functions of the same names, with these points fixed here:
// - Names of keys and values are case-insensitive and keep the case they were created with.
//   Enumeration runs in creation order (keys) and first-insertion order (values).
// - Values keep exactly the bytes they were set with. RegQueryValueExW returns them as stored,
//   with the stored size; a string value (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ) stored without a
//   final NUL gets one written after the data when the buffer has room for it, not counted in the
//   size returned.
// - The A forms convert names and string data between Windows-1252 and UTF-16. A string value
//   read through them has the size of its converted form.
// - A name or data buffer too small gives ERROR_MORE_DATA: the needed data size is returned, a
//   name count is left as given (RegQueryInfoKeyW tells the longest name).
// - A key deleted while handles are open on it makes those handles fail with ERROR_KEY_DELETED.
//   A closed or unknown handle gives ERROR_INVALID_HANDLE. The predefined keys are never closed.
// - A handle opened without KEY_SET_VALUE refuses value writes, one without KEY_CREATE_SUB_KEY
//   refuses creating keys below it, and one without any write right (KEY_SET_VALUE,
//   KEY_CREATE_SUB_KEY, DELETE) refuses deletions of keys: ERROR_ACCESS_DENIED.
// - Key classes, security and volatile keys are not kept: a class reads back empty, a volatile
//   key lives on like any other.
#pragma once

#include "platform/types.h"

namespace platform {

// ---- predefined keys --------------------------------------------------------------------
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002));
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000003));

// ---- access rights ----------------------------------------------------------------------
constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_CREATE_LINK = 0x0020;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_WOW64_RES = 0x0300;
constexpr REGSAM KEY_READ = (STANDARD_RIGHTS_READ | KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY) & ~SYNCHRONIZE;
constexpr REGSAM KEY_WRITE = (STANDARD_RIGHTS_WRITE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY) & ~SYNCHRONIZE;
constexpr REGSAM KEY_EXECUTE = KEY_READ & ~SYNCHRONIZE;
constexpr REGSAM KEY_ALL_ACCESS = (STANDARD_RIGHTS_ALL | KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY |
                                   KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY | KEY_CREATE_LINK) &
                                  ~SYNCHRONIZE;

// ---- options and dispositions -----------------------------------------------------------
constexpr DWORD REG_OPTION_RESERVED = 0x0000;
constexpr DWORD REG_OPTION_NON_VOLATILE = 0x0000;
constexpr DWORD REG_OPTION_VOLATILE = 0x0001;
constexpr DWORD REG_OPTION_CREATE_LINK = 0x0002;
constexpr DWORD REG_OPTION_BACKUP_RESTORE = 0x0004;
constexpr DWORD REG_OPTION_OPEN_LINK = 0x0008;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// ---- value types ------------------------------------------------------------------------
constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_DWORD_LITTLE_ENDIAN = 4;
constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
constexpr DWORD REG_LINK = 6;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;
constexpr DWORD REG_QWORD_LITTLE_ENDIAN = 11;

// ---- keys -------------------------------------------------------------------------------
// A sub-key path has one or several components separated by backslashes ("a\b\c"); an empty
// path names the key itself (a new handle to it); a leading backslash is ERROR_BAD_PATHNAME.
LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM desired, PHKEY result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Creates every missing component; *disposition tells whether the last one was created.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPCWSTR keyClass, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPCSTR keyClass, DWORD options, REGSAM desired,
                     const SECURITY_ATTRIBUTES* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
LONG RegFlushKey(HKEY key);  // every change is committed already: checks the handle only

// A key that has sub-keys is refused with ERROR_ACCESS_DENIED; an empty path deletes the key
// of the handle itself. A predefined key is never deleted.
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes the key with all its sub-keys and values; a null path deletes everything below the
// handle's key (its sub-keys and values) and keeps the key.
LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);

// ---- values -----------------------------------------------------------------------------
// A null or empty name is the key's default value.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD cbData);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegDeleteValueA(HKEY key, LPCSTR name);

// ---- enumeration and information --------------------------------------------------------
// Names are returned NUL-terminated; *cchName is the buffer size in characters on entry and
// the name's length without the NUL on return. ERROR_NO_MORE_ITEMS past the last entry.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPWSTR keyClass,
                   LPDWORD cchClass, PFILETIME lastWriteTime);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPSTR keyClass,
                   LPDWORD cchClass, PFILETIME lastWriteTime);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD cbData);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD cchName, LPDWORD reserved, LPDWORD type,
                   LPBYTE data, LPDWORD cbData);
// Name lengths in characters without the NUL, the longest data in bytes.
LONG RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys,
                      LPDWORD maxSubKeyLen, LPDWORD maxClassLen, LPDWORD values, LPDWORD maxValueNameLen,
                      LPDWORD maxValueLen, LPDWORD cbSecurityDescriptor, PFILETIME lastWriteTime);

// ---- write batches (the store's own; no Windows counterpart) ------------------------------
// While it lives, the registry calls of the thread that made it form one transaction of the
// store: a few related writes cost one commit instead of one each, and other processes see
// them all at once. Other threads' registry calls wait until it ends, so it should span a
// handful of writes. Batches nest; the outermost commits.
class RegWriteBatch {
 public:
  RegWriteBatch();
  ~RegWriteBatch();  // commits, when Commit has not
  RegWriteBatch(const RegWriteBatch&) = delete;
  RegWriteBatch& operator=(const RegWriteBatch&) = delete;
  // Ends the batch now: ERROR_SUCCESS, or the store's error (the batch's writes are then lost).
  // A batch the store could not open grouped nothing: each write was its own transaction.
  LONG Commit();

 private:
  bool open_ = false;
};

}  // namespace platform

using platform::HKEY_CLASSES_ROOT;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::HKEY_USERS;
using platform::KEY_ALL_ACCESS;
using platform::KEY_CREATE_LINK;
using platform::KEY_CREATE_SUB_KEY;
using platform::KEY_ENUMERATE_SUB_KEYS;
using platform::KEY_EXECUTE;
using platform::KEY_NOTIFY;
using platform::KEY_QUERY_VALUE;
using platform::KEY_READ;
using platform::KEY_SET_VALUE;
using platform::KEY_WOW64_32KEY;
using platform::KEY_WOW64_64KEY;
using platform::KEY_WOW64_RES;
using platform::KEY_WRITE;
using platform::REG_BINARY;
using platform::REG_CREATED_NEW_KEY;
using platform::REG_DWORD;
using platform::REG_DWORD_BIG_ENDIAN;
using platform::REG_DWORD_LITTLE_ENDIAN;
using platform::REG_EXPAND_SZ;
using platform::REG_LINK;
using platform::REG_MULTI_SZ;
using platform::REG_NONE;
using platform::REG_OPENED_EXISTING_KEY;
using platform::REG_OPTION_BACKUP_RESTORE;
using platform::REG_OPTION_CREATE_LINK;
using platform::REG_OPTION_NON_VOLATILE;
using platform::REG_OPTION_OPEN_LINK;
using platform::REG_OPTION_RESERVED;
using platform::REG_OPTION_VOLATILE;
using platform::REG_QWORD;
using platform::REG_QWORD_LITTLE_ENDIAN;
using platform::REG_SZ;
using platform::RegCloseKey;
using platform::RegCreateKeyExA;
using platform::RegCreateKeyExW;
using platform::RegDeleteKeyA;
using platform::RegDeleteKeyW;
using platform::RegDeleteTreeW;
using platform::RegDeleteValueA;
using platform::RegDeleteValueW;
using platform::RegEnumKeyExA;
using platform::RegEnumKeyExW;
using platform::RegEnumValueA;
using platform::RegEnumValueW;
using platform::RegFlushKey;
using platform::RegOpenKeyExA;
using platform::RegOpenKeyExW;
using platform::RegQueryInfoKeyW;
using platform::RegQueryValueExA;
using platform::RegQueryValueExW;
using platform::RegSetValueExA;
using platform::RegSetValueExW;
