// Per-thread last error, process identity and the local heap.
#pragma once

#include "platform/types.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD error);

DWORD GetCurrentProcessId();

// LocalAlloc/LocalFree: buffers the platform hands out for the caller to free
// (data-protection output, FormatMessage with FORMAT_MESSAGE_ALLOCATE_BUFFER).
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;
using HLOCAL = void*;
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL mem);  // returns nullptr on success

}  // namespace platform

using platform::GetCurrentProcessId;
using platform::GetLastError;
using platform::HLOCAL;
using platform::LocalAlloc;
using platform::LocalFree;
using platform::LPTR;
using platform::SetLastError;
