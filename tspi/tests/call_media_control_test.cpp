// Media control on a call: where the record comes from (the call's own request, the address,
// the line) and how long it lives; the digit, media and tone entries acting at once or once
// their media mode or tone has lasted (timed events on an injected clock); the call's media
// mode, its terminal words as the line's terminals come and go, and lineGetID for a call.
#include <cstring>
#include <vector>

#include "call_media_fixture.h"

namespace call_media_test {
namespace {

using Actions = std::vector<DWORD>;

// Drives one connected call by hand and checks what reaches the recording line. Digits, media
// modes and tones go in through OnDigit, OnMediaDetected and OnToneDetected; the resulting actions
// are read back with line_->Actions(), which accumulates until ClearAll. Timed entries need a push
// after they fall due, either a timer pass made by PassAt or a further tone. Offsets given to
// SetTick and PassAt count from base_. Records carry a reference of the test's own, so their
// counts can still be read after the call has let go.
class MediaControlTest : public MediaTest {
 protected:
  // A record with one reference of the test's own, given back by the fixture.
  MediaControlInfo* NewRecord() {
    auto* pInfo = new MediaControlInfo;
    pInfo->AddRef();
    records_.push_back(pInfo);
    return pInfo;
  }
  // Runs before ~MediaTest, so the call, the address or the line may still hold a record at this
  // point. The loop gives back just the one reference NewRecord took for each.
  ~MediaControlTest() override {
    for (MediaControlInfo* pInfo : records_) pInfo->Release();
  }
  std::vector<MediaControlInfo*> records_;
};

// ---- where the record comes from and how long the call holds it ----

TEST_F(MediaControlTest, TheCallTakesTheRecordFromItsRequestTheAddressOrTheLineAndLetsGoWhenIdle) {
  enum Source { CallRequest, Address, Line };
  // All three rounds use the same call and a fresh record, so from the second round on the pointer
  // check also shows that the new record took the place of the previous one.
  for (Source source : {CallRequest, Address, Line}) {
    SCOPED_TRACE(source);
    MediaControlInfo* pInfo = NewRecord();
    switch (source) {
      case CallRequest: {
        auto* pRequest = new RTSetMediaControl(line_, address_, call_, pInfo);
        ASSERT_TRUE(call_->AddAsynchRequest(pRequest));
        // MediaLine::OnStart returns false, which leaves the request running. The record must not
        // be visible on the call until CompleteCurrentRequest ends the request with 0.
        EXPECT_EQ(call_->GetMediaControl(), nullptr) << "applied only once the request completes";
        line_->CompleteCurrentRequest(0);
        break;
      }
      case Address:
        address_->SetMediaControl(pInfo);
        break;
      case Line:
        line_->SetMediaControl(pInfo);
        break;
    }
    EXPECT_EQ(call_->GetMediaControl(), pInfo);
  }
  // Compared with the count just before IDLE rather than a fixed number, because the line and the
  // test hold this record too. The test's own reference keeps it valid for the second reading.
  const LONG lHeld = records_.back()->GetRefCount();
  call_->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(call_->GetMediaControl(), nullptr);
  EXPECT_EQ(records_.back()->GetRefCount(), lHeld - 1) << "the idle call gave its hold back";
}

// ---- entries acting ----

TEST_F(MediaControlTest, DigitEntriesActOnTheirDigitWhateverItsMode) {
  MediaControlInfo* pInfo = NewRecord();
  // Two entries share the digit 5 under different modes. One DTMF 5 sets off both, in list order,
  // giving PAUSE then RESUME; the 7 matches no entry, and RESET stays out because no # arrives.
  pInfo->arrDigits = {{u'5', LINEDIGITMODE_PULSE, LINEMEDIACONTROL_PAUSE},
                      {u'#', LINEDIGITMODE_DTMF, LINEMEDIACONTROL_RESET},
                      {u'5', LINEDIGITMODE_DTMF, LINEMEDIACONTROL_RESUME}};
  call_->SetMediaControl(pInfo);
  call_->OnDigit(LINEDIGITMODE_DTMF, u'5');
  call_->OnDigit(LINEDIGITMODE_DTMF, u'7');
  EXPECT_EQ(line_->Actions(), (Actions{LINEMEDIACONTROL_PAUSE, LINEMEDIACONTROL_RESUME}));
}

struct MediaEntryCase {
  const char* what;
  DWORD duration;
  DWORD secondDetected;  // another media mode heard 1000 ms in (0: none)
  // What the line has recorded after the timer pass at 1000 ms, before the second detection.
  Actions atOnce;
  // Counted from the start of the case, since the actions are not cleared between the two passes:
  // an entry that acted at once is listed here again.
  Actions afterDuration;
  size_t waiting;  // timed actions left then
};

TEST_F(MediaControlTest, MediaEntriesActAtOnceOrWhenTheirModeHasLasted) {
  // With a duration of 2000, a mode heard at 0 is due at 2000: the pass at 1000 finds nothing
  // ready and the pass at 2500 runs it. In the last case G3FAX is heard again at 1000, which adds
  // a second action due at 3000, so at 2500 one START has been recorded and one timed action is
  // left.
  const MediaEntryCase kCases[] = {
      {"no duration: at once", 0, 0, {LINEMEDIACONTROL_START}, {LINEMEDIACONTROL_START}, 0},
      {"a duration: on the first timer round after it", 2000, 0, {}, {LINEMEDIACONTROL_START}, 0},
      {"a mode outside the entry's heard first: cancelled", 2000, LINEMEDIAMODE_INTERACTIVEVOICE, {}, {}, 0},
      {"the entry's own mode heard again: kept, and timed anew",
       2000,
       LINEMEDIAMODE_G3FAX,
       {},
       {LINEMEDIACONTROL_START},
       1},
  };
  for (const MediaEntryCase& c : kCases) {
    SCOPED_TRACE(c.what);
    MediaControlInfo* pInfo = NewRecord();
    // The entry covers two modes. Hearing G3FAX alone is enough to match it, while
    // INTERACTIVEVOICE lies outside both and cancels the wait.
    pInfo->arrMedia = {{LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_DATAMODEM, c.duration, LINEMEDIACONTROL_START}};
    call_->SetMediaControl(pInfo);
    line_->ClearAll();
    SetTick(0);
    call_->OnMediaDetected(LINEMEDIAMODE_G3FAX);
    PassAt(1000);
    EXPECT_EQ(line_->Actions(), c.atOnce);
    if (c.secondDetected != 0) {
      SetTick(1000);
      call_->OnMediaDetected(c.secondDetected);
    }
    PassAt(2000 + kSlack);
    EXPECT_EQ(line_->Actions(), c.afterDuration);
    EXPECT_EQ(call_->GetTimedEventCount(), c.waiting);
    // Runs whatever is still waiting, such as the action due at 3000 in the last case. Moving
    // base_ by the same 60000 makes the next case's offset 0 equal to this tick, so the clock is
    // not set back between cases.
    PassAt(60000);  // nothing carried into the next case
    base_ += 60000;
  }
}

TEST_F(MediaControlTest, ToneEntriesActAtOnceOrWhenTheToneHasLastedAndADueActionFiresOnTheNextTone) {
  MediaControlInfo* pInfo = NewRecord();
  // The first entry has duration 0 and acts as soon as 440 is heard; the second needs 480 and 620
  // together for 1000 ms.
  pInfo->arrTones = {{0, 0, 440, 0, 0, LINEMEDIACONTROL_PAUSE}, {0, 1000, 480, 620, 0, LINEMEDIACONTROL_RATEUP}};
  call_->SetMediaControl(pInfo);

  SetTick(0);
  call_->OnToneDetected(440, 0, 0);
  EXPECT_EQ(line_->Actions(), (Actions{LINEMEDIACONTROL_PAUSE}));

  line_->ClearAll();
  // The frequencies come in the opposite order to the entry's 480, 620 and still match. Heard at
  // about 0, the tone is due at 1000: nothing at 500, RATEUP at 1500.
  call_->OnToneDetected(620, 480, 0);
  PassAt(500);
  EXPECT_EQ(line_->Actions(), Actions{});
  PassAt(1000 + kSlack);
  EXPECT_EQ(line_->Actions(), (Actions{LINEMEDIACONTROL_RATEUP}));

  // Due but not yet served by the timer: the next tone runs it before it clears the list.
  line_->ClearAll();
  // Heard at 3000, the tone is due at 4000. No PassAt follows, so at 4500 the action is still
  // pending when the unrelated tone 1, 2, 3 arrives and sets it off.
  SetTick(3000);
  call_->OnToneDetected(620, 480, 0);
  SetTick(4000 + kSlack);
  call_->OnToneDetected(1, 2, 3);
  EXPECT_EQ(line_->Actions(), (Actions{LINEMEDIACONTROL_RATEUP}));
  EXPECT_EQ(call_->GetTimedEventCount(), 0u);
}

// ---- media mode ----

TEST_F(MediaControlTest, MediaModeChangesOnlyToAModeTheAddressCanCarry) {
  // The rows depend on their order, as each starts from the mode the last one left; the third is
  // silent because it repeats the second. TDD is not in kVoiceDataFax and is refused, while
  // UNKNOWN is accepted beside G3FAX.
  struct {
    DWORD mode;
    LONG result;
    bool reported;
  } const kCases[] = {
      {LINEMEDIAMODE_TDD, LINEERR_INVALMEDIAMODE, false},
      {LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_UNKNOWN, 0, true},
      {LINEMEDIAMODE_G3FAX | LINEMEDIAMODE_UNKNOWN, 0, false},  // the same again
      {LINEMEDIAMODE_INTERACTIVEVOICE, 0, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    line_->ClearAll();
    const DWORD dwBefore = call_->GetCallInfoStruct().dwMediaMode;
    EXPECT_EQ(call_->SetMediaMode(c.mode), c.result);
    // A refused mode must leave the old one in place, so the expected value falls back to the one
    // read before the call.
    EXPECT_EQ(call_->GetCallInfoStruct().dwMediaMode, c.result == 0 ? c.mode : dwBefore);
    const std::vector<SentEvent> info = Sent(LINE_CALLINFO);
    ASSERT_EQ(info.size(), c.reported ? 1u : 0u);
    if (c.reported) {
      EXPECT_EQ(info[0].dwParam1, static_cast<DWORD_PTR>(LINECALLINFOSTATE_MEDIAMODE));
    }
  }
}

// ---- terminals ----

TEST_F(MediaControlTest, TerminalsAddedAndRemovedOnTheLineReachTheCallsWords) {
  // Reads the terminal modes out of the variable part of LINECALLINFO, one DWORD per terminal.
  // dwTotalSize has to be set first, since it tells the call how much room it may fill; the offset
  // counts from the start of the structure.
  const auto words = [this] {
    std::vector<BYTE> bytes(4096);
    auto* lpInfo = reinterpret_cast<LPLINECALLINFO>(bytes.data());
    lpInfo->dwTotalSize = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(call_->FillCallInfo(lpInfo), 0);
    std::vector<DWORD> found(lpInfo->dwTerminalModesSize / sizeof(DWORD));
    std::memcpy(found.data(), bytes.data() + lpInfo->dwTerminalModesOffset, lpInfo->dwTerminalModesSize);
    return found;
  };
  line_->AddTerminal(u"Handset", LINETERMCAPS{LINETERMDEV_PHONE, LINETERMMODE_BUTTONS, LINETERMSHARING_SHAREDEXCL},
                     LINETERMMODE_BUTTONS);
  line_->AddTerminal(u"Speaker",
                     LINETERMCAPS{LINETERMDEV_SPEAKER, LINETERMMODE_MEDIABIDIRECT, LINETERMSHARING_SHAREDEXCL},
                     LINETERMMODE_MEDIABIDIRECT);
  EXPECT_EQ(words(), (std::vector<DWORD>{LINETERMMODE_BUTTONS, LINETERMMODE_MEDIABIDIRECT}));
  // Removing index 0 moves the speaker down to index 0, so the call's words must shrink from two
  // to one and keep the speaker's modes, not the handset's.
  line_->RemoveTerminal(0);
  EXPECT_EQ(words(), (std::vector<DWORD>{LINETERMMODE_MEDIABIDIRECT}));
  // Two additions and one removal make three reports.
  size_t reports = 0;
  for (const SentEvent& e : Sent(LINE_CALLINFO))
    if (e.dwParam1 == LINECALLINFOSTATE_TERMINAL) ++reports;
  EXPECT_EQ(reports, 3u) << "every change is reported";
}

// ---- lineGetID ----

TEST_F(MediaControlTest, GetIdAnswersTheCallsOwnClassAndHandsOthersOn) {
  const DWORD dwPort = 0x1234;
  ASSERT_GE(call_->AddDeviceClass(u"comm/datamodem/portname", STRINGFORMAT_BINARY, &dwPort, sizeof dwPort), 0);
  // Copies the value out only on success and when a whole DWORD was returned, so after a failure
  // the caller's variable keeps what it had. The 64 bytes behind the VARSTRING header are the room
  // for the answer.
  const auto getId = [this](const char16_t* pszClass, DWORD* pdwValue) {
    alignas(VARSTRING) BYTE bytes[sizeof(VARSTRING) + 64] = {};
    auto* lpVar = reinterpret_cast<LPVARSTRING>(bytes);
    lpVar->dwTotalSize = sizeof bytes;
    const LONG lResult = call_->GetID(pszClass, lpVar, nullptr);
    if (lResult == 0 && lpVar->dwStringSize >= sizeof(DWORD))
      std::memcpy(pdwValue, bytes + lpVar->dwStringOffset, sizeof(DWORD));
    return lResult;
  };
  DWORD dwValue = 0;
  EXPECT_EQ(getId(u"COMM/DataModem/PortName", &dwValue), 0) << "class names compare without case";
  EXPECT_EQ(dwValue, dwPort);
  const DWORD dwWave = 0x77;
  ASSERT_GE(address_->AddDeviceClass(u"wave/in", STRINGFORMAT_BINARY, &dwWave, sizeof dwWave), 0);
  // Cleared so that the port value from the lookup before cannot pass for an answer.
  dwValue = 0;
  EXPECT_EQ(getId(u"wave/in", &dwValue), 0) << "the address answers what the call does not know";
  EXPECT_EQ(dwValue, dwWave);
  EXPECT_EQ(getId(u"no/such/class", &dwValue), LINEERR_INVALDEVICECLASS);
}

}  // namespace
}  // namespace call_media_test
