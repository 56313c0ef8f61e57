// Data protection: CryptProtectData and CryptUnprotectData.
//
// Data is sealed with AES-256-GCM under one key per machine, $BRENMOOR_ROOT/machine.key (32
// random bytes, mode 0600, created on first use). There are no per-user keys: a blob protected
// with or without CRYPTPROTECT_LOCAL_MACHINE opens on this machine and nowhere else. The
// optional entropy is authenticated with the blob; a blob opens only with the same entropy.
//
// Errors (FALSE and the last error):
//   ERROR_INVALID_PARAMETER  a missing or inconsistent argument, an unknown flag
//   ERROR_INVALID_DATA       a blob that is not ours, was changed, was made under another key
//                            or with other entropy; nothing of it is returned
//   NTE_BAD_KEY_STATE        the machine key cannot be read or created, or its file is refused
//                            (wrong size, or open to other users); the reason goes to the
//                            debugger output
//   ERROR_NOT_ENOUGH_MEMORY, ERROR_GEN_FAILURE (the cipher library failed)
#pragma once

#include "platform/types.h"

namespace platform {

struct DATA_BLOB {
  DWORD cbData;
  BYTE* pbData;
};
using CRYPT_INTEGER_BLOB = DATA_BLOB;
using PDATA_BLOB = DATA_BLOB*;

// Accepted for the caller's sake; no prompt is ever shown here.
struct CRYPTPROTECT_PROMPTSTRUCT {
  DWORD cbSize;
  DWORD dwPromptFlags;
  HWND hwndApp;
  LPCWSTR szPrompt;
};
using PCRYPTPROTECT_PROMPTSTRUCT = CRYPTPROTECT_PROMPTSTRUCT*;

constexpr DWORD CRYPTPROTECT_UI_FORBIDDEN = 0x1;
constexpr DWORD CRYPTPROTECT_LOCAL_MACHINE = 0x4;
constexpr DWORD CRYPTPROTECT_PROMPT_ON_UNPROTECT = 0x1;
constexpr DWORD CRYPTPROTECT_PROMPT_ON_PROTECT = 0x2;

constexpr HRESULT NTE_BAD_KEY_STATE = static_cast<HRESULT>(0x8009000B);

// Seals dataIn with its description (may be null) into *dataOut, whose buffer is LocalAlloc'd
// (the caller frees it with LocalFree).
BOOL CryptProtectData(DATA_BLOB* dataIn, LPCWSTR description, DATA_BLOB* optionalEntropy, PVOID reserved,
                      CRYPTPROTECT_PROMPTSTRUCT* promptStruct, DWORD flags, DATA_BLOB* dataOut);

// Opens a blob of CryptProtectData. *dataOut and, when description is given, *description are
// LocalAlloc'd; on failure neither is touched.
BOOL CryptUnprotectData(DATA_BLOB* dataIn, LPWSTR* description, DATA_BLOB* optionalEntropy, PVOID reserved,
                        CRYPTPROTECT_PROMPTSTRUCT* promptStruct, DWORD flags, DATA_BLOB* dataOut);

}  // namespace platform

using platform::CRYPT_INTEGER_BLOB;
using platform::CRYPTPROTECT_LOCAL_MACHINE;
using platform::CRYPTPROTECT_PROMPT_ON_PROTECT;
using platform::CRYPTPROTECT_PROMPT_ON_UNPROTECT;
using platform::CRYPTPROTECT_PROMPTSTRUCT;
using platform::CRYPTPROTECT_UI_FORBIDDEN;
using platform::CryptProtectData;
using platform::CryptUnprotectData;
using platform::DATA_BLOB;
using platform::NTE_BAD_KEY_STATE;
using platform::PCRYPTPROTECT_PROMPTSTRUCT;
using platform::PDATA_BLOB;
