// The line's requests against the test PBX: lineMakeCall, lineAnswer, lineDrop and
// lineSetCallData through the frame's call operations, with the PBX's call records fed back to
// the lines by a poll thread of the test's own. What TAPI would be told (completions, new calls,
// call states) is recorded in one ordered log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "pbx_device_fixture.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/format.h"
#include "platform/text.h"
#include "request_log.h"
#include "rt_dial.h"
#include "testpbx/test_pbx.h"

namespace {

using provider_testing::kControlAll;
using provider_testing::Log;
using provider_testing::RecordingLine;
using provider_testing::TapiLog;
using provider_testing::Told;
using provider_testing::WaitUntil;

constexpr DWORD kBound = provider_testing::kWaitBound;

// The constructor starts the PBX but leaves the device unconnected. Each test calls Connect
// itself, so it can first add users to the PBX, as the concurrent test does, or choose another
// control mode.
class LineRequestsTest : public provider_testing::PbxDeviceTest<RecordingLine> {
 protected:
  LineRequestsTest()
      : PbxDeviceTest({.exported = {TSPI_LINEANSWER, TSPI_LINEMAKECALL, TSPI_LINESETCALLDATA},
                       .deviceId = 7,
                       .password = "Pw-req-17",
                       .firstLineId = 0x20,
                       // Long enough that a UserCall answer held back while the object lock is taken shows.
                       .pbx = {.earlyLegWait = std::chrono::milliseconds(kBound)}}) {
    // A non-fatal check, because gtest's ASSERT macros return from the function and cannot be used
    // in a constructor.
    EXPECT_TRUE(StartPbx({{.cn = "anna", .e164 = "201"}, {.cn = "bert", .e164 = "202"}}));
  }

  // Connects with every user controlled (or none) and starts polling.
  bool Connect(DWORD controlMode = kControlAll) {
    // Polling starts only on a connected device. Callers wrap this in ASSERT_TRUE, so a failed
    // connect ends the test before any line is added.
    if (!ConnectDevice(controlMode)) return false;
    StartPolling();
    return true;
  }

