// Shared sections, semaphores and events: one object per name and installation, for the owning
// user only, seen by another process; the semaphore's bounds and the event's generations.
#include "platform/shared_memory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "brenmoor_testing/temp_root.h"

namespace {

// Tests the named section, semaphore and event by opening the same name more than once and
// checking that a change through one object shows through the other. The fixture gives each test a
// temporary root, on which the object names depend, and removes the three names afterwards so that
// no test finds leftovers. Most tests stay in one process; the last forks a child that opens the
// objects by name, and one event test uses a second thread.
class SharedObjects : public ::testing::Test {
 protected:
  // The destructor body runs before root_ is destroyed, so the names resolve to the same objects
  // the test created.
  ~SharedObjects() override {
    for (const char16_t* name : {u"SectionT", u"SemT", u"EventT"}) SharedSection::Remove(name);
  }
  brenmoor_testing::TempRoot root_;
};

TEST_F(SharedObjects, NamesAreOfTheSystemsSetAndOfTheInstallation) {
  EXPECT_EQ(SharedObjectName(u"with/slash"), "");
  EXPECT_EQ(SharedObjectName(u""), "");
  EXPECT_EQ(SharedSection::CreateOrOpen(u"bad name", 64, nullptr), nullptr);
  const std::string here = SharedObjectName(u"SectionT");
  EXPECT_NE(here.find("SectionT"), std::string::npos);
  {
    brenmoor_testing::TempRoot other;
    EXPECT_NE(SharedObjectName(u"SectionT"), here);
  }
}

TEST_F(SharedObjects, SectionIsOneObjectPerNameForItsOwnerOnly) {
  bool existed = true;
  auto first = SharedSection::CreateOrOpen(u"SectionT", 4096, &existed);
  ASSERT_TRUE(first);
  EXPECT_FALSE(existed);
  auto second = SharedSection::CreateOrOpen(u"SectionT", 4096, &existed);
  ASSERT_TRUE(second);
  EXPECT_TRUE(existed);
  // Seven bytes: six letters and the terminating zero that the string comparison needs.
  std::memcpy(first->data(), "shared", 7);
  EXPECT_STREQ(reinterpret_cast<const char*>(second->data()), "shared");

  struct stat st {};
  // The returned name is appended without a separator, so it has to begin with a slash itself.
  ASSERT_EQ(stat(("/dev/shm" + SharedObjectName(u"SectionT")).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(SharedSection::CreateOrOpen(u"SectionT", 8192, nullptr), nullptr) << "larger than what exists";

  ASSERT_EQ(chmod(("/dev/shm" + SharedObjectName(u"SectionT")).c_str(), 0644), 0);
  EXPECT_EQ(SharedSection::CreateOrOpen(u"SectionT", 4096, nullptr), nullptr) << "others may read it";
}

TEST_F(SharedObjects, SemaphoreKeepsItsCountWithinItsMaximum) {
  EXPECT_EQ(SharedSemaphore::CreateOrOpen(u"SemT", 2, 1), nullptr);
  auto sem = SharedSemaphore::CreateOrOpen(u"SemT", 1, 1);
  ASSERT_TRUE(sem);
  // The arguments 0 and 5 have no effect on an existing semaphore. Count and maximum both stay 1,
  // which is why the release below is refused.
  auto again = SharedSemaphore::CreateOrOpen(u"SemT", 0, 5);  // opens the same one, count kept
  ASSERT_TRUE(again);
  EXPECT_FALSE(again->Release()) << "past the maximum";
  EXPECT_TRUE(sem->Wait(0));
  EXPECT_FALSE(again->Wait(10));
  EXPECT_TRUE(again->Release());
  EXPECT_TRUE(sem->Wait(0));
}

TEST_F(SharedObjects, EventWaitsForASignalItHasNotSeen) {
  auto event = SharedEvent::CreateOrOpen(u"EventT", false);
  ASSERT_TRUE(event);
  EXPECT_FALSE(event->Wait(0));
  event->Set();
  // Taken after the first Set, so a wait given this value is satisfied only by a later Set. The
  // plain Wait only asks whether the event is set.
  const uint32_t seen = event->Generation();
  EXPECT_TRUE(event->Wait(0));
  EXPECT_FALSE(event->Wait(0, seen)) << "still set, but nothing new";
  event->Set();
  EXPECT_TRUE(event->Wait(0, seen));
  event->Reset();
  EXPECT_FALSE(event->IsSet());
  EXPECT_FALSE(event->Wait(0));
}

TEST_F(SharedObjects, ConcurrentWakeEndsAWaitWithoutSettingTheEvent) {
  auto event = SharedEvent::CreateOrOpen(u"EventT", false);
  ASSERT_TRUE(event);
  std::atomic<bool> done{false};
  // Starts as true so that the false expected at the end can only have come from Wait.
  std::atomic<bool> result{true};
  std::thread waiter([&] {
    // Far longer than the ten-second deadline below, so a return within the loop cannot be a
    // time-out.
    result = event->Wait(60000);
    done = true;
  });
  // A wake that comes before the wait began wakes nobody: wake until the waiter is back.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    event->WakeWaiters();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Must be read before the fallback Set, which also ends the wait.
  const bool wokenByWake = done.load();
  if (!wokenByWake) event->Set();  // lets the waiter go so the test can end
  waiter.join();
  EXPECT_TRUE(wokenByWake);
  EXPECT_FALSE(result.load());
}

TEST_F(SharedObjects, AnotherProcessSeesTheSectionAndTheEvent) {
  auto section = SharedSection::CreateOrOpen(u"SectionT", 4096, nullptr);
  auto event = SharedEvent::CreateOrOpen(u"EventT", false);
  ASSERT_TRUE(section && event);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto childSection = SharedSection::CreateOrOpen(u"SectionT", 4096, nullptr);
    auto childEvent = SharedEvent::CreateOrOpen(u"EventT", false);
    // _exit skips destructors and exit handlers, so the child neither removes the names the parent
    // still uses nor runs the rest of the tests.
    if (!childSection || !childEvent) _exit(1);
    // The text is written before the event is set. The 15 bytes are 14 characters and the
    // terminating zero.
    std::memcpy(childSection->data(), "from the child", 15);
    childEvent->Set();
    _exit(0);
  }
  EXPECT_TRUE(event->Wait(10000));
  int status = 0;
  // An exit status of 1 means the child could not open one of the objects.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_STREQ(reinterpret_cast<const char*>(section->data()), "from the child");
}

}  // namespace
