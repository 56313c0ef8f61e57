// Processor affinity of the whole process. Linux keeps the mask per thread: the process's mask
// is the calling thread's, and setting it sets it on every thread the process has.
#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/handles.h"
#include "platform/process.h"

namespace platform {

namespace {

constexpr int kMaskBits = 64;

DWORD_PTR SystemMask() {
  const long count = ::sysconf(_SC_NPROCESSORS_CONF);
  if (count <= 0) return 1;
  if (count >= kMaskBits) return ~DWORD_PTR{0};
  return (DWORD_PTR{1} << count) - 1;
}

bool IsCurrentProcess(HANDLE process) {
  if (process == GetCurrentProcess()) return true;
  SetLastError(ERROR_INVALID_HANDLE);
  return false;
}

cpu_set_t ToCpuSet(DWORD_PTR mask) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu = 0; cpu < kMaskBits; ++cpu)
    if (mask & (DWORD_PTR{1} << cpu)) CPU_SET(cpu, &set);
  return set;
}

}  // namespace

BOOL GetProcessAffinityMask(HANDLE process, PDWORD_PTR processMask, PDWORD_PTR systemMask) {
  if (!IsCurrentProcess(process)) return FALSE;
  if (processMask == nullptr || systemMask == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) {
    SetLastError(ERROR_GEN_FAILURE);
    return FALSE;
  }
  DWORD_PTR mask = 0;
  for (int cpu = 0; cpu < kMaskBits; ++cpu)
    if (CPU_ISSET(cpu, &set)) mask |= DWORD_PTR{1} << cpu;
  *processMask = mask;
  *systemMask = SystemMask();
  return TRUE;
}

BOOL SetProcessAffinityMask(HANDLE process, DWORD_PTR processMask) {
  if (!IsCurrentProcess(process)) return FALSE;
  if (processMask == 0 || (processMask & ~SystemMask()) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const cpu_set_t set = ToCpuSet(processMask);
  if (::sched_setaffinity(0, sizeof set, &set) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Every other thread of the process; one that ends meanwhile is no failure.
  if (DIR* tasks = ::opendir("/proc/self/task")) {
    while (const dirent* entry = ::readdir(tasks)) {
      const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (tid > 0) ::sched_setaffinity(tid, sizeof set, &set);
    }
    ::closedir(tasks);
  }
  return TRUE;
}

}  // namespace platform
