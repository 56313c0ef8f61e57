// Thread life cycles and the recursive Mutex.
#include "thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "idebug.h"
#include "mutex.h"
#include "plthreadnames.h"
#include "../../../platform/tests/report_log.h"

namespace {

using V323Oreda::Mutex;
using V323Oreda::Thread;

using Reports = ReportLog;

// Searching backwards from position 0 tries that position alone, so the text is not scanned any
// further.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// A body that runs until it is told to stop.
class LoopingThread : public Thread {
 public:
  // Written by the thread and read by the test, hence atomic.
  std::atomic<bool> ran{false};

 protected:
  void run(void*) override {
    ran = true;
    // The time limit lets the body end by itself if a stop request never arrives, so a broken stop
    // does not hang the run forever.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!stop_requested() && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

using ThreadLifeCycle = Reports;

// The states go from created to running, to zombie with stop and to dead with wait, and a dead
// thread can be started again, which the second round shows. Waiting for a thread that never ran
// returns at once with true.
TEST_F(ThreadLifeCycle, StartStopWaitAndStartAgain) {
  LoopingThread thread;
  char form[FORMAT_BUFFER_SIZE];
  EXPECT_EQ(thread.state(), Thread::created);
  EXPECT_STREQ(thread.print(form), "t(unknown thread:plt(none):ts(created))");
  EXPECT_TRUE(thread.wait());  // never started: at once

  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(thread.start(nullptr, "looper"));
    EXPECT_EQ(thread.state(), Thread::running);
    char name[FORMAT_BUFFER_SIZE];
    // The name is also found through the thread's identity, so start has entered it in the shared
    // name table by the time it returns.
    EXPECT_STREQ(thread_names::instance().name_of(thread.identity(), name), "looper");
    const std::string running = thread.print(form);
    EXPECT_TRUE(StartsWith(running, "t(looper:plt(")) << running;
    EXPECT_NE(running.find(":ts(running))"), std::string::npos) << running;
    thread.stop();
    EXPECT_EQ(thread.state(), Thread::zombie);
    EXPECT_TRUE(thread.wait());
    EXPECT_EQ(thread.state(), Thread::dead);
  }
  EXPECT_TRUE(Taken().empty());
}

// A refused call returns false, leaves one report that names the thread and its state, and keeps
// the state. Taken also empties the log, so each check counts only the reports made since the one
// before.
TEST_F(ThreadLifeCycle, WrongTransitionsAreReportedAndChangeNothing) {
  LoopingThread thread;
  EXPECT_FALSE(thread.kill());
  std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(StartsWith(reports[0], "kill() called for t(unknown thread:plt(none):ts(created)) in "
                                     "wrong state created"))
      << reports[0];

  ASSERT_TRUE(thread.start(nullptr, "once"));
  const uint32_t first = thread.identity().id();
  EXPECT_FALSE(thread.start(nullptr, "once"));
  // The same id shows that the refused start did not put a second platform thread in place of the
  // first.
  EXPECT_EQ(thread.identity().id(), first);
  EXPECT_FALSE(thread.kill());  // the platform cannot kill: reported, state stays
  EXPECT_EQ(thread.state(), Thread::running);
  reports = Taken();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(StartsWith(reports[0], "start() called for t(once:")) << reports[0];
  EXPECT_NE(reports[0].find("in wrong state running"), std::string::npos) << reports[0];
  EXPECT_TRUE(StartsWith(reports[1], "unable to kill thread t(once:")) << reports[1];
  // The thread is still running after the refused calls; without this its destructor would add
  // reports of its own.
  thread.stop();
  thread.wait();
}

TEST_F(ThreadLifeCycle, DestroyingARunningThreadReportsStopsAndJoinsIt) {
  // Held by pointer so that the test can choose and time the moment of destruction.
  auto thread = std::make_unique<LoopingThread>();
  ASSERT_TRUE(thread->start(nullptr, "orphan"));
  while (!thread->ran) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto start = std::chrono::steady_clock::now();
  thread.reset();
  // The body would give up by itself only after 30 seconds, so ending within 10 shows that the
  // destructor's stop request ended it. The destructor must also have joined the thread, which
  // uses the object until its loop ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("destructor() called for t(orphan:"), std::string::npos) << reports[0];
  EXPECT_TRUE(StartsWith(reports[1], "deconstructing t(orphan:")) << reports[1];
  EXPECT_NE(reports[1].find("while active: killing...."), std::string::npos) << reports[1];
}

// The 200 characters are cut without a report or a failed start.
TEST_F(ThreadLifeCycle, NamesAreCutTo127Characters) {
  LoopingThread thread;
  ASSERT_TRUE(thread.start(nullptr, std::string(200, 'x').c_str()));
  EXPECT_EQ(std::string(thread.name()), std::string(127, 'x'));
  thread.stop();
  thread.wait();
}

using RecursiveMutex = Reports;

// Mutex names are cut to 19 characters, far shorter than thread names. The part after c= shows
// this thread even while the mutex is free; l= and n= follow the entries, from (null) and 0 to
// this thread and 2 after two enters.
TEST_F(RecursiveMutex, PrintFormNameAndCount) {
  Mutex mutex("a-name-of-25-characters!!");
  char form[FORMAT_BUFFER_SIZE];
  char me[FORMAT_BUFFER_SIZE];
  plThreadId::current().print(me);
  EXPECT_STREQ(mutex.name(), "a-name-of-25-charac");
  std::string text = mutex.print(form);
  EXPECT_TRUE(StartsWith(text, "Mux(a-name-of-25-charac:mux(")) << text;
  EXPECT_NE(text.find(std::string(":c=") + me + ":l=(null):n=0)"), std::string::npos) << text;
  mutex.enter(__FILE__, __LINE__);
  mutex.enter(__FILE__, __LINE__);
  text = mutex.print(form);
  EXPECT_NE(text.find(std::string(":l=") + me + ":n=2)"), std::string::npos) << text;
  mutex.leave();
  mutex.leave();
  EXPECT_TRUE(Taken().empty());
}

// The view keeps two positions: locked stays at the entry that took the mutex, entered moves on
// with a nested one. Only the part of the path after the last slash is kept.
TEST_F(RecursiveMutex, PositionsOfTheFirstAndTheRecursiveEntry) {
  Mutex mutex("positions");
  mutex.enter("/src/h323/common/os/kernel.cpp", 10);
  mutex.enter("sockets.cpp", 20);
  const Mutex::View view = mutex.view();
  EXPECT_STREQ(view.locked.file, "kernel.cpp");
  EXPECT_EQ(view.locked.line, 10);
  EXPECT_STREQ(view.entered.file, "sockets.cpp");
  EXPECT_EQ(view.entered.line, 20);
  EXPECT_TRUE(view.owner.equals(plThreadId::current()));
  mutex.leave();
  mutex.leave();
}

// The inner block ends the mutex while its count is still 1. That is reported, but the program
// goes on.
TEST_F(RecursiveMutex, DestroyingAHeldMutexIsReported) {
  {
    Mutex mutex("held");
    mutex.enter(__FILE__, __LINE__);
  }
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(StartsWith(reports[0], "deconstructing Mux(held:")) << reports[0];
  EXPECT_NE(reports[0].find("n=1) while it is acquired"), std::string::npos) << reports[0];
}

// The extra leave is refused before it counts, so the count stays at 0 and does not become -1.
TEST_F(RecursiveMutex, LeaveWithoutEnterIsReported) {
  Mutex mutex("free");
  mutex.leave();
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_TRUE(StartsWith(reports[0], "tried to leave Mux(free:")) << reports[0];
  EXPECT_NE(reports[0].find(":n=0) in "), std::string::npos) << reports[0];
  EXPECT_NE(reports[0].find(": not acquired!"), std::string::npos) << reports[0];
  EXPECT_EQ(mutex.count(), 0);
}

// The enter runs in a child process, so the abort does not end the test program.
TEST(RecursiveMutexDeathTest, LineMinusOneAborts) {
  Mutex mutex("aborts");
  EXPECT_DEATH(mutex.enter(__FILE__, -1), "");
}

// A thread that takes a mutex as soon as it can and says when it has.
class Taker : public Thread {
 public:
  explicit Taker(Mutex& mutex) : mutex_(mutex) {}
  // Joins here, while got and mutex_ still exist; the base destructor would come too late, as run
  // uses both. It does not ask the thread to stop, so a test has to call stop first or this waits
  // forever.
  ~Taker() override { wait(); }
  std::atomic<bool> got{false};
  void leave_it() { mutex_.leave(); }

