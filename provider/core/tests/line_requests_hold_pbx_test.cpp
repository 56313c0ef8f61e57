// lineHold, lineUnhold and lineSwapHold through the PBX's own hold (the device has no park
// line), against the test PBX. Time-outs are reached by moving the tick count, across its wrap.
#include "line_requests_hold_fixture.h"

namespace {

using namespace hold_testing;

// Without a park line, lineHold goes out as the PBX's UserHold and lineUnhold as UserRetrieve, so
// the call keeps its PBX handle and its leg stays with anna.
class PbxHoldTest : public HoldTest {
 protected:
  void SetUp() override {
    // Set before Connect starts the poll thread, so connecting, polling and the requests run on
    // the moved tick count from the start.
    platform::SetTickCountForTests(kTickBeforeWrap);
    Connect(/*withParkLine*/ false);
  }
  // Looks up the PBX's own view of the call, to compare with what the line believes. The result is
  // empty when the PBX has no leg with that handle, so check it before the first dereference.
  std::optional<testpbx::Leg> LegOf(const CTSPCall* pCall) const {
    return pbx_.GetLeg(static_cast<int32_t>(pCall->GetPBXCallHandle()));
  }
};

TEST_F(PbxHoldTest, HoldAndUnholdFollowThePbxRecords) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);

  const RequestRef hold = Hold(pCall);
  // The test does not call OnTimer or move the clock here: the hold has to complete without a
  // time-out being reached.
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(hold).empty(); }));
  EXPECT_EQ(ResultsOf(hold), std::vector<LONG>{0});
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
  // The hold shows only in the call state, while the last PBX state stays CONNECTED. A swap
  // depends on that difference: the HeldCallNotConnected case below fails once this value is
  // something else.
  EXPECT_EQ(pCall->GetLastPBXState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  ASSERT_TRUE(LegOf(pCall).has_value());
  EXPECT_TRUE(LegOf(pCall)->held);

  const RequestRef unhold = Unhold(pCall);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(unhold).empty(); }));
  EXPECT_EQ(ResultsOf(unhold), std::vector<LONG>{0});
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  EXPECT_FALSE(LegOf(pCall)->held);
  EXPECT_EQ(pbx_.RequestCount("UserHold"), 1u);
  EXPECT_EQ(pbx_.RequestCount("UserRetrieve"), 1u);
  // A finished request must not stay registered on the call as the one waiting for its next
  // change.
  EXPECT_FALSE(pCall->HasActiveWait());
}

// How a hold can fail: at once when the PBX says so, after 4 s when nothing shows the call held.
struct HoldFailure {
  const char* name;
  bool ignoredByPbx;    // UserHold answers success and changes nothing
  bool faultFromPbx;    // UserHold answers a SOAP fault
  bool heldAlready;     // the call is on hold before the request
  size_t holdsSent;     // UserHold requests for this request
  // True when the request stays in step 3 until the time-out; false when it ends without the clock
  // being moved.
  bool waitsForTimeout;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const HoldFailure& c, std::ostream* os) { *os << c.name; }

// In CallOnHoldAlready no UserHold is sent, yet the request still waits out the 4 s.
// PbxRefusesHold is the reverse: one UserHold is sent and its fault ends the request with no wait.
const HoldFailure kHoldFailures[] = {
    {"PbxIgnoresHold", true, false, false, 1, true},
    {"PbxRefusesHold", false, true, false, 1, false},
    {"CallOnHoldAlready", false, false, true, 0, true},
};

class HoldFailureTest : public PbxHoldTest, public testing::WithParamInterface<HoldFailure> {};

