// Machine facts: processors, page size and physical memory.
#pragma once

#include "platform/types.h"

namespace platform {

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  LPVOID lpMinimumApplicationAddress;
  LPVOID lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};
using LPSYSTEM_INFO = SYSTEM_INFO*;

// dwNumberOfProcessors counts the processors this process may run on.
void GetSystemInfo(LPSYSTEM_INFO info);

struct MEMORYSTATUS {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  SIZE_T dwTotalPhys;
  SIZE_T dwAvailPhys;
  SIZE_T dwTotalPageFile;
  SIZE_T dwAvailPageFile;
  SIZE_T dwTotalVirtual;
  SIZE_T dwAvailVirtual;
};
using LPMEMORYSTATUS = MEMORYSTATUS*;

// Physical memory in bytes (total and available), the load in percent; the page-file and
// virtual fields repeat the physical figures (the system reads only the physical ones).
void GlobalMemoryStatus(LPMEMORYSTATUS status);

}  // namespace platform

using platform::GetSystemInfo;
using platform::GlobalMemoryStatus;
using platform::LPMEMORYSTATUS;
using platform::LPSYSTEM_INFO;
using platform::MEMORYSTATUS;
using platform::SYSTEM_INFO;
