// A second lineDrop while the first one's UserClear is still on its way: it sends nothing to the
// PBX and completes with the first drop's result, once, when that one completes.
#include "acceptance_fixture.h"

namespace {

using namespace std::chrono_literals;
using acceptance::AcceptanceTest;
using acceptance::TapiCall;

struct SecondDropCase {
  const char* name;
  testpbx::Fault::Kind answer;  // how the PBX answers the UserClear, after holding it back
  LONG result;                  // what both drops complete with
};

void PrintTo(const SecondDropCase& c, std::ostream* os) { *os << c.name; }

class SecondDrop : public AcceptanceTest, public ::testing::WithParamInterface<SecondDropCase> {
 protected:
  // Long enough that the second lineDrop comes while the first drop's UserClear is held back.
  static constexpr auto kHeldBack = 1500ms;

  // Alice's call to Bob, answered by Bob.
  TapiCall ConnectedCall() {
    StartHostAndWaitForPoll();
    alice_ = OpenLine(u"Alice (201)");
    const TapiCall call = PlaceCall(alice_, u"202");
    const auto bobLeg = WaitForLegOf("Bob");
    EXPECT_TRUE(bobLeg.has_value());
    if (bobLeg) {
      EXPECT_TRUE(pbx().Answer(bobLeg->handle));
    }
    EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_CONNECTED));
    return call;
  }

  DWORD alice_ = tapihost::kNoDevice;
};

TEST_P(SecondDrop, SecondDropCompletesWithTheFirstDropsResult) {
  const SecondDropCase& c = GetParam();
  const TapiCall call = ConnectedCall();
  ASSERT_FALSE(HasFailure());
  pbx().InjectFault({.kind = c.answer, .operation = "UserClear", .delay = kHeldBack});

  const AsyncRequest first = Drop(call);
  const AsyncRequest second = Drop(call);
  ASSERT_TRUE(first.accepted()) << first.returned;
  ASSERT_TRUE(second.accepted()) << second.returned;
  EXPECT_EQ(ResultOf(first), std::optional<LONG>(c.result));
  EXPECT_EQ(ResultOf(second), std::optional<LONG>(c.result));
  // Once each (the fixture's rule check at shut-down finds a second completion too).
  EXPECT_EQ(CompletionsOf(first.id), std::vector<LONG>{c.result});
  EXPECT_EQ(CompletionsOf(second.id), std::vector<LONG>{c.result});
  EXPECT_EQ(pbx().RequestCount("UserClear"), 1u);

  if (c.result != 0) {
    // The failed drop leaves the call droppable: the next one goes to the PBX.
    EXPECT_EQ(CallStates(call).back(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
    EXPECT_EQ(ResultOf(Drop(call)), std::optional<LONG>(0));
    EXPECT_EQ(pbx().RequestCount("UserClear"), 2u);
  }
  EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_IDLE));
  EXPECT_EQ(host().CloseCall(call.hdCall), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, SecondDrop,
    ::testing::Values(SecondDropCase{"FirstSucceeds", testpbx::Fault::Kind::Delay, 0},
                      SecondDropCase{"FirstFails", testpbx::Fault::Kind::SoapFault, LINEERR_OPERATIONFAILED}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
