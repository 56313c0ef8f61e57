// Calls through TAPI and the PBX: an outgoing call from lineMakeCall to CONNECTED, an incoming
// call offered and answered, lineDrop's clearing causes and the states that follow, call data
// shared between the legs of a call between two lines, and a leg the PBX reports before its
// UserCall answer.
#include <set>

#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::PartyId;
using acceptance::PlacedCall;
using acceptance::TapiCall;

class Calls : public AcceptanceTest {
 protected:
  // Starts the provider and opens Alice's and Bob's lines.
  void OpenAliceAndBob() {
    StartHostAndWaitForPoll();
    alice_ = OpenLine(u"Alice (201)");
    bob_ = OpenLine(u"Bob (202)");
    ASSERT_NE(alice_, tapihost::kNoDevice);
    ASSERT_NE(bob_, tapihost::kNoDevice);
  }
  // An outside party calls Alice; the call TAPI is given on her line.
  std::optional<TapiCall> CallAliceFromOutside(int32_t& leg) {
    leg = pbx().CallFromOutside("Alice", {.e164 = "0301", .dn = "Zoe Far"});
    EXPECT_NE(leg, 0);
    return WaitForNewCall(alice_);
  }

  DWORD alice_ = tapihost::kNoDevice;
  DWORD bob_ = tapihost::kNoDevice;
};

// lineMakeCall completes once with 0 before the call's first state, DIALTONE; the PBX gets one
// UserCall for Alice's user with the number; the call then follows the PBX's records through
// DIALING, PROCEEDING and RINGBACK to CONNECTED once Bob answers.
TEST_F(Calls, AnOutgoingCallCompletesBeforeDialToneAndFollowsThePbxToConnected) {
  OpenAliceAndBob();
  const PlacedCall placed = MakeCall(alice_, u"202");
  ASSERT_TRUE(placed.request.accepted()) << placed.request.returned;
  ASSERT_EQ(placed.result, std::optional<LONG>(0));
  ASSERT_TRUE(WaitForRequests("UserCall", 1));
  EXPECT_EQ(ElementText(RequestBody("UserCall"), "e164"), std::optional<std::string>("202"));

  const auto bobLeg = WaitForLegOf("Bob");
  ASSERT_TRUE(bobLeg.has_value());
  ASSERT_TRUE(WaitForCallState(placed.call, LINECALLSTATE_RINGBACK));
  ASSERT_TRUE(pbx().Answer(bobLeg->handle));
  ASSERT_TRUE(WaitForCallState(placed.call, LINECALLSTATE_CONNECTED));

  EXPECT_EQ(CompletionsOf(placed.request.id), std::vector<LONG>{0});
  const uint64_t completed = SeqOf(tapihost::IsCompletion(placed.request.id));
  const uint64_t dialTone = SeqOf(tapihost::IsCallState(placed.call.htCall, LINECALLSTATE_DIALTONE));
  ASSERT_NE(dialTone, 0u);
  EXPECT_LT(completed, dialTone);
  EXPECT_THAT(CallStates(placed.call),
              ::testing::ElementsAre(LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING,
                                     LINECALLSTATE_RINGBACK, LINECALLSTATE_CONNECTED));
  EXPECT_EQ(pbx().RequestCount("UserCall"), 1u);
  // The called party is Bob as the PBX names him: his number (he has no display name).
  const PartyId called = CalledId(placed.call);
  EXPECT_EQ(called.number, u"202");
  EXPECT_NE(called.flags & LINECALLPARTYID_ADDRESS, 0u);
}

// What TAPI's destination becomes: the PBX gets the dialable digits of the number (no name,
// subaddress, blanks or punctuation); a destination the line cannot dial is refused at once.
struct DialCase {
  const char16_t* destination;
  LONG returned;      // what lineMakeCall returns when it refuses, else 0
  const char* e164;   // what UserCall carries
};

