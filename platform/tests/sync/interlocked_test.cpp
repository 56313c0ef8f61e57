// Interlocked operations: results and atomicity under contention.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/sync.h"

namespace {

// Exercises the Interlocked functions first from a single thread, comparing each result and the
// stored value step by step, and then from eight threads at once. The contended part needs no
// timing: every thread does a fixed number of updates, so a lost one shows as a wrong total after
// the join. It also builds a small spin lock from compare-exchange and exchange, and uses it to
// protect a plain variable.
TEST(Interlocked, ResultsAreTheDocumentedOnes) {
  volatile LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 10), 5);  // the value before
  EXPECT_EQ(value, 15);
  EXPECT_EQ(InterlockedExchange(&value, -1), 15);
  EXPECT_EQ(value, -1);
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, 0), -1);  // no match: unchanged
  EXPECT_EQ(value, -1);
  EXPECT_EQ(InterlockedCompareExchange(&value, 7, -1), -1);  // match: swapped
  EXPECT_EQ(value, 7);

  value = 0x7FFFFFFF;
  EXPECT_EQ(InterlockedIncrement(&value), static_cast<LONG>(0x80000000));  // wraps like Windows

  int a = 0;
  int b = 0;
  PVOID volatile pointer = &a;
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, nullptr), &a);
  EXPECT_EQ(pointer, &a);
  EXPECT_EQ(InterlockedCompareExchangePointer(&pointer, &b, &a), &a);
  EXPECT_EQ(pointer, &b);
  EXPECT_EQ(InterlockedExchangePointer(&pointer, nullptr), &b);
  EXPECT_EQ(pointer, nullptr);
}

TEST(Interlocked, ConcurrentUpdatesLoseNothing) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 50000;
  volatile LONG counter = 0;
  volatile LONG sum = 0;
  volatile LONG spinLock = 0;
  // Not atomic, so two threads inside the lock together could lose an increment.
  long guarded = 0;  // only under the compare-exchange lock
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        InterlockedIncrement(&counter);
        // Odd-numbered threads add a decrement and increment that cancel out, so the expected
        // total stays 8 * 50000 = 400000.
        if (t % 2) InterlockedDecrement(&counter), InterlockedIncrement(&counter);
        InterlockedExchangeAdd(&sum, 3);
        if (i % 16 == 0) {
          while (InterlockedCompareExchange(&spinLock, 1, 0) != 0) std::this_thread::yield();
          ++guarded;
          InterlockedExchange(&spinLock, 0);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(sum, 3 * kThreads * kRounds);
  // The lock is taken at i = 0, 16, ..., 49984, which is 3125 rounds per thread and 25000 in
  // total.
  EXPECT_EQ(guarded, long{kThreads} * ((kRounds + 15) / 16));
}

}  // namespace
