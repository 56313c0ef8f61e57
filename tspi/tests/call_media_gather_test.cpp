// Digit gathering: each way a gathering ends (buffer full, termination digit, first-digit and
// inter-digit time-outs, cancel, the call going idle), driven by the library timer on an
// injected clock, and the arguments lineGatherDigits refuses.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "call_media_fixture.h"

namespace call_media_test {
namespace {

// Runs digit gatherings on one connected call and checks the caller's buffer together with the
// LINE_GATHERDIGITS events. GatherDigits starts a gathering, OnDigit stores digits and may end it,
// and LibraryTimerPass ends it once a time-out is due. Digits land in the caller's buffer as they
// arrive, so the buffer has to stay valid while more may come. Buffers are prefilled with
// kUntouched, which makes cells that were not written visible in the comparison.
constexpr DWORD kEndToEnd = 0x4711;
constexpr char16_t kUntouched = u'~';

// At `at` ms after the start: the digit arrives (none for 0), then the library timer passes.
struct Step {
  DWORD at;
  char16_t digit;
};

struct EndCase {
  const char* what;
  DWORD base;  // tick count at the start
  DWORD size;
  const char16_t* termination;
  DWORD firstTimeout, interTimeout;
  std::vector<Step> steps;
  DWORD termReason;  // 0: still gathering after the last step
  // This is the offset of the step that ends the gathering, not the moment the limit runs out: a
  // 5000 ms limit is reported at 5500 because the pass before it came at 4500. Not read when
  // termReason is 0.
  DWORD endsAt;      // ms after the start at which TAPI hears of the end
  std::u16string buffer;
};

class GatherEndTest : public MediaTest {};

TEST_F(GatherEndTest, EachEndIsReportedOnceWithItsReasonAtItsTime) {
  // Time-outs are probed half a second either side: the clock runs on between the settings.
  const EndCase kCases[] = {
      {"buffer full",
       100000,
       3,
       u"#",
       0,
       0,
       {{10, u'1'}, {20, u'2'}, {30, u'3'}},
       LINEGATHERTERM_BUFFERFULL,
       30,
       u"123"},
      {"termination digit stays in the buffer",
       100000,
       4,
       u"#",
       0,
       0,
       {{10, u'1'}, {20, u'2'}, {30, u'#'}},
       LINEGATHERTERM_TERMDIGIT,
       30,
       u"12#~"},
      {"first-digit time-out",
       100000,
       4,
       u"",
       5000,
       0,
       {{4500, 0}, {5500, 0}},
       LINEGATHERTERM_FIRSTTIMEOUT,
       5500,
       u"~~~~"},
      {"inter-digit time-out counts from the last digit",
       100000,
       4,
       u"",
       0,
       2000,
       {{1000, u'5'}, {2500, u'6'}, {4000, 0}, {5000, 0}},
       LINEGATHERTERM_INTERTIMEOUT,
       5000,
       u"56~~"},
      {"a first digit stops the first-digit time-out",
       100000,
       4,
       u"",
       5000,
       0,
       {{1000, u'7'}, {60000, 0}},
       0,
       0,
       u"7~~~"},
      {"first-digit time-out across the counter's wrap",
       0xFFFFF000,
       2,
       u"",
       5000,
       0,
       {{4500, 0}, {5500, 0}},
       LINEGATHERTERM_FIRSTTIMEOUT,
       5500,
       u"~~"},
      {"inter-digit time-out across the counter's wrap",
       0xFFFFFC00,
       2,
       u"",
       0,
       2000,
       {{100, u'1'}, {1600, 0}, {2600, 0}},
       LINEGATHERTERM_INTERTIMEOUT,
       2600,
       u"1~"},
  };
  // In the plain inter-digit case the digits come at 1000 and 2500 with a limit of 2000, so the
  // end is due at 4500: the pass at 4000 leaves the gathering running and the one at 5000 ends it.
  // Counted from the first digit it would have been due at 3000.
  for (const EndCase& c : kCases) {
    SCOPED_TRACE(c.what);
    line_->ClearAll();
    // Base 0xFFFFF000 lies 4096 ticks before the wrap, so the 5000 ms limit falls due at tick 904
    // and the step at 4500 reads 404. Base 0xFFFFFC00 lies 1024 before it: the digit at 100 makes
    // the end due at offset 2100, tick 1076.
    base_ = c.base;
    SetTick(0);
    std::u16string buffer(c.size, kUntouched);
    ASSERT_EQ(call_->GatherDigits(kEndToEnd, LINEDIGITMODE_DTMF, buffer.data(), c.size, c.termination, c.firstTimeout,
                                  c.interTimeout),
              0);
    for (const Step& step : c.steps) {
      SetTick(step.at);
      // The digit goes in before the timer pass at the same step, so a digit that ends the
      // gathering is followed by a pass that must not report the end again.
      if (step.digit != 0) call_->OnDigit(LINEDIGITMODE_DTMF, static_cast<WCHAR>(step.digit));
      sp_.LibraryTimerPass();
    }
    const std::vector<SentEvent> ends = Sent(LINE_GATHERDIGITS);
    if (c.termReason == 0) {
      EXPECT_TRUE(ends.empty());
      EXPECT_TRUE(call_->IsGatheringDigits());
      // The null buffer cancels the gathering, which sends a CANCEL event of its own; ClearAll at
      // the top of the next case removes it from the count.
      call_->GatherDigits(0, 0, nullptr, 0, nullptr, 0, 0);  // ends it for the next case
    } else {
      ASSERT_EQ(ends.size(), 1u);
      EXPECT_EQ(ends[0].dwParam1, c.termReason);
      EXPECT_EQ(ends[0].dwParam2, kEndToEnd);
      EXPECT_TRUE(TickNear(ends[0].dwParam3, c.endsAt));
      EXPECT_FALSE(call_->IsGatheringDigits());
    }
    EXPECT_EQ(buffer, c.buffer);
  }
}

TEST_F(GatherEndTest, CancelReportsTheRunningGatheringAndANewOneReplacesItSilently) {
  std::u16string first(4, kUntouched), second(4, kUntouched);
  ASSERT_EQ(call_->GatherDigits(1, LINEDIGITMODE_DTMF, first.data(), 4, u"#", 0, 0), 0);
  ASSERT_EQ(call_->GatherDigits(2, LINEDIGITMODE_DTMF, second.data(), 4, u"#", 0, 0), 0);
  EXPECT_TRUE(Sent(LINE_GATHERDIGITS).empty()) << "the replaced gathering ends without an event";
  call_->OnDigit(LINEDIGITMODE_DTMF, u'9');
  EXPECT_EQ(first, u"~~~~");
  EXPECT_EQ(second, u"9~~~");

  // A null buffer means cancel and starts nothing, so id 3 does not turn up in an event.
  // Cancelling again with nothing running still returns 0.
  EXPECT_EQ(call_->GatherDigits(3, LINEDIGITMODE_DTMF, nullptr, 0, nullptr, 0, 0), 0);
  const std::vector<SentEvent> ends = Sent(LINE_GATHERDIGITS);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].dwParam1, static_cast<DWORD_PTR>(LINEGATHERTERM_CANCEL));
  EXPECT_EQ(ends[0].dwParam2, 2u) << "the id of the gathering that ended";
  EXPECT_EQ(call_->GatherDigits(4, LINEDIGITMODE_DTMF, nullptr, 0, nullptr, 0, 0), 0);
  EXPECT_EQ(Sent(LINE_GATHERDIGITS).size(), 1u) << "nothing left to cancel";
}

