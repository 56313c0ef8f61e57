// The reaper joins ended threads: at exit it waits for their tear-down within a bound, at a
// thread start it joins only those already gone.
#include "thread_reaper.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "platform/sync.h"
#include "platform/thread.h"
#include "sync_test_support.h"

namespace {

using platform::sync_detail::ThreadReaper;
using namespace std::chrono_literals;

constexpr auto kBound = 10s;  // no wait of these tests takes longer

// A thread's tear-down the test controls: a thread-local object whose destructor, which runs
// after the thread's routine has returned, waits for `release` and then marks `tornDown`.
struct EndingThread {
  ThreadReaper* reaper = nullptr;
  std::shared_future<void> release;
  std::atomic<bool> tornDown{false};
};

struct TearDownProbe {
  EndingThread* owner = nullptr;
  ~TearDownProbe() {
    if (owner == nullptr) return;
    owner->release.wait_for(kBound);
    owner->tornDown = true;
  }
};
thread_local TearDownProbe t_probe;

void* EndingRoutine(void* parameter) {
  auto* ending = static_cast<EndingThread*>(parameter);
  t_probe.owner = ending;
  ending->reaper->Ended(pthread_self());
  return nullptr;
}

class ReaperTest : public ::testing::Test {
 protected:
  ~ReaperTest() override {
    Release();
    reaper_.JoinAll(kBound);
  }

  void Release() {
    if (!released_.exchange(true)) release_.set_value();
  }

  // Starts a joinable thread that names itself to the reaper and then tears down.
  void StartThread() {
    ending_.reaper = &reaper_;
    ending_.release = release_.get_future().share();
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, nullptr, &EndingRoutine, &ending_), 0);
  }
  void WaitUntilNamed() {
    const auto deadline = std::chrono::steady_clock::now() + kBound;
    while (reaper_.Pending() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(reaper_.Pending(), 1u);
  }

  ThreadReaper reaper_;
  std::promise<void> release_;
  std::atomic<bool> released_{false};
  EndingThread ending_;
};

TEST_F(ReaperTest, JoinAllReturnsOnlyOnceTheThreadsTearDownIsOver) {
  StartThread();
  WaitUntilNamed();
  std::thread releaser([&] {
    std::this_thread::sleep_for(50ms);
    Release();
  });
  EXPECT_TRUE(reaper_.JoinAll(kBound));
  EXPECT_TRUE(ending_.tornDown);
  EXPECT_EQ(reaper_.Pending(), 0u);
  releaser.join();
}

TEST_F(ReaperTest, AThreadStillTearingDownIsLeftForLaterWithoutWaiting) {
  StartThread();
  WaitUntilNamed();
  auto reaped = std::async(std::launch::async, [&] { reaper_.ReapExited(); });
  ASSERT_EQ(reaped.wait_for(kBound), std::future_status::ready);
  EXPECT_EQ(reaper_.Pending(), 1u);
  EXPECT_FALSE(ending_.tornDown);
}

TEST_F(ReaperTest, JoinAllGivesUpAtItsBoundAndJoinsTheThreadLater) {
  StartThread();
  WaitUntilNamed();
  EXPECT_FALSE(reaper_.JoinAll(20ms));
  EXPECT_EQ(reaper_.Pending(), 1u);
  Release();
  EXPECT_TRUE(reaper_.JoinAll(kBound));
  EXPECT_EQ(reaper_.Pending(), 0u);
}

TEST(ThreadReaper, APlatformThreadWaitedForIsNamedAndJoined) {
  HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD { return 0; }, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  ASSERT_EQ(WaitForSingleObject(thread, sync_test::kLongWait), WAIT_OBJECT_0);
  CloseHandle(thread);
  EXPECT_GE(ThreadReaper::Instance().Pending(), 1u);
  EXPECT_TRUE(ThreadReaper::Instance().JoinAll(kBound));
  EXPECT_EQ(ThreadReaper::Instance().Pending(), 0u);
}

}  // namespace
