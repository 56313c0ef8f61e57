// The provider's life under TAPI: started, shut down and started again in one process, shut
// down in bounded time with calls up, started against a PBX that is down (one try, then a
// request to restart the provider), and never writing the account's password to its trace file.
#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::TapiCall;

class Lifecycle : public AcceptanceTest {};

// providerInit, providerShutdown and providerInit again in one process: each run opens its
// session, holds its poll and serves calls; each shut-down ends the session.
TEST_F(Lifecycle, StartsStopsAndStartsAgainInOneProcess) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Host& host = StartHostAndWaitForPoll();
    EXPECT_EQ(host.NumLines(), 4u);
    const DWORD alice = OpenLine(u"Alice (201)");
    ASSERT_NE(alice, tapihost::kNoDevice);
    const TapiCall call = PlaceCall(alice, u"202");
    ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_RINGBACK));
    StopHost();
    EXPECT_EQ(pbx().SessionCount(), 0u);
    EXPECT_EQ(pbx().HeldPolls(), 0u);
  }
}

// A user who leaves the PBX between two starts in one process is no line at the second start:
// the others keep their names and ids, and no nameless line takes the gone user's place.
TEST_F(Lifecycle, AUserGoneBeforeASecondStartInOneProcessIsNoLine) {
  StartHostAndWaitForPoll();
  const DWORD bob = LineNamed(u"Bob (202)");
  ASSERT_NE(bob, tapihost::kNoDevice);
  const DWORD bobId = DevCaps(bob).As<LINEDEVCAPS>()->dwPermanentLineID;
  StopHost();
  ASSERT_TRUE(pbx().RemoveUser("Carol"));

  Host& host = StartHostAndWaitForPoll();
  EXPECT_EQ(host.NumLines(), 3u);
  const auto after = LinesByName();
  EXPECT_EQ(after.size(), 3u);
  EXPECT_FALSE(after.contains(u"Carol (203)"));
  EXPECT_FALSE(after.contains(u""));
  ASSERT_TRUE(after.contains(u"Bob (202)"));
  EXPECT_EQ(DevCaps(after.at(u"Bob (202)")).As<LINEDEVCAPS>()->dwPermanentLineID, bobId);
}

// Shut-down with a connected call, a ringing call and a held poll returns within the bound
// (the fixture checks that), ends the session and leaves no request without its completion.
TEST_F(Lifecycle, ShutsDownInBoundedTimeWithCallsUp) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  const DWORD carol = OpenLine(u"Carol (203)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  ASSERT_NE(carol, tapihost::kNoDevice);
  const TapiCall connected = PlaceCall(alice, u"202");
  const auto bobLeg = WaitForLegOf("Bob");
  ASSERT_TRUE(bobLeg.has_value());
  ASSERT_TRUE(pbx().Answer(bobLeg->handle));
  ASSERT_TRUE(WaitForCallState(connected, LINECALLSTATE_CONNECTED));
  const TapiCall ringing = PlaceCall(carol, u"0301");
  ASSERT_TRUE(WaitForCallState(ringing, LINECALLSTATE_PROCEEDING));

  ASSERT_TRUE(ShutdownHost());
  EXPECT_EQ(pbx().SessionCount(), 0u);
  EXPECT_EQ(pbx().HeldPolls(), 0u);
  EXPECT_EQ(pbx().UserHandleCount(), 0u);
}

// Shut-down while lineAnswer still waits for the PBX to connect the call (the PBX ignores
// UserConnect): the request is completed, once, before providerShutdown returns (the fixture's
// rule check reports a request left without completion).
TEST_F(Lifecycle, ShutdownCompletesARequestThatStillWaits) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  pbx().IgnoreOperation("UserConnect", true);
  ASSERT_NE(pbx().CallFromOutside("Alice", {.e164 = "0301"}), 0);
  const std::optional<TapiCall> call = WaitForNewCall(alice);
  ASSERT_TRUE(call.has_value());
  ASSERT_TRUE(WaitForCallState(*call, LINECALLSTATE_ACCEPTED));
  const AsyncRequest answer = Answer(*call);
  ASSERT_TRUE(answer.accepted()) << answer.returned;
  ASSERT_TRUE(WaitForRequests("UserConnect", 1));
  ASSERT_TRUE(ShutdownHost());
  EXPECT_EQ(CompletionsOf(answer.id).size(), 1u);
}

// A PBX that is down when the provider starts is tried once: the provider asks to be restarted
// and does not come back on its own when the PBX does.
TEST_F(Lifecycle, APbxDownAtStartAsksForARestartAndIsNotRetried) {
  pbx().GoDown();
  Host& host = StartHost();
  EXPECT_EQ(host.NumLines(), 0u);
  ASSERT_TRUE(WaitForTraceFile("no access to PBX - check configuration and/or PBX and RESTART PROVIDER"));
  ASSERT_TRUE(pbx().ComeUp());
  // A retry would come at once (the first round waits nothing); give it a moment to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(pbx().RequestCount("Initialize"), 0u);
  EXPECT_EQ(TraceFileCount("about to connect to the PBX"), 1u);
}

// After a whole run (enumeration, start, a call, a new user, shut-down) the trace file shows
// where a password would be, but no password of any kind.
TEST_F(Lifecycle, NoPasswordReachesTheTraceFile) {
  StartHostAndWaitForPoll();
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_NE(alice, tapihost::kNoDevice);
  const TapiCall call = PlaceCall(alice, u"202");
  ASSERT_TRUE(WaitForCallState(call, LINECALLSTATE_RINGBACK));
  pbx().AddUser({.cn = "Dave", .e164 = "204"});
  ASSERT_TRUE(host().WaitForEvent(tapihost::IsMessage(LINE_CREATE), acceptance::kBound).has_value());
  StopHost();
  const std::string text = TraceFileText();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("<passwordhidden>"), std::string::npos);
  EXPECT_EQ(text.find(acceptance::kPassword), std::string::npos);
  // Nor the HTTP authorisation header, which carries it in Base64 ("zor-admin:Pw-s3cret-77").
  EXPECT_EQ(text.find("Authorization"), std::string::npos);
  EXPECT_EQ(text.find("em9yLWFkbWluOlB3LXMzY3JldC03Nw"), std::string::npos);
}

}  // namespace