TEST_F(GatherEndTest, DigitsOfAModeNotGatheredAreNotStored) {
  std::u16string buffer(2, kUntouched);
  ASSERT_EQ(call_->GatherDigits(1, LINEDIGITMODE_DTMF, buffer.data(), 2, u"", 0, 0), 0);
  // The pulse digit must not use up a cell either: had it counted, the 4 would have filled the
  // two-cell buffer and ended the gathering.
  call_->OnDigit(LINEDIGITMODE_PULSE, u'3');
  call_->OnDigit(LINEDIGITMODE_DTMF, '4');  // a narrow digit, widened
  EXPECT_EQ(buffer, u"4~");
}

TEST_F(GatherEndTest, IdleCallEndsItsGatheringWithoutAnEventAndLeavesTheTimer) {
  std::u16string buffer(4, kUntouched);
  // The 5000 ms first-digit limit is still open when the call goes idle. The pass at 10000 is well
  // beyond it, so a time-out left behind would show up as an event.
  ASSERT_EQ(call_->GatherDigits(1, LINEDIGITMODE_DTMF, buffer.data(), 4, u"", 5000, 0), 0);
  call_->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_FALSE(call_->IsGatheringDigits());
  PassAt(10000);
  EXPECT_TRUE(Sent(LINE_GATHERDIGITS).empty());
  EXPECT_TRUE(call_->OnTimer()) << "nothing keeps the call on the timer list";
}

