/*
 * Fills caller-supplied records with processor and memory figures taken from sysconf and the
 * scheduler. Each record is cleared first, so a field that is not set reads as zero, and fixed
 * values stand in where the system gives no answer. The processor count comes from the affinity
 * mask, so it can be lower than the machine's.
 */
#include "platform/sysinfo.h"

#include <sched.h>
#include <unistd.h>

#include <cstring>

namespace platform {

namespace {
DWORD UsableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<DWORD>(count);
  }
  // Reached when the affinity call fails or reports no processor; the result is at least 1 either
  // way.
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<DWORD>(online) : 1;
}
}  // namespace

void GetSystemInfo(LPSYSTEM_INFO info) {
  std::memset(info, 0, sizeof *info);
  long page = sysconf(_SC_PAGESIZE);
  info->wProcessorArchitecture = 9;  // x64
  info->dwPageSize = page > 0 ? static_cast<DWORD>(page) : 4096;
  info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(0x10000);
  info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(0x7FFFFFFEFFFFull);
  info->dwNumberOfProcessors = UsableProcessors();
  // Shifting a 64-bit value by 64 is undefined, so 64 or more processors take the full mask; 4
  // give 0xF.
  info->dwActiveProcessorMask =
      info->dwNumberOfProcessors >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << info->dwNumberOfProcessors) - 1;
  info->dwProcessorType = 8664;
  info->dwAllocationGranularity = 65536;
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  std::memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  long page = sysconf(_SC_PAGESIZE);
  long pages = sysconf(_SC_PHYS_PAGES);
  long free = sysconf(_SC_AVPHYS_PAGES);
  SIZE_T size = page > 0 ? static_cast<SIZE_T>(page) : 4096;
  status->dwTotalPhys = pages > 0 ? static_cast<SIZE_T>(pages) * size : 0;
  status->dwAvailPhys = free > 0 ? static_cast<SIZE_T>(free) * size : 0;
  // An unknown total leaves the load at 0 and avoids dividing by zero. With 8 GiB in total and 2
  // GiB available the load is 100 - 25 = 75.
  if (status->dwTotalPhys)
    status->dwMemoryLoad = static_cast<DWORD>(100 - status->dwAvailPhys * 100 / status->dwTotalPhys);
  status->dwTotalPageFile = status->dwTotalVirtual = status->dwTotalPhys;
  status->dwAvailPageFile = status->dwAvailVirtual = status->dwAvailPhys;
}

}  // namespace platform
