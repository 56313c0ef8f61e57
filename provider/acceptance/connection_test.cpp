// The device's PBX session over time: one poll at a time, an Echo about every 20 s to check the
// session, a few persistent connections for all of it, and a PBX that lost the session noticed
// by that check: every call reset, the session opened again and calls working as before.
#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::TapiCall;

// Polls answered soon, so that many follow one another while the scenario runs.
acceptance::Options ShortPolls() {
  acceptance::Options options;
  options.pbx.pollHold = std::chrono::milliseconds(200);
  return options;
}

class Connection : public AcceptanceTest {
 protected:
  Connection() : AcceptanceTest(ShortPolls()) {}
};

// While calls come and go and polls are answered every 200 ms, the PBX never holds two polls of
// the device at once; the session is checked with Echo once after connecting and once more about
// 20 s later; all of it runs over fewer connections than the pool's ten.
TEST_F(Connection, OnePollAtATimeAnEchoAbout20sApartAndFewConnections) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  ASSERT_TRUE(WaitForRequests("Echo", 1));
  const size_t connectionsAtStart = pbx().ConnectionCount();
  const size_t requestsAtStart = pbx().RequestLog().size();

  size_t mostHeld = 0;
  auto sampleHeldPolls = [&] { mostHeld = std::max(mostHeld, pbx().HeldPolls()); };
  for (int round = 0; round < 5; ++round) {
    const TapiCall call = PlaceCall(alice, u"202");
    ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_RINGBACK));
    sampleHeldPolls();
    ASSERT_EQ(ResultOf(Drop(call)), std::optional<LONG>(0));
    ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_IDLE));
    EXPECT_EQ(host().CloseCall(call.hdCall), 0);
  }
  // The second Echo comes about 20 s after the first; until then, watch the polls.
  const bool secondEcho = Eventually(
      [&] {
        sampleHeldPolls();
        return pbx().RequestCount("Echo") >= 2;
      },
      std::chrono::milliseconds(25000));
  EXPECT_TRUE(secondEcho);
  EXPECT_EQ(pbx().RequestCount("Echo"), 2u);
  EXPECT_EQ(mostHeld, 1u);
  EXPECT_GE(pbx().RequestCount("Poll"), 20u);

  const size_t requests = pbx().RequestLog().size() - requestsAtStart;
  const size_t newConnections = pbx().ConnectionCount() - connectionsAtStart;
  EXPECT_GE(requests, 30u);
  EXPECT_LT(newConnections, 10u) << requests << " requests";
}

// How a scenario loses the PBX and gets it back.
struct LossCase {
  const char* name;
  // Makes the PBX lose the device's session; returns when it may be back. `traced` waits for a
  // text in the trace file.
  void (*lose)(testpbx::TestPbx& pbx, const std::function<bool(const std::string&)>& traced);
};

void PrintTo(const LossCase& c, std::ostream* os) { *os << c.name; }

const LossCase kLosses[] = {
    // The PBX restarts and forgets every session: the next Echo finds the session gone.
    {"Restart", [](testpbx::TestPbx& pbx, const auto&) { pbx.Restart(); }},
    // The PBX goes away: the Echo fails, the reconnection fails and is retried every 10 s
    // until the PBX is back.
    {"DownThenBack",
     [](testpbx::TestPbx& pbx, const auto& traced) {
       pbx.GoDown();
       EXPECT_TRUE(traced("not connected to the PBX - retrying in 10 seconds"));
       EXPECT_TRUE(pbx.ComeUp());
     }},
};

class Losses : public AcceptanceTest, public ::testing::WithParamInterface<LossCase> {};

// A lost session is noticed by the session check: the provider resets its lines (the call on
// Alice's line goes IDLE), opens a new session, polls again, and a new call works.
TEST_P(Losses, ALostSessionResetsTheCallsAndIsOpenedAgain) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  const TapiCall before = PlaceCall(alice, u"202");
  ASSERT_TRUE(WaitForCallState(before, LINECALLSTATE_RINGBACK));
  ASSERT_EQ(RequestsOf("Initialize").size(), 2u);

  // The session check comes every 20 s: a loss shows within 30 s.
  constexpr auto kLossBound = std::chrono::milliseconds(30000);
  GetParam().lose(pbx(), [&](const std::string& text) { return WaitForTraceFile(text, kLossBound); });
  ASSERT_TRUE(Eventually([&] { return RequestsOf("Initialize").size() >= 3; }, kLossBound));
  EXPECT_TRUE(WaitForCallState(before, LINECALLSTATE_IDLE));
  EXPECT_TRUE(WaitForTraceFile("WARNING: Lost PBX - reinitializing...."));
  ASSERT_TRUE(pbx().WaitForHeldPolls(1, acceptance::kBound));

  const size_t callsBefore = pbx().RequestCount("UserCall");
  const TapiCall after = PlaceCall(alice, u"202");
  EXPECT_TRUE(WaitForCallState(after, LINECALLSTATE_RINGBACK));
  EXPECT_EQ(pbx().RequestCount("UserCall"), callsBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, Losses, ::testing::ValuesIn(kLosses),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
