// Clocks, random numbers, sleeps, error texts, files, host lookup and the directory cursor of
// the stack's platform layer.
#include "plkernel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/clock.h"
#include "pldirectory.h"

namespace {

uint32_t g_fake_tick = 0;
uint32_t FakeTick() { return g_fake_tick; }

// The clock is the tick times 8 in 32 bits: 536870911 * 8 = 4294967288 = 0xFFFFFFF8, and one tick
// more gives 2^32, which wraps to 0.
TEST(PlatformClock, CountsEighthsOfTheTickAndWrapsAfterTick536870911) {
  const pl_tick_source before = pl_set_tick_source(FakeTick);
  struct Case {
    uint32_t tick;
    uint32_t clock;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 8}, Case{536870911u, 0xFFFFFFF8u}, Case{536870912u, 0},
                        Case{536870913u, 8}}) {
    g_fake_tick = c.tick;
    EXPECT_EQ(pl_tick_count(), c.tick);
    EXPECT_EQ(pl_clock(), c.clock) << c.tick;
  }
  // The tick source is shared by the whole process, so the former one has to be put back for the
  // tests that follow.
  pl_set_tick_source(before);
}

TEST(PlatformClock, FollowsThePlatformTickCountAndItsTestShift) {
  // 50 ms before the wrap: room for a loaded machine between setting the count and reading it.
  platform::SetTickCountForTests(536870911u - 50u);
  const uint32_t clock = pl_clock();
  platform::Sleep(100);
  const uint32_t wrapped = pl_clock();
  platform::ResetTickCountForTests();
  // The count starts 51 ticks before the wrap and the sleep takes 100, so the second reading lies
  // about 49 ticks, or 392 eighths, behind it.
  EXPECT_GE(clock, (536870911u - 50u) * 8u);
  EXPECT_LT(wrapped, 8u * 1000u);  // a small value after the wrap, however loaded the machine
}

TEST(PlatformRandom, StaysWithin15Bits) {
  std::set<int> seen;
  for (int i = 0; i < 1000; ++i) {
    const int value = pl_random();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
    seen.insert(value);
  }
  // 1000 draws from 32768 values repeat about 15 times by chance, so some 985 different ones are
  // expected; 900 leaves a wide margin.
  EXPECT_GT(seen.size(), 900u);
}

TEST(PlatformTime, CalendarClocksAgree) {
  struct tm utc {};
  const int32_t before = pl_time();
  pl_utc_time(&utc);
  // tm_year counts from 1900: 126 is the year 2026.
  EXPECT_GE(utc.tm_year, 126);
  EXPECT_GE(static_cast<int32_t>(timegm(&utc)), before);
}

TEST(PlatformWait, WaitsEighthsOfAMillisecond) {
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  EXPECT_EQ(pl_wait(0), 0u);
  EXPECT_EQ(pl_wait(8 * 20), 0u);  // 20 ms
  const auto waited = clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(20));
  // The wide upper bound allows for a loaded machine, yet would show a wait that took 160 as
  // seconds.
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(PlatformSleepDeathTest, NegativeTimesEndTheProcess) {
  EXPECT_DEATH(pl_sleep(-1), "sec >= 0");
  EXPECT_DEATH(pl_sleep_ms(-1), "ms >= 0");
}

TEST(PlatformErrorText, UnknownCodeKeepsTheCodeAsLastError) {
  char text[128];
  // Cleared first, so that the code found in errno afterwards must have been put there by the
  // call.
  errno = 0;
  pl_error_text(123456789, text, sizeof text);
  EXPECT_STREQ(text, "error 123456789, class 'unknown' (see <unknown>)");
  EXPECT_EQ(errno, 123456789);
}

TEST(PlatformPaths, BaseNameAfterTheLastSeparator) {
  EXPECT_EQ(pl_path_separator(), '/');
  EXPECT_STREQ(pl_basename("/a/b/mutex.cpp"), "mutex.cpp");
  EXPECT_STREQ(pl_basename("mutex.cpp"), "mutex.cpp");
  EXPECT_STREQ(pl_basename("dir/"), "");
  EXPECT_STREQ(pl_basename(nullptr), "");
}

class PlatformFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test programs running at the same time out of each other's
    // folder.
    folder_ = std::filesystem::temp_directory_path() /
              ("plkernel_test_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string Touch(const std::string& name) {
    const std::string path = (folder_ / name).string();
    std::ofstream(path) << name;
    return path;
  }
  // Gives a set, because the order in which a directory lists its entries is not fixed.
  std::set<std::string> List(const std::string& pattern) {
    plDirectory directory;
    directory.open((folder_.string() + "/" + pattern).c_str());
    std::set<std::string> names;
    while (const char* name = directory.next()) names.insert(name);
    directory.close();
    return names;
  }
  std::filesystem::path folder_;
};

TEST_F(PlatformFiles, RenameAndRemoveGiveTheLibraryResult) {
  const std::string old_path = Touch("t.txt");
  const std::string new_path = (folder_ / "t.txt.0").string();
  EXPECT_EQ(pl_rename(old_path.c_str(), new_path.c_str()), 0);
  // The first rename took the old name away, so the same call now has nothing to move.
  EXPECT_NE(pl_rename(old_path.c_str(), new_path.c_str()), 0);
  EXPECT_EQ(pl_remove(new_path.c_str()), 0);
  EXPECT_NE(pl_remove(new_path.c_str()), 0);
}

TEST_F(PlatformFiles, DirectoryListsTheMatchingPlainNames) {
  Touch("t.txt");
  Touch("t.txt.0");
  Touch("other");
  EXPECT_EQ(List("t.txt*"), (std::set<std::string>{"t.txt", "t.txt.0"}));
  // "*.*" stands for every entry here: it also lists "other", which has no dot, and the entries
  // "." and "..".
  EXPECT_EQ(List("*.*"), (std::set<std::string>{".", "..", "t.txt", "t.txt.0", "other"}));
  EXPECT_TRUE(List("nothing*").empty());

  plDirectory missing;
  missing.open("/nonexistent-folder-of-the-stack/*");
  // A folder that cannot be opened reads as an empty one, and asking again after the end still
  // gives null.
  EXPECT_EQ(missing.next(), nullptr);
  EXPECT_EQ(missing.next(), nullptr);
}

TEST(PlatformResolve, LoopbackNameAndFailure) {
  uint8_t address[4] = {};
  ASSERT_TRUE(pl_resolve("127.0.0.1", address));
  EXPECT_EQ(address[0], 127);
  EXPECT_EQ(address[3], 1);
  EXPECT_TRUE(pl_resolve("localhost", address));
  EXPECT_EQ(address[0], 127);
  // The top-level name "invalid" is reserved for names that do not exist, so this lookup has no
  // right answer to find.
  EXPECT_FALSE(pl_resolve("no-such-host.invalid", address));
  EXPECT_FALSE(pl_resolve(nullptr, address));
}

}  // namespace
