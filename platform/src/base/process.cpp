/*
 * Keeps a last-error code for each thread, reports the process id and serves local memory blocks
 * from the C heap, setting that code when an allocation fails.
 */
#include "platform/process.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace platform {

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() { return t_lastError; }
void SetLastError(DWORD error) { t_lastError = error; }

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // A request for 0 bytes takes one byte, so null means failure alone.
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, bytes ? bytes : 1) : std::malloc(bytes ? bytes : 1);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}

}  // namespace platform
