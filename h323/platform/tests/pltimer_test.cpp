// The periodic platform timer.
#include "pltimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "report_log.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Counts ticks and checks the context; stops itself after `limit` ticks.
class CountingTimer : public plTimer {
 public:
  // A limit of 0 means the timer never stops itself, and another thread has to call stop.
  explicit CountingTimer(int limit = 0) : limit_(limit) {}
  std::atomic<int> ticks{0};
  std::atomic<bool> wrong_context{false};
  clock_type::time_point first;

 protected:
  void tick(void* context) override {
    // The tests pass the timer itself as the context, so anything other than this is wrong.
    if (context != this) wrong_context = true;
    // fetch_add returns the old count, so the time is taken at the first tick only.
    if (ticks.fetch_add(1) == 0) first = clock_type::now();
    if (limit_ > 0 && ticks.load() >= limit_) stop();
  }

 private:
  int limit_;
};

TEST(PlatformTimer, TicksEveryPeriodWithItsContextFirstAfterOnePeriod) {
  CountingTimer timer(5);
  const auto armed = clock_type::now();
  // Blocks until the fifth tick calls stop. Expiries come at about 20, 40, 60, 80 and 100 ms,
  // which gives the lower bounds of 19 and 99 with 1 ms to spare.
  EXPECT_TRUE(timer.wait_periodic(&timer, 20));
  EXPECT_EQ(timer.ticks.load(), 5);
  EXPECT_FALSE(timer.wrong_context.load());
  EXPECT_GE(timer.first - armed, std::chrono::milliseconds(19));
  EXPECT_GE(clock_type::now() - armed, std::chrono::milliseconds(99));
}

TEST(PlatformTimer, StopFromAnotherThreadEndsTheLoopAtTheNextExpiryAndItRunsAgain) {
  CountingTimer timer;
  for (int round = 0; round < 2; ++round) {
    // Must be reset before the stopper starts, or it would see the old count and stop the second
    // round at once.
    timer.ticks = 0;
    std::thread stopper([&timer] {
      // The stopper gives up after ten seconds and still calls stop, so missing ticks fail the
      // count below.
      const auto give_up = clock_type::now() + std::chrono::seconds(10);
      while (timer.ticks.load() < 3 && clock_type::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      timer.stop();
    });
    EXPECT_TRUE(timer.wait_periodic(&timer, 20));
    stopper.join();
    // Further ticks may arrive before the stop takes effect, so only a minimum holds.
    EXPECT_GE(timer.ticks.load(), 3) << "round " << round;
  }
}

using PlatformTimerReports = ReportLog;

TEST_F(PlatformTimerReports, APeriodOfZeroIsReportedNotWaitedOnForEver) {
  CountingTimer timer;
  EXPECT_FALSE(timer.wait_periodic(&timer, 0));
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("SetWaitableTimer() failed. (", 0), 0u) << reports[0];
}

TEST(PlatformTimerDeathTest, PeriodsOfTheSignedMaximumEndTheProcess) {
  CountingTimer timer;
  // The condition is a strict less-than, so the maximum itself is refused. The call runs in a
  // child process, and its error output must contain this text.
  EXPECT_DEATH(timer.wait_periodic(&timer, 0x7FFFFFFFu), "milli<LONG_MAX");
}

}  // namespace
