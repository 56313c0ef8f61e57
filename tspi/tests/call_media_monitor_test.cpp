// Monitoring: the digit and media modes TAPI monitors (their checks and the MONITORMODES
// report), the LINE_MONITORDIGITS and LINE_MONITORMEDIA events of detected digits and media
// modes, and tone lists: starting, replacing and stopping them, and their reports, at once or
// once a tone has lasted, on an injected clock.
#include <vector>

#include "call_media_fixture.h"

namespace call_media_test {
namespace {

// These tests start monitoring on a call, feed it detected digits, media or tones as a switch
// would, and look at the events that reached the recording line. Events pile up until ClearAll, so
// a step that counts its own reports clears them first. Ticks are set by hand through SetTick and
// PassAt, which lets a timed tone run its course without waiting. Going idle ends the monitoring,
// and both the digit and the tone tests check that.
class MonitorTest : public MediaTest {
 protected:
  // Tests the bit instead of comparing the whole parameter, so a report that also carries other
  // LINECALLINFOSTATE bits still counts once.
  size_t MonitorModeReports() const {
    size_t n = 0;
    for (const SentEvent& e : Sent(LINE_CALLINFO))
      if ((e.dwParam1 & LINECALLINFOSTATE_MONITORMODES) != 0) ++n;
    return n;
  }
};

// ---- digit and media modes ----

struct ModesCase {
  const char* what;
  // Pointers to members let one loop body test both monitors; field names the LINECALLINFO member
  // in which that monitor keeps its modes.
  LONG (CTSPICallAppearance::*monitor)(DWORD);
  DWORD LINECALLINFO::*field;
  DWORD accepted;  // within the line's modes
  DWORD refused;   // outside them
  LONG refusal;
};

TEST_F(MonitorTest, ModesWithinTheLineAreStoredAndReportedOnlyWhenTheyChange) {
  const ModesCase kCases[] = {
      {"digits", &CTSPICallAppearance::MonitorDigits, &LINECALLINFO::dwMonitorDigitModes, LINEDIGITMODE_DTMF,
       LINEDIGITMODE_DTMFEND, LINEERR_INVALDIGITMODE},
      {"media", &CTSPICallAppearance::MonitorMedia, &LINECALLINFO::dwMonitorMediaModes, LINEMEDIAMODE_G3FAX,
       LINEMEDIAMODE_TDD, LINEERR_INVALMEDIAMODE},
  };
  for (const ModesCase& c : kCases) {
    SCOPED_TRACE(c.what);
    line_->ClearAll();
    // The refused mode goes first, while the field is still 0, so the next check shows that a
    // refusal stores nothing.
    EXPECT_EQ((call_->*c.monitor)(c.refused), c.refusal);
    EXPECT_EQ(call_->GetCallInfoStruct().*c.field, 0u);
    EXPECT_EQ((call_->*c.monitor)(c.accepted), 0);
    // The repeat succeeds too but changes nothing, so the two calls together leave one report.
    EXPECT_EQ((call_->*c.monitor)(c.accepted), 0);
    EXPECT_EQ(call_->GetCallInfoStruct().*c.field, c.accepted);
    EXPECT_EQ(MonitorModeReports(), 1u) << "the same modes again report nothing";
    // Zero is accepted as a mode set and switches the monitoring off. That is a change as well,
    // hence the second report.
    EXPECT_EQ((call_->*c.monitor)(0), 0);
    EXPECT_EQ(MonitorModeReports(), 2u);
  }
}

TEST_F(MonitorTest, OnlyMonitoredDigitsAreReportedWithModeAndTick) {
  ASSERT_EQ(call_->MonitorDigits(LINEDIGITMODE_DTMF), 0);
  SetTick(2500);
  // PULSE is not among the monitored modes, so of the two digits just the '*' leaves an event.
  call_->OnDigit(LINEDIGITMODE_PULSE, u'1');
  call_->OnDigit(LINEDIGITMODE_DTMF, '*');
  const std::vector<SentEvent> digits = Sent(LINE_MONITORDIGITS);
  ASSERT_EQ(digits.size(), 1u);
  EXPECT_EQ(digits[0].dwParam1, static_cast<DWORD_PTR>(u'*'));
  EXPECT_EQ(digits[0].dwParam2, static_cast<DWORD_PTR>(LINEDIGITMODE_DTMF));
  EXPECT_TRUE(TickNear(digits[0].dwParam3, 2500));

  call_->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(call_->GetCallInfoStruct().dwMonitorDigitModes, 0u) << "an idle call monitors nothing";
}

// UNKNOWN is taken out of the detected modes, and what is left must lie wholly within the
// monitored ones. INTERACTIVEVOICE with DATAMODEM therefore reports nothing, although DATAMODEM by
// itself is monitored.
TEST_F(MonitorTest, DetectedMediaIsReportedOnlyWhenAllOfItIsMonitored) {
  ASSERT_EQ(call_->MonitorMedia(LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DATAMODEM), 0);
  struct {
    DWORD detected;
    bool reported;
  } const kCases[] = {
      {LINEMEDIAMODE_G3FAX, true},
      {LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_UNKNOWN, true},  // reported without UNKNOWN
      {LINEMEDIAMODE_INTERACTIVEVOICE, false},
      {LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.detected);
    line_->ClearAll();
    call_->OnMediaDetected(c.detected);
    const std::vector<SentEvent> media = Sent(LINE_MONITORMEDIA);
    ASSERT_EQ(media.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(media[0].dwParam1, c.detected & ~static_cast<DWORD>(LINEMEDIAMODE_UNKNOWN));
    }
  }
}

// ---- tone lists ----

constexpr LINEMONITORTONE Tone(DWORD dwAppSpecific, DWORD dwDuration, DWORD f1, DWORD f2 = 0) {
  return LINEMONITORTONE{dwAppSpecific, dwDuration, f1, f2, 0};
}

TEST_F(MonitorTest, ToneListsStartReplaceAndStopByTheirId) {
  // Duration 0 makes a tone report as soon as it is detected, so this test needs no clock.
  LINEMONITORTONE busy[] = {Tone(0xB, 0, 480, 620)};
  LINEMONITORTONE dial[] = {Tone(0xD, 0, 350, 440)};
  LINEMONITORTONE other[] = {Tone(0xE, 0, 1000)};
  const auto heard = [&](DWORD f1, DWORD f2) {
    line_->ClearAll();
    call_->OnToneDetected(f1, f2, 0);
    std::vector<DWORD_PTR> reports;
    // Packs the list id and the tone's tag into one number so that one comparison checks both:
    // list 7 with tag 0xB gives 0x70B. Tags have to stay below 0x100 for this.
    for (const SentEvent& e : Sent(LINE_MONITORTONE)) reports.push_back(e.dwParam2 << 8 | e.dwParam1);
    return reports;
  };
  using Reports = std::vector<DWORD_PTR>;

  EXPECT_EQ(call_->MonitorTones(7, nullptr, 0), LINEERR_INVALTONELIST) << "no list 7 to stop";
  ASSERT_EQ(call_->MonitorTones(7, busy, 1), 0);
  ASSERT_EQ(call_->MonitorTones(8, dial, 1), 0);
  EXPECT_EQ(heard(480, 620), (Reports{7 << 8 | 0xB}));
  EXPECT_EQ(heard(440, 350), (Reports{8 << 8 | 0xD})) << "frequencies match in any order";

  // Starting a list under an id in use needs no stop first.
  ASSERT_EQ(call_->MonitorTones(7, other, 1), 0);
  EXPECT_EQ(heard(480, 620), Reports{}) << "list 7 was replaced";
  EXPECT_EQ(heard(1000, 0), (Reports{7 << 8 | 0xE}));

  EXPECT_EQ(call_->MonitorTones(8, nullptr, 0), 0);
  EXPECT_EQ(heard(350, 440), Reports{}) << "list 8 was stopped";
  // The first stop forgot the id, so a second one is refused like a stop of a list that was not
  // started.
  EXPECT_EQ(call_->MonitorTones(8, nullptr, 0), LINEERR_INVALTONELIST);
}

TEST_F(MonitorTest, ToneListsBeyondTheLinesLimitsAreRefused) {
  // Too many tones in a list and too many frequencies in a tone are separate limits that share one
  // error code.
  LINEMONITORTONE tooMany[] = {Tone(1, 0, 100), Tone(2, 0, 200), Tone(3, 0, 300), Tone(4, 0, 400)};
  LINEMONITORTONE threeFrequencies[] = {LINEMONITORTONE{1, 0, 100, 200, 300}};
  EXPECT_EQ(call_->MonitorTones(1, tooMany, 4), LINEERR_INVALTONE);
  EXPECT_EQ(call_->MonitorTones(1, threeFrequencies, 1), LINEERR_INVALTONE);
  // A stop doubles as a probe: it would return 0 if either refused list had been kept under id 1.
  EXPECT_EQ(call_->MonitorTones(1, nullptr, 0), LINEERR_INVALTONELIST) << "nothing was started";

  // The changed limit applies to the next call, and 0 gives a different error from a tone that
  // merely asks for too many frequencies.
  line_->GetLineDevCaps().dwMonitorToneMaxNumFreq = 0;
  LINEMONITORTONE one[] = {Tone(1, 0, 100)};
  EXPECT_EQ(call_->MonitorTones(1, one, 1), LINEERR_OPERATIONUNAVAIL) << "a line that detects no tones";
}

TEST_F(MonitorTest, ATimedToneIsReportedOnceItHasLastedUnlessAnotherToneComesFirst) {
  LINEMONITORTONE ring[] = {Tone(0xA, 1000, 440)};
  ASSERT_EQ(call_->MonitorTones(5, ring, 1), 0);

  SetTick(0);
  call_->OnToneDetected(440, 0, 0);
  // 500 of the required 1000 ms have passed, so the report is still pending; at 1500 it is due.
  PassAt(500);
  EXPECT_TRUE(Sent(LINE_MONITORTONE).empty());
  PassAt(1500);
  const std::vector<SentEvent> reports = Sent(LINE_MONITORTONE);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].dwParam1, 0xAu);
  EXPECT_EQ(reports[0].dwParam2, 5u);
  // The report carries the tick at which the tone was found to have lasted, not tick 0 at which it
  // began.
  EXPECT_TRUE(TickNear(reports[0].dwParam3, 1500));
  EXPECT_EQ(call_->GetTimedEventCount(), 0u);

