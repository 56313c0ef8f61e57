// Events: auto and manual reset, waking exactly the waiters a signal satisfies, time-outs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/sync.h"
#include "sync_test_support.h"

namespace {

using sync_test::Handle;
using sync_test::kLongWait;

// N threads block on one event; each counts its successful wait.
class Waiters {
 public:
  // The threads use this object's counters, so it must outlive them. They start in the
  // constructor's body, when the atomics declared after threads_ are already initialised.
  Waiters(HANDLE event, int count) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, event] {
        ++started_;
        if (WaitForSingleObject(event, kLongWait) == WAIT_OBJECT_0)
          ++woken_;
        else
          ++timedOut_;
      });
    }
    // started_ goes up before the wait begins, so reaching the count shows only that the threads
    // are running. The extra pause gives them time to block in the wait itself.
    sync_test::EventuallyTrue([&] { return started_.load() == count; });
    sync_test::LetWaitersBlock();
  }
  // Joining here keeps the counters alive until the last thread is done. A test may call Join
  // earlier as well, since threads already joined are skipped.
  ~Waiters() { Join(); }
  void Join() {
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }
  int woken() const { return woken_.load(); }
  int timedOut() const { return timedOut_.load(); }

 private:
  std::vector<std::thread> threads_;
  std::atomic<int> started_{0};
  std::atomic<int> woken_{0};
  std::atomic<int> timedOut_{0};
};

TEST(Event, ConcurrentAutoResetWakesExactlyOneWaiterPerSet) {
  constexpr int kWaiters = 5;
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Declared after the event, so it is destroyed first and its threads are joined before the
  // event's owner goes away.
  Waiters waiters(event.get(), kWaiters);
  for (int round = 1; round <= kWaiters; ++round) {
    ASSERT_TRUE(SetEvent(event.get()));
    // The condition is >= so that a surplus wake-up ends the polling too and is then reported by
    // the exact comparison below.
    ASSERT_TRUE(sync_test::EventuallyTrue([&] { return waiters.woken() >= round; }));
    sync_test::LetWaitersBlock();  // room for a wrongly woken second waiter to show up
    EXPECT_EQ(waiters.woken(), round);
    // The signal went to the waiter, not back to the event.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
  }
  waiters.Join();
  EXPECT_EQ(waiters.timedOut(), 0);
}

TEST(Event, ConcurrentManualResetWakesAllWaitersAndStaysSignalled) {
  constexpr int kWaiters = 5;
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Waiters waiters(event.get(), kWaiters);
  ASSERT_TRUE(SetEvent(event.get()));
  // No polling is needed: Join returns when each thread's wait has ended, whether woken or timed
  // out, and the count below tells the two apart.
  waiters.Join();
  EXPECT_EQ(waiters.woken(), kWaiters);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  ASSERT_TRUE(ResetEvent(event.get()));
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(Event, ConcurrentPulseReleasesTheBlockedWaitersAndResets) {
  struct Case {
    BOOL manualReset;
    int expectedWoken;
  };
  constexpr int kWaiters = 3;
  // A pulse on a manual-reset event frees all 3 blocked threads, on an auto-reset event just 1.
  // The other 2 stay blocked and need a SetEvent each at the end.
  for (const Case c : {Case{TRUE, kWaiters}, Case{FALSE, 1}}) {
    Handle event(CreateEventW(nullptr, c.manualReset, FALSE, nullptr));
    // The threads must be blocked before the pulse, since it leaves no signal behind for a thread
    // that starts waiting later.
    Waiters waiters(event.get(), kWaiters);
    ASSERT_TRUE(PulseEvent(event.get()));
    ASSERT_TRUE(sync_test::EventuallyTrue([&] { return waiters.woken() >= c.expectedWoken; }));
    sync_test::LetWaitersBlock();
    EXPECT_EQ(waiters.woken(), c.expectedWoken) << "manual reset " << c.manualReset;
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    // Release the rest so the threads end.
    for (int i = waiters.woken(); i < kWaiters; ++i) SetEvent(event.get());
  }
}

TEST(Event, InitialStateAndAutoResetOnTheImmediatePath) {
  struct Case {
    BOOL manualReset;
    BOOL initial;
    DWORD first;
    DWORD second;
  };
  // The second wait shows what the first one left: an auto-reset event created signalled gives its
  // signal to the first wait and times out on the second, while a manual-reset one satisfies both.
  const Case cases[] = {
      {FALSE, TRUE, WAIT_OBJECT_0, WAIT_TIMEOUT},
      {TRUE, TRUE, WAIT_OBJECT_0, WAIT_OBJECT_0},
      {FALSE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
      {TRUE, FALSE, WAIT_TIMEOUT, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    Handle event(CreateEventW(nullptr, c.manualReset, c.initial, nullptr));
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.first) << c.manualReset << c.initial;
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), c.second) << c.manualReset << c.initial;
  }
}

TEST(Event, TimeOutsOfZeroAndAShortTime) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  for (DWORD ms : {0u, 1u, 30u}) {
    EXPECT_EQ(WaitForSingleObject(event.get(), ms), WAIT_TIMEOUT) << ms;
    // The same handle may stand twice in a wait for any one object. The event is never set, so the
    // call has to time out just as the single wait does.
    HANDLE handles[] = {event.get(), event.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, ms), WAIT_TIMEOUT) << ms;
  }
}

TEST(Event, ConcurrentSettersAndWaitersLoseNoSignal) {
  // Each SetEvent that follows a consumed signal must reach a waiter: with a ping-pong of two
  // auto-reset events, a lost signal stalls the exchange.
  constexpr int kRounds = 2000;
  // The two sides take turns, so each event holds at most one unconsumed signal. That matters
  // because setting an auto-reset event that is already signalled would merge the two signals into
  // one.
  Handle ping(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle pong(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> failures{0};
  std::thread partner([&] {
    for (int i = 0; i < kRounds; ++i) {
      // A failed wait is counted, and the loop still answers with pong, so one failure does not by
      // itself leave the other side waiting. Both threads count, hence the atomic.
      if (WaitForSingleObject(ping.get(), kLongWait) != WAIT_OBJECT_0) ++failures;
      SetEvent(pong.get());
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    SetEvent(ping.get());
    if (WaitForSingleObject(pong.get(), kLongWait) != WAIT_OBJECT_0) ++failures;
  }
  partner.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
