// The handle table: stale handles, recycled slots, duplication, pseudo handles, named objects.
#include "platform/handles.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "sync_test_support.h"

namespace {

using sync_test::Handle;
using sync_test::kLongWait;

// Manual-reset, unsignalled and unnamed. The caller owns the raw handle and has to close it or
// hand it to a Handle.
HANDLE NewEvent() { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }

TEST(Handles, ValuesAreNeverNullOrPseudoAndFitInThirtyTwoBits) {
  Handle event(NewEvent());
  ASSERT_TRUE(event);
  const auto value = reinterpret_cast<uintptr_t>(event.get());
  EXPECT_NE(event.get(), INVALID_HANDLE_VALUE);
  EXPECT_NE(event.get(), GetCurrentThread());
  EXPECT_LE(value, 0xFFFFFFFFu);
  // The two low bits of a handle value stay clear, as in Windows, where handles are multiples of
  // four.
  EXPECT_EQ(value % 4, 0u);
}

// Every operation on a handle that names nothing must fail with ERROR_INVALID_HANDLE.
void ExpectRefused(HANDLE handle) {
  struct Case {
    const char* what;
    // Returns true when the call was refused. This hides the two ways of reporting failure:
    // WAIT_FAILED from the waits, FALSE from the others.
    std::function<bool()> fails;
  };
  const Case cases[] = {
      {"WaitForSingleObject", [&] { return WaitForSingleObject(handle, 0) == WAIT_FAILED; }},
      {"WaitForMultipleObjects", [&] { return WaitForMultipleObjects(1, &handle, TRUE, 0) == WAIT_FAILED; }},
      {"SetEvent", [&] { return !SetEvent(handle); }},
      {"ResetEvent", [&] { return !ResetEvent(handle); }},
      {"ReleaseSemaphore", [&] { return !ReleaseSemaphore(handle, 1, nullptr); }},
      {"CloseHandle", [&] { return !CloseHandle(handle); }},
      {"DuplicateHandle",
       [&] {
         HANDLE copy = nullptr;
         return !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                                 DUPLICATE_SAME_ACCESS);
       }},
  };
  for (const Case& c : cases) {
    // Cleared before each call, so the code left by the previous case cannot satisfy the check
    // when a call fails without setting one.
    SetLastError(0);
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << c.what;
  }
}

TEST(Handles, NullAndClosedHandlesAreRefused) {
  ExpectRefused(nullptr);
  // Held raw and not in a Handle, because the test closes it itself and then goes on using the
  // stale value. CloseHandle is among the refused calls, so this covers a double close too.
  HANDLE event = NewEvent();
  ASSERT_TRUE(CloseHandle(event));
  ExpectRefused(event);
}

