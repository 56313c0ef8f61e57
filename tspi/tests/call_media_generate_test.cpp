// Digit and tone generation: the modes and limits the line's caps allow, the digit duration
// kept within the line's dial parameters, the custom tones copied in order, and LINE_GENERATE:
// DONE when the request completes, CANCEL for the generation a new one replaces.
#include <vector>

#include "call_media_fixture.h"

namespace call_media_test {
namespace {

// Starts digit and tone generation on one connected call, then looks at the request left on the
// line and at the LINE_GENERATE events. MediaLine keeps a started request running, so a test can
// read what was copied into it before completing it. A new start replaces the generation under
// way, which lets the loops start one after another without completing them.
class GenerateTest : public MediaTest {
 protected:
  // Gives null both when nothing is queued and when the request found is of another class. The
  // pointer carries no reference of its own, so it should not be used once the request is
  // completed or replaced.
  template <class Request>
  Request* Queued(DWORD dwType) {
    return dynamic_cast<Request*>(line_->FindRequest(call_, dwType));
  }
};

TEST_F(GenerateTest, DigitModesAreCheckedAgainstTheCapsAndOneModeAtATime) {
  // In the second and third rows the line supports all the modes asked for, so INVALPARAM comes
  // from the mode value itself, not from the caps.
  struct {
    const char* what;
    DWORD mode;
    DWORD lineModes;
    LONG result;
  } const kCases[] = {
      {"a mode the line cannot generate", LINEDIGITMODE_PULSE, LINEDIGITMODE_DTMF, LINEERR_INVALDIGITMODE},
      {"two modes, both supported", LINEDIGITMODE_PULSE | LINEDIGITMODE_DTMF, LINEDIGITMODE_PULSE | LINEDIGITMODE_DTMF,
       LINEERR_INVALPARAM},
      {"DTMF-end is not a mode to generate", LINEDIGITMODE_DTMFEND, LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND,
       LINEERR_INVALPARAM},
      {"pulse", LINEDIGITMODE_PULSE, LINEDIGITMODE_PULSE | LINEDIGITMODE_DTMF, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    line_->GetLineDevCaps().dwGenerateDigitModes = c.lineModes;
    EXPECT_EQ(call_->GenerateDigits(1, c.mode, u"123", 100), c.result);
    // The accepted row is last; placed earlier, its request would still be queued and spoil the
    // null check of a later refusal.
    EXPECT_EQ(Queued<RTGenerateDigits>(REQUEST_GENERATEDIGITS) != nullptr, c.result == 0);
  }
}

TEST_F(GenerateTest, DigitDurationIsKeptWithinTheLinesDialParameters) {
  // The fixture's dial parameters run from 50 to 500. Values outside are moved to the nearer
  // bound, not refused: 49 becomes 50 and 501 becomes 500, and 0 is treated like any other value
  // too low.
  struct {
    DWORD asked;
    DWORD used;
  } const kCases[] = {{0, 50}, {49, 50}, {50, 50}, {300, 300}, {500, 500}, {501, 500}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.asked);
    ASSERT_EQ(call_->GenerateDigits(1, LINEDIGITMODE_DTMF, u"9", c.asked), 0);
    auto* pRequest = Queued<RTGenerateDigits>(REQUEST_GENERATEDIGITS);
    ASSERT_NE(pRequest, nullptr);
    EXPECT_EQ(pRequest->GetDuration(), c.used);
    EXPECT_EQ(pRequest->GetDigits(), u"9");
  }
}

TEST_F(GenerateTest, CustomTonesAreCopiedInOrderWithinTheLinesLimits) {
  // Four entries, one more than dwGenerateToneMaxNumFreq allows; the accepted call passes the same
  // array with a count of 3. BUSY is refused because the caps list CUSTOM and BEEP.
  LINEGENERATETONE tones[] = {{440, 100, 50, 0x8000}, {480, 200, 60, 0x9000}, {620, 300, 70, 0xA000}, {700, 1, 1, 1}};
  EXPECT_EQ(call_->GenerateTone(1, LINETONEMODE_BUSY, 0, 0, nullptr), LINEERR_INVALTONEMODE);
  EXPECT_EQ(call_->GenerateTone(1, LINETONEMODE_CUSTOM, 0, 4, tones), LINEERR_INVALTONE) << "at most 3";
  EXPECT_EQ(Queued<RTGenerateTone>(REQUEST_GENERATETONE), nullptr);

  ASSERT_EQ(call_->GenerateTone(7, LINETONEMODE_CUSTOM, 2500, 3, tones), 0);
  tones[0].dwFrequency = 0;  // the caller's buffer is its own again
  auto* pRequest = Queued<RTGenerateTone>(REQUEST_GENERATETONE);
  ASSERT_NE(pRequest, nullptr);
  ASSERT_EQ(pRequest->GetTones().size(), 3u);
  // Still 440 although the caller's entry is now 0, so the request has its own copy. Reading a
  // different field from each entry also shows up any change of order.
  EXPECT_EQ(pRequest->GetTones()[0].dwFrequency, 440u);
  EXPECT_EQ(pRequest->GetTones()[1].dwCadenceOn, 200u);
  EXPECT_EQ(pRequest->GetTones()[2].dwVolume, 0xA000u);
  EXPECT_EQ(pRequest->GetEndToEndID(), 7u);
  EXPECT_EQ(pRequest->GetDuration(), 2500u);
}

// Both kinds of generation end alike.
struct GenerationKind {
  const char* what;
  DWORD requestType;
  LONG (*start)(CTSPICallAppearance*, DWORD dwEndToEndID);
};

LONG StartDigits(CTSPICallAppearance* pCall, DWORD dwEndToEndID) {
  return pCall->GenerateDigits(dwEndToEndID, LINEDIGITMODE_DTMF, u"12", 100);
}
// A beep needs no tone list, so a count of 0 with a null pointer is accepted.
LONG StartBeep(CTSPICallAppearance* pCall, DWORD dwEndToEndID) {
  return pCall->GenerateTone(dwEndToEndID, LINETONEMODE_BEEP, 300, 0, nullptr);
}

TEST_F(GenerateTest, ANewGenerationCancelsTheOneUnderWayAndACompletedOneIsDone) {
  const GenerationKind kKinds[] = {{"digits", REQUEST_GENERATEDIGITS, &StartDigits},
                                   {"tone", REQUEST_GENERATETONE, &StartBeep}};
  for (const GenerationKind& kind : kKinds) {
    SCOPED_TRACE(kind.what);
    line_->ClearAll();
    ASSERT_EQ(kind.start(call_, 0x11), 0);
    ASSERT_EQ(kind.start(call_, 0x22), 0);
    std::vector<SentEvent> ends = Sent(LINE_GENERATE);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].dwParam1, static_cast<DWORD_PTR>(LINEGENERATETERM_CANCEL));
    EXPECT_EQ(ends[0].dwParam2, 0x11u);
    EXPECT_EQ(line_->GetRequestCount(), 1) << "only the new generation is queued";

    CTSPIRequest* pRequest = line_->FindRequest(call_, kind.requestType);
    ASSERT_NE(pRequest, nullptr);
    line_->CompleteRequest(pRequest, 0);
    // Sent returns a copy, so it is read again after the completion. Events add up within a kind:
    // the CANCEL for 0x11 stays first and the DONE for 0x22 follows it.
    ends = Sent(LINE_GENERATE);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].dwParam1, static_cast<DWORD_PTR>(LINEGENERATETERM_DONE));
    EXPECT_EQ(ends[1].dwParam2, 0x22u);
  }
}

TEST_F(GenerateTest, ACallWithoutTheFeaturesGeneratesNothing) {
  // On hold, both starts must be refused before anything is queued, which the request count of 0
  // confirms.
  call_->SetCallState(LINECALLSTATE_ONHOLD);
  EXPECT_EQ(StartDigits(call_, 1), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(StartBeep(call_, 1), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(line_->GetRequestCount(), 0);
}

}  // namespace
}  // namespace call_media_test