TEST_F(Calls, TheDestinationReachesThePbxAsItsDialableDigits) {
  OpenAliceAndBob();
  const DialCase cases[] = {
      {u"202", 0, "202"},
      {u"0 (301) 555-77", 0, "030155577"},
      {u"+49 30 1234", 0, "49301234"},
      {u"t0301^Zoe Far|55", 0, "0301"},
      {u"0301?", LINEERR_DIALPROMPT, nullptr},
      {u"0301W55", LINEERR_DIALDIALTONE, nullptr},
      {u"0301@", LINEERR_DIALQUIET, nullptr},
      {u"0301$", LINEERR_DIALBILLING, nullptr},
  };
  size_t placed = 0;
  for (const DialCase& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.destination));
    const PlacedCall call = MakeCall(alice_, c.destination);
    if (c.returned != 0) {
      EXPECT_EQ(call.request.returned, c.returned);
      continue;
    }
    ASSERT_EQ(call.result, std::optional<LONG>(0));
    ASSERT_TRUE(WaitForRequests("UserCall", ++placed));
    EXPECT_EQ(ElementText(RequestBody("UserCall", placed - 1), "e164"), std::optional<std::string>(c.e164));
    EXPECT_EQ(ResultOf(Drop(call.call)), std::optional<LONG>(0));
    EXPECT_TRUE(WaitForCallState(call.call, LINECALLSTATE_IDLE));
    EXPECT_EQ(host().CloseCall(call.call.hdCall), 0);
  }
  EXPECT_EQ(pbx().RequestCount("UserCall"), placed);
}

// A line whose user the provider does not control (monitor mode) is not connected and offers no
// LINEFEATURE_MAKECALL, so lineMakeCall is refused at once and nothing reaches the PBX.
class UnboundCalls : public AcceptanceTest {
 protected:
  UnboundCalls() : AcceptanceTest(MonitorOnly()) {}
  static acceptance::Options MonitorOnly() {
    acceptance::Options options;
    options.controlMode = acceptance::kMonitorOnly;
    return options;
  }
};

TEST_F(UnboundCalls, MakeCallOnAnUnboundLineFailsWithoutAPbxOperation) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  VarBuffer status;
  ASSERT_EQ(host().GetLineDevStatus(alice, status), 0);
  EXPECT_EQ(status.As<LINEDEVSTATUS>()->dwDevStatusFlags & LINEDEVSTATUSFLAGS_CONNECTED, 0u);
  EXPECT_EQ(status.As<LINEDEVSTATUS>()->dwLineFeatures & LINEFEATURE_MAKECALL, 0u);
  const PlacedCall placed = MakeCall(alice, u"202");
  EXPECT_EQ(placed.request.returned, LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(pbx().RequestCount("UserCall"), 0u);
  EXPECT_EQ(pbx().UserHandleCount(), 0u);
  EXPECT_THAT(CallStates(placed.call), ::testing::IsEmpty());
}

// An unbound line shows its user's busy channels as calls: a user with three channels in use,
// one of them alerting, is three calls on the line, one ACCEPTED and two CONNECTED; once the
// channels are free, every one of them goes IDLE.
TEST_F(UnboundCalls, AnUnboundLineShowsItsUsersChannelsAsCalls) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  const uint64_t before = host().LastRecord();
  ASSERT_TRUE(pbx().ChangeUser("Alice", [](testpbx::User& user) {
    user.channel = 3;
    user.alert = 1;
  }));
  std::vector<TapiCall> calls;
  uint64_t after = before;
  for (int i = 0; i < 3; ++i) {
    const std::optional<TapiCall> call = WaitForNewCall(alice, after);
    ASSERT_TRUE(call.has_value()) << "call " << i;
    after = SeqOf([&](const tapihost::Record& r) { return r.message == LINE_NEWCALL && r.newCall == call->htCall; });
    calls.push_back(*call);
  }
  std::multiset<DWORD> states;
  for (const TapiCall& call : calls) {
    ASSERT_TRUE(Eventually([&] { return !CallStates(call).empty(); }));
    states.insert(CallStates(call).back());
  }
  EXPECT_EQ(states, (std::multiset<DWORD>{LINECALLSTATE_ACCEPTED, LINECALLSTATE_CONNECTED, LINECALLSTATE_CONNECTED}));

  ASSERT_TRUE(pbx().ChangeUser("Alice", [](testpbx::User& user) {
    user.channel = 0;
    user.alert = 0;
  }));
  for (const TapiCall& call : calls) EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_IDLE));
  EXPECT_EQ(pbx().RequestCount("UserCall") + pbx().RequestCount("UserConnect"), 0u);
}