TEST_P(HoldFailureTest, FailsWithOperationFailedAndLeavesTheCallAsItWas) {
  const HoldFailure& c = GetParam();
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);
  if (c.heldAlready) {
    const RequestRef first = Hold(pCall);
    ASSERT_TRUE(WaitFor([&] { return !ResultsOf(first).empty(); }));
    // Drops the first hold from the log. Otherwise CallOnHoldAlready would count one UserHold
    // where its row expects 0.
    pbx_.ClearLog();
  }
  // Read after the optional first hold, so the state to be preserved is ONHOLD in
  // CallOnHoldAlready and CONNECTED in the other cases.
  const DWORD dwStateBefore = pCall->GetCallState();
  pbx_.IgnoreOperation("UserHold", c.ignoredByPbx);
  if (c.faultFromPbx) pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserHold"});

  const RequestRef hold = Hold(pCall);
  if (c.waitsForTimeout) {
    // DoneAfter counts from the time the request entered its current state, so step 3 must be
    // reached before the clock is moved.
    ASSERT_TRUE(WaitForStep(hold, 3));
    EXPECT_EQ(pCall->GetWait(CTSPCall::Wait::Held), hold.Get());
    // Both spans start at the same state time and do not add up: the clock stands at +3000 ms,
    // then at +5000 ms, on either side of the 4 s limit.
    EXPECT_FALSE(DoneAfter(anna_, hold, 3000));
    EXPECT_TRUE(DoneAfter(anna_, hold, 5000));
  }
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(hold).empty(); }));
  EXPECT_EQ(ResultsOf(hold), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_EQ(pbx_.RequestCount("UserHold"), c.holdsSent);
  EXPECT_EQ(pCall->GetCallState(), dwStateBefore);
  EXPECT_FALSE(pCall->HasActiveWait());
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HoldFailureTest, testing::ValuesIn(kHoldFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PbxHoldTest, UnholdRefusalsAndFailures) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);

  // Not on hold: nothing to retrieve.
  const RequestRef notHeld = Unhold(pCall);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(notHeld).empty(); }));
  // UNAVAIL marks a request turned down because of the call's state, before anything is sent;
  // OPERATIONFAILED below marks one that was tried.
  EXPECT_EQ(ResultsOf(notHeld), std::vector<LONG>{LINEERR_OPERATIONUNAVAIL});
  EXPECT_EQ(pbx_.RequestCount("UserRetrieve"), 0u);

  const RequestRef hold = Hold(pCall);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(hold).empty(); }));
  ASSERT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));

  // The PBX refuses the retrieve: failed at once, still on hold.
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserRetrieve"});
  const RequestRef refused = Unhold(pCall);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(refused).empty(); }));
  EXPECT_EQ(ResultsOf(refused), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  // A refused retrieve ends the request; it does not go on to try UserConnect.
  EXPECT_EQ(pbx_.RequestCount("UserConnect"), 0u);

  // The PBX ignores retrieve and connect: failed once 4 s have passed.
  pbx_.IgnoreOperation("UserRetrieve", true);
  // Connect is ignored as well, so neither operation can take the call off hold and only the
  // time-out ends the request.
  pbx_.IgnoreOperation("UserConnect", true);
  const RequestRef ignored = Unhold(pCall);
  ASSERT_TRUE(WaitForStep(ignored, 3));
  EXPECT_FALSE(DoneAfter(anna_, ignored, 3000));
  EXPECT_TRUE(DoneAfter(anna_, ignored, 5000));
  EXPECT_EQ(ResultsOf(ignored), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
  EXPECT_FALSE(pCall->HasActiveWait());
}

TEST_F(PbxHoldTest, SwapHoldExchangesTheRolesOfTwoCalls) {
  CTSPCall* pFirst = ConnectedCall(u"0301");
  ASSERT_NE(pFirst, nullptr);
  const RequestRef hold = Hold(pFirst);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(hold).empty(); }));
  CTSPCall* pSecond = ConnectedCall(u"0302");
  ASSERT_NE(pSecond, nullptr);

  // The active call comes first and the held one second; the request is queued on the active
  // call's line.
  const RequestRef swap = SwapHold(pSecond, pFirst);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(swap).empty(); }));
  EXPECT_EQ(ResultsOf(swap), std::vector<LONG>{0});
  EXPECT_EQ(pFirst->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  EXPECT_EQ(pSecond->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
  EXPECT_FALSE(pFirst->HasActiveWait());
  EXPECT_FALSE(pSecond->HasActiveWait());
  // The held call was connected; nothing was cleared.
  const std::vector<testpbx::LoggedRequest> log = pbx_.RequestLog();
  // This takes the first UserConnect of a log that was not cleared after the calls were set up, so
  // a connect sent during setup would be the one checked.
  const auto connect = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.operation == "UserConnect"; });
  ASSERT_NE(connect, log.end());
  // The angle brackets make the handle match as a whole element value: 12 is not found inside 112
  // or 123.
  EXPECT_NE(connect->body.find(">" + std::to_string(pFirst->GetPBXCallHandle()) + "<"), std::string::npos);
  EXPECT_EQ(pbx_.RequestCount("UserClear"), 0u);
}

// A swap that cannot be done leaves both calls and their parties as they were: never a clear.
struct SwapFailure {
  const char* name;
  bool holdFirst;           // the call named as held is on hold
  bool holdSecond;          // the active call is on hold too
  bool heldNotConnected;    // the held call's last PBX state is not CONNECTED
  bool connectFault;        // UserConnect answers a SOAP fault
  bool connectIgnored;      // UserConnect answers success and changes nothing: 4 s time-out
  LONG result;
};

void PrintTo(const SwapFailure& c, std::ostream* os) { *os << c.name; }

