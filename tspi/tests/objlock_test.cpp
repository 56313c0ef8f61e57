// CObjectLockGuard: one lock for all objects, the first wait and its warning.
#include "objlock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/format.h"
#include "holding_thread.h"
#include "trace_capture.h"

namespace {

using tsplib_testing::DebugLinesWith;
using tsplib_testing::kTestWait;
using tsplib_testing::WaitUntil;

class PlainObject : public CTSPIBaseObject {
 public:
  PlainObject() : CTSPIBaseObject(OBJCLASS_DEVICE) {}
};

// A thread that holds the lock until released.
class GuardHolder : public tsplib_testing::HoldingThread {
 public:
  // The guard lives on the holding thread's stack around keep(), so the lock is owned by that
  // thread and let go there when keep() returns.
  explicit GuardHolder(const CTSPIBaseObject* pObject) : HoldingThread([pObject](const std::function<void()>& keep) {
        CObjectLockGuard guard(pObject);
        keep();
      }) {}
};

class ObjectLockGuardTest : public ::testing::Test {
 protected:
  static constexpr DWORD kFirstWait = 50;

  void SetUp() override {
    // Shortens the first wait to 50 ms so that the warning appears quickly. The setting is static
    // and outlives the test, so TearDown sets it again.
    CObjectLockGuard::SetFirstWaitForTests(kFirstWait);
    // The tests count matching debug lines exactly, so lines of earlier tests must not be left in
    // the output.
    platform::ClearDebugOutput();
    m_pFirst = new PlainObject();
    m_pSecond = new PlainObject();
  }
  void TearDown() override {
    m_pFirst->DecRef();
    m_pSecond->DecRef();
    CObjectLockGuard::SetFirstWaitForTests(0);
  }

  // The address in the text is that of the global lock object, not of the object guarded. The
  // owner's thread ID is given twice, in decimal and in hexadecimal.
  static std::u16string LongWaitWarning(DWORD dwOwner) {
    return platform::FormatW(u"WARNING: waiting long time for lock on 0x%Ix(owner=%lu/0x%lx)",
                             reinterpret_cast<ULONG_PTR>(&GlobalLockObject()), dwOwner, dwOwner);
  }