  line_->ClearAll();
  SetTick(2000);
  call_->OnToneDetected(440, 0, 0);
  SetTick(2500);
  call_->OnToneDetected(999, 0, 0);  // the tone changed before it lasted
  // The 440 tone had lasted 500 ms when 999 replaced it. Its report was cancelled then, so even a
  // much later pass finds nothing to send.
  PassAt(9000);
  EXPECT_TRUE(Sent(LINE_MONITORTONE).empty());
}

TEST_F(MonitorTest, IdleCallDropsItsToneListsAndPendingReports) {
  LINEMONITORTONE ring[] = {Tone(0xA, 300, 440)};
  ASSERT_EQ(call_->MonitorTones(5, ring, 1), 0);
  call_->OnToneDetected(440, 0, 0);
  // Proves that a report really is pending; without this the silence after idle would show
  // nothing.
  ASSERT_EQ(call_->GetTimedEventCount(), 1u);
  call_->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(call_->GetTimedEventCount(), 0u);
  PassAt(1000);
  EXPECT_TRUE(Sent(LINE_MONITORTONE).empty());
  // The error is not LINEERR_INVALTONELIST, so the call's features are checked before the list id
  // is looked up.
  EXPECT_EQ(call_->MonitorTones(5, nullptr, 0), LINEERR_OPERATIONUNAVAIL) << "an idle call has no features";
}

}  // namespace
}  // namespace call_media_test