TEST(Handles, ARecycledSlotDoesNotReviveAStaleHandle) {
  constexpr int kCount = 3000;  // more than the table keeps free before it reuses a slot
  std::vector<HANDLE> stale;
  // All are opened before the first is closed, so they occupy their slots at the same time and the
  // closing loop returns a large number of slots to the table.
  for (int i = 0; i < kCount; ++i) stale.push_back(NewEvent());
  // Slots are compared apart from whole handle values: a recycled handle shares its slot with a
  // stale one but must differ in value.
  std::set<uint32_t> staleSlots;
  for (HANDLE h : stale) {
    staleSlots.insert(platform::HandleSlot(h));
    ASSERT_TRUE(CloseHandle(h));
  }
  // The new handles stay open to the end, so a stale handle whose slot was reused meets a live
  // object there and must be told apart by the rest of its value.
  std::vector<Handle> fresh;
  int reused = 0;
  for (int i = 0; i < kCount; ++i) {
    fresh.emplace_back(CreateEventW(nullptr, TRUE, TRUE, nullptr));  // signalled: a revived one would answer
    reused += staleSlots.count(platform::HandleSlot(fresh.back().get())) ? 1 : 0;
  }
  // If no slot had been reused, the checks below would pass without testing anything, so the test
  // stops here in that case.
  ASSERT_GT(reused, 0) << "the test must reach recycled slots";
  std::set<HANDLE> freshValues;
  for (const Handle& h : fresh) freshValues.insert(h.get());
  for (HANDLE h : stale) {
    EXPECT_EQ(freshValues.count(h), 0u);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST(Handles, AHandleOfAnotherKindIsRefused) {
  // The handle is open and valid, so SetEvent can refuse it only because of the object's kind.
  Handle semaphore(CreateSemaphoreW(nullptr, 1, 1, nullptr));
  SetLastError(0);
  EXPECT_FALSE(SetEvent(semaphore.get()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // The process is a kernel object but not one to wait for.
  SetLastError(0);
  EXPECT_EQ(WaitForSingleObject(GetCurrentProcess(), 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handles, ADuplicateNamesTheSameObjectAndOutlivesTheOriginal) {
  HANDLE original = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  // Only the copy gets an owner. The original is closed by hand further down, and a second owner
  // would close it again.
  Handle owned(copy);
  EXPECT_NE(copy, original);
  // Signalled before the original is closed: the copy can see the signal afterwards only if the
  // state belongs to the shared object and not to the handle.
  ASSERT_TRUE(SetEvent(original));
  ASSERT_TRUE(CloseHandle(original));
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_OBJECT_0);  // the signal set through the original
  EXPECT_EQ(WaitForSingleObject(copy, 0), WAIT_TIMEOUT);   // auto-reset: taken once
}

TEST(Handles, DuplicateWithCloseSourceMovesTheHandle) {
  HANDLE original = NewEvent();
  HANDLE copy = nullptr;
  // With DUPLICATE_CLOSE_SOURCE the one call both makes the copy and closes the original, so the
  // test closes nothing but the copy.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
  Handle owned(copy);
  EXPECT_EQ(WaitForSingleObject(original, 0), WAIT_FAILED);
  EXPECT_TRUE(SetEvent(copy));
}

TEST(Handles, DuplicateNeedsThisProcessOnBothSides) {
  Handle event(NewEvent());
  HANDLE process = nullptr;
  // Duplicating the pseudo handle yields an ordinary one for this process, which has to be closed.
  // The next call shows that it is accepted as source and target process like the pseudo handle.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &process, 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  Handle ownedProcess(process);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(process, event.get(), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  CloseHandle(copy);
  // An event is no process.
  SetLastError(0);
  // Source process and source handle are valid here, so the refusal comes from the event passed as
  // the target process.
  EXPECT_FALSE(
      DuplicateHandle(GetCurrentProcess(), event.get(), event.get(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(Handles, PseudoHandlesNeedNoClosing) {
  EXPECT_TRUE(CloseHandle(GetCurrentProcess()));
  EXPECT_TRUE(CloseHandle(GetCurrentThread()));
  // Still works after the CloseHandle above, which reports success for a pseudo handle without
  // making it unusable.
  EXPECT_EQ(GetThreadId(GetCurrentThread()), GetCurrentThreadId());
}

TEST(Handles, ConcurrentCloseUnderAWaiterWakesItThroughADuplicate) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &copy, 0, FALSE,
                              DUPLICATE_SAME_ACCESS));
  Handle owned(copy);
  // Set just before the wait starts, so it shows that the thread is running but not that it is
  // blocked. The pause after the polling covers the remaining gap.
  std::atomic<bool> waiting{false};
  DWORD result = 0;
  std::thread waiter([&] {
    waiting = true;
    result = WaitForSingleObject(event, kLongWait);
  });
  ASSERT_TRUE(sync_test::EventuallyTrue([&] { return waiting.load(); }));
  sync_test::LetWaitersBlock();
  // The waiter is inside a wait on this very handle. Its wait has to hold on to the object, so
  // that the signal set through the copy still reaches it.
  ASSERT_TRUE(CloseHandle(event));
  ASSERT_TRUE(SetEvent(copy));
  waiter.join();
  EXPECT_EQ(result, WAIT_OBJECT_0);
}

TEST(Handles, ConcurrentCloseOfTheOnlyHandleLetsTheWaiterTimeOut) {
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> waiting{false};
  DWORD result = 0;
  std::thread waiter([&] {
    waiting = true;
    // Nothing can set the event once its only handle is closed, so the wait needs a short limit of
    // its own to end.
    result = WaitForSingleObject(event, 300);
  });
  ASSERT_TRUE(sync_test::EventuallyTrue([&] { return waiting.load(); }));
  ASSERT_TRUE(CloseHandle(event));
  waiter.join();
  // Closed before or during the wait: either refused at once or timed out on the live object.
  EXPECT_TRUE(result == WAIT_TIMEOUT || result == WAIT_FAILED) << result;
}

TEST(Handles, ConcurrentOpenAndCloseKeepHandlesDistinct) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // A handle shared with another thread by mistake would see that thread's signal.
        if (WaitForSingleObject(h, 0) != WAIT_TIMEOUT) ++failures;
        // The event is manual-reset, so the signal stays until the close. If two threads had been
        // given the same handle, one could find it signalled too early, or fail to close it
        // because the other already had.
        SetEvent(h);
        if (WaitForSingleObject(h, 0) != WAIT_OBJECT_0) ++failures;
        if (!CloseHandle(h)) ++failures;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

// ---- named objects ----------------------------------------------------------------------

class NamedObjects : public ::testing::Test {
 protected:
  // Names unique to the test, so cases run in one process do not meet.
  std::u16string Name(std::u16string_view suffix) const {
    // The prefix is the running test's name, so Name(u"open") in OpenFindsOnlyLiveNames gives
    // "OpenFindsOnlyLiveNames.open".
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::u16string name;
    // Widening one char at a time is enough because test names are C++ identifiers, written in
    // plain ASCII here.
    for (const char* p = info->name(); *p; ++p) name.push_back(static_cast<char16_t>(*p));
    return name + u"." + std::u16string(suffix);
  }
};

TEST_F(NamedObjects, ASecondCreateOpensTheSameObject) {
  const std::u16string name = Name(u"e");
  // Set to the very code that must not remain: creating a new object has to reset the last error
  // to ERROR_SUCCESS, or callers would take a fresh object for an existing one.
  SetLastError(ERROR_ALREADY_EXISTS);
  Handle first(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  ASSERT_TRUE(first);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  Handle second(CreateEventW(nullptr, FALSE, TRUE, name.c_str()));  // arguments ignored: it exists
  ASSERT_TRUE(second);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_NE(first.get(), second.get());
  EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT);  // still the first's state
  ASSERT_TRUE(SetEvent(second.get()));
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0);  // manual-reset, as created first
}

TEST_F(NamedObjects, NamespacesAndCase) {
  struct Case {
    std::u16string first;
    std::u16string second;
    bool same;
  };
  const std::u16string n = Name(u"x");
  const Case cases[] = {
      {n, n, true},
      {n, u"Local\\" + n, true},
      {u"Local\\" + n, n, true},
      {n, u"Global\\" + n, false},
      {u"Global\\" + n, u"Global\\" + n, true},
      {n, Name(u"X"), false},  // names are case-sensitive
  };
  for (const Case& c : cases) {
    // Both handles go out of scope at the end of each round, which frees the names. The next case
    // may therefore reuse them and start with an unsignalled event.
    Handle first(CreateEventW(nullptr, TRUE, FALSE, c.first.c_str()));
    Handle second(CreateEventW(nullptr, TRUE, FALSE, c.second.c_str()));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(GetLastError() == static_cast<DWORD>(ERROR_ALREADY_EXISTS), c.same);
    // Second check, independent of the error code: the signal set through the first handle shows
    // on the second only if both name one object.
    SetEvent(first.get());
    EXPECT_EQ(WaitForSingleObject(second.get(), 0) == WAIT_OBJECT_0, c.same);
  }
}

TEST_F(NamedObjects, ANameOfAnotherKindIsRefused) {
  const std::u16string name = Name(u"kind");
  // The event stays open for the whole test, which keeps the name taken. Semaphores and mutexes
  // share the one set of names with events, so both calls below run into it.
  Handle event(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  SetLastError(0);
  EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  SetLastError(0);
  EXPECT_EQ(OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(NamedObjects, OpenFindsOnlyLiveNames) {
  const std::u16string name = Name(u"open");
  SetLastError(0);
  EXPECT_EQ(OpenEventW(EVENT_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  {
    // The block ends the life of both handles, so the open after it looks for a name whose object
    // is gone.
    Handle semaphore(CreateSemaphoreW(nullptr, 2, 5, name.c_str()));
    Handle opened(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()));
    ASSERT_TRUE(opened);
    // Starts at -1, which no semaphore count can be, so the 2 read back must come from the
    // release. It is the initial count given through the other handle.
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(opened.get(), 1, &previous));
    EXPECT_EQ(previous, 2);
  }
  // The last handle closed: the name went with the object.
  SetLastError(0);
  EXPECT_EQ(OpenSemaphoreW(SEMAPHORE_ALL_ACCESS, FALSE, name.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // ERROR_SUCCESS here means that the name was free again and a new semaphore was made, not the
  // old one found.
  Handle again(CreateSemaphoreW(nullptr, 0, 1, name.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
}

TEST_F(NamedObjects, NarrowNamesAreWindows1252) {
  Handle wide(CreateEventW(nullptr, TRUE, FALSE, (Name(u"caf\u00E9")).c_str()));
  std::string narrow;
  for (char16_t c : Name(u"caf")) narrow.push_back(static_cast<char>(c));
  // The single byte E9 is U+00E9 in Windows-1252. Read as UTF-8 it would be an incomplete
  // sequence, so the two names match only under the code page.
  narrow += "\xE9";
  Handle opened(CreateEventA(nullptr, TRUE, FALSE, narrow.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
}

TEST_F(NamedObjects, ConcurrentCreateOfOneNameMakesOneObject) {
  const std::u16string name = Name(u"race");
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes its own element and the vector never
  // reallocates; no lock is needed.
  std::vector<HANDLE> handles(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> created{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      handles[i] = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
      // The last error belongs to the calling thread, so each thread sees the outcome of its own
      // create. Exactly one may find the name new.
      if (GetLastError() != static_cast<DWORD>(ERROR_ALREADY_EXISTS)) ++created;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(created.load(), 1);
  // One signal must show through all 8 handles. The event is manual-reset, so the waits in the
  // loop do not use it up.
  SetEvent(handles[0]);
  for (HANDLE h : handles) {
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_OBJECT_0);
    CloseHandle(h);
  }
}

}  // namespace