// An incoming call is LINE_NEWCALL, OFFERING, then ACCEPTED once the phone rings; lineAnswer
// sends UserConnect (after ACCEPTED) and completes with 0 once the PBX reports the call
// CONNECTED.
TEST_F(Calls, AnIncomingCallIsOfferedAndAnsweredOnceConnected) {
  OpenAliceAndBob();
  int32_t leg = 0;
  const std::optional<TapiCall> call = CallAliceFromOutside(leg);
  ASSERT_TRUE(call.has_value());
  ASSERT_TRUE(WaitForCallState(*call, LINECALLSTATE_ACCEPTED));
  EXPECT_EQ(pbx().RequestCount("UserConnect"), 0u);

  const uint64_t beforeAnswer = host().LastRecord();
  const AsyncRequest answer = Answer(*call);
  ASSERT_TRUE(answer.accepted()) << answer.returned;
  EXPECT_EQ(ResultOf(answer), std::optional<LONG>(0));
  EXPECT_EQ(pbx().RequestCount("UserConnect"), 1u);
  EXPECT_TRUE(WaitForCallState(*call, LINECALLSTATE_CONNECTED, beforeAnswer));
  // The completion came with CONNECTED, not before it.
  EXPECT_LT(SeqOf(tapihost::IsCallState(call->htCall, LINECALLSTATE_CONNECTED)),
            SeqOf(tapihost::IsCompletion(answer.id)));
  EXPECT_THAT(CallStates(*call), ::testing::ElementsAre(LINECALLSTATE_OFFERING, LINECALLSTATE_ACCEPTED,
                                                        LINECALLSTATE_CONNECTED));
  EXPECT_EQ(pbx().GetLeg(leg)->signal, testpbx::Signal::Connected);
}

// The caller's id of an incoming call is the PBX's peer party: its number, and as its name
// the display name, else the H.323 name followed by the PBX name in brackets; a caller
// without either is UNKNOWN.
struct CallerCase {
  const char* name;
  testpbx::Party caller;
  DWORD flags;
  const char16_t* number;
  const char16_t* displayName;
};

void PrintTo(const CallerCase& c, std::ostream* os) { *os << c.name; }

const CallerCase kCallers[] = {
    {"DisplayName", {.cn = "zoe", .e164 = "0301", .h323 = "zoe-h323", .dn = "Zoe Far"},
     LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, u"0301", u"Zoe Far"},
    {"H323NameAndCn", {.cn = "zoe", .e164 = "0302", .h323 = "zoe-h323"},
     LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME, u"0302", u"zoe-h323 (zoe)"},
    {"H323NameOnly", {.h323 = "gw-7"}, LINECALLPARTYID_NAME, u"", u"gw-7"},
    {"Nothing", {}, LINECALLPARTYID_UNKNOWN, u"", u""},
};

class CallerIds : public Calls, public ::testing::WithParamInterface<CallerCase> {};

TEST_P(CallerIds, TheCallersIdIsThePbxsPeerParty) {
  const CallerCase& c = GetParam();
  OpenAliceAndBob();
  ASSERT_NE(pbx().CallFromOutside("Alice", c.caller), 0);
  const std::optional<TapiCall> call = WaitForNewCall(alice_);
  ASSERT_TRUE(call.has_value());
  ASSERT_TRUE(WaitForCallState(*call, LINECALLSTATE_ACCEPTED));
  const PartyId caller = CallerId(*call);
  EXPECT_EQ(caller.flags & (LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME | LINECALLPARTYID_UNKNOWN), c.flags);
  EXPECT_EQ(platform::WideToUtf8(caller.number), platform::WideToUtf8(c.number));
  EXPECT_EQ(platform::WideToUtf8(caller.name), platform::WideToUtf8(c.displayName));
  // The called id is Alice's own party.
  const PartyId called = CalledId(*call);
  EXPECT_EQ(called.number, u"201");
  EXPECT_EQ(called.name, u"Alice");
}

