// The device's PBX session over time: one poll at a time, an Echo about every 20 s to check the
// session, a few persistent connections for all of it, and a PBX that lost the session noticed
// by that check (restarted, gone and back, or a new PBX process on the same port; its users
// with GUIDs, without, or with unusable ones): every call reset, the session opened again, the
// same lines in service and calls working as before.
#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::TapiCall;
using tapihost::Record;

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
enum class Loss {
  Restart,       // the PBX forgets every session: the next Echo finds the session gone
  DownThenBack,  // the PBX goes away and comes back with what it knew
  StartedAgain,  // the PBX process ends and a new one starts on the same port
};

using GuidForm = testpbx::Config::GuidForm;
using LossCase = std::tuple<Loss, GuidForm>;

std::string CaseName(const ::testing::TestParamInfo<LossCase>& info) {
  static const char* const kLosses[] = {"Restart", "DownThenBack", "StartedAgain"};
  static const char* const kGuids[] = {"Guids", "NoGuids", "ShortGuids"};
  return std::string(kLosses[static_cast<int>(std::get<0>(info.param))]) +
         kGuids[static_cast<int>(std::get<1>(info.param))];
}

class Losses : public AcceptanceTest, public ::testing::WithParamInterface<LossCase> {
 protected:
  Losses()
      : AcceptanceTest(acceptance::WithPbx([&](testpbx::Config& pbx) { pbx.guidForm = std::get<1>(GetParam()); })) {}

  // Makes the PBX lose the device's session and brings it back. The session check comes every
  // 20 s: a loss shows within 30 s; a failed reconnection is tried again 10 s later.
  void LoseThePbx() {
    constexpr auto kLossBound = std::chrono::milliseconds(30000);
    switch (std::get<0>(GetParam())) {
      case Loss::Restart:
        pbx().Restart();
        break;
      case Loss::DownThenBack:
        pbx().GoDown();
        EXPECT_TRUE(WaitForTraceFile("not connected to the PBX - retrying in 10 seconds", kLossBound));
        EXPECT_TRUE(pbx().ComeUp());
        break;
      case Loss::StartedAgain:
        StopPbx();
        EXPECT_TRUE(WaitForTraceFile("WARNING: Lost PBX - reinitializing....", kLossBound));
        ASSERT_TRUE(StartPbxAgain());
        break;
    }
    ASSERT_TRUE(Eventually([&] { return !RequestsOf("Initialize").empty(); }, kLossBound));
  }

};

// A lost session is noticed by the session check: the provider resets its lines (the call on
// Alice's line goes IDLE), opens a new session and polls again. The users come back as the
// lines they were (the PBX keeps its users' GUIDs; a user without a usable one is known by its
// cn), in service, and a new call works.
TEST_P(Losses, ALostSessionResetsTheCallsAndIsOpenedAgain) {
  Host& host = StartHostAndWaitForPoll();
  // Lines of users without a usable GUID come at run time, after the initial list.
  ASSERT_TRUE(Eventually([&] { return LinesByName().size() == 4; }));
  const std::map<std::u16string, DWORD> lines = LinesByName();
  const std::map<std::u16string, DWORD> ids = PermanentIds();
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  const TapiCall before = PlaceCall(alice, u"202");
  ASSERT_TRUE(WaitForCallState(before, LINECALLSTATE_RINGBACK));
  ASSERT_EQ(RequestsOf("Initialize").size(), 2u);
  const uint64_t lost = host.LastRecord();

  pbx().ClearLog();
  ASSERT_NO_FATAL_FAILURE(LoseThePbx());
  EXPECT_TRUE(WaitForCallState(before, LINECALLSTATE_IDLE));
  EXPECT_TRUE(WaitForTraceFile("WARNING: Lost PBX - reinitializing...."));
  ASSERT_TRUE(pbx().WaitForHeldPolls(1, acceptance::kBound));

  EXPECT_TRUE(Eventually([&] { return InService(alice); }));
  EXPECT_EQ(LinesByName(), lines);
  EXPECT_EQ(PermanentIds(), ids);
  EXPECT_EQ(SeqOf([&](const Record& r) { return r.seq > lost && r.kind == tapihost::RecordKind::LineCreated; }), 0u);
  const size_t callsBefore = pbx().RequestCount("UserCall");
  const TapiCall after = PlaceCall(alice, u"202");
  EXPECT_TRUE(WaitForCallState(after, LINECALLSTATE_RINGBACK));
  EXPECT_EQ(pbx().RequestCount("UserCall"), callsBefore + 1);
}

INSTANTIATE_TEST_SUITE_P(Ways, Losses,
                         ::testing::Combine(::testing::Values(Loss::Restart, Loss::DownThenBack, Loss::StartedAgain),
                                            ::testing::Values(GuidForm::Full, GuidForm::Empty, GuidForm::Short)),
                         CaseName);

}  // namespace
