// The session's steps on the test provider: how lines and calls are named, the requests they
// make, the waits, and the pieces they are built from (words, request blocks, names, JSON).
#include <cstring>

#include "host_fixture.h"
#include "platform/tapi.h"
#include "tapihost/json_writer.h"
#include "tapihost/names.h"
#include "tapihost/request_blocks.h"
#include "tapihost/session.h"
#include "tapihost/step_table.h"
#include "tapihost/step_words.h"

namespace tapihost {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// A blank line or a comment alone gives an empty list, which is still a success; only a falsy
// result is a failure. Quotes group text without ending the word, so x"y z" becomes the single
// word xy z. In these cases a # followed by a blank starts a comment, while #3 and a#b stay words.
TEST(StepWords, SplitsAtBlanksKeepsQuotesAndDropsComments) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"  make 201\t202 ", {"make", "201", "202"}},
      {"echo \"two words\" x\"y z\"", {"echo", "two words", "xy z"}},
      {"# a comment", {}},
      {"open #3 # the line with device id 3", {"open", "#3"}},
      {"echo a#b", {"echo", "a#b"}},
      {"", {}},
  };
  std::string error;
  for (const Case& c : cases) EXPECT_EQ(SplitStepWords(c.line, &error), c.words) << c.line;
  EXPECT_FALSE(SplitStepWords("echo \"open", &error));
  EXPECT_EQ(error, "a quote is not closed");
}

TEST(RequestBlocks, ForwardListHoldsEachEntryAndItsDestination) {
  const std::vector<BYTE> bytes = ForwardList({{LINEFORWARDMODE_BUSY, u"200"}, {LINEFORWARDMODE_NOANSW, u"3001"}});
  const auto* list = reinterpret_cast<const LINEFORWARDLIST*>(bytes.data());
  // The size and count are asserted, not just expected, because the loop reads both entries and
  // their texts out of these bytes.
  ASSERT_EQ(list->dwTotalSize, bytes.size());
  ASSERT_EQ(list->dwNumEntries, 2u);
  const std::pair<DWORD, std::u16string> expected[] = {{LINEFORWARDMODE_BUSY, u"200"}, {LINEFORWARDMODE_NOANSW, u"3001"}};
  for (size_t i = 0; i < 2; ++i) {
    const LINEFORWARD& entry = list->ForwardList[i];
    EXPECT_EQ(entry.dwForwardMode, expected[i].first);
    // This bound comes first and stops the test, since the text below is read straight from that
    // offset.
    ASSERT_LE(entry.dwDestAddressOffset + entry.dwDestAddressSize, bytes.size());
    // The texts must start behind both entries, or writing a destination would overwrite an entry.
    EXPECT_GE(entry.dwDestAddressOffset, offsetof(LINEFORWARDLIST, ForwardList) + 2 * sizeof(LINEFORWARD));
    // The string is built from a bare pointer, so it runs up to a NUL: each destination must be
    // stored with its terminator.
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes.data() + entry.dwDestAddressOffset)),
              expected[i].second);
  }
  EXPECT_EQ(reinterpret_cast<const LINEFORWARDLIST*>(ForwardList({}).data())->dwNumEntries, 0u);
}

TEST(RequestBlocks, LoginRecordPutsModeAndFieldsInTheirSlots) {
  std::string error;
  const auto record = LoginRecord("switchto", {"e164=201", "pwd=Gk-Pw-9", "session=s1"}, &error);
  ASSERT_TRUE(record) << error;
  // The slots read below reach past byte 468, so a record of another size ends the test here.
  ASSERT_EQ(record->size(), 552u);
  DWORD opcode = 0, mode = 0;
  std::memcpy(&opcode, record->data(), 4);
  std::memcpy(&mode, record->data() + 16, 4);
  EXPECT_EQ(opcode, 1u);
  EXPECT_EQ(mode, 2u);
  // Reading the slots as C strings also checks that a short value is followed by a NUL.
  EXPECT_STREQ(reinterpret_cast<const char*>(record->data() + 20), "201");
  EXPECT_STREQ(reinterpret_cast<const char*>(record->data() + 212), "Gk-Pw-9");
  EXPECT_STREQ(reinterpret_cast<const char*>(record->data() + 468), "s1");

  struct Refused {
    const char* mode;
    std::vector<std::string> fields;
    const char* error;
  };
  // A field without "=" is refused with the same text as an unknown field name. The last case is
  // one byte over the limit: 32 characters against 31.
  const Refused refused[] = {
      {"logon", {}, "login mode is register, unregister or switchto"},
      {"register", {"color=red"}, "login field is e164, alias, pwd"},
      {"register", {"e164"}, "login field is e164, alias, pwd"},
      {"register", {"addr=" + std::string(32, '1')}, "login field addr holds at most 31 bytes"},
  };
  for (const Refused& r : refused) {
    EXPECT_FALSE(LoginRecord(r.mode, r.fields, &error));
    EXPECT_THAT(error, HasSubstr(r.error));
  }
  // Words are joined into one run of bytes and digits may be in either case. Each word needs whole
  // pairs of hex digits, so "abc" fails with half a byte left over.
  EXPECT_EQ(HexBytes({"01ff", "3A"}), (std::vector<BYTE>{0x01, 0xFF, 0x3A}));
  EXPECT_FALSE(HexBytes({"0x1"}));
  EXPECT_FALSE(HexBytes({"abc"}));
}