  // lineMakeCall from the line's address; the call, or null when the frame refused the request.
  CTSPCall* MakeCall(CTSPLine* pLine, const char16_t* number, DRV_REQUESTID dwRequestID, HTAPICALL htCall) {
    HDRVCALL hdCall = nullptr;
    // An accepted request returns its own id and finishes later through a completion. The call
    // returned here may therefore not have reached the PBX yet, and tests wait for the result
    // before relying on PBX data.
    const LONG lResult = pLine->MakeCall(dwRequestID, htCall, &hdCall, number, 0, nullptr);
    EXPECT_EQ(lResult, static_cast<LONG>(dwRequestID));
    return lResult == static_cast<LONG>(dwRequestID) ? CallByTapiHandle(pLine, htCall) : nullptr;
  }
  // Null for no call as well as for two or more, so it serves as a wait condition that holds only
  // while exactly one call is on the line.
  static CTSPCall* OnlyCall(const CTSPLine* pLine) {
    CTSPIAddressInfo* pAddr = pLine->GetAddress(0);
    return pAddr != nullptr && pAddr->GetCallCount() == 1 ? dynamic_cast<CTSPCall*>(pAddr->GetCall(0)) : nullptr;
  }
  // True for a failed completion too; the outcome has to be read from the log with ResultsOf.
  bool WaitForResult(DRV_REQUESTID dwRequestID) const {
    return WaitUntil([&] { return Completed(dwRequestID); });
  }
  static std::string Narrow(const std::u16string& text) { return platform::WideToUtf8(text); }
};

TEST_F(LineRequestsTest, MakeCallCompletesOnceBeforeDialToneAndFollowsThePbx) {
  ASSERT_TRUE(Connect());
  CTSPLine* anna = AddLine(u"anna", u"201");
  ASSERT_TRUE(anna->IsControlled());
  // An invented handle. The log files call states under it and CallByTapiHandle finds the call by
  // it, so it has to be distinct among the calls of a test.
  const auto htCall = reinterpret_cast<HTAPICALL>(0x51);
  const DRV_REQUESTID id = NextRequestId();
  CTSPCall* pCall = MakeCall(anna, u"202", id, htCall);
  ASSERT_NE(pCall, nullptr);
  ASSERT_TRUE(WaitForResult(id));

  // The PBX got UserCall for anna's user with the number; bert's phone rings.
  ASSERT_EQ(pbx_.RequestCount("UserCall"), 1u);
  const auto bertLeg = pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "bert"; },
                                       std::chrono::milliseconds(kBound));
  ASSERT_TRUE(bertLeg.has_value());
  ASSERT_TRUE(WaitForState(pCall, LINECALLSTATE_RINGBACK));
  EXPECT_NE(pCall->GetPBXCallHandle(), 0u);
  EXPECT_NE(pCall->GetCallID(), 0u);
  // The answer goes to bert's leg, since it is the called side that picks up; anna's call then
  // turns CONNECTED through the polled records.
  ASSERT_TRUE(pbx_.Answer(bertLeg->handle));
  ASSERT_TRUE(WaitForState(pCall, LINECALLSTATE_CONNECTED));

  // Comparing the whole list checks value and count together: an empty list or {0, 0} fails just
  // as an error code does.
  EXPECT_EQ(Log().ResultsOf(id), std::vector<LONG>{0});
  // The completion comes before the first state, which is DIALTONE.
  const std::vector<Told> told = Log().Entries();
  // told.size() stands for "not found", and testing for it in the loop keeps the first match. With
  // the completion at index 2 and the first state at 3, 2 < 3 passes; a missing completion can
  // never be less than firstState.
  size_t completion = told.size(), firstState = told.size();
  for (size_t i = 0; i < told.size(); ++i) {
    if (told[i].kind == Told::Completion && told[i].dwKey == id && completion == told.size()) completion = i;
    if (told[i].kind == Told::CallState && told[i].dwKey == TapiLog::Key(htCall) && firstState == told.size())
      firstState = i;
  }
  EXPECT_LT(completion, firstState);
  const std::vector<DWORD> states = Log().StatesOf(htCall);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
  EXPECT_EQ(states.back(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  // Every state the PBX reported was shown in the order of the call's progress.
  std::vector<DWORD> order;
  // Only neighbouring repeats are folded: DIALTONE, DIALTONE, RINGBACK becomes DIALTONE, RINGBACK.
  // A later return to an earlier state stays in the list and fails the order check.
  for (DWORD s : states)
    if (order.empty() || order.back() != s) order.push_back(s);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end(), [](DWORD a, DWORD b) {
    // The TAPI constants are bit flags whose values do not follow a call's progress (PROCEEDING is
    // larger than RINGBACK), hence explicit ranks. Skipped states are fine: DIALTONE, RINGBACK,
    // CONNECTED gives 0, 3, 4. States without a rank of their own share 4, so their order among
    // themselves is not checked.
    auto rank = [](DWORD s) {
      switch (s) {
        case LINECALLSTATE_DIALTONE: return 0;
        case LINECALLSTATE_DIALING: return 1;
        case LINECALLSTATE_PROCEEDING: return 2;
        case LINECALLSTATE_RINGBACK: return 3;
        default: return 4;
      }
    };
    return rank(a) < rank(b);
  }));
  // The application made this call and already has a handle for it, so the PBX's records for the
  // leg must not be announced as a new call.
  EXPECT_EQ(Log().NewCalls(), 0u);

  // The handler's steps are traced in order: handed to a worker, then fired there.
  const std::u16string idText = platform::FormatW(u"[id 0x%x]", static_cast<DWORD>(id));
  std::vector<std::u16string> steps;
  for (const std::u16string& line : platform::DebugOutputEntries())
    if (line.find(u"lineMakeCall(OnMakeCall") != std::u16string::npos && line.find(idText) != std::u16string::npos)
      steps.push_back(line);
  // The lock pair appears twice, once before the request is added and again before it fires. The
  // number of lines must match exactly, so a trace line added to or removed from this handler has
  // to be changed here too.
  const std::vector<std::u16string_view> expected = {
      u"(try lock device)",         u"(lock device done)",         u"(STATE_INITIAL, try Add)",
      u"(STATE_INITIAL, Add done)", u"(try lock device)",          u"(lock device done)",
      u"(STATE_FIRE, try lock this)", u"(STATE_FIRE, lock this done)", u"(STATE_FIRE, UserCall done)",
      u"(Complete call initiated)", u"(final exit)>"};
  // Fatal, because the loop below indexes steps by the positions of expected.
  ASSERT_EQ(steps.size(), expected.size()) << Narrow(idText);
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_NE(steps[i].find(expected[i]), std::u16string::npos) << i << ": " << Narrow(steps[i]);
}