INSTANTIATE_TEST_SUITE_P(Parties, CallerIds, ::testing::ValuesIn(kCallers),
                         [](const auto& info) { return std::string(info.param.name); });

// A PBX that takes UserConnect but never connects the call: lineAnswer fails with
// LINEERR_OPERATIONFAILED once its wait for CONNECTED is over, and the call stays as the PBX
// reports it.
TEST_F(Calls, AnswerFailsWhenThePbxNeverConnectsTheCall) {
  OpenAliceAndBob();
  pbx().IgnoreOperation("UserConnect", true);
  int32_t leg = 0;
  const std::optional<TapiCall> call = CallAliceFromOutside(leg);
  ASSERT_TRUE(call.has_value());
  ASSERT_TRUE(WaitForCallState(*call, LINECALLSTATE_ACCEPTED));
  const AsyncRequest answer = Answer(*call);
  ASSERT_TRUE(answer.accepted()) << answer.returned;
  EXPECT_EQ(ResultOf(answer), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(pbx().RequestCount("UserConnect"), 1u);
  EXPECT_EQ(CallStates(*call).back(), static_cast<DWORD>(LINECALLSTATE_ACCEPTED));
  EXPECT_EQ(pbx().GetLeg(leg)->signal, testpbx::Signal::Alerting);
}

// A call the PBX offers but never alerts stays OFFERING: lineAnswer waits for it to be
// accepted before it sends UserConnect, and fails with LINEERR_OPERATIONFAILED once that wait is
// over, with nothing sent to the PBX.
TEST_F(Calls, AnswerOfACallThatIsNeverAlertedFailsWithoutUserConnect) {
  OpenAliceAndBob();
  ASSERT_TRUE(pbx().SetSilent("Alice", true));
  int32_t leg = 0;
  const std::optional<TapiCall> call = CallAliceFromOutside(leg);
  ASSERT_TRUE(call.has_value());
  ASSERT_TRUE(WaitForCallState(*call, LINECALLSTATE_OFFERING));
  const AsyncRequest answer = Answer(*call);
  ASSERT_TRUE(answer.accepted()) << answer.returned;
  EXPECT_EQ(ResultOf(answer), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(pbx().RequestCount("UserConnect"), 0u);
  EXPECT_EQ(CallStates(*call).back(), static_cast<DWORD>(LINECALLSTATE_OFFERING));
  EXPECT_EQ(pbx().GetLeg(leg)->signal, testpbx::Signal::Setup);
}

// lineDrop clears with cause 26 ("non-selected") a call the line made and with 16 ("normal") a
// call it was offered, completes with 0, and leaves the state to the PBX: IDLE comes with the
// PBX's last record of the leg.
struct DropCase {
  const char* name;
  bool outgoing;
  const char* cause;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

class Drops : public Calls, public ::testing::WithParamInterface<DropCase> {};

TEST_P(Drops, DropClearsWithTheCauseOfTheCallsDirectionAndThePbxEndsTheCall) {
  OpenAliceAndBob();
  TapiCall call;
  if (GetParam().outgoing) {
    call = PlaceCall(alice_, u"202");
    ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_RINGBACK));
  } else {
    int32_t leg = 0;
    const std::optional<TapiCall> offered = CallAliceFromOutside(leg);
    ASSERT_TRUE(offered.has_value());
    call = *offered;
    ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_ACCEPTED));
  }
  const AsyncRequest drop = Drop(call);
  ASSERT_TRUE(drop.accepted()) << drop.returned;
  EXPECT_EQ(ResultOf(drop), std::optional<LONG>(0));
  ASSERT_TRUE(WaitForRequests("UserClear", 1));
  EXPECT_EQ(ElementText(RequestBody("UserClear"), "cause"), std::optional<std::string>(GetParam().cause));
  ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_IDLE));
  EXPECT_TRUE(pbx().LegsOf("Alice").empty());
  EXPECT_EQ(host().CloseCall(call.hdCall), 0);
}

