// The test provider's line answers TAPI as a PBX would: the call states of each request come
// before its completion (lineMakeCall completes to TAPI at the call's first state, and its
// states run on), incoming calls reach TAPI by LINE_NEWCALL, and a request the tests make fail
// changes nothing. Other host tests stand on this behaviour.
#include <gtest/gtest.h>

#include <vector>

#include "dm_host_fixture.h"

namespace dmtest {
namespace {

using tapihost::AsyncRequest;
using tapihost::IsCallState;
using tapihost::MakeCallResult;
using tapihost::Record;
using tapihost::RecordKind;

// Checks the sequence of call states that TAPI records for outgoing, incoming and pushed calls.
// Outgoing calls start in CompletedCall, incoming ones through control_, and Finish waits for the
// completion of each later request. The tests then rebuild a call's history from the host's
// records by its TAPI handle. They need no further wait after Finish, because a request's states
// are recorded before its completion; only lineMakeCall runs on after completing, so CompletedCall
// waits for the last state as well.
class PbxBehaviour : public DMHostTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Start(1));
    ASSERT_EQ(host_.OpenLine(0), 0);
  }

  // The LINE_CALLSTATE states of the call, in order, with their modes.
  std::vector<std::pair<DWORD, DWORD>> StatesOf(HTAPICALL htCall) const {
    std::vector<std::pair<DWORD, DWORD>> states;
    for (const Record& r : host_.Records())
      if (r.kind == RecordKind::LineEvent && r.message == LINE_CALLSTATE && r.htCall == htCall)
        states.emplace_back(static_cast<DWORD>(r.param1), static_cast<DWORD>(r.param2));
    return states;
  }
  std::vector<DWORD> StateSequence(HTAPICALL htCall) const {
    std::vector<DWORD> states;
    for (const auto& [state, mode] : StatesOf(htCall)) states.push_back(state);
    return states;
  }

  // A call made on line 0 that reached its last state.
  MakeCallResult CompletedCall(const std::u16string& number, DWORD dwLastState = LINECALLSTATE_CONNECTED) {
    MakeCallResult made = host_.MakeCall(0, number);
    // EXPECT and not ASSERT, because gtest's fatal assertions can't be used in a function that
    // returns a value.
    EXPECT_TRUE(made.request.accepted());
    EXPECT_EQ(host_.WaitForCompletion(made.request.id, kWait), 0);
    EXPECT_TRUE(host_.WaitForEvent(IsCallState(made.htCall, dwLastState), kWait));
    return made;
  }

  LONG Finish(const AsyncRequest& request) {
    EXPECT_TRUE(request.accepted()) << request.returned;
    // A timeout becomes -1, which differs both from success (0) and from the LINEERR_ codes, so a
    // test that expects a certain error can't pass by timing out.
    return host_.WaitForCompletion(request.id, kWait).value_or(-1);
  }
};

// dwEndState is what the provider is told to run to, states is what TAPI must see. They part when
// the number is empty: CONNECTED is asked for, but the call stays at DIALTONE.
struct DialCase {
  const char* name;
  const char16_t* number;
  DWORD dwEndState;
  std::vector<DWORD> states;
};

// gtest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the structure.
void PrintTo(const DialCase& c, std::ostream* os) { *os << c.name; }

class MakeCallSequence : public PbxBehaviour, public ::testing::WithParamInterface<DialCase> {};

TEST_P(MakeCallSequence, RunsUpToTheChosenState) {
  // Must come before the call is made, since the states start running with the request.
  control_->SetMakeCallEndState(GetParam().dwEndState);
  // Waits for the last expected state and not for dwEndState, which the call without a number
  // never reaches.
  MakeCallResult made = CompletedCall(GetParam().number, GetParam().states.back());
  EXPECT_EQ(StateSequence(made.htCall), GetParam().states);
}

const DialCase kDialCases[] = {
    {"ToConnected", u"201", LINECALLSTATE_CONNECTED,
     {LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, LINECALLSTATE_RINGBACK,
      LINECALLSTATE_CONNECTED}},
    {"StopsAtRingback", u"201", LINECALLSTATE_RINGBACK,
     {LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, LINECALLSTATE_RINGBACK}},
    {"NoNumberStaysAtDialtone", u"", LINECALLSTATE_CONNECTED, {LINECALLSTATE_DIALTONE}},
};

