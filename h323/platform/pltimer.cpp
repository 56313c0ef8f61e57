/*
 * Drives tick() from a monotonic timerfd in the thread that calls wait_periodic(). The loop arms
 * the timer, blocks in a read until it expires, calls tick() and then looks at stop_. A stop()
 * from another thread therefore takes effect after the expiry being waited for, and that expiry
 * still ticks.
 */
#include "pltimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

#include "idebug.h"
#include "plkernel.h"

plTimer::plTimer() : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC)) {
  if (timer_ < 0) error_print(error_location(__FILE__, __LINE__, true, false), "Timer Creation failed.");
}

plTimer::~plTimer() {
  if (timer_ >= 0) close(timer_);
}

namespace {

timespec Milliseconds(uint32_t milli) {
  // Splits into seconds and nanoseconds: 20 gives 0 s and 20000000 ns, 1500 gives 1 s and
  // 500000000 ns.
  return timespec{static_cast<time_t>(milli / 1000), static_cast<long>(milli % 1000) * 1000000L};
}

bool Arm(int timer, uint32_t milli) {
  if (timer < 0) return false;
  if (milli == 0) {
    // A zero time disarms a timerfd: the loop would wait for ever.
    pl_set_last_error(EINVAL);
    return false;
  }
  itimerspec period{Milliseconds(milli), Milliseconds(milli)};
  return timerfd_settime(timer, 0, &period, nullptr) == 0;
}

// Blocks until the timer has expired at least once; false when the read failed.
bool AwaitExpiry(int timer) {
  uint64_t expirations = 0;
  for (;;) {
    const ssize_t got = read(timer, &expirations, sizeof expirations);
    if (got == static_cast<ssize_t>(sizeof expirations)) return true;
    // A signal handler interrupted the read; no expiry was consumed, so it is read again.
    if (got < 0 && errno == EINTR) continue;
    return false;
  }
}

}  // namespace

bool plTimer::wait_periodic(void* context, uint32_t milli) {
  // The system's periods are signed 32-bit milliseconds.
  SDK_ASSERT(milli < 0x7FFFFFFFu, "milli<LONG_MAX");
  stop_.store(false);
  context_ = context;
  if (!Arm(timer_, milli)) {
    error_print(error_location(__FILE__, __LINE__, true, false), "SetWaitableTimer() failed.");
    return false;
  }
  bool ok = true;
  while (ok && !stop_.load()) {
    ok = AwaitExpiry(timer_);
    if (ok) {
      tick(context_);
    } else {
      error_print(error_location(__FILE__, __LINE__, true, false), "timer wait failed.");
    }
  }
  // An all-zero setting disarms the timer; the descriptor stays open for another wait_periodic().
  itimerspec off{};
  timerfd_settime(timer_, 0, &off, nullptr);
  return ok;
}

void plTimer::stop() { stop_.store(true); }
