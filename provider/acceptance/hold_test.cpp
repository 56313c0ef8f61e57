// Hold, unhold and swap hold through TAPI and the PBX: with the PBX's own hold, and through the
// park user when the PBX has one; a PBX that ignores a hold, and a park that never takes the
// call, make the request fail after its wait.
#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::Options;
using acceptance::TapiCall;

Options WithParkUser() {
  Options options;
  options.users.push_back({.cn = "_PARK_", .e164 = "299", .type = "waiting"});
  return options;
}

class Hold : public AcceptanceTest {
 protected:
  explicit Hold(Options options = {}) : AcceptanceTest(std::move(options)) {}

  void SetUp() override {
    StartHostAndWaitForPoll();
    alice_ = OpenLine(u"Alice (201)");
    ASSERT_NE(alice_, tapihost::kNoDevice);
  }

  // Alice calls the user, who answers; the call once it is CONNECTED.
  TapiCall ConnectedCall(const std::string& cn, const std::u16string& number) {
    const TapiCall call = PlaceCall(alice_, number);
    const auto leg = WaitForLegOf(cn, [](const testpbx::Leg& l) { return l.signal == testpbx::Signal::Alerting; });
    EXPECT_TRUE(leg && pbx().Answer(leg->handle));
    EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_CONNECTED));
    return call;
  }
  std::optional<LONG> HoldCall(const TapiCall& call) { return ResultOf(host().Hold(call.hdCall)); }
  std::optional<LONG> UnholdCall(const TapiCall& call) { return ResultOf(host().Unhold(call.hdCall)); }
  // Waits for the call's next LINE_CALLSTATE `state` after record `after`.
  bool StateAfter(const TapiCall& call, DWORD state, uint64_t after) { return WaitForCallState(call, state, after); }

  DWORD alice_ = tapihost::kNoDevice;
};

class ParkHold : public Hold {
 protected:
  ParkHold() : Hold(WithParkUser()) {}
};

// lineHold puts the call on hold at the PBX (UserHold) and completes once the call is ONHOLD;
// lineUnhold takes it back (UserRetrieve, UserConnect) and completes once it is CONNECTED.
TEST_F(Hold, HoldAndUnholdWithThePbxHold) {
  const TapiCall call = ConnectedCall("Bob", u"202");
  uint64_t mark = host().LastRecord();
  ASSERT_EQ(HoldCall(call), std::optional<LONG>(0));
  EXPECT_TRUE(StateAfter(call, LINECALLSTATE_ONHOLD, mark));
  EXPECT_TRUE(WaitForLegOf("Alice", [](const testpbx::Leg& l) { return l.held; }).has_value());

  mark = host().LastRecord();
  ASSERT_EQ(UnholdCall(call), std::optional<LONG>(0));
  EXPECT_TRUE(StateAfter(call, LINECALLSTATE_CONNECTED, mark));
  EXPECT_EQ(pbx().RequestCount("UserHold"), 1u);
  EXPECT_EQ(pbx().RequestCount("UserRetrieve"), 1u);
  EXPECT_EQ(pbx().RequestCount("UserRedirect"), 0u);
}

// A PBX that answers UserHold but never holds the call: the request fails once its 4 s wait is
// over, and the call stays CONNECTED.
TEST_F(Hold, HoldThatThePbxIgnoresFailsAfterItsWait) {
  const TapiCall call = ConnectedCall("Bob", u"202");
  pbx().IgnoreOperation("UserHold", true);
  const uint64_t mark = host().LastRecord();
  ASSERT_EQ(HoldCall(call), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(pbx().RequestCount("UserHold"), 1u);
  EXPECT_FALSE(host().WaitForEvent(tapihost::IsCallState(call.htCall, LINECALLSTATE_ONHOLD),
                                   std::chrono::milliseconds(0), mark));
  EXPECT_THAT(CallStates(call), ::testing::Contains(LINECALLSTATE_CONNECTED));
}

// lineSwapHold connects the held call at the PBX, which holds the active one: the two calls
// exchange their states and nobody is cleared.
TEST_F(Hold, SwapHoldExchangesTheHeldAndTheActiveCall) {
  const TapiCall first = ConnectedCall("Bob", u"202");
  ASSERT_EQ(HoldCall(first), std::optional<LONG>(0));
  const TapiCall second = ConnectedCall("Carol", u"203");
  auto* swap = TAPIHOST_EXPORT(host().Module(), TSPI_lineSwapHold);
  ASSERT_NE(swap, nullptr);
  const uint64_t mark = host().LastRecord();
  const auto request = host().Async("TSPI_lineSwapHold",
                                    [&](DRV_REQUESTID id) { return swap(id, second.hdCall, first.hdCall); });
  ASSERT_EQ(ResultOf(request), std::optional<LONG>(0));
  EXPECT_TRUE(StateAfter(first, LINECALLSTATE_CONNECTED, mark));
  EXPECT_TRUE(StateAfter(second, LINECALLSTATE_ONHOLD, mark));
  EXPECT_EQ(pbx().RequestCount("UserClear"), 0u);
  EXPECT_EQ(pbx().LegsOf("Alice").size(), 2u);
}

// With a park user, lineHold moves the call to it (UserRedirect) and the TAPI call shows
// ONHOLD; lineUnhold brings it back to Alice, connected again.
TEST_F(ParkHold, HoldAndUnholdThroughTheParkUser) {
  const TapiCall call = ConnectedCall("Bob", u"202");
  uint64_t mark = host().LastRecord();
  ASSERT_EQ(HoldCall(call), std::optional<LONG>(0));
  EXPECT_TRUE(StateAfter(call, LINECALLSTATE_ONHOLD, mark));
  EXPECT_EQ(ElementText(RequestBody("UserRedirect", 0), "cn"), std::optional<std::string>("_PARK_"));
  EXPECT_EQ(pbx().LegsOf("_PARK_").size(), 1u);
  EXPECT_TRUE(pbx().LegsOf("Alice").empty());

  mark = host().LastRecord();
  ASSERT_EQ(UnholdCall(call), std::optional<LONG>(0));
  EXPECT_TRUE(StateAfter(call, LINECALLSTATE_CONNECTED, mark));
  EXPECT_EQ(ElementText(RequestBody("UserRedirect", 1), "cn"), std::optional<std::string>("Alice"));
  EXPECT_TRUE(pbx().LegsOf("_PARK_").empty());
  EXPECT_TRUE(WaitForLegOf("Alice", [](const testpbx::Leg& l) { return l.signal == testpbx::Signal::Connected; }));
  EXPECT_EQ(pbx().RequestCount("UserHold"), 0u);
}

// A park user that never takes the call: lineHold fails once its 10 s wait is over, and the
// call, whose leg left Alice's phone, goes IDLE.
TEST_F(ParkHold, HoldFailsWhenTheParkedCallNeverAppears) {
  const TapiCall call = ConnectedCall("Bob", u"202");
  pbx().IgnoreOperation("UserRedirect", true);
  const auto request = host().Hold(call.hdCall);
  ASSERT_TRUE(request.accepted());
  EXPECT_EQ(host().WaitForCompletion(request.id, std::chrono::seconds(25)), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_IDLE));
  EXPECT_EQ(pbx().RequestCount("UserRedirect"), 1u);
}

}  // namespace
