// CIntCriticalSection and CEnterCriticalSection.
#include "intlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/format.h"
#include "tracelog.h"
#include "holding_thread.h"
#include "trace_capture.h"

namespace {

using tsplib_testing::AssertionCapture;
using tsplib_testing::DebugLinesWith;
using tsplib_testing::kTestWait;
using tsplib_testing::WaitUntil;

// A thread that holds the lock until released.
class LockHolder : public tsplib_testing::HoldingThread {
 public:
  // Lock and Unlock run in one callable because only the owning thread may unlock. The lock is
  // captured by reference, so it must outlive the holder and its thread.
  explicit LockHolder(CIntCriticalSection& lock) : HoldingThread([&lock](const std::function<void()>& keep) {
        lock.Lock();
        keep();
        lock.Unlock();
      }) {}
};

TEST(IntCriticalSectionTest, OwnerLocksRecursivelyAndTheLastUnlockFreesIt) {
  CIntCriticalSection lock;
  // A free lock has a count of -1, and one hold brings it to 0. The trace test below shows the
  // same two values in its Lock and Unlock lines.
  EXPECT_EQ(lock.GetLockCount(), -1);
  ASSERT_TRUE(lock.Lock());
  // The owner's second Lock adds a hold without waiting, so even a timeout of 0 succeeds. Each
  // successful Lock needs its own Unlock.
  ASSERT_TRUE(lock.Lock(0));
  EXPECT_EQ(lock.GetInThreadCount(), 2);
  EXPECT_EQ(lock.GetOwnerThreadId(), GetCurrentThreadId());

  EXPECT_TRUE(lock.Unlock());
  EXPECT_EQ(lock.GetOwnerThreadId(), GetCurrentThreadId()) << "one hold is left";
  EXPECT_TRUE(lock.Unlock());
  EXPECT_EQ(lock.GetOwnerThreadId(), 0u);
  EXPECT_EQ(lock.GetLockCount(), -1);
  // The last owner's id outlives the release, while the current owner id goes back to 0.
  EXPECT_EQ(lock.GetLastOwnerThreadId(), GetCurrentThreadId());
  EXPECT_FALSE(lock.HasWaitEvent()) << "no event without contention";
}

TEST(IntCriticalSectionTest, LockTracesAreWrittenOnlyUnderTheirLevel) {
  CIntCriticalSection lock;
  const auto address = reinterpret_cast<ULONG_PTR>(&lock);
  const DWORD dwTid = GetCurrentThreadId();
  platform::ClearDebugOutput();
  lock.Lock();
  lock.Unlock();
  EXPECT_TRUE(DebugLinesWith(u"LockCnt=").empty()) << "lock tracing is off by default";

  // The trace mask is saved and put back after the two calls, since later tests in the same
  // process may count on lock tracing being off.
  const DWORD dwMask = GetTraceLevel();
  SetTraceLevel(TRC_LOCKS);
  lock.Lock(250);
  lock.Unlock();
  SetTraceLevel(dwMask);
  // The count is shared by all locks. Nothing contends in this test, so the value read here is the
  // one that the two trace lines printed.
  const LONG lTotal = CIntCriticalSection::GetWaitEventCount();
  // Lock writes its line before it takes the lock, hence the count of -1, no owner and no holds.
  EXPECT_EQ(DebugLinesWith(platform::FormatW(u"Lock(250) 0x%Ix [Total=%ld], Thread=0x%lx, LockCnt=-1, Owner=0x0, "
                                             u"InThread=0, hEvent=0x0\n",
                                             address, lTotal, dwTid))
                .size(),
            1u);
  // Unlock also writes its line before it changes anything, so the line still shows one hold and
  // this thread as owner.
  EXPECT_EQ(DebugLinesWith(platform::FormatW(u"Unlock() 0x%Ix [Total=%ld], Thread=0x%lx, LockCnt=0, Owner=0x%lx, "
                                             u"InThread=1, hEvent=0x0\n",
                                             address, lTotal, dwTid, dwTid))
                .size(),
            1u);
}

TEST(IntCriticalSectionTest, TryWhileAnotherThreadOwnsFailsAtOnceAndLockWorksAfterwards) {
  CIntCriticalSection lock;
  {
    LockHolder holder(lock);
    // The holder must own the lock by the time its constructor returns; otherwise this try could
    // succeed and the test would depend on timing.
    EXPECT_FALSE(lock.Lock(0));
    EXPECT_FALSE(lock.Lock(20)) << "a bounded wait gives up";
    EXPECT_EQ(lock.GetOwnerThreadId(), holder.ThreadId());
  }
  // The failed tries left their units in the count; the lock must still admit one owner.
  ASSERT_TRUE(lock.Lock(kTestWait));
  EXPECT_EQ(lock.GetOwnerThreadId(), GetCurrentThreadId());
  EXPECT_TRUE(lock.Unlock());
}

TEST(IntCriticalSectionTest, UnlockByAThreadThatDoesNotOwnIsRefused) {
  CIntCriticalSection lock;
  LockHolder holder(lock);
  // The capture must exist before the refused Unlock, so that the assertion is collected here. Its
  // text is the asserted condition itself, so renaming the member in that condition means changing
  // the expectation below.
  AssertionCapture asserts;
  EXPECT_FALSE(lock.Unlock());
  ASSERT_FALSE(asserts.Taken().empty());
  EXPECT_EQ(asserts.Taken().front(), "GetCurrentThreadId() == m_dwThreadId");
  EXPECT_EQ(lock.GetOwnerThreadId(), holder.ThreadId()) << "the owner keeps the lock";
}

TEST(IntCriticalSectionTest, ConcurrentLockersNeverOverlap) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 3000;
  CIntCriticalSection lock;
  std::atomic<int> iInside{0};
  std::atomic<int> iOverlaps{0};
  // A plain long is enough because it changes only while the lock is held, and it is read after
  // every thread has been joined.
  long lTotal = 0;  // guarded by the lock itself
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        // Some tries give up (Lock(0)), which moves the lock onto its event path.
        const DWORD dwWait = (i + t) % 7 == 0 ? 0 : INFINITE;
        // A failed try holds nothing, so the round is skipped without an Unlock.
        if (!lock.Lock(dwWait)) continue;
        // The inner Unlock must leave the outer hold in place. If it freed the lock, another
        // thread could enter and the check on the next line would see 2.
        if (lock.Lock()) lock.Unlock();  // recursion under contention
        if (++iInside != 1) ++iOverlaps;
        ++lTotal;
        // The counter goes down before the Unlock. In the other order the next owner could see a 2
        // although the holds never overlapped.
        --iInside;
        lock.Unlock();
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(iOverlaps, 0);
  // Without at least one successful round the overlap count of 0 would prove nothing.
  EXPECT_GT(lTotal, 0);
  ASSERT_TRUE(lock.Lock(kTestWait));
  EXPECT_TRUE(lock.Unlock());
}

