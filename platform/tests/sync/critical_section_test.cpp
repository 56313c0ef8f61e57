// Critical sections: recursion, exclusion, owner checks.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/diag.h"
#include "platform/sync.h"

namespace {

// Whether another thread can enter the section now (it leaves again at once).
bool FreeForOthers(LPCRITICAL_SECTION section) {
  // A plain BOOL is enough although another thread writes it, because it is read only after join,
  // which orders the write before the read.
  BOOL entered = FALSE;
  std::thread other([&] {
    // The attempt has to come from another thread: the section is recursive, so the owner itself
    // would get in and the check would say nothing about whether it is held.
    entered = TryEnterCriticalSection(section);
    if (entered) LeaveCriticalSection(section);
  });
  other.join();
  return entered != FALSE;
}

class CriticalSection : public ::testing::Test {
 protected:
  void SetUp() override { InitializeCriticalSection(&section_); }
  void TearDown() override { DeleteCriticalSection(&section_); }
  CRITICAL_SECTION section_;
};

TEST_F(CriticalSection, IsRecursiveForItsOwner) {
  // The hold count goes 1, 2, 3 with the try counting as a full entry, so two leaves bring it to 1
  // and only the third frees the section.
  EnterCriticalSection(&section_);
  EXPECT_TRUE(TryEnterCriticalSection(&section_));
  EnterCriticalSection(&section_);
  EXPECT_FALSE(FreeForOthers(&section_));
  LeaveCriticalSection(&section_);
  LeaveCriticalSection(&section_);
  EXPECT_FALSE(FreeForOthers(&section_));  // still held once
  LeaveCriticalSection(&section_);
  EXPECT_TRUE(FreeForOthers(&section_));
}

TEST_F(CriticalSection, AZeroFilledSectionIsAFreeLock) {
  static CRITICAL_SECTION zeroed;  // as a static the code did not initialise yet
  EnterCriticalSection(&zeroed);
  EXPECT_FALSE(FreeForOthers(&zeroed));
  LeaveCriticalSection(&zeroed);
  EXPECT_TRUE(FreeForOthers(&zeroed));
}

// Filled by RecordAssertion without a lock, so the test clears it before installing the handler
// and reads it only after the offending thread has been joined.
std::vector<std::string> g_assertions;
void RecordAssertion(const char*, int, const char* expression, const char*) {
  g_assertions.push_back(expression);
}

TEST_F(CriticalSection, LeaveByANonOwnerIsReportedAndIgnored) {
  EnterCriticalSection(&section_);
  g_assertions.clear();
  // The earlier handler is put back once the thread has ended, so recording covers the foreign
  // leave alone and later tests report as before.
  platform::AssertionHandler previous = platform::SetAssertionHandler(&RecordAssertion);
  std::thread other([&] { LeaveCriticalSection(&section_); });
  other.join();
  platform::SetAssertionHandler(previous);
  EXPECT_EQ(g_assertions.size(), 1u);
  EXPECT_FALSE(FreeForOthers(&section_));  // the owner still holds it
  LeaveCriticalSection(&section_);
  EXPECT_TRUE(FreeForOthers(&section_));
}

TEST(CriticalSectionContention, ConcurrentEntriesAreExclusive) {
  struct Case {
    DWORD spinCount;
  };
  for (const Case c : {Case{0}, Case{4000}}) {
    CRITICAL_SECTION section;
    InitializeCriticalSectionAndSpinCount(&section, c.spinCount);
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    long counter = 0;  // guarded by the section only
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
          EnterCriticalSection(&section);
          EnterCriticalSection(&section);  // nested, as the system's scoped holders do
          // Read and write are separate steps, so two threads inside at once could both store the
          // same value. Any such lost update leaves the total below 8 * 20000 = 160000.
          long seen = counter;
          counter = seen + 1;
          LeaveCriticalSection(&section);
          LeaveCriticalSection(&section);
        }
      });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(counter, long{kThreads} * kRounds) << "spin count " << c.spinCount;
    EXPECT_TRUE(FreeForOthers(&section));
    DeleteCriticalSection(&section);
  }
}

TEST(CriticalSectionContention, ConcurrentTryEnterNeverAdmitsTwo) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  std::atomic<int> inside{0};
  std::atomic<int> overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        // A refused try skips the round, so the number of entries varies from run to run. That is
        // why the test counts overlaps and not entries.
        if (!TryEnterCriticalSection(&section)) continue;
        // fetch_add returns the value before the addition: 0 means this thread came in alone,
        // anything else that another was still inside.
        if (inside.fetch_add(1) != 0) ++overlaps;
        inside.fetch_sub(1);
        LeaveCriticalSection(&section);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);
  DeleteCriticalSection(&section);
}

}  // namespace
