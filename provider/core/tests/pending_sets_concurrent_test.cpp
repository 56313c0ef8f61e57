// A line's pending set is made on first use: threads that reach a slot at the same moment
// (a request handler registering while the poll worker checks) must share one set.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "baseobj.h"
#include "pending_requests.h"

namespace {

TEST(PendingSetsConcurrent, FirstUsesAtOnceMakeOneSet) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 50; ++round) {
    PendingSetSlot slot;
    std::atomic<int> ready{0};
    std::vector<CTSPPendingRequest*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        // Half of them only look: a check must not make the set, nor see it half made.
        if (i % 2 == 0) {
          EXPECT_FALSE(slot.Check(nullptr));
          EXPECT_TRUE(slot.IsEmpty());
        }
        seen[i] = &slot.Get();
      });
    }
    for (std::thread& thread : threads) thread.join();
    for (CTSPPendingRequest* pSet : seen) EXPECT_EQ(pSet, seen[0]) << "round " << round;
    EXPECT_TRUE(IsLiveBaseObject(seen[0], OBJCLASS_PENDINGREQUEST));
  }
}

}  // namespace
