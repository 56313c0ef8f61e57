// The stack test host's own services: accelerated ticks (the timer thread's handler run back
// to back on the host's clock) while another thread calls into the stack under the kernel
// mutex. Every case runs in a process of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel.h"
#include "mutex.h"
#include "recording_serial.h"
#include "stack_test_host.h"
#include "test_event.h"
#include "timer.h"

namespace {

using sdk_testing::RecordingSerial;
using sdk_testing::StackTestHost;

TEST(TestHostScenario, AcceleratedTicksRunTwoMinutesOfTimers) {
  StackTestHost& host = StackTestHost::instance();
  host.init();
  RecordingSerial s(host.level(2), "T");
  timer two_minutes(&s, 7);
  two_minutes.start(120000 / StackTestHost::TICK_MS);
  const uint32_t started = host.now_ms();
  EXPECT_TRUE(host.run_accelerated([&] { return !s.deliveries().empty(); }, 130000));
  ASSERT_EQ(s.codes(), std::vector<uint32_t>{7});
  EXPECT_TRUE(s.deliveries()[0].timeout);
  EXPECT_GE(host.now_ms() - started, 120000u);
  EXPECT_LE(host.now_ms() - started, 120000u + 2 * StackTestHost::TICK_MS);
}

TEST(TestHostScenario, AcceleratedTicksGiveUpAtTheirBound) {
  StackTestHost& host = StackTestHost::instance();
  host.init();
  const uint32_t started = host.now_ms();
  EXPECT_FALSE(host.run_accelerated([] { return false; }, 1000));
  EXPECT_EQ(host.now_ms() - started, 1000u);
}

// A thread outside the kernel sends events while the accelerated ticks run: both take the
// kernel mutex, so each event is delivered whole and in order.
TEST(TestHostConcurrent, OutsideThreadSendsWhileTicksRun) {
  StackTestHost& host = StackTestHost::instance();
  host.init();
  RecordingSerial receiver(host.level(1), "R");
  RecordingSerial outside(host.level(4), "OUT");
  constexpr int kEvents = 200;
  std::atomic<int> sent{0};
  std::thread sender([&] {
    for (int i = 0; i < kEvents; ++i) {
      V323Oreda::Mutex& lock = kernel().mutex();
      lock.enter(__FILE__, __LINE__);
      sdk_testing::test_event e(static_cast<uint32_t>(i));
      outside.send_event(&receiver, &e);
      lock.leave();
      sent = i + 1;
    }
  });
  const bool all = host.run_accelerated(
      [&] { return sent.load() == kEvents && receiver.deliveries().size() == kEvents; }, 600000);
  sender.join();
  EXPECT_TRUE(all);
  ASSERT_EQ(receiver.deliveries().size(), static_cast<size_t>(kEvents));
}

}  // namespace