TEST(Names, ReadWhatAPersonTypes) {
  // State names match in any case and join with a bar, but an empty name after the last bar fails
  // the whole text. Forward modes are stricter: busyna passes here and busy passes in the forward
  // step further down, yet BUSY is refused.
  EXPECT_EQ(CallStatesByName("connected|OnHold"), LINECALLSTATE_CONNECTED | LINECALLSTATE_ONHOLD);
  EXPECT_FALSE(CallStatesByName("CONNECTED|"));
  EXPECT_FALSE(CallStatesByName("RINGING"));
  EXPECT_EQ(MessageByName("LINE_NEWCALL"), LINE_NEWCALL);
  EXPECT_FALSE(MessageByName("NEWCALL"));
  EXPECT_EQ(ForwardModeByName("busyna"), LINEFORWARDMODE_BUSYNA);
  EXPECT_FALSE(ForwardModeByName("BUSY"));
}

TEST(JsonWriter, EscapesTexts) {
  EXPECT_EQ(JsonString("a\"b\\c\nd\x01 \xc3\xa9"), "\"a\\\"b\\\\c\\u000ad\\u0001 \xc3\xa9\"");
}

TEST(StepTable, EveryStepHasHelpAndSaneArguments) {
  for (const StepSpec& step : Steps()) {
    // Comparing addresses also proves the names unique: with two steps of one name, the lookup
    // could return only one of them and the other would fail.
    EXPECT_EQ(FindStep(step.name), &step);
    EXPECT_LE(step.minArgs, step.maxArgs) << step.name;
    EXPECT_NE(*step.help, '\0') << step.name;
  }
  EXPECT_EQ(FindStep("hangup"), nullptr);
  EXPECT_EQ(StepHelp().size(), Steps().size() + 2);
}

// What a session told: the lines steps showed, and each step's failure or "ok".
class Recorded : public SessionOutput {
 public:
  void StepStarted(int, const std::string&) override {}
  void Show(const std::string& text) override { shown.push_back(text); }
  // A null failure means the step succeeded. The text is copied, so results stay readable after
  // the step is over.
  void StepEnded(int, const std::string&, const std::string* failure) override {
    results.push_back(failure ? *failure : "ok");
  }
  std::vector<std::string> shown, results;
};

class SessionSteps : public StartedHost {
 protected:
  // Runs the step; its failure, or "ok".
  std::string Run(const std::string& step) {
    // The result is read as soon as the session returns, so this relies on StepEnded having been
    // called by then.
    session_.Run(step);
    return output_.results.empty() ? "(nothing)" : output_.results.back();
  }
  // Shown lines are never cleared; after a step that shows nothing, this is still the line of an
  // earlier step.
  std::string LastShown() const { return output_.shown.empty() ? "" : output_.shown.back(); }

  Recorded output_;
  // The session is given output_, so it is declared after it: members are built in this order and
  // destroyed in reverse.
  Session session_{host_, output_, std::chrono::milliseconds(2000)};
};

