// Shut-down with a PBX that answers late: the provider waits a bounded time (30 s) for its
// workers, and a poll the PBX holds beyond that is left to its worker. The provider is unloaded
// and started again in the same process while that poll is still out; when it comes back, its
// worker ends without touching the stopped device or the new one (the asan build checks that).
#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;

class LatePoll : public AcceptanceTest {};

constexpr auto kWorkerBound = std::chrono::seconds(30);
constexpr auto kPollDelay = std::chrono::seconds(40);

// The request of the last poll the PBX answered: it names the session.
std::string LastPoll(const testpbx::TestPbx& pbx) {
  const std::vector<testpbx::LoggedRequest> log = pbx.RequestLog();
  const auto last = std::find_if(log.rbegin(), log.rend(), [](const auto& r) { return r.operation == "Poll"; });
  return last != log.rend() ? last->body : std::string();
}

// How many polls of the session whose poll request is `body` the PBX has answered.
size_t AnsweredPolls(const testpbx::TestPbx& pbx, const std::string& body) {
  size_t count = 0;
  for (const testpbx::LoggedRequest& request : pbx.RequestLog()) count += request.operation == "Poll" && request.body == body;
  return count;
}

TEST_F(LatePoll, AShutDownLeavesAPollBehindAndTheNextStartRunsAsBefore) {
#ifndef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "waits out the worker bound: runs in the asan build, which sees a use after free";
#endif
  StartHostAndWaitForPoll();
  // The PBX sleeps on the next poll and keeps the session, so that the late poll answers news.
  pbx().InjectFault({.kind = testpbx::Fault::Kind::Delay, .operation = "Poll", .delay = kPollDelay});
  pbx().InjectFault({.kind = testpbx::Fault::Kind::HttpStatus, .operation = "End", .times = -1});
  // News ends the held poll; the one that follows sleeps. Wait until it is out.
  const size_t answeredAll = pbx().RequestCount("Poll");
  pbx().AddUser({.cn = "Dave", .e164 = "204"});
  ASSERT_TRUE(WaitForRequests("Poll", answeredAll + 1));
  ASSERT_TRUE(Eventually([&] { return TraceFileCount(":Poll(session=") > pbx().RequestCount("Poll"); }));
  const std::string session = LastPoll(pbx());
  ASSERT_FALSE(session.empty());
  const size_t answered = AnsweredPolls(pbx(), session);

  ASSERT_TRUE(ShutdownHost(kWorkerBound + acceptance::kBound));
  EXPECT_EQ(AnsweredPolls(pbx(), session), answered);  // providerShutdown did not wait for it
  EXPECT_EQ(TraceFileCount("worker threads still busy after 30000 ms"), 1u);
  EXPECT_EQ(TraceFileCount("PBX object left to the busy worker threads"), 1u);

  pbx().ClearFaults();
  Host& host = StartHostAndWaitForPoll();
  EXPECT_EQ(host.NumLines(), 5u);
  // News for both sessions: the new device gets a line; the late poll's record goes nowhere.
  pbx().AddUser({.cn = "Eve", .e164 = "205"});
  ASSERT_TRUE(host.WaitForEvent(tapihost::IsMessage(LINE_CREATE), acceptance::kBound).has_value());
  ASSERT_TRUE(Eventually([&] { return AnsweredPolls(pbx(), session) > answered; }, kPollDelay));
  const DWORD eve = OpenLine(u"Eve (205)");
  ASSERT_NE(eve, tapihost::kNoDevice);
  const acceptance::TapiCall call = PlaceCall(eve, u"201");
  EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_RINGBACK));
}

}  // namespace
