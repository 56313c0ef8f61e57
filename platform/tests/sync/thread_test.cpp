// Threads: handles that signal when the function returned, exit codes, ids, suspension,
// priorities and names.
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/sync.h"
#include "sync_test_support.h"

namespace {

using sync_test::Handle;
using sync_test::kLongWait;

// What a test thread does: waits for `go`, records its id, marks `returning` as its very last
// step and returns `exitCode`.
struct Job {
  // When null, the job does not wait and runs straight through.
  HANDLE go = nullptr;
  DWORD exitCode = 0;
  // Zero means the thread has not recorded its id yet; tests poll for a nonzero value.
  std::atomic<DWORD> id{0};
  std::atomic<bool> started{false};
  std::atomic<bool> returning{false};
};

DWORD RunJob(LPVOID parameter) {
  auto* job = static_cast<Job*>(parameter);
  // Set before the id, so seeing `started` does not mean the id is there. Tests compare ids after
  // the handle has signalled or after polling the id itself.
  job->started = true;
  job->id = GetCurrentThreadId();
  if (job->go) WaitForSingleObject(job->go, kLongWait);
  job->returning = true;
  return job->exitCode;
}

// _beginthreadex expects a function that returns unsigned, so this adapter lets both ways of
// starting run the same body.
unsigned CrtRun(void* parameter) { return RunJob(parameter); }

struct Starter {
  const char* name;
  // A plain function pointer is enough because the lambdas in the table capture nothing.
  HANDLE (*start)(Job& job, DWORD flags, DWORD* id);
};

const Starter kStarters[] = {
    {"CreateThread",
     [](Job& job, DWORD flags, DWORD* id) { return CreateThread(nullptr, 0, &RunJob, &job, flags, id); }},
    {"_beginthreadex",
     [](Job& job, DWORD flags, DWORD* id) {
       // _beginthreadex returns the handle as an integer, hence the cast.
       return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &CrtRun, &job, flags, id));
     }},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the name in failure
// messages instead of the raw bytes.
void PrintTo(const Starter& starter, std::ostream* out) { *out << starter.name; }

class Threads : public ::testing::TestWithParam<Starter> {};

TEST_P(Threads, HandleSignalsOnlyAfterTheFunctionReturned) {
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Job job;
  job.go = go.get();
  job.exitCode = 42;
  DWORD id = 0;
  Handle thread(GetParam().start(job, 0, &id));
  ASSERT_TRUE(thread);
  ASSERT_TRUE(sync_test::EventuallyTrue([&] { return job.started.load(); }));
  // The thread is held at `go`, so a zero time-out wait must find it running, and its exit code
  // reads as STILL_ACTIVE.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, STILL_ACTIVE);

  SetEvent(go.get());
  ASSERT_EQ(WaitForSingleObject(thread.get(), kLongWait), WAIT_OBJECT_0);
  // The flag is stored just before the return, so finding it unset here would mean that the handle
  // had signalled too early.
  EXPECT_TRUE(job.returning.load());
  ASSERT_TRUE(GetExitCodeThread(thread.get(), &code));
  EXPECT_EQ(code, 42u);
  // The id handed out at creation is the one the thread saw and the handle still reports.
  EXPECT_EQ(id, job.id.load());
  EXPECT_EQ(GetThreadId(thread.get()), id);
  EXPECT_NE(id, GetCurrentThreadId());
}

TEST_P(Threads, ASuspendedThreadRunsOnlyWhenResumed) {
  Job job;
  Handle thread(GetParam().start(job, CREATE_SUSPENDED, nullptr));
  ASSERT_TRUE(thread);
  EXPECT_NE(GetThreadId(thread.get()), 0u);  // known while still suspended
  // The 30 ms give a thread that wrongly started the time to show itself through `started` or its
  // handle.
  EXPECT_EQ(WaitForSingleObject(thread.get(), 30), WAIT_TIMEOUT);
  EXPECT_FALSE(job.started.load());
  // ResumeThread returns the suspend count from before the call: 1 for the suspended thread, and 0
  // below, once it has ended.
  EXPECT_EQ(ResumeThread(thread.get()), 1u);
  ASSERT_EQ(WaitForSingleObject(thread.get(), kLongWait), WAIT_OBJECT_0);
  EXPECT_TRUE(job.returning.load());
  EXPECT_EQ(ResumeThread(thread.get()), 0u);
}