// Lines by address, name, first word and "#id"; calls by handle, line, LINE:STATE and the
// current call; waits that see states a call has or had since the last request.
TEST_F(SessionSteps, NamesLinesAndCallsAsAPersonDoes) {
  EXPECT_EQ(Run("open Bob"), "ok");
  EXPECT_EQ(Run("make 101 201"), "ok");
  EXPECT_THAT(LastShown(), HasSubstr("lineMakeCall: call 0x"));
  // Keeps the form "call 0x...", which the refusal text of swap repeats; substr(5) later strips
  // "call " to leave the bare handle.
  const std::string first = LastShown().substr(LastShown().find("call "));
  EXPECT_EQ(Run("wait DIALING"), "ok") << "DIALING came after make began";
  EXPECT_EQ(Run("wait CONNECTED on Alice"), "ok");
  EXPECT_EQ(Run("hold #0"), "ok");
  EXPECT_EQ(Run("make alice 202"), "ok");
  EXPECT_EQ(Run("wait CONNECTED on 101"), "ok");
  // Alice's line now has two calls, so the state picks the held one; the line alone would mean the
  // newer, connected one.
  EXPECT_EQ(Run("callstatus 101:onhold"), "ok");
  EXPECT_EQ(LastShown(), "state ONHOLD, mode 0x0, features 0x0");
  EXPECT_EQ(Run("callstatus " + first.substr(5)), "ok");
  EXPECT_EQ(LastShown(), "state ONHOLD, mode 0x0, features 0x0");
  EXPECT_EQ(Run("callstatus"), "ok") << "the current call: the last one named";
  EXPECT_EQ(LastShown(), "state ONHOLD, mode 0x0, features 0x0");
  EXPECT_EQ(Run("callstatus Alice"), "ok") << "a line's newest call";
  EXPECT_EQ(LastShown(), "state CONNECTED, mode 0x0, features 0x0");

  EXPECT_EQ(Run("wait ONHOLD on Bob 100"), "line Bob: no call became ONHOLD within 100 ms");
  // A known state that no call is in and a word that is no state at all give different failures,
  // as the next step shows.
  EXPECT_EQ(Run("callstatus 101:dialtone"), "no call 101:dialtone");
  EXPECT_EQ(Run("callstatus 101:ringing"), "no call state ringing");
  EXPECT_EQ(Run("make Carol 1"), "no line Carol");
  EXPECT_EQ(Run("make Bob"), "usage: make <line> <number>");
  // The bare 101 stands for the line's newest call, the second one the host lists, and 101:onhold
  // for the first.
  EXPECT_EQ(Run("swap 101 101:onhold"),
            "line 0: lineSwapHold(" + session_.CallName(host_.Calls()[1].htCall) + ", " + first +
                ") was refused: LINEERR_OPERATIONUNAVAIL")
      << "the test provider has no TSPI_lineSwapHold";
  EXPECT_EQ(Run("close all"), "ok");
  EXPECT_EQ(Run("make Bob 201"), "line 1 is not open (open Bob)");
  EXPECT_THAT(host_.Violations(), IsEmpty());
}

// An incoming call is found by its state or by its LINE_NEWCALL; an event wait looks only at
// what came since the last request step began.
TEST_F(SessionSteps, WaitsForAnIncomingCall) {
  ASSERT_EQ(Run("open 102"), "ok");
  // Nothing has come in yet, so the short limit of 100 ms keeps this expected failure quick.
  EXPECT_EQ(Run("wait LINE_NEWCALL on Bob 100"), "line Bob: no LINE_NEWCALL within 100 ms");
  ASSERT_EQ(provider_->IncomingCall(1), 0);
  EXPECT_EQ(Run("wait LINE_NEWCALL on Bob"), "ok");
  EXPECT_EQ(Run("wait OFFERING on 102"), "ok");
  // No call is named: the waits before it made the incoming call the current one.
  EXPECT_EQ(Run("answer"), "ok");
  EXPECT_EQ(Run("wait CONNECTED"), "ok");
  EXPECT_EQ(Run("drop"), "ok");
  EXPECT_EQ(Run("wait LINE_NEWCALL on Bob 100"), "line Bob: no LINE_NEWCALL within 100 ms")
      << "the event from before the drop is not seen again";
  EXPECT_EQ(Run("wait IDLE"), "ok");
}

// The host's transfer set-up, dialing, park and unpark requests, through the steps.
TEST_F(SessionSteps, SetsUpATransferDialsParksAndUnparks) {
  ASSERT_EQ(Run("make Alice 201"), "ok");
  ASSERT_EQ(Run("wait CONNECTED"), "ok");
  // Works on the current call, which goes on hold pending transfer while a second call on the line
  // gets a dial tone.
  EXPECT_EQ(Run("setup-transfer"), "ok");
  EXPECT_THAT(LastShown(), HasSubstr("lineSetupTransfer: call 0x"));
  EXPECT_EQ(Run("wait DIALTONE"), "ok") << "the consultation call is the current call";
  EXPECT_EQ(Run("wait ONHOLDPENDTRANSFER on Alice"), "ok");
  EXPECT_EQ(Run("dial Alice:dialtone 301"), "ok") << "the wait made the held call current";
  EXPECT_EQ(Run("wait CONNECTED"), "ok");
  // Without a number the provider picks the place and the step shows it; the later park names 7002
  // itself.
  EXPECT_EQ(Run("park Alice:connected"), "ok");
  EXPECT_EQ(LastShown(), "parked at \"7001\"");
  EXPECT_EQ(Run("wait IDLE"), "ok");
  EXPECT_EQ(Run("park Alice:onholdpendtransfer 7002"), "ok");
  // Fetches back the call parked at 7001, the address shown by the first park.
  EXPECT_EQ(Run("unpark Alice 7001"), "ok");
  EXPECT_EQ(Run("wait CONNECTED"), "ok");
  EXPECT_EQ(Run("forward Alice busy 200"), "line 0: lineForward(busy 200) was refused: LINEERR_OPERATIONUNAVAIL");
  EXPECT_THAT(host_.Violations(), IsEmpty());
  // Violations are checked on both sides of the shutdown, so one caused by closing down can be
  // told from one caused by the steps.
  host_.Shutdown();
  EXPECT_THAT(host_.Violations(), IsEmpty());
}

}  // namespace
}  // namespace tapihost
