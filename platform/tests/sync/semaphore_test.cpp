// Semaphores: creation limits, counts, ERROR_TOO_MANY_POSTS, units shared among waiters.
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

// Takes units with zero time-outs until none is left.
int Drain(HANDLE semaphore) {
  // Each successful wait consumes a unit, so the result is the count the semaphore had, and it is
  // left at zero.
  int units = 0;
  while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) ++units;
  return units;
}

TEST(Semaphore, CreationChecksItsCounts) {
  struct Case {
    LONG initial;
    LONG maximum;
    bool valid;
  };
  // The refused pairs are a negative initial count, an initial count above the maximum, and a
  // maximum that is not positive. An initial count equal to the maximum is allowed.
  const Case cases[] = {
      {0, 1, true},  {3, 3, true},  {0, 0x7FFFFFFF, true}, {-1, 1, false},
      {2, 1, false}, {0, 0, false}, {0, -1, false},
  };
  for (const Case& c : cases) {
    SetLastError(0);
    Handle semaphore(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr));
    EXPECT_EQ(static_cast<bool>(semaphore), c.valid) << c.initial << "/" << c.maximum;
    if (c.valid) {
      // Draining costs one wait per unit, which stays cheap for the largest maximum because that
      // case starts at 0.
      EXPECT_EQ(Drain(semaphore.get()), c.initial);
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
  }
}

TEST(Semaphore, ReleaseReportsThePreviousCountAndStopsAtTheMaximum) {
  Handle semaphore(CreateSemaphoreA(nullptr, 1, 4, nullptr));
  LONG previous = -1;
  // The count goes from 1 to 3, and the call reports the 1 from before.
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 2, &previous));
  EXPECT_EQ(previous, 1);

  SetLastError(0);
  previous = -1;
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 2, &previous));  // 3 + 2 > 4
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));

  SetLastError(0);
  // A release of zero units is an invalid argument, not a harmless no-op.
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 0, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // 3 + 1 reaches the maximum of 4 exactly, which is still allowed.
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, &previous));
  EXPECT_EQ(previous, 3);  // the refused releases changed nothing
  EXPECT_EQ(Drain(semaphore.get()), 4);
}

TEST(Semaphore, ReleaseNearTheLimitOfLongDoesNotOverflow) {
  Handle semaphore(CreateSemaphoreW(nullptr, 0x7FFFFFF0, 0x7FFFFFFF, nullptr));
  SetLastError(0);
  // The sum does not fit a 32-bit LONG; wrapped to a negative number, it would pass a plain
  // comparison with the maximum. The release of 0xF below lands exactly on 0x7FFFFFFF and must
  // succeed.
  EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 0x7FFFFFFF, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  LONG previous = 0;
  EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 0xF, &previous));
  EXPECT_EQ(previous, 0x7FFFFFF0);
}

TEST(Semaphore, ConcurrentReleaseOfNUnitsWakesNWaiters) {
  constexpr int kWaiters = 6;
  constexpr LONG kReleased = 4;
  Handle semaphore(CreateSemaphoreW(nullptr, 0, 100, nullptr));
  std::atomic<int> started{0};
  std::atomic<int> woken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWaiters; ++i) {
    threads.emplace_back([&] {
      ++started;
      if (WaitForSingleObject(semaphore.get(), kLongWait) == WAIT_OBJECT_0) ++woken;
    });
  }
  // The counter rises just before each wait, so reaching six means the threads are about to block,
  // not that they have.
  ASSERT_TRUE(sync_test::EventuallyTrue([&] { return started.load() == kWaiters; }));
  sync_test::LetWaitersBlock();
  ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), kReleased, nullptr));
  ASSERT_TRUE(sync_test::EventuallyTrue([&] { return woken.load() >= kReleased; }));
  // Reaching four is not enough: the pause gives a wrongly woken fifth waiter time to be counted
  // before the exact comparison.
  sync_test::LetWaitersBlock();
  EXPECT_EQ(woken.load(), kReleased);
  EXPECT_EQ(Drain(semaphore.get()), 0);  // every unit went to a waiter
  // Frees the two waiters still blocked, so the joins need not sit out their time-outs.
  ReleaseSemaphore(semaphore.get(), kWaiters - kReleased, nullptr);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(woken.load(), kWaiters);
}

TEST(Semaphore, ConcurrentProducersAndConsumersConserveUnits) {
  constexpr int kThreads = 4;
  constexpr int kUnitsPerThread = 3000;
  // With this maximum the 4 * 3000 = 12000 units can never be refused, however far the producers
  // run ahead. Consumers ask for exactly as many units as are released, so the count must end at
  // zero.
  Handle semaphore(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
  std::atomic<int> consumed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      for (int u = 0; u < kUnitsPerThread; ++u) ReleaseSemaphore(semaphore.get(), 1, nullptr);
    });
    threads.emplace_back([&] {
      for (int u = 0; u < kUnitsPerThread; ++u)
        if (WaitForSingleObject(semaphore.get(), kLongWait) == WAIT_OBJECT_0) ++consumed;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(consumed.load(), kThreads * kUnitsPerThread);
  EXPECT_EQ(Drain(semaphore.get()), 0);
}

}  // namespace