// The names become part of the test names, so they must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Calls, MakeCallSequence, ::testing::ValuesIn(kDialCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PbxBehaviour, HoldUnholdAndDropMoveTheCall) {
  MakeCallResult made = CompletedCall(u"201");
  // Remembers where the dialling ends, so that only later states are compared: after the five
  // states up to CONNECTED the comparison starts at index 5.
  const size_t dialStates = StateSequence(made.htCall).size();
  EXPECT_EQ(Finish(host_.Hold(made.hdCall)), 0);
  EXPECT_EQ(Finish(host_.Unhold(made.hdCall)), 0);
  EXPECT_EQ(Finish(host_.Drop(made.hdCall)), 0);
  const std::vector<DWORD> states = StateSequence(made.htCall);
  // Guards the iterator arithmetic below, which would be undefined if the list were shorter than
  // dialStates.
  ASSERT_GE(states.size(), dialStates);
  EXPECT_EQ(std::vector<DWORD>(states.begin() + dialStates, states.end()),
            (std::vector<DWORD>{LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED, LINECALLSTATE_DISCONNECTED,
                                LINECALLSTATE_IDLE}));
  EXPECT_EQ(StatesOf(made.htCall).back(), std::make_pair(LINECALLSTATE_IDLE, DWORD{0}));
  EXPECT_EQ(host_.CloseCall(made.hdCall), 0);
}

TEST_F(PbxBehaviour, IncomingCallIsOfferedAndAnswered) {
  const HDRVCALL hdCall = control_->IncomingCall(0, u"301", 0x77);
  ASSERT_NE(hdCall, nullptr);
  auto newCall = host_.WaitForEvent(
      [](const Record& r) { return r.kind == RecordKind::LineEvent && r.message == LINE_NEWCALL; }, kWait);
  ASSERT_TRUE(newCall);
  EXPECT_EQ(newCall->param1, reinterpret_cast<DWORD_PTR>(hdCall));
  // The event carries two handles: param1 is the provider's, used for requests, and newCall is
  // TAPI's, under which the states are recorded.
  ASSERT_TRUE(host_.WaitForEvent(IsCallState(newCall->newCall, LINECALLSTATE_OFFERING), kWait));

  EXPECT_EQ(Finish(host_.Answer(hdCall)), 0);
  EXPECT_EQ(StateSequence(newCall->newCall),
            (std::vector<DWORD>{LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED}));
  EXPECT_EQ(Finish(host_.Drop(hdCall)), 0);
  EXPECT_EQ(host_.CloseCall(hdCall), 0);
}

TEST_F(PbxBehaviour, PushedStatesReachTapiAndUnknownCallsAreRefused) {
  MakeCallResult made = CompletedCall(u"201");
  ASSERT_EQ(control_->SetCallState(made.hdCall, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY), 0);
  // Read without a wait, so SetCallState must have delivered the event by the time it returns.
  EXPECT_EQ(StatesOf(made.htCall).back(), std::make_pair(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY));
  EXPECT_EQ(control_->SetCallState(reinterpret_cast<HDRVCALL>(0x12345678), LINECALLSTATE_IDLE, 0),
            LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(control_->IncomingCall(9, nullptr, 0), nullptr);
  // Dropping a call that is already disconnected still completes with success.
  EXPECT_EQ(Finish(host_.Drop(made.hdCall)), 0);
  EXPECT_EQ(host_.CloseCall(made.hdCall), 0);
}

TEST_F(PbxBehaviour, AFailedRequestChangesNoStateAndTheNextOneRunsAgain) {
  MakeCallResult made = CompletedCall(u"201");
  const size_t states = StateSequence(made.htCall).size();
  // Arms one failure only: the first Hold returns this error and adds no state, the second
  // succeeds.
  control_->FailNextRequest(REQUEST_HOLD, LINEERR_RESOURCEUNAVAIL);
  EXPECT_EQ(Finish(host_.Hold(made.hdCall)), LINEERR_RESOURCEUNAVAIL);
  EXPECT_EQ(StateSequence(made.htCall).size(), states);
  EXPECT_EQ(Finish(host_.Hold(made.hdCall)), 0);
  EXPECT_EQ(StateSequence(made.htCall).back(), LINECALLSTATE_ONHOLD);
  EXPECT_EQ(Finish(host_.Drop(made.hdCall)), 0);
  EXPECT_EQ(host_.CloseCall(made.hdCall), 0);
}

}  // namespace
}  // namespace dmtest
