// Processor affinity of the process: read back what is set, refuse masks without a processor
// or with processors that do not exist, and reach threads that already run.
#include <gtest/gtest.h>

#include <sched.h>

#include <atomic>
#include <thread>

#include "platform/handles.h"
#include "platform/process.h"

namespace {

// Notes the process's mask before each test and sets it again afterwards, because a mask left
// narrowed would carry over into the next test.
class AffinityTest : public ::testing::Test {
 protected:
  AffinityTest() { EXPECT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &before_, &system_)); }
  ~AffinityTest() override { SetProcessAffinityMask(GetCurrentProcess(), before_); }

  DWORD_PTR before_ = 0;
  DWORD_PTR system_ = 0;
};

TEST_F(AffinityTest, TheProcessMaskLiesWithinTheSystemMask) {
  EXPECT_NE(before_, 0u);
  EXPECT_EQ(before_ & ~system_, 0u);
}

TEST_F(AffinityTest, RefusedMasksChangeNothing) {
  // With a system mask of 0x0F this is every bit above the lowest four. When all bits are taken no
  // outside processor exists, and the zero mask is tried twice.
  const DWORD_PTR outside = system_ == ~DWORD_PTR{0} ? 0 : ~system_;
  for (DWORD_PTR mask : {DWORD_PTR{0}, outside}) {
    // Cleared in each round, so the code read below cannot be left from the round before.
    platform::SetLastError(0);
    EXPECT_FALSE(SetProcessAffinityMask(GetCurrentProcess(), mask));
    EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DWORD_PTR now = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &now, &system));
    EXPECT_EQ(now, before_);
  }
}

TEST_F(AffinityTest, OnlyTheCurrentProcessCanBeNamed) {
  DWORD_PTR mask = 0, system = 0;
  HANDLE other = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x1234));
  EXPECT_FALSE(GetProcessAffinityMask(other, &mask, &system));
  EXPECT_FALSE(SetProcessAffinityMask(other, before_));
}

// The thread starts under the old mask and looks only once the new one is set, so it cannot have
// inherited it. For the lowest bit, a mask of 0b1100 and its two's complement share only 0b0100.
TEST_F(AffinityTest, ASetMaskReachesThreadsThatAlreadyRun) {
  // The lowest processor the process may use now.
  const DWORD_PTR one = before_ & (~before_ + 1);
  std::atomic<bool> set{false};
  std::atomic<bool> done{false};
  // Needs no atomic: join orders the thread's writes before the reads that follow it.
  DWORD_PTR seen = 0;
  std::thread running([&] {
    while (!set.load()) std::this_thread::yield();
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Pid 0 means the calling thread here, not the process.
    sched_getaffinity(0, sizeof cpus, &cpus);
    for (int cpu = 0; cpu < 64; ++cpu)
      if (CPU_ISSET(cpu, &cpus)) seen |= DWORD_PTR{1} << cpu;
    done.store(true);
  });
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), one));
  set.store(true);
  running.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(seen, one);
  DWORD_PTR now = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &now, &system));
  EXPECT_EQ(now, one);
}

}  // namespace