TEST_F(LineRequestsTest, MakeCallOnALineWhoseUserIsNotBoundFailsWithoutAPbxOperation) {
  ASSERT_TRUE(Connect(/*monitor only*/ 1030));
  CTSPLine* anna = AddLine(u"anna", u"201");
  ASSERT_FALSE(anna->IsControlled());
  // The request as the frame makes it, queued whatever the line's features say.
  CTSPICallAppearance* pCall = anna->GetAddress(0)->CreateCallAppearance(reinterpret_cast<HTAPICALL>(0x52));
  ASSERT_NE(pCall, nullptr);
  const DRV_REQUESTID id = NextRequestId();
  // The request is built and queued directly, so it is the handler that must refuse it and not the
  // checks in the line's MakeCall. The test does not delete the request after queuing it.
  ASSERT_TRUE(anna->AddAsynchRequest(new RTMakeCall(pCall, id, {DialStringEntry{u"202", {}, {}, false}}, 0, nullptr)));
  ASSERT_TRUE(WaitForResult(id));
  EXPECT_EQ(Log().ResultsOf(id), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_EQ(pbx_.RequestCount("UserCall"), 0u);
  // A request that fails before the PBX is asked must not report any call state, not even
  // DIALTONE.
  EXPECT_TRUE(Log().StatesOf(reinterpret_cast<HTAPICALL>(0x52)).empty());
}

TEST_F(LineRequestsTest, ALegReportedBeforeTheUserCallAnswerGivesOneCall) {
  ASSERT_TRUE(Connect());
  CTSPLine* anna = AddLine(u"anna", u"201");
  // Set before the call is made, so that it already applies to the leg this UserCall creates.
  pbx_.ReportLegBeforeAnswer("anna", true);
  const DRV_REQUESTID id = NextRequestId();
  const auto htCall = reinterpret_cast<HTAPICALL>(0x53);
  CTSPCall* pCall = MakeCall(anna, u"202", id, htCall);
  ASSERT_NE(pCall, nullptr);
  // The leg exists: UserCall is on its way, and its answer waits for the session's next poll,
  // which needs the object lock to hand the early record on. Nobody holds the lock meanwhile.
  ASSERT_TRUE(pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "anna"; }, std::chrono::milliseconds(kBound)));
  {
    // The guard is built without locking, then asked for the lock with a bounded wait, so a lock
    // held across UserCall shows as a failed check. The block releases it again before the wait
    // for the result, since keeping it would hold up the record that the answer depends on.
    CObjectLockGuard probe(device_, false);
    EXPECT_TRUE(probe.Lock(CObjectLockGuard::FIRST_WAIT));
  }
  ASSERT_TRUE(WaitForResult(id));
  ASSERT_TRUE(WaitForState(pCall, LINECALLSTATE_RINGBACK));
  // The early record and the UserCall answer describe the same leg and must end up on one call; a
  // second one here would mean the record was not matched to the call being made.
  EXPECT_EQ(anna->GetAddress(0)->GetCallCount(), 1u);
  // DIALTONE first: the early record came after the call had its handle.
  const std::vector<DWORD> states = Log().StatesOf(htCall);
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.front(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
  EXPECT_EQ(Log().NewCalls(), 0u);
  EXPECT_EQ(Log().ResultsOf(id), std::vector<LONG>{0});
}