// The suffix depends only on whether the name begins with an underscore. Suffixes must be unique
// within the suite, so a third starter would need a case of its own.
INSTANTIATE_TEST_SUITE_P(Starters, Threads, ::testing::ValuesIn(kStarters), [](const auto& info) {
  return std::string(info.param.name[0] == '_' ? "Crt" : "Win32");
});

TEST(Thread, ConcurrentLiveThreadsHaveDistinctIds) {
  constexpr int kThreads = 16;
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // Sized once and never grown: Job holds atomics and cannot be moved, and the threads keep
  // pointers to the elements.
  std::vector<Job> jobs(kThreads);
  std::vector<Handle> threads;
  for (Job& job : jobs) {
    job.go = go.get();
    threads.emplace_back(CreateThread(nullptr, 0, &RunJob, &job, 0, nullptr));
  }
  // All threads must be alive together while their ids are collected, since the id of an ended
  // thread may be given out again. They stay blocked on `go` until the comparison is done.
  ASSERT_TRUE(sync_test::EventuallyTrue([&] {
    for (const Job& job : jobs)
      if (!job.id.load()) return false;
    return true;
  }));
  // The main thread's id goes in first, so 16 distinct thread ids make a set of 17.
  std::set<DWORD> ids{GetCurrentThreadId()};
  for (const Job& job : jobs) ids.insert(job.id.load());
  EXPECT_EQ(ids.size(), static_cast<size_t>(kThreads + 1));
  SetEvent(go.get());
  std::vector<HANDLE> raw;
  for (const Handle& t : threads) raw.push_back(t.get());
  // Waiting for all of them also keeps `jobs` alive until no thread uses it any more.
  EXPECT_EQ(WaitForMultipleObjects(kThreads, raw.data(), TRUE, kLongWait), WAIT_OBJECT_0);
}

TEST(Thread, ConcurrentCloseOfARunningThreadsHandleLetsItFinish) {
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  struct Context {
    HANDLE go;
    HANDLE done;
  } context{go.get(), done.get()};
  // A raw handle, because the test closes it itself while the thread is still held at `go`.
  HANDLE thread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        auto* c = static_cast<Context*>(p);
        WaitForSingleObject(c->go, kLongWait);
        SetEvent(c->done);
        return 0;
      },
      &context, 0, nullptr);
  ASSERT_TRUE(thread);
  ASSERT_TRUE(CloseHandle(thread));
  SetEvent(go.get());
  // With the handle closed, this event is the only sign that the thread went on to its end.
  EXPECT_EQ(WaitForSingleObject(done.get(), kLongWait), WAIT_OBJECT_0);
}

TEST(Thread, ConcurrentForeignThreadsHandleSignalsWhenItEnds) {
  // A thread this layer did not start gets a real handle through DuplicateHandle.
  HANDLE handle = nullptr;
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle haveHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // GetCurrentThread returns a pseudo-handle that stands for whichever thread uses it, so the
  // duplication has to happen on the foreign thread itself.
  std::thread foreign([&] {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &handle, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    SetEvent(haveHandle.get());
    WaitForSingleObject(go.get(), kLongWait);
  });
  ASSERT_EQ(WaitForSingleObject(haveHandle.get(), kLongWait), WAIT_OBJECT_0);
  // Takes over closing the handle; the raw copy stays usable for the waits below.
  Handle owned(handle);
  EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_TIMEOUT);
  SetEvent(go.get());
  // Waited for before the join, so it is the end of the thread and not the join that signals the
  // handle.
  EXPECT_EQ(WaitForSingleObject(handle, kLongWait), WAIT_OBJECT_0);
  foreign.join();
}