INSTANTIATE_TEST_SUITE_P(Directions, Drops,
                         ::testing::Values(DropCase{"Outgoing", true, "26"}, DropCase{"Incoming", false, "16"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The far side hanging up is DISCONNECTED with the PBX's record of it, then IDLE with the leg's
// last record.
TEST_F(Calls, TheFarSideHangingUpIsDisconnectedThenIdle) {
  OpenAliceAndBob();
  const TapiCall call = PlaceCall(alice_, u"202");
  const auto bobLeg = WaitForLegOf("Bob");
  ASSERT_TRUE(bobLeg.has_value());
  ASSERT_TRUE(pbx().Answer(bobLeg->handle));
  ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(pbx().HangUp(bobLeg->handle));
  ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_IDLE));
  const std::vector<DWORD> states = CallStates(call);
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[states.size() - 2], static_cast<DWORD>(LINECALLSTATE_DISCONNECTED));
  EXPECT_EQ(host().CloseCall(call.hdCall), 0);
}

// A call between two lines of the provider, answered through TAPI on the called line: both
// legs are CONNECTED under one call id; the caller's lineDrop ends the call, and the called leg
// sees it DISCONNECTED, then IDLE.
TEST_F(Calls, ACallBetweenTwoLinesIsAnsweredAndDroppedThroughTapi) {
  OpenAliceAndBob();
  const TapiCall caller = PlaceCall(alice_, u"202");
  const std::optional<TapiCall> called = WaitForNewCall(bob_);
  ASSERT_TRUE(called.has_value());
  ASSERT_TRUE(WaitForCallState(*called, LINECALLSTATE_ACCEPTED));
  EXPECT_EQ(CallerId(*called).number, u"201");

  EXPECT_EQ(ResultOf(Answer(*called)), std::optional<LONG>(0));
  ASSERT_TRUE(WaitForCallState(caller, LINECALLSTATE_CONNECTED));
  const DWORD callerId = CallInfo(caller).As<LINECALLINFO>()->dwCallID;
  EXPECT_NE(callerId, 0u);
  EXPECT_EQ(CallInfo(*called).As<LINECALLINFO>()->dwCallID, callerId);

  EXPECT_EQ(ResultOf(Drop(caller)), std::optional<LONG>(0));
  EXPECT_EQ(ElementText(RequestBody("UserClear"), "cause"), std::optional<std::string>("26"));
  EXPECT_TRUE(WaitForCallState(caller, LINECALLSTATE_IDLE));
  ASSERT_TRUE(WaitForCallState(*called, LINECALLSTATE_IDLE));
  const std::vector<DWORD> states = CallStates(*called);
  EXPECT_THAT(states, ::testing::ElementsAre(LINECALLSTATE_OFFERING, LINECALLSTATE_ACCEPTED, LINECALLSTATE_CONNECTED,
                                             LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE));
}

// Closing a line while its call goes on: the PBX's later records of that call reach the other
// line, and nothing more reaches TAPI for the closed one (the fixture's rule check reports an
// event after lineClose).
TEST_F(Calls, AClosedLineGetsNoMoreEventsWhileItsCallGoesOn) {
  OpenAliceAndBob();
  const TapiCall caller = PlaceCall(alice_, u"202");
  const std::optional<TapiCall> called = WaitForNewCall(bob_);
  ASSERT_TRUE(called.has_value());
  ASSERT_TRUE(WaitForCallState(*called, LINECALLSTATE_ACCEPTED));
  ASSERT_EQ(host().CloseLine(alice_), 0);
  const uint64_t closed = host().LastRecord();

  EXPECT_EQ(ResultOf(Answer(*called)), std::optional<LONG>(0));
  const auto bobLeg = WaitForLegOf("Bob");
  ASSERT_TRUE(bobLeg.has_value());
  ASSERT_TRUE(pbx().HangUp(bobLeg->handle));
  ASSERT_TRUE(WaitForCallState(*called, LINECALLSTATE_IDLE));
  EXPECT_FALSE(host()
                   .WaitForEvent([&](const tapihost::Record& r) { return r.htCall == caller.htCall; },
                                 std::chrono::milliseconds(0), closed)
                   .has_value());
}