TEST_F(LineRequestsTest, AnswerConnectsAnOfferedCallAndCompletesWhenConnected) {
  ASSERT_TRUE(Connect());
  CTSPLine* anna = AddLine(u"anna", u"201");
  const int32_t leg = pbx_.CallFromOutside("anna", {.e164 = "0301"});
  ASSERT_NE(leg, 0);
  ASSERT_TRUE(WaitUntil([&] { return OnlyCall(anna) != nullptr; }));
  CTSPCall* pCall = OnlyCall(anna);
  // The answer is requested only once the call is ACCEPTED. A call that stays OFFERING makes the
  // request wait instead, which the next test covers.
  ASSERT_TRUE(WaitUntil([&] { return pCall->GetCallState() == LINECALLSTATE_ACCEPTED; }));
  const DRV_REQUESTID id = NextRequestId();
  ASSERT_EQ(pCall->Answer(id, nullptr, 0), static_cast<LONG>(id));
  ASSERT_TRUE(WaitForResult(id));
  EXPECT_EQ(Log().ResultsOf(id), std::vector<LONG>{0});
  // Read without waiting, on purpose: the completion may be told only after the call is CONNECTED.
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  EXPECT_EQ(pbx_.RequestCount("UserConnect"), 1u);
  const std::vector<DWORD> states = Log().StatesOf(pCall->GetCallHandle());
  // The call has moved on by now, so OFFERING can only be found in the log. The handle comes from
  // the call itself because the test did not choose one for an incoming call.
  EXPECT_NE(std::find(states.begin(), states.end(), static_cast<DWORD>(LINECALLSTATE_OFFERING)), states.end());
}

TEST_F(LineRequestsTest, AnswerOnACallThatStaysOfferedFailsAfterTheWaitAcrossTheTickWrap) {
  ASSERT_TRUE(Connect());
  CTSPLine* anna = AddLine(u"anna", u"201");
  // A call the PBX offers and never alerts.
  PBXCallInfo offered;
  // The record is handed to the line directly and not through the PBX, so no later record moves
  // this call out of OFFERING.
  offered.user = static_cast<int>(anna->GetUserHandle());
  offered.call = 0x7777;
  offered.active = true;
  offered.sigs = 1;
  offered.dir = 1;
  // The 32-bit tick count reaches zero 3001 ms after this value. It is shifted before Answer, so
  // the wait begins before the wrap and ends after it.
  platform::SetTickCountForTests(0xFFFFFFFFu - 3000);
  {
    CObjectLockGuard lock(device_);
    anna->OnCallInfo(offered);
  }
  CTSPCall* pCall = OnlyCall(anna);
  ASSERT_NE(pCall, nullptr);
  ASSERT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_OFFERING));
  const DRV_REQUESTID id = NextRequestId();
  ASSERT_EQ(pCall->Answer(id, nullptr, 0), static_cast<LONG>(id));
  // Past the wrap but short of the wait: still waiting.
  platform::SetTickCountForTests(5000);
  anna->OnTimer();
  EXPECT_FALSE(Completed(id));
  // The wait began a little after the shift (the request ran meanwhile): well past 12 s from it.
  platform::SetTickCountForTests(12000 - 3000 + 2000);
  anna->OnTimer();
  ASSERT_TRUE(WaitForResult(id));
  EXPECT_EQ(Log().ResultsOf(id), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  // UserConnect is not sent for a call that has not alerted, even when the wait runs out.
  EXPECT_EQ(pbx_.RequestCount("UserConnect"), 0u);
}

// The call data a call carries in its LINECALLINFO.
std::string CallDataOf(CTSPICallAppearance* pCall) {
  std::vector<BYTE> buffer(8192);
  auto* pInfo = reinterpret_cast<LPLINECALLINFO>(buffer.data());
  // TAPI structures state their room in dwTotalSize, which has to be set before the call. The 8192
  // bytes leave space for the variable part behind the fixed fields.
  pInfo->dwTotalSize = static_cast<DWORD>(buffer.size());
  // The text differs from any data the tests set, so a failed fill shows up in the caller's
  // comparison.
  if (pCall->FillCallInfo(pInfo) != 0) return "<no call info>";
  // The offset counts bytes from the start of the structure and the data need not end in a zero,
  // so the string is built with its size.
  return std::string(reinterpret_cast<const char*>(buffer.data() + pInfo->dwCallDataOffset), pInfo->dwCallDataSize);
}

