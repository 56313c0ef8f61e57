// Per-thread last error, process identity and the local heap.
#pragma once

#include "platform/types.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD error);

DWORD GetCurrentProcessId();

// Processor affinity of a whole process; only the current process (GetCurrentProcess()) can be
// named. Bit n stands for processor n (the first 64). The system mask has a bit for every
// processor there is. Setting a mask of 0, or one with a bit outside the system mask, fails
// with ERROR_INVALID_PARAMETER and changes nothing; a mask that is set applies to every thread
// of the process, and threads started later inherit it.
BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask);
BOOL SetProcessAffinityMask(HANDLE process, DWORD_PTR processMask);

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
using platform::GetProcessAffinityMask;
using platform::HLOCAL;
using platform::LocalAlloc;
using platform::LocalFree;
using platform::LPTR;
using platform::SetLastError;
using platform::SetProcessAffinityMask;