// A call between two lines of the provider: call data set on one leg reaches the other leg
// as LINE_CALLINFO (CALLDATA) and in its LINECALLINFO.
TEST_F(Calls, CallDataSetOnOneLegReachesTheOtherLeg) {
  OpenAliceAndBob();
  const TapiCall caller = PlaceCall(alice_, u"202");
  const std::optional<TapiCall> called = WaitForNewCall(bob_);
  ASSERT_TRUE(called.has_value());
  ASSERT_TRUE(WaitForCallState(*called, LINECALLSTATE_ACCEPTED));
  const uint64_t before = host().LastRecord();
  const AsyncRequest set = SetCallData(caller, "order-4711");
  ASSERT_TRUE(set.accepted()) << set.returned;
  EXPECT_EQ(ResultOf(set), std::optional<LONG>(0));
  EXPECT_TRUE(WaitForCallInfo(*called, LINECALLINFOSTATE_CALLDATA, before));
  EXPECT_EQ(CallData(*called), "order-4711");
  EXPECT_EQ(CallData(caller), "order-4711");
}

// The PBX reports the new leg of a UserCall in a poll before it answers the UserCall: TAPI
// still sees one call, the one lineMakeCall made, and the request completes once with 0.
TEST_F(Calls, ALegReportedBeforeTheUserCallAnswerIsStillOneCall) {
  OpenAliceAndBob();
  pbx().ReportLegBeforeAnswer("Alice", true);
  const PlacedCall placed = MakeCall(alice_, u"202");
  ASSERT_EQ(placed.result, std::optional<LONG>(0));
  ASSERT_TRUE(WaitForCallState(placed.call, LINECALLSTATE_RINGBACK));
  EXPECT_EQ(CompletionsOf(placed.request.id), std::vector<LONG>{0});
  EXPECT_FALSE(host()
                   .WaitForEvent(
                       [this](const tapihost::Record& r) {
                         return r.message == LINE_NEWCALL && r.deviceId == alice_;
                       },
                       std::chrono::milliseconds(0))
                   .has_value());
  size_t aliceCalls = 0;
  for (const tapihost::CallEntry& entry : host().Calls()) aliceCalls += entry.deviceId == alice_ ? 1 : 0;
  EXPECT_EQ(aliceCalls, 1u);
}

// Six lines place and drop calls at the same time, each from its own thread as TAPI's threads
// would: every call is placed once, cleared once and ends IDLE, and TAPI's rules hold.
class ConcurrentCalls : public AcceptanceTest {
 protected:
  ConcurrentCalls() : AcceptanceTest(SixPhones()) {}
  static acceptance::Options SixPhones() {
    acceptance::Options options;
    options.users.clear();
    for (int i = 0; i < 6; ++i)
      options.users.push_back({.cn = "Phone" + std::to_string(i), .e164 = std::to_string(301 + i)});
    return options;
  }
};

TEST_F(ConcurrentCalls, ConcurrentCallsOnSixLinesEachPlacedAndClearedOnce) {
  constexpr int kRounds = 4;
  StartHostAndWaitForPoll();
  std::vector<DWORD> lines;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "Phone" + std::to_string(i) + " (" + std::to_string(301 + i) + ")";
    lines.push_back(OpenLine(platform::Utf8ToWide(name)));
    ASSERT_NE(lines.back(), tapihost::kNoDevice);
  }
  std::vector<std::thread> threads;
  for (size_t i = 0; i < lines.size(); ++i) {
    threads.emplace_back([this, line = lines[i], i] {
      for (int round = 0; round < kRounds; ++round) {
        const TapiCall call = PlaceCall(line, u"0" + platform::Utf8ToWide(std::to_string(7000 + 10 * i + round)));
        EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_PROCEEDING));
        EXPECT_EQ(ResultOf(Drop(call)), std::optional<LONG>(0));
        EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_IDLE));
        EXPECT_EQ(host().CloseCall(call.hdCall), 0);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(pbx().RequestCount("UserCall"), lines.size() * kRounds);
  EXPECT_EQ(pbx().RequestCount("UserClear"), lines.size() * kRounds);
  EXPECT_TRUE(pbx().Calls().empty());
}

}  // namespace
