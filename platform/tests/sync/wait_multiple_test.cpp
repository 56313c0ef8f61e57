// Waits for several objects: wait-any order, wait-all atomicity, argument checks.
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

// Four manual-reset events that start unsignalled. A satisfied wait leaves them set, so a test
// that polls repeatedly has to reset them itself. `handles_` borrows the raw handles in the same
// order as `events_`, which owns them, so a wait result maps straight back to an index.
class WaitMultiple : public ::testing::Test {
 protected:
  static constexpr int kCount = 4;
  void SetUp() override {
    for (auto& e : events_) e = Handle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    for (int i = 0; i < kCount; ++i) handles_[i] = events_[i].get();
  }
  Handle events_[kCount];
  HANDLE handles_[kCount] = {};
};

TEST_F(WaitMultiple, WaitAnyReturnsTheLowestSignalledIndex) {
  struct Case {
    std::vector<int> signalled;
    DWORD expected;
  };
  const Case cases[] = {
      {{3}, WAIT_OBJECT_0 + 3},
      {{2, 1}, WAIT_OBJECT_0 + 1},
      {{0, 1, 2, 3}, WAIT_OBJECT_0},
      {{}, WAIT_TIMEOUT},
  };
  for (const Case& c : cases) {
    // Signals from the case before are still set here. Without this reset the empty case would
    // follow {0, 1, 2, 3} and return WAIT_OBJECT_0 instead of WAIT_TIMEOUT.
    for (HANDLE h : handles_) ResetEvent(h);
    for (int i : c.signalled) SetEvent(handles_[i]);
    // A timeout of zero polls. For {2, 1} event 2 is set first, yet the result is index 1: array
    // position decides, not the order of signalling.
    EXPECT_EQ(WaitForMultipleObjects(kCount, handles_, FALSE, 0), c.expected);
  }
}

TEST_F(WaitMultiple, ConcurrentWaitAnyWakesForTheObjectSignalledLater) {
  DWORD result = 0;
  std::thread waiter([&] { result = WaitForMultipleObjects(kCount, handles_, FALSE, kLongWait); });
  // The pause lets the waiter reach the blocked path. A late waiter would still pass, since the
  // manual-reset event stays set.
  sync_test::LetWaitersBlock();
  SetEvent(handles_[2]);
  waiter.join();
  // Reading `result` without a lock is sound only after the join.
  EXPECT_EQ(result, WAIT_OBJECT_0 + 2);
}

TEST(WaitAll, TakesNothingUntilAllAreSignalled) {
  // The three objects differ in what a satisfied wait does to them: the auto-reset event is
  // cleared, the manual-reset event stays set, and the semaphore loses one unit.
  Handle autoEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle manualEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle semaphore(CreateSemaphoreW(nullptr, 0, 5, nullptr));
  HANDLE handles[] = {autoEvent.get(), manualEvent.get(), semaphore.get()};

  SetEvent(autoEvent.get());
  ReleaseSemaphore(semaphore.get(), 1, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_TIMEOUT);
  // The failed wait took neither the event nor the unit.
  LONG previous = -1;
  // The call reports the count before the release. The 1 shows that the earlier unit survived the
  // timed-out wait, and the count is now 2.
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(previous, 1);

  SetEvent(manualEvent.get());
  // `autoEvent` was not set a second time, so this success also proves that the timed-out wait
  // left it signalled.
  EXPECT_EQ(WaitForMultipleObjects(3, handles, TRUE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_TIMEOUT);     // consumed
  EXPECT_EQ(WaitForSingleObject(manualEvent.get(), 0), WAIT_OBJECT_0);  // stays
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(previous, 1);  // one of the two units taken
}

TEST(WaitAll, ConcurrentBlockedWaitAllLeavesAPartialSignalToOthers) {
  Handle first(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle second(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE handles[] = {first.get(), second.get()};
  DWORD result = 0;
  std::thread waiter([&] { result = WaitForMultipleObjects(2, handles, TRUE, kLongWait); });
  sync_test::LetWaitersBlock();

  SetEvent(first.get());
  // This gives the waiter time to react to the partial signal before the poll below checks that
  // `first` is still available.
  sync_test::LetWaitersBlock();
  // The blocked wait-all must not have taken `first` on its own.
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);

  // The poll consumed `first`, so it needs a new signal. With `second` alone the waiter would stay
  // blocked until its timeout.
  SetEvent(first.get());
  SetEvent(second.get());
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);
}

TEST(WaitAll, ConcurrentCompetitorsNeverSplitAPair) {
  // Two wait-all threads and two single waiters compete for two auto-reset events. Every
  // success of a wait-all takes both signals; units are conserved overall.
  constexpr int kRounds = 500;
  Handle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // Counts signals, not successful waits, so a wait-all adds 2 and a single wait adds 1.
  std::atomic<int> taken{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) {
    // The 5 ms timeouts bring the threads back to `stop`. With an endless wait they could block
    // after the last signals were taken, and the joins would hang.
    threads.emplace_back([&] {
      HANDLE both[] = {a.get(), b.get()};
      while (!stop)
        if (WaitForMultipleObjects(2, both, TRUE, 5) == WAIT_OBJECT_0) taken += 2;
    });
    // `i` is captured by value because the loop changes it while the thread starts.
    threads.emplace_back([&, i] {
      HANDLE one = i == 0 ? a.get() : b.get();
      while (!stop)
        if (WaitForSingleObject(one, 5) == WAIT_OBJECT_0) taken += 1;
    });
  }
  for (int round = 1; round <= kRounds; ++round) {
    // Setting an auto-reset event that is still set merges two signals into one, which would leave
    // `taken` short for good. Hence the wait at the end of the round.
    SetEvent(a.get());
    SetEvent(b.get());
    // Each round's two signals are taken before the next round sets them again.
    ASSERT_TRUE(sync_test::EventuallyTrue([&] { return taken.load() >= 2 * round; }));
  }
  stop = true;
  for (std::thread& t : threads) t.join();
  // The rounds only check a lower bound. The exact total, 1000 for 500 rounds, also catches a
  // signal that was counted twice.
  EXPECT_EQ(taken.load(), 2 * kRounds);
}

TEST(WaitMultipleArguments, RefusedWithInvalidParameter) {
  Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  // The event is already set, so a call that passed the argument checks would succeed at once. A
  // failure below can then come only from the arguments.
  std::vector<HANDLE> many(MAXIMUM_WAIT_OBJECTS + 1, event.get());
  struct Case {
    const char* what;
    DWORD count;
    const HANDLE* handles;
    BOOL waitAll;
  };
  const Case cases[] = {
      {"no handles", 0, many.data(), FALSE},
      {"more than 64", MAXIMUM_WAIT_OBJECTS + 1, many.data(), FALSE},
      {"null array", 1, nullptr, FALSE},
      {"same object twice in a wait-all", 2, many.data(), TRUE},
  };
  for (const Case& c : cases) {
    // Clearing the code first keeps one left by an earlier case from satisfying the check.
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << c.what;
  }
  // 64 is allowed, and a wait-any may name one object twice.
  EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS, many.data(), FALSE, 0), WAIT_OBJECT_0);
}

TEST(WaitMultipleArguments, OneBadHandleFailsTheWholeWait) {
  Handle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  HANDLE handles[] = {event.get(), closed};
  SetLastError(0);
  // The first handle is signalled and would satisfy a wait-any by itself. The failure shows that
  // the bad handle is noticed even so.
  EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