class IdleEventTest : public ::testing::TestWithParam<DWORD> {
 protected:
  // The tick count is global to the process, so the faked value must not reach the next test.
  void TearDown() override { platform::ResetTickCountForTests(); }

  // Makes one thread wait on the lock, so that its wait event exists afterwards.
  static void Contend(CIntCriticalSection& lock) {
    LockHolder holder(lock);
    std::thread waiter([&lock] {
      lock.Lock();
      lock.Unlock();
    });
    // The holder accounts for a count of 0 and the waiter raises it to 1. Releasing earlier could
    // let the waiter in without contention, and no event would be made.
    EXPECT_TRUE(WaitUntil([&lock] { return lock.GetLockCount() >= 1; }));
    holder.Release();
    waiter.join();
  }
};

TEST_P(IdleEventTest, EventUnusedForAMinuteIsClosedByTheNextUnlock) {
  platform::SetTickCountForTests(GetParam());
  CIntCriticalSection lock;
  // The event count is static, so the test compares with the value before contention and not with
  // 0.
  const LONG lEventsBefore = CIntCriticalSection::GetWaitEventCount();
  Contend(lock);
  ASSERT_TRUE(lock.HasWaitEvent());
  EXPECT_EQ(CIntCriticalSection::GetWaitEventCount(), lEventsBefore + 1);

  // Used a second ago: kept.
  platform::SetTickCountForTests(GetTickCount() + 1000);
  lock.Lock();
  lock.Unlock();
  EXPECT_TRUE(lock.HasWaitEvent());

  platform::ClearDebugOutput();
  // The extra 1000 puts the idle time past the limit, whether it runs from the contention or from
  // the short hold above. From the start at 0xFFFFF000 only 3096 ticks remain here before the
  // counter wraps.
  platform::SetTickCountForTests(GetTickCount() + CIntCriticalSection::EVENT_IDLE_LIMIT + 1000);
  lock.Lock();
  lock.Unlock();
  EXPECT_FALSE(lock.HasWaitEvent());
  EXPECT_EQ(CIntCriticalSection::GetWaitEventCount(), lEventsBefore);
  EXPECT_EQ(DebugLinesWith(platform::FormatW(u"CriticalSection 0x%Ix deleting event, count = %d",
                                             reinterpret_cast<ULONG_PTR>(&lock), lEventsBefore))
                .size(),
            1u);
}

// A start far from the wrap, and one just before it so that the idle minute crosses it.
INSTANTIATE_TEST_SUITE_P(TickStarts, IdleEventTest, ::testing::Values(DWORD{100000}, DWORD{0xFFFFF000}));

TEST(EnterCriticalSectionTest, SecondLockIsIgnoredAndOneUnlockLeaves) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  {
    CEnterCriticalSection holder(&cs);
    EXPECT_TRUE(holder.IsHeld());
    // A CRITICAL_SECTION is recursive. If this call entered it again, the single Unlock below
    // would leave one hold behind.
    holder.Lock();
    holder.Unlock();
    EXPECT_FALSE(holder.IsHeld());
    std::atomic<bool> fEntered{false};
    // The probe needs another thread, because the owning thread could enter again even if a hold
    // were left. The same thread leaves what it entered.
    std::thread other([&] {
      fEntered = TryEnterCriticalSection(&cs) != FALSE;
      if (fEntered) LeaveCriticalSection(&cs);
    });
    other.join();
    EXPECT_TRUE(fEntered) << "the critical section must be free after one Unlock";
    holder.Lock();
    EXPECT_TRUE(holder.IsHeld());
  }  // the destructor leaves the second hold
  std::atomic<bool> fEntered{false};
  std::thread other([&] {
    fEntered = TryEnterCriticalSection(&cs) != FALSE;
    if (fEntered) LeaveCriticalSection(&cs);
  });
  other.join();
  EXPECT_TRUE(fEntered);
  DeleteCriticalSection(&cs);
}

}  // namespace
