// Calls end to end: call operations sent as SOAP requests, the legs' records read from the polls
// of the sessions that bound the users, and the far sides driven through the control API.
#include <gtest/gtest.h>

#include <future>
#include <map>

#include "soap_client.h"
#include "testpbx/test_pbx.h"

namespace testpbx {
namespace {

using namespace testpbx::testing;
using namespace std::chrono_literals;
using Steps = std::vector<std::string>;

// A record as "<sigs> <msg>", with " held" for the hold bit and " gone" when inactive.
Steps StepsOf(const std::vector<CallRecordView>& records) {
  Steps steps;
  for (const CallRecordView& r : records) {
    steps.push_back(std::to_string(r.sigs()) + " " + r.msg + (r.held() ? " held" : "") +
                    (r.active ? "" : " gone"));
  }
  return steps;
}

Party Number(const std::string& e164) { return Party{"", e164, "", ""}; }
Party Name(const std::string& cn) { return Party{cn, "", "", ""}; }

class TestPbxCalls : public ::testing::Test {
 protected:
  void SetUp() override { Begin({}); }

  // Polls that find no news come back soon; polls with news come back at once.
  void Begin(Config config, std::chrono::milliseconds pollHold = 200ms) {
    config.pollHold = pollHold;
    config.threads = 16;  // enough for these tests; each thread costs start-up time
    pbx_ = std::make_unique<TestPbx>(config);
    pbx_->AddSampleUsers();
    ASSERT_TRUE(pbx_->Start());
  }

  CurlResult Send(const std::string& operation, const std::string& body) {
    CurlResult result = PostInProcess(*pbx_, operation, body);
    EXPECT_EQ(result.exitCode, 0) << operation;
    return result;
  }
  int SendInt(const std::string& operation, const std::string& body) {
    CurlResult result = Send(operation, body);
    EXPECT_EQ(result.status, 200) << operation << ": " << Text(result.body, "faultstring");
    return std::stoi("0" + Text(result.body, "return"));
  }
  void SendOk(const std::string& operation, const std::string& body) {
    CurlResult result = Send(operation, body);
    EXPECT_EQ(result.status, 200) << operation << ": " << Text(result.body, "faultstring");
  }
  std::string FaultOf(const std::string& operation, const std::string& body) {
    CurlResult result = Send(operation, body);
    EXPECT_EQ(result.status, 500) << operation;
    return Text(result.body, "faultstring");
  }

  // A session that has read its user list and bound users by cn.
  struct Monitor {
    int session = 0;
    std::map<std::string, int> handles;
  };
  Monitor Watch(std::initializer_list<const char*> cns) {
    Monitor monitor;
    monitor.session = SendInt("Initialize", InitializeBody("tests"));
    Send("Poll", PollBody(monitor.session));
    for (const char* cn : cns) {
      monitor.handles[cn] = SendInt("UserInitialize", UserInitializeBody(monitor.session, cn));
    }
    return monitor;
  }
  std::vector<CallRecordView> Records(const Monitor& monitor) {
    return CallRecords(Send("Poll", PollBody(monitor.session)).body);
  }
  Steps StepsOfPoll(const Monitor& monitor) { return StepsOf(Records(monitor)); }

  // An operation sent while a poll of the monitor is held (Begin with a long poll hold): the
  // records that poll got, and the operation's answer, which may still be on its way.
  struct EarlyAnswer {
    std::vector<CallRecordView> early;
    std::future<int> answer;
  };
  EarlyAnswer SendWhilePolled(const Monitor& monitor, const std::string& operation,
                              const std::string& body) {
    auto poll = std::async(std::launch::async, [&] { return Records(monitor); });
    EXPECT_TRUE(pbx_->WaitForHeldPolls(1, 20s));
    auto answer = std::async(std::launch::async,
                             [this, operation, body] { return SendInt(operation, body); });
    EXPECT_EQ(poll.wait_for(20s), std::future_status::ready);
    return {poll.get(), std::move(answer)};
  }

