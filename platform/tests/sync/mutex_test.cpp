// Mutexes: recursion, ownership, abandonment.
#include <gtest/gtest.h>

#include <thread>

#include "platform/process.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sync_test_support.h"

namespace {

using sync_test::Handle;
using sync_test::kLongWait;

// Whether another thread can take the mutex now (it gives it back at once).
bool FreeForOthers(HANDLE mutex) {
  // The probe needs a thread of its own: the mutex is recursive, so a wait on the owner's thread
  // would succeed. An abandoned mutex is released again too, but is reported as not free.
  DWORD result = 0;
  std::thread other([&] {
    result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED_0) ReleaseMutex(mutex);
  });
  other.join();
  return result == WAIT_OBJECT_0;
}

TEST(Mutex, IsRecursiveForItsOwner) {
  // TRUE makes the creating thread the owner at once, so the wait below is a second acquisition
  // and two releases are needed.
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(FreeForOthers(mutex.get()));
  ASSERT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_FALSE(FreeForOthers(mutex.get()));  // still held once
  ASSERT_TRUE(ReleaseMutex(mutex.get()));
  EXPECT_TRUE(FreeForOthers(mutex.get()));
}

TEST(Mutex, OnlyTheOwnerReleases) {
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  SetLastError(0);
  EXPECT_FALSE(ReleaseMutex(mutex.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  BOOL releasedByOther = TRUE;
  std::thread other([&] { releasedByOther = ReleaseMutex(mutex.get()); });
  other.join();
  EXPECT_FALSE(releasedByOther);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));
}

TEST(Mutex, ConcurrentOwnerThatEndsAbandonsIt) {
  Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  // The thread ends while it holds the mutex, without a release, which is what abandons it.
  std::thread owner([&] { ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0); });
  owner.join();
  EXPECT_EQ(WaitForSingleObject(mutex.get(), kLongWait), WAIT_ABANDONED_0);
  // The waiter owns it now, and the abandonment is reported once.
  EXPECT_FALSE(FreeForOthers(mutex.get()));
  ASSERT_TRUE(ReleaseMutex(mutex.get()));
  // A plain WAIT_OBJECT_0 here shows that the earlier report cleared the abandoned state.
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  ReleaseMutex(mutex.get());
}

TEST(Mutex, ConcurrentWaiterGetsTheAbandonedIndexInAWaitForAny) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  Handle ownerHolds(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle ownerMayEnd(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread owner([&] {
    WaitForSingleObject(mutex.get(), 0);
    SetEvent(ownerHolds.get());
    WaitForSingleObject(ownerMayEnd.get(), kLongWait);
  });
  // The waiter may start only once the owner holds the mutex. Otherwise it could take a free mutex
  // and get WAIT_OBJECT_0 + 1 instead.
  ASSERT_EQ(WaitForSingleObject(ownerHolds.get(), kLongWait), WAIT_OBJECT_0);
  DWORD result = 0;
  std::thread waiter([&] {
    // The event is never set, so only the mutex can end the wait. It stands at index 1, which
    // gives WAIT_ABANDONED_0 + 1.
    HANDLE handles[] = {event.get(), mutex.get()};
    result = WaitForMultipleObjects(2, handles, FALSE, kLongWait);
    // An abandoned result still hands over ownership, so the waiter has to release.
    if (result == WAIT_ABANDONED_0 + 1) ReleaseMutex(mutex.get());
  });
  sync_test::LetWaitersBlock();
  SetEvent(ownerMayEnd.get());
  owner.join();
  waiter.join();
  EXPECT_EQ(result, WAIT_ABANDONED_0 + 1);
}

TEST(Mutex, ConcurrentExclusion) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  Handle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  int counter = 0;  // guarded by the mutex only
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        // A round whose wait fails skips the increment, so a time-out appears as a total below 4 *
        // 2000 = 8000.
        if (WaitForSingleObject(mutex.get(), kLongWait) != WAIT_OBJECT_0) continue;
        ++counter;
        ReleaseMutex(mutex.get());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(counter, kThreads * kRounds);
}

}  // namespace