TEST_F(LineRequestsTest, CallDataSetOnOneLegReachesTheOtherLeg) {
  ASSERT_TRUE(Connect());
  CTSPLine* anna = AddLine(u"anna", u"201");
  CTSPLine* bert = AddLine(u"bert", u"202");
  const DRV_REQUESTID make = NextRequestId();
  CTSPCall* pCaller = MakeCall(anna, u"202", make, reinterpret_cast<HTAPICALL>(0x55));
  ASSERT_NE(pCaller, nullptr);
  ASSERT_TRUE(WaitForResult(make));
  ASSERT_TRUE(WaitUntil([&] {
    // Both calls are read under one lock while the poll thread is running. Equal call ids show
    // that bert's only call is the other leg of anna's and not an unrelated one.
    CObjectLockGuard lock(device_);
    const CTSPCall* pCalled = OnlyCall(bert);
    return pCalled != nullptr && pCalled->GetCallID() == pCaller->GetCallID();
  }));
  CTSPCall* pCalled = OnlyCall(bert);
  char data[] = "order-4711";
  const DRV_REQUESTID set = NextRequestId();
  // Leaves out the terminating zero: the array has 11 bytes and 10 are sent.
  ASSERT_EQ(pCaller->SetCallDataRequest(set, data, sizeof data - 1), static_cast<LONG>(set));
  ASSERT_TRUE(WaitForResult(set));
  EXPECT_EQ(Log().ResultsOf(set), std::vector<LONG>{0});
  // There is no wait for bert's side: once the completion is told, both legs must already carry
  // the data.
  CObjectLockGuard lock(device_);
  EXPECT_EQ(CallDataOf(pCaller), "order-4711");
  EXPECT_EQ(CallDataOf(pCalled), "order-4711");
}

// Each refused row differs from Placed in a single field, so its result belongs to one check of
// the dial. A new check wants a row of the same kind.
struct DialCase {
  const char* name;
  bool withNumber;
  bool partial;
  DWORD state;
  DWORD handle;  // the call's PBX handle before the dial
  LONG result;
};

// lineDial places a call that has no PBX call yet; every other call is refused, in this order.
const DialCase kDials[] = {
    {"NoNumber", false, false, LINECALLSTATE_DIALTONE, 0, LINEERR_INVALCALLPARAMS},
    {"NotDialTone", true, false, LINECALLSTATE_CONNECTED, 0, LINEERR_OPERATIONUNAVAIL},
    {"Partial", true, true, LINECALLSTATE_DIALTONE, 0, LINEERR_INVALADDRESS},
    {"KnownToPbx", true, false, LINECALLSTATE_DIALTONE, 0x6001, LINEERR_INVALCALLHANDLE},
    {"Placed", true, false, LINECALLSTATE_DIALTONE, 0, 0},
};

class DialTest : public LineRequestsTest, public testing::WithParamInterface<DialCase> {};

TEST_P(DialTest, DialPlacesOnlyACallThePbxDoesNotKnow) {
  const DialCase& c = GetParam();
  ASSERT_TRUE(Connect());
  CTSPLine* anna = AddLine(u"anna", u"201");
  auto* pCall = dynamic_cast<CTSPCall*>(anna->GetAddress(0)->CreateCallAppearance(reinterpret_cast<HTAPICALL>(0x56)));
  ASSERT_NE(pCall, nullptr);
  {
    CObjectLockGuard lock(device_);
    // The call was created without being dialled, so its state and PBX handle are put in place by
    // hand, before the request is queued.
    pCall->SetCallState(c.state, 0, 0, true);
    if (c.handle != 0) pCall->SetPBXCallHandle(c.handle);
  }
  DialStringList numbers;
  // Without a number the list stays empty, which is different from an entry with empty text.
  if (c.withNumber) numbers.push_back(DialStringEntry{u"202", {}, {}, c.partial});
  const DRV_REQUESTID id = NextRequestId();
  ASSERT_TRUE(anna->AddAsynchRequest(new RTDial(pCall, id, numbers, 0)));
  ASSERT_TRUE(WaitForResult(id));
  EXPECT_EQ(Log().ResultsOf(id), std::vector<LONG>{c.result});
  // A refused dial must fail before the PBX is asked; only the Placed row may send a UserCall.
  EXPECT_EQ(pbx_.RequestCount("UserCall"), c.result == 0 ? 1u : 0u);
  if (c.result == 0) {
    EXPECT_NE(pCall->GetPBXCallHandle(), 0u);
  }
}