  PlainObject* m_pFirst = nullptr;
  PlainObject* m_pSecond = nullptr;
};

TEST_F(ObjectLockGuardTest, GuardsOfDifferentObjectsTakeTheSameLock) {
  GuardHolder holder(m_pFirst);
  // With false the constructor does not take the lock, so the attempt below is the only one and
  // its time-out counts.
  CObjectLockGuard guard(m_pSecond, false);
  // A time-out within the first wait leaves no rest: the try fails after the first wait.
  EXPECT_FALSE(guard.Lock(kFirstWait / 2));
  EXPECT_EQ(guard.GetHoldCount(), 0);
  EXPECT_EQ(DebugLinesWith(LongWaitWarning(holder.ThreadId())).size(), 1u);
  EXPECT_TRUE(DebugLinesWith(u"finally acquired").empty());
}

TEST_F(ObjectLockGuardTest, LongWaitWarnsThenAcquiresWhenTheHolderLetsGo) {
  GuardHolder holder(m_pFirst);
  const DWORD dwHolder = holder.ThreadId();
  // The holder lets go once the warning is out, so the second attempt is the one that succeeds.
  std::thread releaser([&] {
    WaitUntil([&] { return !DebugLinesWith(LongWaitWarning(dwHolder)).empty(); });
    holder.Release();
  });
  // Blocks here until the releaser has seen the warning and freed the holder. The releaser must
  // therefore be started before this line, or neither thread would get on.
  CObjectLockGuard guard(m_pSecond);
  releaser.join();
  EXPECT_EQ(guard.GetHoldCount(), 1);
  EXPECT_EQ(GlobalLockObject().GetLock().GetOwnerThreadId(), GetCurrentThreadId());
  EXPECT_EQ(DebugLinesWith(platform::FormatW(u"*******  finally acquired      lock on 0x%Ix",
                                             reinterpret_cast<ULONG_PTR>(&GlobalLockObject())))
                .size(),
            1u);
}

TEST_F(ObjectLockGuardTest, BoundedLockWaitsTheRestAfterTheWarning) {
  GuardHolder holder(m_pFirst);
  std::thread releaser([&] {
    WaitUntil([&] { return !DebugLinesWith(LongWaitWarning(holder.ThreadId())).empty(); });
    holder.Release();
  });
  CObjectLockGuard guard(m_pSecond, false);
  // The time-out is the first wait plus kTestWait, so time remains after the warning for the
  // holder to let go and for the second attempt to succeed.
  EXPECT_TRUE(guard.Lock(kFirstWait + kTestWait));
  releaser.join();
  EXPECT_EQ(guard.GetHoldCount(), 1);
}

TEST_F(ObjectLockGuardTest, DestroyedGuardReleasesEveryHoldAndItsReference) {
  CTSPIBaseObject& lockObject = GlobalLockObject();
  const LONG lRefs = lockObject.GetRefCount();
  {
    CObjectLockGuard guard(m_pFirst);
    EXPECT_EQ(lockObject.GetRefCount(), lRefs + 1);
    EXPECT_TRUE(guard.Lock());
    EXPECT_TRUE(guard.Lock(0));
    // One hold from the constructor and two from Lock. The lock's own count for this thread
    // agrees, and the destructor has to undo all three.
    EXPECT_EQ(guard.GetHoldCount(), 3);
    EXPECT_EQ(lockObject.GetLock().GetInThreadCount(), 3);
  }
  EXPECT_EQ(lockObject.GetRefCount(), lRefs);
  EXPECT_EQ(lockObject.GetLock().GetOwnerThreadId(), 0u);

  CObjectLockGuard idle(m_pFirst, false);
  idle.Unlock();  // holds nothing: nothing to release
  EXPECT_EQ(idle.GetHoldCount(), 0);
  EXPECT_EQ(lockObject.GetLock().GetOwnerThreadId(), 0u);
}

// What waits for the lock's release runs on this thread once no guard of it holds the lock, in
// the order given; an action given then, or by such an action, runs at once.
TEST_F(ObjectLockGuardTest, ActionsAfterTheLockRunWhenTheOutermostHoldEnds) {
  const DWORD dwSelf = GetCurrentThreadId();
  std::vector<std::string> ran;
  auto record = [&](const char* name) {
    // The returned action outlives this call, so it copies the name and thread ID and refers only
    // to ran, which lives as long as the test.
    return [&ran, name, dwSelf] {
      EXPECT_EQ(GetCurrentThreadId(), dwSelf);
      EXPECT_EQ(GlobalLockObject().GetLock().GetOwnerThreadId(), 0u) << name << " ran under the lock";
      ran.emplace_back(name);
    };
  };
  RunAfterObjectLock(record("unlocked"));
  EXPECT_EQ(ran, std::vector<std::string>{"unlocked"});
  ran.clear();
  {
    CObjectLockGuard outer(m_pFirst);
    RunAfterObjectLock(record("first"));
    {
      CObjectLockGuard inner(m_pSecond);
      RunAfterObjectLock([&] {
        ran.emplace_back("second");
        RunAfterObjectLock(record("from an action"));
      });
    }
    EXPECT_TRUE(ran.empty()) << "the outer guard still holds the lock";
    // The inner guard's end left one hold, so nothing ran. This drops the last one: "first" and
    // "second" run in the order given, and the nested action runs at once, after "second" has been
    // noted.
    outer.Unlock();
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "from an action"}));
    ran.clear();
    // Taken again so that the guard's destructor ends a second outermost hold; an action still
    // queued would run then and show up in ran.
    ASSERT_TRUE(outer.Lock());
  }
  EXPECT_TRUE(ran.empty()) << "each action runs once";
}

TEST_F(ObjectLockGuardTest, ConcurrentGuardsOnManyObjectsAreExclusive) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::atomic<int> iInside{0};
  std::atomic<int> iOverlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Odd threads guard one object and even threads the other, so exclusion between them holds
      // only if both share a lock.
      const CTSPIBaseObject* pObject = t % 2 ? m_pFirst : m_pSecond;
      for (int i = 0; i < kRounds; ++i) {
        CObjectLockGuard guard(pObject);
        // With one thread inside at a time the increment always gives 1. The counters are atomic
        // so that an overlap is counted correctly even if the lock fails.
        if (++iInside != 1) ++iOverlaps;
        --iInside;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(iOverlaps, 0);
}

}  // namespace
