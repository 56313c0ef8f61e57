// Thread identities, the semaphore lock, platform threads and the thread-name table.
#include "plthread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "idebug.h"
#include "plmutex.h"
#include "plthreadnames.h"
#include "report_log.h"

namespace {

using Reports = ReportLog;

TEST(PlatformThreadId, CurrentIsValidAndPrintsAsDecimal) {
  const plThreadId me = plThreadId::current();
  char text[FORMAT_BUFFER_SIZE];
  EXPECT_TRUE(me.valid());
  EXPECT_TRUE(me.equals(plThreadId::current()));
  EXPECT_EQ(std::string(me.print(text)), std::to_string(me.id()));
  EXPECT_FALSE(plThreadId::none().valid());
  EXPECT_STREQ(plThreadId::none().print(text), "(null)");
  uint32_t other = 0;
  // Joining before the comparison makes the plain variable safe to read.
  std::thread([&other] { other = plThreadId::current().id(); }).join();
  EXPECT_NE(other, me.id());
}

using PlatformMutex = Reports;

TEST_F(PlatformMutex, HeldOnceWithoutRecursion) {
  plMutex lock("ignored");
  EXPECT_TRUE(lock.enter(0));
  // The holder itself is turned away, so a second enter with PL_INFINITE on the same thread would
  // wait until some other thread leaves.
  EXPECT_FALSE(lock.enter(0));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(lock.enter(30));
  // One millisecond less than the timeout allows for rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(29));
  EXPECT_TRUE(lock.leave());
  EXPECT_TRUE(lock.enter(PL_INFINITE));
  EXPECT_TRUE(lock.leave());
  // An enter that times out is an ordinary result and makes no report.
  EXPECT_TRUE(Taken().empty());
}

TEST_F(PlatformMutex, LeavingAFreeLockIsReportedAndNeverLetsTwoIn) {
  plMutex lock(nullptr);
  EXPECT_FALSE(lock.leave());
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("Unable to release mutex (", 0), 0u) << reports[0];
  // Had the failed leave still added a release, both of these enters would succeed and the lock
  // would have two holders.
  EXPECT_TRUE(lock.enter(0));
  EXPECT_FALSE(lock.enter(0));
}

TEST_F(PlatformMutex, AnyThreadMayReleaseAndWakesTheWaiter) {
  plMutex lock(nullptr);
  ASSERT_TRUE(lock.enter(0));
  // The releasing thread never entered the lock, so leaving must not depend on who took it.
  std::thread releaser([&lock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    lock.leave();
  });
  // The limit is far above the 20 ms delay but finite, so a lost wake-up fails the case and
  // doesn't hang it.
  EXPECT_TRUE(lock.enter(10000));
  releaser.join();
  char text[FORMAT_BUFFER_SIZE];
  EXPECT_EQ(std::string(lock.print(text)).substr(0, 4), "mux(");
  // Reads the buffer filled by the print call on the line before, so the order of the two matters.
  EXPECT_EQ(std::string(text).substr(std::string(text).size() - 2), ":)");
}

using PlatformMutexConcurrent = Reports;

TEST_F(PlatformMutexConcurrent, OfTwoRacingLeavesOnlyOneReleases) {
  plMutex lock(nullptr);
  // The two leaves overlap only by chance, hence the many rounds.
  for (int round = 0; round < 200; ++round) {
    ASSERT_TRUE(lock.enter(0));
    std::atomic<int> released{0};
    std::thread first([&] { released += lock.leave() ? 1 : 0; });
    std::thread second([&] { released += lock.leave() ? 1 : 0; });
    first.join();
    second.join();
    ASSERT_EQ(released.load(), 1) << "round " << round;
    // The first enter proves that the lock was released, the second that it was released once
    // only.
    ASSERT_TRUE(lock.enter(0));
    ASSERT_FALSE(lock.enter(0)) << "two holders after round " << round;
    ASSERT_TRUE(lock.leave());
  }
  // In each round one of the racing leaves fails and reports; the closing leave succeeds and adds
  // nothing, so 200 rounds give 200 reports.
  EXPECT_EQ(Taken().size(), 200u);
}

// Runs its body once with the context it was given.
class RecordingThread : public plThread {
 public:
  // Atomic because the started thread writes these fields while the test's thread reads them.
  std::atomic<void*> seen{nullptr};
  std::atomic<uint32_t> ran_as{0};

 protected:
  void run(void* context) override {
    seen = context;
    ran_as = plThreadId::current().id();
  }
};

using PlatformThread = Reports;

TEST_F(PlatformThread, StartsWithContextAndKnownIdentity) {
  RecordingThread thread;
  char text[FORMAT_BUFFER_SIZE];
  EXPECT_STREQ(thread.print(text), "plt(none)");
  EXPECT_FALSE(thread.kill());
  int context = 0;
  // The flag shows up in the printed priority: false gives 2 here, true gives 15 in the second
  // start below.
  ASSERT_TRUE(thread.start(&context, false));
  const uint32_t id = thread.identity().id();
  EXPECT_TRUE(thread.wait());
  EXPECT_TRUE(thread.wait());  // the identity stays; waiting again answers at once
  EXPECT_EQ(thread.seen.load(), &context);
  EXPECT_EQ(thread.ran_as.load(), id);
  const std::string form = thread.print(text);
  // A search from position 0 is a test for a prefix; the hexadecimal part after the id is left
  // open.
  EXPECT_EQ(form.rfind("plt(" + std::to_string(id) + ":0x", 0), 0u) << form;
  EXPECT_NE(form.find(":prio:2)"), std::string::npos) << form;
  EXPECT_FALSE(thread.kill());

  // The same object can be started again once its earlier run has ended.
  ASSERT_TRUE(thread.start(&context, true));
  EXPECT_TRUE(thread.wait());
  EXPECT_NE(std::string(thread.print(text)).find(":prio:15)"), std::string::npos);
  EXPECT_TRUE(Taken().empty());
}

TEST(ThreadNames, LoaderIsMainOthersAreNamedOrUnknown) {
  // The table is shared by the whole process, so the entry added below has to be removed again.
  thread_names& names = thread_names::instance();
  char name[FORMAT_BUFFER_SIZE];
  EXPECT_STREQ(names.name_of(plThreadId::current(), name), "main");
  EXPECT_STREQ(names.name_of(plThreadId(0x7FFFFFF0u), name), "<no threadnm>");
  EXPECT_FALSE(names.find(plThreadId(0x7FFFFFF0u), nullptr));

  const plThreadId other(0x7FFFFFF1u);
  // Of 200 characters 127 come back: longer names are cut, not refused.
  names.add(std::string(200, 'n').c_str(), other);
  EXPECT_EQ(std::string(names.name_of(other, name)), std::string(127, 'n'));
  // A second add under the same id replaces the name; a single remove then leaves nothing to find.
  names.add("renamed", other);
  EXPECT_STREQ(names.name_of(other, name), "renamed");
  names.remove(other);
  EXPECT_STREQ(names.name_of(other, name), "<no threadnm>");

  // Capturing starts after the successful remove, so the output compared comes from removing an id
  // that is no longer there.
  testing::internal::CaptureStdout();
  names.remove(other);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "DEADLINES: deleting unknown thread name\n");
}

}  // namespace
