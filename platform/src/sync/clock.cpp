// The tick count, calendar time and sleeping.
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {

std::atomic<int64_t> g_tickShift{0};

int64_t MonotonicMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ToSystemTime(const struct tm& fields, long nanoseconds, LPSYSTEMTIME time) {
  time->wYear = static_cast<WORD>(fields.tm_year + 1900);
  time->wMonth = static_cast<WORD>(fields.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(fields.tm_wday);
  time->wDay = static_cast<WORD>(fields.tm_mday);
  time->wHour = static_cast<WORD>(fields.tm_hour);
  time->wMinute = static_cast<WORD>(fields.tm_min);
  // A leap second (60) is shown as the last second of the minute, as Windows has no such second.
  time->wSecond = static_cast<WORD>(fields.tm_sec > 59 ? 59 : fields.tm_sec);
  time->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

struct timespec RealTime() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

}  // namespace

ULONGLONG GetTickCount64() {
  return static_cast<ULONGLONG>(MonotonicMilliseconds() + g_tickShift.load(std::memory_order_relaxed));
}

DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

void SetTickCountForTests(DWORD now) {
  const int64_t monotonic = MonotonicMilliseconds();
  const int64_t current = monotonic + g_tickShift.load();
  const int64_t wanted = (current & ~int64_t{0xFFFFFFFF}) | now;
  g_tickShift.store(wanted - monotonic);
}

void ResetTickCountForTests() { g_tickShift.store(0); }

void GetSystemTime(LPSYSTEMTIME time) {
  const struct timespec now = RealTime();
  struct tm fields;
  gmtime_r(&now.tv_sec, &fields);
  ToSystemTime(fields, now.tv_nsec, time);
}

void GetLocalTime(LPSYSTEMTIME time) {
  const struct timespec now = RealTime();
  struct tm fields;
  localtime_r(&now.tv_sec, &fields);
  ToSystemTime(fields, now.tv_nsec, time);
}

void GetLocalTimeToTheSecond(LPSYSTEMTIME time) {
  // Every trace line asks (its stamp): the initial-exec model spares each a call into the loader,
  // as for the thread id (this library is loaded with the program, never at run time).
  [[gnu::tls_model("initial-exec")]] thread_local time_t t_second = -1;
  [[gnu::tls_model("initial-exec")]] thread_local SYSTEMTIME t_local{};
  const struct timespec now = RealTime();
  if (now.tv_sec != t_second) {
    struct tm fields;
    localtime_r(&now.tv_sec, &fields);
    ToSystemTime(fields, 0, &t_local);
    t_second = now.tv_sec;
  }
  *time = t_local;
}

void GetSystemTimeAsFileTime(LPFILETIME time) {
  // 1601-01-01 to 1970-01-01 in 100 ns units.
  constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
  const struct timespec now = RealTime();
  const uint64_t value = kUnixEpochAsFileTime + static_cast<uint64_t>(now.tv_sec) * 10000000ULL +
                         static_cast<uint64_t>(now.tv_nsec) / 100;
  time->dwLowDateTime = static_cast<DWORD>(value);
  time->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
    return;
  }
  if (milliseconds == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

DWORD SleepEx(DWORD milliseconds, BOOL /*alertable*/) {
  Sleep(milliseconds);
  return 0;
}

}  // namespace platform