  // Alice (on `a`) calls Bob (on `b`), who answers; returns Alice's and Bob's legs.
  std::pair<int, int> Connected(const Monitor& a, const Monitor& b) {
    int alice = SendInt("UserCall", UserCallBody(a.handles.at("Alice"), Number("202")));
    Records(a);
    std::vector<CallRecordView> offered = Records(b);
    EXPECT_FALSE(offered.empty());
    int bob = offered.empty() ? 0 : offered.front().call;
    SendOk("UserConnect", CallBody("UserConnect", bob));
    Records(a);
    Records(b);
    return {alice, bob};
  }

  std::unique_ptr<TestPbx> pbx_;
};

TEST_F(TestPbxCalls, UserCallRingsConnectsAndClearsBothSides) {
  Monitor a = Watch({"Alice"}), b = Watch({"Bob"});
  int alice = SendInt("UserCall", UserCallBody(a.handles["Alice"], Number("202")));
  ASSERT_NE(alice, 0);

  std::vector<CallRecordView> calling = Records(a);
  EXPECT_EQ(StepsOf(calling), (Steps{"2 setup", "3 proc", "4 r-alert"}));
  std::vector<CallRecordView> called = Records(b);
  EXPECT_EQ(StepsOf(called), (Steps{"1 setup", "4 alert"}));
  ASSERT_FALSE(calling.empty() || called.empty());
  const std::string conf = calling.front().conf;
  EXPECT_EQ(conf.size(), 32u);
  for (const CallRecordView& r : calling) {
    EXPECT_EQ(r.user, a.handles["Alice"]);
    EXPECT_EQ(r.call, alice);
    EXPECT_FALSE(r.incoming());
    EXPECT_EQ(r.conf, conf);
    EXPECT_EQ(r.self.cn, "Alice");
    EXPECT_EQ(r.peer.e164, "202");
    EXPECT_EQ(r.peer.dn, "Bob Example");
  }
  int bob = called.front().call;
  EXPECT_NE(bob, alice);
  for (const CallRecordView& r : called) {
    EXPECT_EQ(r.user, b.handles["Bob"]);
    EXPECT_EQ(r.call, bob);
    EXPECT_TRUE(r.incoming());
    EXPECT_EQ(r.conf, conf);
    EXPECT_EQ(r.peer.cn, "Alice");
    EXPECT_EQ(r.peer.e164, "201");
  }

  SendOk("UserConnect", CallBody("UserConnect", bob));
  EXPECT_EQ(StepsOfPoll(b), Steps{"5 conn"});
  EXPECT_EQ(StepsOfPoll(a), Steps{"5 conn"});
  ASSERT_EQ(pbx_->Calls().size(), 1u);
  EXPECT_EQ(pbx_->GetLeg(alice)->signal, Signal::Connected);

  SendOk("UserClear", UserClearBody(alice, kCauseNonSelected));
  EXPECT_EQ(StepsOfPoll(a), Steps{"7 rel gone"});
  std::vector<CallRecordView> cleared = Records(b);
  EXPECT_EQ(StepsOf(cleared), (Steps{"6 rel", "7 rel gone"}));
  for (const CallRecordView& r : cleared) EXPECT_EQ(r.cause, kCauseNonSelected);
  EXPECT_TRUE(pbx_->Calls().empty());
  EXPECT_FALSE(pbx_->GetLeg(bob));
}

TEST_F(TestPbxCalls, RecordsReachEverySessionThatBoundTheUserAndNoOther) {
  Monitor first = Watch({"Alice"}), second = Watch({"Alice"}), other = Watch({"Carol"});
  int alice = SendInt("UserCall", UserCallBody(first.handles["Alice"], Name("Bob")));
  for (const Monitor* monitor : {&first, &second}) {
    std::vector<CallRecordView> records = Records(*monitor);
    ASSERT_EQ(records.size(), 3u);
    for (const CallRecordView& r : records) {
      EXPECT_EQ(r.user, monitor->handles.at("Alice"));
      EXPECT_EQ(r.call, alice);
    }
  }
  EXPECT_TRUE(Records(other).empty());
  // A session that binds Bob now learns of the call he is in.
  Monitor late = Watch({"Bob"});
  std::vector<CallRecordView> records = Records(late);
  ASSERT_EQ(StepsOf(records), Steps{"4 alert"});
  EXPECT_EQ(records.front().user, late.handles["Bob"]);
}

TEST_F(TestPbxCalls, IncomingCallFromOutside) {
  Monitor b = Watch({"Bob"});
  int bob = pbx_->CallFromOutside("bob", Party{"", "0301234", "", "Far Away"});
  ASSERT_NE(bob, 0);
  std::vector<CallRecordView> offered = Records(b);
  EXPECT_EQ(StepsOf(offered), (Steps{"1 setup", "4 alert"}));
  ASSERT_FALSE(offered.empty());
  EXPECT_EQ(offered.front().call, bob);
  EXPECT_TRUE(offered.front().incoming());
  EXPECT_EQ(offered.front().peer.e164, "0301234");
  EXPECT_EQ(offered.front().peer.dn, "Far Away");
  // The caller cannot be answered for: the far side of an incoming call is already there.
  EXPECT_FALSE(pbx_->AnswerFar(bob));

  SendOk("UserConnect", CallBody("UserConnect", bob));
  EXPECT_EQ(StepsOfPoll(b), Steps{"5 conn"});
  EXPECT_TRUE(pbx_->HangUpFar(bob));
  EXPECT_EQ(StepsOfPoll(b), (Steps{"6 rel", "7 rel gone"}));
  EXPECT_TRUE(pbx_->Calls().empty());
}

TEST_F(TestPbxCalls, OutsideFarSideAnswersIsBusyOrRejects) {
  struct Case {
    const char* what;
    std::function<bool(TestPbx&, int)> act;
    Steps after;
    int cause;
  };
  const Case cases[] = {
      {"alert, then answer",
       [](TestPbx& pbx, int leg) { return pbx.AlertFar(leg) && pbx.AnswerFar(leg); },
       {"4 r-alert", "5 conn"}, 0},
      {"answer without alerting", [](TestPbx& pbx, int leg) { return pbx.AnswerFar(leg); },
       {"5 conn"}, 0},
      {"busy", [](TestPbx& pbx, int leg) { return pbx.BusyFar(leg); }, {"6 busy", "7 rel gone"},
       kCauseBusy},
      {"rejected while ringing",
       [](TestPbx& pbx, int leg) { return pbx.AlertFar(leg) && pbx.RejectFar(leg); },
       {"4 r-alert", "6 rel", "7 rel gone"}, kCauseRejected},
  };
  Monitor a = Watch({"Alice"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int alice = SendInt("UserCall", UserCallBody(a.handles["Alice"], Number("0049301234")));
    std::vector<CallRecordView> placed = Records(a);
    EXPECT_EQ(StepsOf(placed), (Steps{"2 setup", "3 proc"}));
    ASSERT_FALSE(placed.empty());
    EXPECT_EQ(placed.front().peer.e164, "0049301234");
    ASSERT_TRUE(c.act(*pbx_, alice));
    std::vector<CallRecordView> after = Records(a);
    ASSERT_EQ(StepsOf(after), c.after);
    EXPECT_EQ(after.back().cause, c.cause);
    pbx_->HangUp(alice);
    Records(a);
  }
  EXPECT_TRUE(pbx_->Calls().empty());
}

TEST_F(TestPbxCalls, BusyUserRefusesCalls) {
  Monitor a = Watch({"Alice"}), b = Watch({"Bob"});
  ASSERT_TRUE(pbx_->SetBusy("Bob", true));
  EXPECT_NE(SendInt("UserCall", UserCallBody(a.handles["Alice"], Number("202"))), 0);
  std::vector<CallRecordView> records = Records(a);
  EXPECT_EQ(StepsOf(records), (Steps{"2 setup", "3 proc", "6 busy", "7 rel gone"}));
  EXPECT_EQ(records.back().cause, kCauseBusy);
  EXPECT_EQ(pbx_->CallFromOutside("Bob", Number("0301234")), 0);
  EXPECT_TRUE(Records(b).empty());
  EXPECT_TRUE(pbx_->Calls().empty());

  ASSERT_TRUE(pbx_->SetBusy("Bob", false));
  EXPECT_NE(pbx_->CallFromOutside("Bob", Number("0301234")), 0);
  EXPECT_FALSE(pbx_->SetBusy("Nobody", true));
}

// A silent user is offered calls that never ring there: its leg stays in Setup and the caller
// hears no ringing, until the user answers.
TEST_F(TestPbxCalls, SilentUserIsOfferedButNeverAlerted) {
  Monitor b = Watch({"Bob"});
  ASSERT_TRUE(pbx_->SetSilent("Bob", true));
  const int32_t leg = pbx_->CallFromOutside("Bob", Number("0301234"));
  ASSERT_NE(leg, 0);
  EXPECT_EQ(StepsOf(Records(b)), Steps{"1 setup"});
  EXPECT_EQ(pbx_->GetLeg(leg)->signal, Signal::Setup);
  EXPECT_FALSE(pbx_->SetSilent("Nobody", true));
}

// The hold bit of a record is its own leg's: the partner of a held call hears of it in a record
// without the bit (its line must not show the call held).
TEST_F(TestPbxCalls, HoldRetrieveAndSwap) {
  Monitor a = Watch({"Alice"}), b = Watch({"Bob"});
  auto [alice, bob] = Connected(a, b);
  SendOk("UserHold", CallBody("UserHold", alice));
  std::vector<CallRecordView> held = Records(a);
  ASSERT_EQ(StepsOf(held), Steps{"5 hold held"});
  EXPECT_EQ(held.front().state, 0x105);
  EXPECT_EQ(StepsOfPoll(b), Steps{"5 remote-hold"});
  EXPECT_TRUE(pbx_->GetLeg(alice)->held);
  EXPECT_FALSE(pbx_->GetLeg(bob)->held);
  EXPECT_NE(FaultOf("UserHold", CallBody("UserHold", alice)).find("state"), std::string::npos);

  SendOk("UserRetrieve", CallBody("UserRetrieve", alice));
  EXPECT_EQ(StepsOfPoll(a), Steps{"5 retrieve"});
  EXPECT_EQ(StepsOfPoll(b), Steps{"5 remote-retrieve"});
  // Connecting a connected call changes nothing (the retrieve that the provider follows up
  // with UserConnect).
  SendOk("UserConnect", CallBody("UserConnect", alice));
  EXPECT_NE(FaultOf("UserRetrieve", CallBody("UserRetrieve", alice)).find("state"),
            std::string::npos);
  EXPECT_TRUE(Records(a).empty());

  // Both partners may hold: each record shows its own leg's bit.
  SendOk("UserHold", CallBody("UserHold", bob));
  SendOk("UserHold", CallBody("UserHold", alice));
  EXPECT_EQ(StepsOfPoll(a), (Steps{"5 remote-hold", "5 hold held"}));
  EXPECT_EQ(StepsOfPoll(b), (Steps{"5 hold held", "5 remote-hold held"}));
  SendOk("UserRetrieve", CallBody("UserRetrieve", bob));
  Records(a);
  Records(b);

  // A second call, answered from outside; connecting the held first call swaps them: the
  // second is held, the first retrieved.
  int second = SendInt("UserCall", UserCallBody(a.handles["Alice"], Number("0301234")));
  ASSERT_TRUE(pbx_->AnswerFar(second));
  Records(a);
  SendOk("UserConnect", CallBody("UserConnect", alice));
  std::vector<CallRecordView> swapped = Records(a);
  ASSERT_EQ(StepsOf(swapped), (Steps{"5 hold held", "5 retrieve"}));
  EXPECT_EQ(swapped[0].call, second);
  EXPECT_EQ(swapped[1].call, alice);
  EXPECT_EQ(StepsOfPoll(b), Steps{"5 remote-retrieve"});
  EXPECT_TRUE(pbx_->GetLeg(second)->held);
  EXPECT_FALSE(pbx_->GetLeg(alice)->held);
  // Hold needs a connected call.
  int ringing = pbx_->CallFromOutside("Alice", Number("0307777"));
  EXPECT_NE(FaultOf("UserHold", CallBody("UserHold", ringing)).find("state"), std::string::npos);
}

TEST_F(TestPbxCalls, FaultsAndRefusals) {
  Monitor a = Watch({"Alice"});
  int alice = a.handles["Alice"];
  int dialling = SendInt("UserCall", UserCallBody(alice, Number("0301234")));
  struct Case {
    const char* operation;
    std::string body;
    const char* fault;  // empty: answered, with `result` as its return
    const char* result;
  };
  const Case cases[] = {
      {"UserCall", UserCallBody(alice + 100, Number("202")), "unknown user handle", ""},
      {"UserCall", UserCallBody(alice, Name("Nobody")), "", "0"},
      {"UserCall", UserCallBody(alice, Party{}), "", "0"},
      {"UserClear", UserClearBody(999999, kCauseNormal), "unknown call handle", ""},
      {"UserConnect", CallBody("UserConnect", dialling), "UserConnect not possible", ""},
      {"UserRetrieve", CallBody("UserRetrieve", 999999), "unknown call handle", ""},
      {"UserTransfer", UserTransferBody(dialling, 999999), "unknown call handle", ""},
      {"UserRedirect", UserRedirectBody(999999, Name("Bob")), "unknown call handle", ""},
      {"UserRedirect", UserRedirectBody(dialling, Name("Nobody")), "", "false"},
      {"UserPickup", UserPickupBody(alice, "Bob", 0), "", "0"},
      {"UserPickup", UserPickupBody(alice + 100, "", 0), "unknown user handle", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    CurlResult result = Send(c.operation, c.body);
    if (*c.fault) {
      EXPECT_EQ(result.status, 500);
      EXPECT_EQ(Text(result.body, "faultcode"), "soap:Client");
      EXPECT_NE(Text(result.body, "faultstring").find(c.fault), std::string::npos)
          << Text(result.body, "faultstring");
    } else {
      EXPECT_EQ(result.status, 200);
      EXPECT_EQ(Text(result.body, "return"), c.result);
    }
  }
  // None of them touched the call that was there.
  ASSERT_EQ(pbx_->Calls().size(), 1u);
  EXPECT_EQ(pbx_->GetLeg(dialling)->signal, Signal::Proceeding);
}

TEST_F(TestPbxCalls, ConcurrentPollGetsTheNewLegBeforeTheUserCallAnswer) {
  Begin({}, 20s);
  Monitor a = Watch({"Alice"});
  pbx_->ReportLegBeforeAnswer("alice", true);
  EarlyAnswer call =
      SendWhilePolled(a, "UserCall", UserCallBody(a.handles["Alice"], Number("0301234")));
  ASSERT_EQ(StepsOf(call.early), Steps{"2 setup"});
  // The answer waits for the session's next poll, which shows the records dispatched.
  EXPECT_EQ(call.answer.wait_for(50ms), std::future_status::timeout);
  std::vector<CallRecordView> rest = Records(a);
  ASSERT_EQ(call.answer.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(call.answer.get(), call.early.front().call);
  // The next poll began before the rest of the records were made: they come with the one after.
  if (rest.empty()) rest = Records(a);
  EXPECT_EQ(StepsOf(rest), Steps{"3 proc"});
}

TEST_F(TestPbxCalls, ConcurrentPollGetsThePickedUpLegBeforeTheUserPickupAnswer) {
  Begin({}, 20s);
  Monitor a = Watch({"Alice"});
  ASSERT_NE(pbx_->CallFromOutside("Bob", Number("0301234")), 0);
  pbx_->ReportLegBeforeAnswer("alice", true);
  EarlyAnswer pickup =
      SendWhilePolled(a, "UserPickup", UserPickupBody(a.handles["Alice"], "Bob", 0));
  // Alice's new leg, connected to the caller, as an incoming leg of hers.
  ASSERT_EQ(StepsOf(pickup.early), Steps{"5 conn"});
  EXPECT_TRUE(pickup.early.front().incoming());
  EXPECT_EQ(pickup.early.front().peer.e164, "0301234");
  EXPECT_EQ(pickup.answer.wait_for(50ms), std::future_status::timeout);
  // The next poll lets the answer go; it is held until Alice hangs up.
  auto next = std::async(std::launch::async, [&] { return Records(a); });
  ASSERT_EQ(pickup.answer.wait_for(20s), std::future_status::ready);
  const int alice = pickup.answer.get();
  EXPECT_EQ(alice, pickup.early.front().call);
  ASSERT_TRUE(pbx_->HangUp(alice));
  ASSERT_EQ(next.wait_for(20s), std::future_status::ready);
  // The pickup's records came once.
  EXPECT_EQ(StepsOf(next.get()), Steps{"7 rel gone"});
}

TEST_F(TestPbxCalls, EarlyLegWaitIsBoundedWhenNobodyPolls) {
  Config config;
  config.earlyLegWait = 100ms;
  Begin(config);
  Monitor a = Watch({"Alice"});
  pbx_->ReportLegBeforeAnswer("Alice", true);
  int alice = SendInt("UserCall", UserCallBody(a.handles["Alice"], Number("0301234")));
  EXPECT_NE(alice, 0);
  EXPECT_EQ(StepsOfPoll(a), (Steps{"2 setup", "3 proc"}));
  // Switched off, UserCall answers at once whatever the polls do.
  pbx_->ReportLegBeforeAnswer("Alice", false);
  EXPECT_NE(SendInt("UserCall", UserCallBody(a.handles["Alice"], Number("0301235"))), 0);
}

TEST_F(TestPbxCalls, TransferJoinsTheFarSides) {
  for (bool newConf : {false, true}) {
    SCOPED_TRACE(newConf ? "new conference" : "kept conference");
    pbx_->NewConferenceOnTransfer(newConf);
    Monitor a = Watch({"Alice"}), others = Watch({"Bob", "Carol"});
    auto [aliceToBob, bob] = Connected(a, others);
    std::string bobConf = pbx_->GetLeg(bob)->conf;
    SendOk("UserHold", CallBody("UserHold", aliceToBob));
    int aliceToCarol = SendInt("UserCall", UserCallBody(a.handles["Alice"], Name("Carol")));
    Records(a);
    std::vector<CallRecordView> ringing = Records(others);
    ASSERT_FALSE(ringing.empty());
    int carol = ringing.back().call;
    std::string carolConf = ringing.back().conf;

    // Carol still rings: Bob now hears her ringing.
    SendOk("UserTransfer", UserTransferBody(aliceToCarol, aliceToBob));
    std::vector<CallRecordView> gone = Records(a);
    EXPECT_EQ(StepsOf(gone), (Steps{"7 transfer gone", "7 transfer held gone"}));
    std::vector<CallRecordView> joined = Records(others);
    ASSERT_EQ(StepsOf(joined), (Steps{"4 transfer", "4 r-alert"}));
    EXPECT_EQ(joined[0].call, carol);
    EXPECT_EQ(joined[0].peer.cn, "Bob");
    EXPECT_EQ(joined[1].call, bob);
    EXPECT_EQ(joined[1].peer.cn, "Carol");
    EXPECT_EQ(joined[0].conf, joined[1].conf);
    // The joined call is the first call's conference, or a new one.
    EXPECT_EQ(joined[0].conf == carolConf, !newConf);
    EXPECT_NE(joined[0].conf, bobConf);
    EXPECT_TRUE(pbx_->LegsOf("Alice").empty());

    SendOk("UserConnect", CallBody("UserConnect", carol));
    EXPECT_EQ(StepsOfPoll(others), (Steps{"5 conn", "5 conn"}));
    // A new monitor of Bob and Alice learns of Bob's joined call, and of none that went.
    Monitor late = Watch({"Bob", "Alice"});
    std::vector<CallRecordView> known = Records(late);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_EQ(known[0].call, bob);
    EXPECT_EQ(known[0].user, late.handles["Bob"]);
    // Two legs of different users cannot be joined.
    int dave = pbx_->CallFromOutside("Alice", Number("0301234"));
    EXPECT_NE(FaultOf("UserTransfer", UserTransferBody(dave, bob)).find("state"),
              std::string::npos);
    pbx_->HangUp(dave);
    pbx_->HangUp(bob);
    ASSERT_TRUE(pbx_->Calls().empty());
  }
}

// An ignored operation is answered as done and changes no call; switched off, it works again.
TEST_F(TestPbxCalls, IgnoredOperationsAnswerSuccessAndChangeNothing) {
  Monitor a = Watch({"Alice"}), others = Watch({"Bob", "Carol"});
  auto [alice, bob] = Connected(a, others);
  SendOk("UserHold", CallBody("UserHold", alice));
  int second = SendInt("UserCall", UserCallBody(a.handles["Alice"], Name("Carol")));
  Records(a);
  Records(others);
  int carol = pbx_->LegsOf("Carol").at(0).handle;
  struct Case {
    const char* operation;
    std::string body;
    const char* answer;  // the return element's text; empty: none
  };
  const Case cases[] = {
      {"UserHold", CallBody("UserHold", bob), ""},
      {"UserRetrieve", CallBody("UserRetrieve", alice), ""},
      {"UserConnect", CallBody("UserConnect", carol), ""},
      {"UserTransfer", UserTransferBody(second, alice), ""},
      {"UserRedirect", UserRedirectBody(carol, Name("Nobody")), "true"},
      {"UserPickup", UserPickupBody(others.handles["Bob"], "Carol", 0), "0"},
  };
  const std::vector<Call> before = pbx_->Calls();
  auto unchanged = [&] {
    std::vector<Call> now = pbx_->Calls();
    if (now.size() != before.size()) return false;
    for (size_t i = 0; i < now.size(); ++i) {
      for (int side = 0; side < 2; ++side) {
        const Leg &was = before[i].sides[side], &is = now[i].sides[side];
        if (was.handle != is.handle || was.signal != is.signal || was.held != is.held ||
            was.msg != is.msg)
          return false;
      }
    }
    return true;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operation);
    pbx_->IgnoreOperation(c.operation, true);
    CurlResult result = Send(c.operation, c.body);
    EXPECT_EQ(result.status, 200) << Text(result.body, "faultstring");
    EXPECT_EQ(Text(result.body, "return"), c.answer);
    EXPECT_TRUE(unchanged());
    pbx_->IgnoreOperation(c.operation, false);
  }
  EXPECT_TRUE(Records(a).empty());
  EXPECT_TRUE(Records(others).empty());
  // Ignoring one operation leaves the others working.
  pbx_->IgnoreOperation("UserRetrieve", true);
  SendOk("UserHold", CallBody("UserHold", bob));
  EXPECT_TRUE(pbx_->GetLeg(bob)->held);
  pbx_->IgnoreOperation("UserRetrieve", false);
  SendOk("UserRetrieve", CallBody("UserRetrieve", alice));
  EXPECT_FALSE(pbx_->GetLeg(alice)->held);
}

TEST_F(TestPbxCalls, RedirectToParkAndBack) {
  Monitor a = Watch({"Alice"}), b = Watch({"Bob", "_PARK_"});
  auto [alice, bob] = Connected(a, b);
  const std::string conf = pbx_->GetLeg(bob)->conf;

  // The park user takes the call at once; the call keeps its conference GUID.
  CurlResult parked = Send("UserRedirect", UserRedirectBody(bob, Name("_PARK_")));
  EXPECT_EQ(Text(parked.body, "return"), "true");
  std::vector<CallRecordView> onPark = Records(b);
  ASSERT_EQ(StepsOf(onPark), (Steps{"7 redirect gone", "1 setup", "5 conn"}));
  EXPECT_EQ(onPark[0].call, bob);
  int park = onPark[1].call;
  EXPECT_EQ(onPark[1].user, b.handles["_PARK_"]);
  EXPECT_EQ(onPark[1].peer.cn, "Alice");
  EXPECT_EQ(onPark[2].conf, conf);
  EXPECT_EQ(StepsOfPoll(a), (Steps{"3 redirect", "5 conn"}));

  // Back to Bob by name: a new leg rings at Bob, in the same conference, and Bob answers it.
  SendOk("UserRedirect", UserRedirectBody(park, Name("Bob")));
  std::vector<CallRecordView> back = Records(b);
  ASSERT_EQ(StepsOf(back), (Steps{"7 redirect gone", "1 setup", "4 alert"}));
  int again = back[1].call;
  EXPECT_NE(again, bob);
  EXPECT_EQ(back[1].conf, conf);
  EXPECT_EQ(StepsOfPoll(a), (Steps{"3 redirect", "4 r-alert"}));
  SendOk("UserConnect", CallBody("UserConnect", again));
  EXPECT_EQ(StepsOfPoll(b), Steps{"5 conn"});
  EXPECT_EQ(pbx_->GetLeg(alice)->signal, Signal::Connected);
}

// The picked-up leg in either direction a PBX may report it (Config::pickedLegOutgoing).
TEST_F(TestPbxCalls, PickupTakesTheRingingCall) {
  for (const bool outgoing : {false, true}) {
    SCOPED_TRACE(outgoing ? "reported outgoing" : "reported incoming");
    Config config;
    config.pickedLegOutgoing = outgoing;
    Begin(config);
    Monitor watch = Watch({"Alice", "Bob"});
    int bob = pbx_->CallFromOutside("Bob", Number("0301234"));
    Records(watch);
    int alice = SendInt("UserPickup", UserPickupBody(watch.handles["Alice"], "Bob", 0));
    ASSERT_NE(alice, 0);
    std::vector<CallRecordView> records = Records(watch);
    ASSERT_EQ(StepsOf(records), (Steps{"7 pickup gone", "5 conn"}));
    EXPECT_EQ(records[0].call, bob);
    EXPECT_EQ(records[1].call, alice);
    EXPECT_EQ(records[1].incoming(), !outgoing);
    EXPECT_EQ(pbx_->GetLeg(alice)->incoming, !outgoing);
    EXPECT_EQ(records[1].peer.e164, "0301234");
    EXPECT_EQ(records[0].conf, records[1].conf);
    // Nothing rings any more.
    EXPECT_EQ(SendInt("UserPickup", UserPickupBody(watch.handles["Alice"], "", 0)), 0);
  }
}

TEST_F(TestPbxCalls, PhoneDialledCallsAndRemovedUsers) {
  Monitor watch = Watch({"Alice", "Bob"});
  int alice = pbx_->CallFromUser("Alice", Number("202"));
  ASSERT_NE(alice, 0);
  std::optional<Leg> bob = pbx_->WaitForLeg([](const Leg& leg) { return leg.user == "Bob"; }, 1s);
  ASSERT_TRUE(bob);
  EXPECT_TRUE(bob->incoming);
  EXPECT_EQ(bob->signal, Signal::Alerting);
  EXPECT_TRUE(pbx_->AnswerFar(alice));
  EXPECT_EQ(pbx_->GetLeg(bob->handle)->signal, Signal::Connected);
  Records(watch);
  // A user that goes away hangs up its calls.
  ASSERT_TRUE(pbx_->RemoveUser("Bob"));
  EXPECT_EQ(StepsOfPoll(watch), (Steps{"7 rel gone", "6 rel", "7 rel gone"}));
  EXPECT_EQ(pbx_->CallFromUser("Alice", Name("Bob")), 0);
  // A new user of his name and number is no one the old handle watches; a number dialled
  // reaches whoever has it now.
  User again;
  again.cn = "bob";
  again.e164 = "202";
  pbx_->AddUser(again);
  pbx_->ChangeUser("Carol", [](User& user) { user.e164 = "203x"; });
  ASSERT_NE(pbx_->CallFromUser("Alice", Number("202")), 0);
  EXPECT_TRUE(pbx_->WaitForLeg([](const Leg& leg) { return leg.user == "bob"; }, 1s));
  ASSERT_NE(pbx_->CallFromUser("Alice", Number("203")), 0);  // no one's now: outside
  EXPECT_TRUE(pbx_->LegsOf("Carol").empty());
  std::vector<CallRecordView> records = Records(watch);
  EXPECT_FALSE(records.empty());
  for (const CallRecordView& r : records) EXPECT_EQ(r.user, watch.handles.at("Alice"));
}

TEST_F(TestPbxCalls, OutsideAnswersOnItsOwnWhenConfigured) {
  Config config;
  config.outsideAnswers = true;
  Begin(config);
  Monitor a = Watch({"Alice"});
  SendInt("UserCall", UserCallBody(a.handles["Alice"], Number("0301234")));
  EXPECT_EQ(StepsOfPoll(a), (Steps{"2 setup", "3 proc", "4 r-alert", "5 conn"}));
}

TEST_F(TestPbxCalls, RestartDropsCalls) {
  Monitor a = Watch({"Alice"});
  SendInt("UserCall", UserCallBody(a.handles["Alice"], Number("202")));
  ASSERT_EQ(pbx_->Calls().size(), 1u);
  pbx_->Restart();
  EXPECT_TRUE(pbx_->Calls().empty());
}

}  // namespace
}  // namespace testpbx