TEST_F(GatherEndTest, ConcurrentTimerPassesAndDigitsEndEachGatheringExactlyOnce) {
  constexpr DWORD kRounds = 200;
  std::atomic<bool> stop{false};
  // Timer passes run against the digits of the main thread with no pause between them, so a pass
  // can fall before, between or after the two digits of a round.
  std::thread timer([&] {
    while (!stop.load()) sp_.LibraryTimerPass();
  });
  for (DWORD i = 0; i < kRounds; ++i) {
    std::u16string buffer(2, kUntouched);
    // Time-outs far beyond the test's run: only the digits end these gatherings.
    if (call_->GatherDigits(i, LINEDIGITMODE_DTMF, buffer.data(), 2, u"", 60000, 60000) != 0) break;
    call_->OnDigit(LINEDIGITMODE_DTMF, u'1');
    // Fills the two-cell buffer, so round i ends before its buffer goes out of scope. Were it
    // still running, the next GatherDigits would replace it without an event and the total would
    // fall short of kRounds.
    call_->OnDigit(LINEDIGITMODE_DTMF, u'2');
  }
  // Reached after a failed start too, because the loop breaks out instead of returning: destroying
  // a std::thread that is still joinable terminates the process.
  stop.store(true);
  timer.join();
  const std::vector<SentEvent> ends = Sent(LINE_GATHERDIGITS);
  // An ASSERT, since the loop below indexes ends up to kRounds. The rounds run one after another,
  // so event i must carry id i.
  ASSERT_EQ(ends.size(), kRounds);
  for (DWORD i = 0; i < kRounds; ++i) {
    EXPECT_EQ(ends[i].dwParam1, static_cast<DWORD_PTR>(LINEGATHERTERM_BUFFERFULL));
    EXPECT_EQ(ends[i].dwParam2, i);
  }
}

// ---- refusals ----

struct RefusalCase {
  const char* what;
  DWORD modes;
  const char16_t* termination;
  DWORD firstTimeout, interTimeout;
  LONG result;
};

TEST_F(GatherEndTest, ArgumentsOutsideTheLinesCapsAreRefusedAndNothingStarts) {
  // The fixture's limits are 100 and 60000: 99 and 60001 fall just outside, while the last row
  // sits on both and passes. A time-out of 0 means none and is not held to the minimum. In "1E"
  // the first character is valid, so the whole string has to be checked.
  const RefusalCase kCases[] = {
      {"first-digit time-out below the minimum", LINEDIGITMODE_DTMF, u"", 99, 0, LINEERR_INVALTIMEOUT},
      {"inter-digit time-out above the maximum", LINEDIGITMODE_DTMF, u"", 0, 60001, LINEERR_INVALTIMEOUT},
      {"a mode the line cannot detect", LINEDIGITMODE_DTMFEND, u"", 0, 0, LINEERR_INVALDIGITMODE},
      {"pulse digits have no pound sign", LINEDIGITMODE_PULSE, u"#", 0, 0, LINEERR_INVALDIGITS},
      {"DTMF has no E", LINEDIGITMODE_DTMF, u"1E", 0, 0, LINEERR_INVALDIGITS},
      {"DTMF has the pound sign and the limits are inside", LINEDIGITMODE_DTMF, u"#*D", 100, 60000, 0},
  };
  for (const RefusalCase& c : kCases) {
    SCOPED_TRACE(c.what);
    std::u16string buffer(4, kUntouched);
    EXPECT_EQ(call_->GatherDigits(1, c.modes, buffer.data(), 4, c.termination, c.firstTimeout, c.interTimeout),
              c.result);
    // The accepted row comes last, so no gathering from an earlier row can be running when a
    // refusal is checked.
    EXPECT_EQ(call_->IsGatheringDigits(), c.result == 0);
  }
}

TEST_F(GatherEndTest, ACallWithoutTheFeatureRefusesToGather) {
  // The fixture gives the address every call feature bit, so the refusal comes from the call being
  // on hold. The arguments are ones accepted on a connected call.
  call_->SetCallState(LINECALLSTATE_ONHOLD);
  std::u16string buffer(4, kUntouched);
  EXPECT_EQ(call_->GatherDigits(1, LINEDIGITMODE_DTMF, buffer.data(), 4, u"", 0, 0), LINEERR_OPERATIONUNAVAIL);
  EXPECT_FALSE(call_->IsGatheringDigits());
}

}  // namespace
}  // namespace call_media_test