 protected:
  void run(void*) override {
    // Enter and leave must both happen on this thread, because a leave from another one is
    // refused.
    mutex_.enter(__FILE__, __LINE__);
    // Set only once enter has returned, so whoever sees it true knows that this thread owns the
    // mutex.
    got = true;
    while (!stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    mutex_.leave();
  }

 private:
  // Not owned: the mutex has to outlive the thread, which is why the tests declare it first.
  Mutex& mutex_;
};

using RecursiveMutexConcurrent = Reports;

// The count goes 3, 2, 1 while the other thread stays blocked; only the third leave frees the
// mutex.
TEST_F(RecursiveMutexConcurrent, ThreeEntersNeedThreeLeaves) {
  Mutex mutex("thrice");
  for (int i = 0; i < 3; ++i) mutex.enter(__FILE__, __LINE__);
  Taker taker(mutex);
  ASSERT_TRUE(taker.start(nullptr, "taker"));
  for (int i = 0; i < 2; ++i) {
    mutex.leave();
    // Gives the waiting thread time to get in wrongly. Too short a pause could hide an error but
    // cannot make a correct mutex fail.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(taker.got) << "after " << i + 1 << " leaves";
    EXPECT_EQ(mutex.count(), 2 - i);
  }
  mutex.leave();
  // A bounded wait, so a lost wake-up shows as a failed check further down and not as an endless
  // loop.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!taker.got && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(taker.got);
  EXPECT_TRUE(mutex.owner().equals(taker.identity()));

  // A leave by a thread that does not hold it changes nothing.
  mutex.leave();
  EXPECT_EQ(mutex.count(), 1);
  EXPECT_TRUE(mutex.owner().equals(taker.identity()));
  const std::vector<std::string> reports = Taken();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(": not acquired!"), std::string::npos) << reports[0];

