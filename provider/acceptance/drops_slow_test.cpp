// lineCloseCall and lineClose while a drop's UserClear is held back by the PBX for longer than
// the closes once waited (10 s and 5 s) but within the PBX request's own bound: the close waits
// for it, the drop completes with 0 before the close returns, and nothing is failed early.
// Real waits of 6 and 11 s: label slow.
#include "acceptance_fixture.h"

namespace {

using namespace std::chrono_literals;
using acceptance::AcceptanceTest;
using acceptance::TapiCall;

struct HeldDropCase {
  const char* name;
  std::chrono::milliseconds heldBack;
  bool closeLine;  // lineClose of Alice's line, else lineCloseCall of the call
};

void PrintTo(const HeldDropCase& c, std::ostream* os) { *os << c.name; }

class HeldDrop : public AcceptanceTest, public ::testing::WithParamInterface<HeldDropCase> {};

TEST_P(HeldDrop, CloseWaitsForADropThePbxAnswersLate) {
  const HeldDropCase& c = GetParam();
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  const TapiCall call = PlaceCall(alice, u"202");
  const auto bobLeg = WaitForLegOf("Bob");
  ASSERT_TRUE(bobLeg.has_value());
  ASSERT_TRUE(pbx().Answer(bobLeg->handle));
  ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_CONNECTED));
  pbx().InjectFault({.kind = testpbx::Fault::Kind::Delay, .operation = "UserClear", .delay = c.heldBack});

  const AsyncRequest drop = Drop(call);
  ASSERT_TRUE(drop.accepted()) << drop.returned;
  EXPECT_EQ(c.closeLine ? host().CloseLine(alice) : host().CloseCall(call.hdCall), 0);
  // Already there when the close returned: the close waited for the drop and did not fail it.
  EXPECT_EQ(CompletionsOf(drop.id), std::vector<LONG>{0});
  EXPECT_EQ(pbx().RequestCount("UserClear"), 1u);
  EXPECT_TRUE(Eventually([&] { return pbx().LegsOf("Alice").empty(); }));
}

INSTANTIATE_TEST_SUITE_P(Closes, HeldDrop,
                         ::testing::Values(HeldDropCase{"LineCloseCall", 11000ms, false},
                                           HeldDropCase{"LineClose", 6000ms, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