// The first two rows fail on the calls' hold states and give UNAVAIL. The other three have one
// call held and one active, and give OPERATIONFAILED.
const SwapFailure kSwapFailures[] = {
    {"HeldCallNotHeld", false, false, false, false, false, LINEERR_OPERATIONUNAVAIL},
    {"ActiveCallOnHold", true, true, false, false, false, LINEERR_OPERATIONUNAVAIL},
    {"HeldCallNotConnected", true, false, true, false, false, LINEERR_OPERATIONFAILED},
    {"ConnectRefused", true, false, false, true, false, LINEERR_OPERATIONFAILED},
    {"ConnectIgnored", true, false, false, false, true, LINEERR_OPERATIONFAILED},
};

class SwapFailureTest : public PbxHoldTest, public testing::WithParamInterface<SwapFailure> {};

TEST_P(SwapFailureTest, FailsAndLeavesBothCalls) {
  const SwapFailure& c = GetParam();
  CTSPCall* pHeld = ConnectedCall(u"0301");
  ASSERT_NE(pHeld, nullptr);
  if (c.holdFirst) {
    const RequestRef hold = Hold(pHeld);
    ASSERT_TRUE(WaitFor([&] { return !ResultsOf(hold).empty(); }));
  }
  CTSPCall* pActive = ConnectedCall(u"0302");
  ASSERT_NE(pActive, nullptr);
  if (c.holdSecond) {
    const RequestRef hold = Hold(pActive);
    ASSERT_TRUE(WaitFor([&] { return !ResultsOf(hold).empty(); }));
  }
  if (c.heldNotConnected) {
    // The poll thread feeds PBX records to the calls meanwhile, so the state is changed under the
    // device lock. Only the line's memory changes; the leg at the PBX stays connected.
    CObjectLockGuard lock(device_);
    pHeld->SetLastPBXState(LINECALLSTATE_PROCEEDING);
  }
  if (c.connectFault) pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserConnect"});
  pbx_.IgnoreOperation("UserConnect", c.connectIgnored);
  const DWORD dwHeldBefore = pHeld->GetCallState();
  const DWORD dwActiveBefore = pActive->GetCallState();
  // Cleared after all setup, so the UserClear count below covers the swap alone.
  pbx_.ClearLog();

  const RequestRef swap = SwapHold(pActive, pHeld);
  if (c.connectIgnored) {
    ASSERT_TRUE(WaitForStep(swap, 3));
    // One swap request is registered on both calls, so a time-out has to release both, as the
    // HasActiveWait checks at the end require.
    EXPECT_EQ(pHeld->GetWait(CTSPCall::Wait::Swapped), swap.Get());
    EXPECT_EQ(pActive->GetWait(CTSPCall::Wait::Swapped), swap.Get());
    EXPECT_FALSE(DoneAfter(anna_, swap, 3000));
    EXPECT_TRUE(DoneAfter(anna_, swap, 5000));
  }
  // Serves every row: a timed-out swap already has its result, and the others get their line's
  // head request run until one appears.
  ASSERT_TRUE(RunUntilDone(anna_, swap));
  EXPECT_EQ(ResultsOf(swap), std::vector<LONG>{c.result});
  EXPECT_EQ(pbx_.RequestCount("UserClear"), 0u);
  EXPECT_EQ(pHeld->GetCallState(), dwHeldBefore);
  EXPECT_EQ(pActive->GetCallState(), dwActiveBefore);
  EXPECT_FALSE(pHeld->HasActiveWait());
  EXPECT_FALSE(pActive->HasActiveWait());
  // Both far parties are still there.
  EXPECT_EQ(pbx_.LegsOf("anna").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Cases, SwapFailureTest, testing::ValuesIn(kSwapFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PbxHoldTest, SwapHoldWithAConferenceCallInTheHeldRoleIsUnavailable) {
  CTSPCall* pActive = ConnectedCall();
  ASSERT_NE(pActive, nullptr);
  CTSPICallAppearance* pConference = nullptr;
  {
    CObjectLockGuard lock(device_);
    pConference = anna_->GetAddress(0)->CreateConferenceCall(reinterpret_cast<HTAPICALL>(0x77));
  }
  ASSERT_NE(pConference, nullptr);
  // Makes sure the held role really is a conference; with an ordinary call the same UNAVAIL could
  // come merely from its not being on hold.
  ASSERT_EQ(pConference->GetCallType(), CTSPICallAppearance::Conference);
  const RequestRef swap = SwapHold(pActive, pConference);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(swap).empty(); }));
  EXPECT_EQ(ResultsOf(swap), std::vector<LONG>{LINEERR_OPERATIONUNAVAIL});
  EXPECT_EQ(pbx_.RequestCount("UserConnect"), 0u);
}

}  // namespace