  taker.stop();
  // The thread leaves the mutex only after it has seen the stop request, so count and owner are
  // final only after the join.
  taker.wait();
  EXPECT_EQ(mutex.count(), 0);
  EXPECT_FALSE(mutex.owner().valid());
}

// A bounded entry gives up while another thread holds the mutex, enters again at once for its
// owner, and takes it once it is free.
TEST_F(RecursiveMutexConcurrent, BoundedEnterGivesUpOnlyWhileAnotherHolds) {
  Mutex mutex("bounded");
  Taker taker(mutex);
  ASSERT_TRUE(taker.start(nullptr, "holder"));
  while (!taker.got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Tries for 10 milliseconds while the holder is in its loop. The count must stay 1: an attempt
  // that gave up leaves no trace.
  EXPECT_FALSE(mutex.enter_within(__FILE__, __LINE__, 10));
  EXPECT_EQ(mutex.count(), 1);
  taker.stop();
  taker.wait();
  ASSERT_TRUE(mutex.enter_within(__FILE__, __LINE__, 10));
  // The owner gets in again even with a limit of 0, since nested entry involves no waiting.
  ASSERT_TRUE(mutex.enter_within(__FILE__, __LINE__, 0));
  EXPECT_EQ(mutex.count(), 2);
  EXPECT_TRUE(mutex.owner().equals(plThreadId::current()));
  mutex.leave();
  mutex.leave();
  EXPECT_EQ(mutex.count(), 0);
  EXPECT_TRUE(Taken().empty());
}

TEST_F(RecursiveMutexConcurrent, NestedEntersFromManyThreadsExcludeEachOther) {
  Mutex mutex("shared");
  // A plain int on purpose: if two threads got in together, additions could be lost and the total
  // would fall short of 4 * 2000 = 8000.
  int counter = 0;  // guarded by mutex alone
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // These are plain std::thread objects, so ownership does not depend on a thread having been
    // started through Thread.
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        mutex.enter(__FILE__, __LINE__);
        mutex.enter(__FILE__, __LINE__);
        ++counter;
        // Leaves one level only; the mutex stays held until the second leave at the end of the
        // round.
        mutex.leave();
        char form[FORMAT_BUFFER_SIZE];
        mutex.print(form);  // owner and count read while others change them
        mutex.leave();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, kThreads * kRounds);
  EXPECT_EQ(mutex.count(), 0);
  EXPECT_TRUE(Taken().empty());
}

}  // namespace
