// The tick count across its wrap, calendar time, sleeping.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "sync_test_support.h"

namespace {

static_assert(platform::TicksElapsed(0xFFFFFFF0u, 0x10u) == 0x20u);
static_assert(platform::TicksElapsed(100u, 100u) == 0u);

TEST(TickArithmetic, SpansAreMeasuredAcrossTheWrap) {
  struct Case {
    DWORD start;
    DWORD now;
    DWORD span;
    bool passed;
  };
  const Case cases[] = {
      {1000, 1500, 500, true},
      {1000, 1499, 500, false},
      {0xFFFFFF00u, 0x00000010u, 0x110, true},   // wrapped, exactly the span
      {0xFFFFFF00u, 0x00000010u, 0x111, false},  // wrapped, one short
      {0xFFFFFFFFu, 0x00000000u, 1, true},
      {5, 5, 0, true},
      {0x80000000u, 0x7FFFFFFFu, 1000, true},  // a start "ahead" of now is a very old start
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::TickSpanPassed(c.start, c.now, c.span), c.passed)
        << std::hex << c.start << " " << c.now << " " << c.span;
  }
}

class TickCount : public ::testing::Test {
 protected:
  void TearDown() override { platform::ResetTickCountForTests(); }
};

TEST_F(TickCount, WrapsToASmallValueAfterAShiftToJustBeforeTheWrap) {
  platform::SetTickCountForTests(0xFFFFFFFFu - 40);
  const DWORD start = GetTickCount();
  EXPECT_GE(start, 0xFFFFFFFFu - 1000);  // shifted (allowing for a slow machine)
  DWORD now = start;
  ASSERT_TRUE(sync_test::EventuallyTrue([&] {
    now = GetTickCount();
    return now < start;
  })) << "the counter did not wrap";
  EXPECT_LT(now, 1000u);
  EXPECT_LT(platform::TicksElapsed(start, now), 2000u);
  EXPECT_TRUE(platform::TickSpanPassed(start, now, 41 - (0xFFFFFFFFu - start)));
  // The 64-bit counter carries on without the wrap, its low part being the tick count.
  const ULONGLONG wide = GetTickCount64();
  EXPECT_GE(wide >> 32, 1u);
  EXPECT_LT(static_cast<DWORD>(static_cast<DWORD>(wide) - GetTickCount()), 1000u);
}

TEST_F(TickCount, NeverRunsBackwards) {
  DWORD previous = GetTickCount();
  for (int i = 0; i < 100000; ++i) {
    const DWORD now = GetTickCount();
    ASSERT_LT(platform::TicksElapsed(previous, now), 0x80000000u)
        << "went back from " << previous << " to " << now;
    previous = now;
  }
}

// FILETIME as the calendar date and time it stands for, through the standard library.
SYSTEMTIME FromFileTime(const FILETIME& time) {
  using namespace std::chrono;
  const uint64_t units = (uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
  constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ULL;
  const auto sinceEpoch = milliseconds((units - kUnixEpochAsFileTime) / 10000);
  const sys_time<milliseconds> instant(sinceEpoch);
  const sys_days day = floor<days>(instant);
  const year_month_day date(day);
  const hh_mm_ss clock(instant - day);
  SYSTEMTIME result{};
  result.wYear = static_cast<WORD>(static_cast<int>(date.year()));
  result.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  result.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  result.wDayOfWeek = static_cast<WORD>(weekday(day).c_encoding());
  result.wHour = static_cast<WORD>(clock.hours().count());
  result.wMinute = static_cast<WORD>(clock.minutes().count());
  result.wSecond = static_cast<WORD>(clock.seconds().count());
  result.wMilliseconds = static_cast<WORD>(clock.subseconds().count());
  return result;
}

int MinuteOfDay(const SYSTEMTIME& t) { return t.wHour * 60 + t.wMinute; }

TEST(CalendarTime, SystemTimeAgreesWithFileTime) {
  SYSTEMTIME system;
  FILETIME file;
  SYSTEMTIME fromFile;
  // Read until both fall into the same minute (a minute boundary may pass between the reads).
  for (int attempt = 0; attempt < 5; ++attempt) {
    GetSystemTime(&system);
    GetSystemTimeAsFileTime(&file);
    fromFile = FromFileTime(file);
    if (MinuteOfDay(system) == MinuteOfDay(fromFile)) break;
  }
  EXPECT_EQ(system.wYear, fromFile.wYear);
  EXPECT_EQ(system.wMonth, fromFile.wMonth);
  EXPECT_EQ(system.wDay, fromFile.wDay);
  EXPECT_EQ(system.wDayOfWeek, fromFile.wDayOfWeek);
  EXPECT_EQ(MinuteOfDay(system), MinuteOfDay(fromFile));
  EXPECT_LT(system.wMilliseconds, 1000);
  EXPECT_GE(system.wYear, 2024);
}

class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) previousTz_ = tz;
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", previousTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  bool hadTz_ = false;
  std::string previousTz_;
};

TEST_F(LocalTime, FollowsTheTimeZone) {
  setenv("TZ", "BRN-02:30", 1);  // a fixed zone 2 h 30 min east of UTC, without summer time
  tzset();
  SYSTEMTIME utc;
  SYSTEMTIME local;
  for (int attempt = 0; attempt < 5; ++attempt) {
    GetSystemTime(&utc);
    GetLocalTime(&local);
    if (utc.wMinute == local.wMinute || (utc.wMinute + 30) % 60 == local.wMinute) break;
  }
  EXPECT_EQ((MinuteOfDay(utc) + 150) % (24 * 60), MinuteOfDay(local));
}

int SecondOfDay(const SYSTEMTIME& t) { return MinuteOfDay(t) * 60 + t.wSecond; }

// The kept local time is the full one without its milliseconds, also when read again within the
// same second and on into the next.
TEST_F(LocalTime, ToTheSecondMatchesTheFullLocalTime) {
  setenv("TZ", "BRN-02:30", 1);
  tzset();
  const auto expectWithin = [](const SYSTEMTIME& before, const SYSTEMTIME& kept, const SYSTEMTIME& after) {
    EXPECT_EQ(kept.wMilliseconds, 0);
    EXPECT_TRUE(SecondOfDay(kept) == SecondOfDay(before) || SecondOfDay(kept) == SecondOfDay(after));
    EXPECT_EQ(kept.wDay, after.wDay);
    EXPECT_EQ(kept.wYear, after.wYear);
  };
  SYSTEMTIME before, kept, after;
  for (int read = 0; read < 3; ++read) {
    GetLocalTime(&before);
    platform::GetLocalTimeToTheSecond(&kept);
    GetLocalTime(&after);
    expectWithin(before, kept, after);
  }
  const DWORD dwStart = GetTickCount();
  do {
    GetLocalTime(&before);
  } while (before.wSecond == kept.wSecond && GetTickCount() - dwStart < 2000);
  platform::GetLocalTimeToTheSecond(&kept);
  GetLocalTime(&after);
  expectWithin(before, kept, after);
}

}  // namespace