// The row's name becomes the end of the test name, so gtest needs it to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DialTest, testing::ValuesIn(kDials),
                         [](const auto& info) { return std::string(info.param.name); });

struct DropCase {
  const char* name;
  bool outgoing;
  const char* cause;
};

class DropTest : public LineRequestsTest, public testing::WithParamInterface<DropCase> {};

TEST_P(DropTest, DropClearsTheCallWithTheCauseOfItsDirection) {
  ASSERT_TRUE(Connect());
  CTSPLine* anna = AddLine(u"anna", u"201");
  CTSPCall* pCall = nullptr;
  if (GetParam().outgoing) {
    const DRV_REQUESTID id = NextRequestId();
    pCall = MakeCall(anna, u"202", id, reinterpret_cast<HTAPICALL>(0x54));
    // The make has to finish first, so that the drop meets a call the PBX already knows.
    ASSERT_TRUE(WaitForResult(id));
  } else {
    ASSERT_NE(pbx_.CallFromOutside("anna", {.e164 = "0301"}), 0);
    ASSERT_TRUE(WaitUntil([&] { return OnlyCall(anna) != nullptr; }));
    pCall = OnlyCall(anna);
  }
  ASSERT_NE(pCall, nullptr);
  pCall->AddRef();
  // Adopt takes over the reference added just above without adding another, and hold releases it
  // at the end of the test. The call's state is still read after it went IDLE, when the line may
  // have let go of it.
  const auto hold = CBaseObjectRef<CTSPCall>::Adopt(pCall);
  const DRV_REQUESTID drop = NextRequestId();
  ASSERT_EQ(pCall->Drop(drop, nullptr, 0), static_cast<LONG>(drop));
  ASSERT_TRUE(WaitForResult(drop));
  EXPECT_EQ(Log().ResultsOf(drop), std::vector<LONG>{0});
  ASSERT_TRUE(pbx_.WaitForRequests("UserClear", 1, std::chrono::milliseconds(kBound)));
  const std::vector<testpbx::LoggedRequest> log = pbx_.RequestLog();
  const auto clear = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.operation == "UserClear"; });
  ASSERT_NE(clear, log.end());
  // The brackets make the cause match as a whole element text: ">26<" is not found in ">126<".
  EXPECT_NE(clear->body.find(std::string(">") + GetParam().cause + "<"), std::string::npos) << clear->body;
  ASSERT_TRUE(WaitForState(pCall, LINECALLSTATE_IDLE));
}

const DropCase kDrops[] = {{"Outgoing", true, "26"}, {"Incoming", false, "16"}};
INSTANTIATE_TEST_SUITE_P(Directions, DropTest, testing::ValuesIn(kDrops),
                         [](const auto& info) { return std::string(info.param.name); });

// A UserClear the PBX refuses fails the drop, unless the call is already DISCONNECTED: its far
// side ended it and the PBX may have released this side too, so there is nothing left to clear.
struct RefusedClearCase {
  const char* name;
  DWORD state;
  LONG result;
};

class RefusedClearTest : public LineRequestsTest, public testing::WithParamInterface<RefusedClearCase> {};

TEST_P(RefusedClearTest, DropOfACallThePbxNoLongerClears) {
  ASSERT_TRUE(Connect());
  CTSPLine* anna = AddLine(u"anna", u"201");
  ASSERT_NE(pbx_.CallFromOutside("anna", {.e164 = "0301"}), 0);
  ASSERT_TRUE(WaitUntil([&] { return OnlyCall(anna) != nullptr; }));
  CTSPCall* pCall = OnlyCall(anna);
  pCall->AddRef();
  const auto hold = CBaseObjectRef<CTSPCall>::Adopt(pCall);
  // Waiting for ACCEPTED lets the alerting report arrive before the state is forced; a later one
  // could replace the forced state.
  ASSERT_TRUE(WaitForState(pCall, LINECALLSTATE_ACCEPTED));
  pCall->SetCallState(GetParam().state, 0, 0, true);
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserClear"});
  const DRV_REQUESTID drop = NextRequestId();
  ASSERT_EQ(pCall->Drop(drop, nullptr, 0), static_cast<LONG>(drop));
  ASSERT_TRUE(WaitForResult(drop));
  EXPECT_EQ(Log().ResultsOf(drop), std::vector<LONG>{GetParam().result});
  // UserClear is sent in both rows. The success for DISCONNECTED comes from how the refusal is
  // taken, not from leaving the request out.
  EXPECT_EQ(pbx_.RequestCount("UserClear"), 1u);
}