TEST(Thread, StartWithoutAFunctionIsRefused) {
  SetLastError(0);
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ThreadPriority, LevelsAreRecordedAndOthersRefused) {
  struct Case {
    int priority;
    bool valid;
  };
  // The refused values lie just outside the accepted levels: 3 is above HIGHEST (2), -3 below
  // LOWEST (-2) and 16 above TIME_CRITICAL (15).
  const Case cases[] = {
      {THREAD_PRIORITY_IDLE, true},
      {THREAD_PRIORITY_LOWEST, true},
      {THREAD_PRIORITY_NORMAL, true},
      {THREAD_PRIORITY_HIGHEST, true},
      {THREAD_PRIORITY_TIME_CRITICAL, true},
      {3, false},
      {-3, false},
      {16, false},
  };
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Job job;
  job.go = go.get();
  Handle thread(CreateThread(nullptr, 0, &RunJob, &job, 0, nullptr));
  EXPECT_EQ(GetThreadPriority(thread.get()), THREAD_PRIORITY_NORMAL);
  // Holds the last accepted level. After a refusal the getter must still return it, so the three
  // refused values all leave TIME_CRITICAL in place.
  int expected = THREAD_PRIORITY_NORMAL;
  for (const Case& c : cases) {
    SetLastError(0);
    EXPECT_EQ(SetThreadPriority(thread.get(), c.priority) != FALSE, c.valid) << c.priority;
    if (c.valid) {
      expected = c.priority;
    } else {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    EXPECT_EQ(GetThreadPriority(thread.get()), expected);
  }
  SetEvent(go.get());
  // The job lives on this stack frame, so the thread has to finish before the test returns.
  WaitForSingleObject(thread.get(), kLongWait);
  EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

// ---- names ------------------------------------------------------------------------------

// A thread that, once told, reads back the names it has (its own and the OS's).
struct NameProbe {
  // Holds the thread back until the test has set its name.
  HANDLE check = nullptr;
  std::u16string name;
  std::string osName;
};

DWORD ReadNames(LPVOID parameter) {
  auto* probe = static_cast<NameProbe*>(parameter);
  WaitForSingleObject(probe->check, kLongWait);
  probe->name = platform::GetThreadName(GetCurrentThread());
  // The Linux limit is 15 bytes and a terminating zero, so the buffer has room to spare and does
  // no cutting of its own.
  char os[32] = {};
  pthread_getname_np(pthread_self(), os, sizeof os);
  probe->osName = os;
  return 0;
}

TEST(ThreadName, IsKeptWholeAndGivenToTheOsCutToFifteenBytes) {
  struct Case {
    std::u16string name;
    std::string osName;
  };
  const Case cases[] = {
      {u"Timer", "Timer"},
      {u"IntervalTimerThread", "IntervalTimerTh"},
      {u"Zeitgeber\u00DC\u00DC\u00DCx", "Zeitgeber\xC3\x9C\xC3\x9C\xC3\x9C"},  // 15 bytes exactly
      {u"Zeitgeberx\u00DC\u00DC\u00DC", "Zeitgeberx\xC3\x9C\xC3\x9C"},         // no half character
  };
  for (const Case& c : cases) {
    // A new event for each case, so that every thread reads its names only after SetThreadName has
    // returned.
    Handle check(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    NameProbe probe;
    probe.check = check.get();
    Handle thread(CreateThread(nullptr, 0, &ReadNames, &probe, 0, nullptr));
    ASSERT_TRUE(platform::SetThreadName(thread.get(), c.name.c_str()));
    EXPECT_EQ(platform::GetThreadName(thread.get()), c.name);
    SetEvent(check.get());
    ASSERT_EQ(WaitForSingleObject(thread.get(), kLongWait), WAIT_OBJECT_0);
    EXPECT_EQ(probe.name, c.name);
    EXPECT_EQ(probe.osName, c.osName);
    EXPECT_EQ(platform::GetThreadName(thread.get()), c.name);  // kept after the end
  }
}

TEST(ThreadName, ANameSetBeforeASuspendedThreadRunsReachesTheOs) {
  // Created already set, so only the suspension keeps the thread from reading its names before the
  // name is given.
  Handle check(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  NameProbe probe;
  probe.check = check.get();
  Handle thread(CreateThread(nullptr, 0, &ReadNames, &probe, CREATE_SUSPENDED, nullptr));
  ASSERT_TRUE(platform::SetThreadName(thread.get(), u"deadlines"));
  ResumeThread(thread.get());
  ASSERT_EQ(WaitForSingleObject(thread.get(), kLongWait), WAIT_OBJECT_0);
  EXPECT_EQ(probe.osName, "deadlines");
}

TEST(ThreadName, TheCurrentThreadNamesItself) {
  std::u16string name;
  std::thread other([&] {
    // Here the pseudo-handle is used on a std::thread, which CreateThread did not start. The join
    // below makes `name` ready to read.
    platform::SetThreadName(GetCurrentThread(), u"SocketAsyncIo1");
    name = platform::GetThreadName(GetCurrentThread());
  });
  other.join();
  EXPECT_EQ(name, u"SocketAsyncIo1");
  SetLastError(0);
  EXPECT_FALSE(platform::SetThreadName(nullptr, u"x"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