const RefusedClearCase kRefusedClears[] = {
    {"Disconnected", LINECALLSTATE_DISCONNECTED, 0},
    {"Accepted", LINECALLSTATE_ACCEPTED, LINEERR_OPERATIONFAILED},
};
INSTANTIATE_TEST_SUITE_P(States, RefusedClearTest, testing::ValuesIn(kRefusedClears),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineRequestsTest, ConcurrentCallsMadeAndDroppedFromSeveralThreadsEachCompleteOnce) {
  const char16_t* const kUsers[][2] = {{u"cora", u"203"}, {u"dave", u"204"}, {u"emil", u"205"}, {u"fritz", u"206"}};
  // The users are added before Connect, so that they exist when the device takes control of the
  // PBX's users.
  for (const auto& user : kUsers) pbx_.AddUser({.cn = Narrow(user[0]), .e164 = Narrow(user[1])});
  ASSERT_TRUE(Connect());
  std::vector<CTSPLine*> lines;
  for (const auto& user : kUsers) lines.push_back(AddLine(user[0], user[1]));
  constexpr int kCallsEach = 3;
  // Shared atomic counters keep request ids and call handles distinct across the threads, which
  // the per-id and per-handle lookups in the log depend on.
  std::atomic<DRV_REQUESTID> nextId{0x1000};
  std::atomic<uintptr_t> nextCall{0x9000};
  std::mutex queuedMutex;
  std::vector<DRV_REQUESTID> queued;
  auto queue = [&](DRV_REQUESTID id) {
    std::lock_guard lock(queuedMutex);
    queued.push_back(id);
  };
  std::vector<std::thread> threads;
  // pLine is captured by value because the loop variable changes while the threads run; everything
  // else is shared by reference.
  for (CTSPLine* pLine : lines)
    threads.emplace_back([&, pLine] {
      for (int i = 0; i < kCallsEach; ++i) {
        const DRV_REQUESTID make = nextId++;
        const auto htCall = reinterpret_cast<HTAPICALL>(nextCall++);
        HDRVCALL hdCall = nullptr;
        // The thread just returns on a failure. Ids it did not get to queue are then missing, and
        // the count after the join reports it.
        if (pLine->MakeCall(make, htCall, &hdCall, u"0301", 0, nullptr) != static_cast<LONG>(make)) return;
        queue(make);
        if (!WaitForResult(make)) return;
        CTSPCall* pCall = nullptr;
        {
          // Lookup and AddRef happen under one lock, so the call cannot be released between being
          // found and being referenced.
          CObjectLockGuard lock(pLine);
          pCall = CallByTapiHandle(pLine, htCall);
          if (pCall != nullptr) pCall->AddRef();
        }
        if (pCall == nullptr) return;
        const auto hold = CBaseObjectRef<CTSPCall>::Adopt(pCall);
        const DRV_REQUESTID drop = nextId++;
        if (pCall->Drop(drop, nullptr, 0) != static_cast<LONG>(drop)) return;
        queue(drop);
        // Waiting for IDLE ends one call before the same line makes the next, so calls overlap
        // between lines but not on one line.
        if (!WaitForResult(drop) || !WaitForState(pCall, LINECALLSTATE_IDLE)) return;
      }
    });
  // The threads use the locals above by reference, so all of them must have ended before queued is
  // read without its mutex.
  for (std::thread& th : threads) th.join();
  // Every make and every drop was queued and told TAPI its success once.
  ASSERT_EQ(queued.size(), lines.size() * kCallsEach * 2);
  for (DRV_REQUESTID id : queued) {
    SCOPED_TRACE(id);
    EXPECT_EQ(Log().ResultsOf(id), std::vector<LONG>{0});
  }
  EXPECT_EQ(pbx_.RequestCount("UserCall"), lines.size() * kCallsEach);
  EXPECT_EQ(pbx_.RequestCount("UserClear"), lines.size() * kCallsEach);
}

}  // namespace
