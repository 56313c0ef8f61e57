// The PBX access library against the test PBX: every operation round trip, failures as the
// PBX gives them, link reuse and the link pool under load, Echo recovery and Reset.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pbx_impl.h"
#include "pbx_trace.h"
#include "platform/text.h"
#include "scripted_http.h"
#include "testpbx/test_pbx.h"

namespace {

using namespace std::chrono_literals;
using pbxtest::CountTraces;

// These tests drive a PBX object over loopback HTTP against a TestPbx in the same process and
// check both ends: return values and captured trace lines on one side, the server's request log
// and counters on the other. SetUp starts the server and sets up the PBX object, but opens no
// session; a test calls Connect, or Initialize itself, before its other operations. Poll and
// FindUser deliver into a RecordingSink, whose mutex lets several polls on different threads share
// one sink. Trace lines lie in one process-wide list that Start clears, so counts cover the time
// since the last Start.
struct RecordingSink : PBXUser {
  std::mutex lock;
  std::vector<PBXUserInfo> users;
  std::vector<PBXCallInfo> calls;
  void UserInfo(const PBXUserInfo& info) override {
    std::lock_guard<std::mutex> guard(lock);
    users.push_back(info);
  }
  void CallInfo(const PBXCallInfo& info) override {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(info);
  }
};

// Looks every 10 ms, up to 1000 times, so it gives up after about ten seconds instead of hanging
// the test. A matching line traced before the call counts too, so the text must be one that only
// the awaited step produces.
bool WaitForTrace(std::u16string_view part) {
  for (int i = 0; i < 1000; ++i) {
    if (CountTraces(part) > 0) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

class PbxRoundTrip : public ::testing::Test {
 protected:
  static testpbx::Config ShortHold(std::chrono::milliseconds hold) {
    testpbx::Config config;
    config.pollHold = hold;
    return config;
  }

  // A test that needs another hold time calls this again; it then replaces both the server and the
  // PBX object that SetUp made, and any session with them.
  void Start(testpbx::Config config = ShortHold(2000ms)) {
    server_ = std::make_unique<testpbx::TestPbx>(config);
    // Port 0 leaves the choice of port to the system, so the real one is read back from Port() for
    // the Setup below.
    ASSERT_TRUE(server_->Start(0));
    server_->AddSampleUsers();
    pbx_.reset(PBX::createPBX(&pbxtest::CaptureTrace, 0xFFFFFFFF));
    ASSERT_TRUE(pbx_);
    // The list is shared by all tests of the process. It is emptied before Setup, so that lines
    // from Setup itself are kept.
    pbxtest::ClearTraces();
    ASSERT_TRUE(pbx_->Setup(platform::Utf8ToWide(config.httpUser), platform::Utf8ToWide(config.httpPassword),
                            u"127.0.0.1", server_->Port(), u"ZOR test"));
  }

  void SetUp() override { Start(); }

  void Connect() { ASSERT_TRUE(pbx_->Initialize(u"Alice")); }

  // Polls until the end of the initial user list; the users before it.
  std::vector<PBXUserInfo> InitialUsers() {
    RecordingSink sink;
    // The list may take several polls to arrive. The sink is kept across rounds and searched from
    // its start each time; ten rounds without an end marker fail the test.
    for (int round = 0; round < 10; ++round) {
      pbx_->Poll(sink);
      // An entry with an empty cn marks the end of the list. With Alice, Bob and then an empty cn,
      // i is 2 and the two users before the marker are returned.
      for (size_t i = 0; i < sink.users.size(); ++i)
        if (sink.users[i].cn.empty()) return {sink.users.begin(), sink.users.begin() + i};
    }
    ADD_FAILURE() << "no end of the initial user list";
    return {};
  }

  // The cast is unchecked: it holds only as long as createPBX builds a PBXImpl.
  PBXImpl& Impl() { return static_cast<PBXImpl&>(*pbx_); }

  // Members are destroyed in reverse order, so the PBX object goes first, while its server is
  // still there.
  std::unique_ptr<testpbx::TestPbx> server_;
  std::unique_ptr<PBX> pbx_;
};

TEST_F(PbxRoundTrip, SessionVersionEchoAndEnd) {
  Connect();
  EXPECT_EQ(pbx_->Version(), server_->config().wsdlVersion);
  EXPECT_EQ(pbx_->GatekeeperID(), platform::Utf8ToWide(server_->config().gatekeeperId));
  EXPECT_EQ(pbx_->Location(), platform::Utf8ToWide(server_->config().location));
  EXPECT_EQ(pbx_->FirmwareVersion(), platform::Utf8ToWide(server_->config().firmwareVersion));
  EXPECT_EQ(pbx_->SerialNumber(), platform::Utf8ToWide(server_->config().serialNumber));
  EXPECT_TRUE(pbx_->Echo());
  EXPECT_EQ(server_->SessionCount(), 1u);
  EXPECT_TRUE(pbx_->End());
  EXPECT_EQ(server_->SessionCount(), 0u);
  EXPECT_FALSE(pbx_->Echo()) << "no session any more";
}

TEST_F(PbxRoundTrip, UserHandlesAdminAndThePollsInitialList) {
  Connect();
  const int handle = pbx_->UserInitialize(u"Bob");
  EXPECT_GT(handle, 0);
  EXPECT_EQ(server_->UserHandleCount(), 1u);
  EXPECT_TRUE(pbx_->UserEnd(handle));
  EXPECT_EQ(server_->UserHandleCount(), 0u);
  EXPECT_FALSE(pbx_->UserEnd(handle)) << "the PBX no longer knows the handle";

  std::u16string response;
  EXPECT_TRUE(pbx_->Admin(u"<trace-off/>", response));

  const std::vector<PBXUserInfo> users = InitialUsers();
  ASSERT_EQ(users.size(), server_->Users().size());
  for (const PBXUserInfo& user : users) {
    const auto known = server_->GetUser(platform::WideToUtf8(user.cn));
    ASSERT_TRUE(known) << platform::WideToUtf8(user.cn);
    EXPECT_EQ(user.guid, platform::Utf8ToWide(known->guid));
    EXPECT_EQ(user.e164, platform::Utf8ToWide(known->e164));
    EXPECT_EQ(user.type, platform::Utf8ToWide(known->type));
  }
}

TEST_F(PbxRoundTrip, FindUserPagesThroughAllUsers) {
  Connect();
  for (int i = 0; i < 120; ++i) {
    testpbx::User user;
    // Counting from 1000 gives every added name the same length, so their text order is also their
    // number order.
    user.cn = "user" + std::to_string(1000 + i);
    user.e164 = std::to_string(5000 + i);
    user.dn = "User " + std::to_string(i);
    server_->AddUser(user);
  }
  // As the callers page: one user, then pages of 50 from the last name received.
  RecordingSink sink;
  ASSERT_EQ(pbx_->FindUser(sink, nullptr, nullptr, nullptr, 1, false), 1);
  bool next = false;
  for (int page = 0; page < 10; ++page) {
    // A copy, because FindUser appends to sink.users while it runs; a pointer into the vector's
    // last element could dangle once the vector grows.
    const std::u16string last = sink.users.back().cn;
    if (pbx_->FindUser(sink, last.c_str(), nullptr, nullptr, 50, next) == 0) break;
    next = true;
  }
  // The first page starts at the user already received, the later ones after the last name.
  std::set<std::u16string> names;
  for (const PBXUserInfo& user : sink.users) names.insert(user.cn);
  EXPECT_EQ(sink.users.size(), server_->Users().size() + 1);
  EXPECT_EQ(names.size(), server_->Users().size());
  // Two pages are full and give 100 users; the third brings the remaining 20 added ones and the
  // sample users, and the fourth returns 0 and ends the loop.
  EXPECT_EQ(CountTraces(u"FindUser ok (user:50)"), 2u);
}

TEST_F(PbxRoundTrip, CallOperationsTheTestPbxRefusesFailCleanly) {
  Connect();
  // No UserInitialize has run in this session, so handle 1 is unknown to the PBX and each
  // operation below has to report failure through its own return value, 0 or false.
  EXPECT_EQ(pbx_->UserCall(1, u"Bob", nullptr, nullptr), 0);
  EXPECT_FALSE(pbx_->UserClear(1, 16));
  EXPECT_FALSE(pbx_->UserConnect(1));
  EXPECT_EQ(pbx_->UserPickup(1, u"Bob", 2, nullptr), 0);
  EXPECT_FALSE(pbx_->UserRedirect(1, nullptr, u"202", nullptr));
  EXPECT_FALSE(pbx_->UserTransfer(1, 2));
  EXPECT_FALSE(pbx_->UserHold(1));
  EXPECT_FALSE(pbx_->UserRetrieve(1));
  // Each passed the PBX's strict checks and was refused only for what it asks.
  for (const testpbx::LoggedRequest& r : server_->RequestLog()) {
    // rfind with position 0 tests for the prefix "User". UserInitialize is left out because it
    // takes no handle that could be unknown.
    if (r.operation.rfind("User", 0) != 0 || r.operation == "UserInitialize") continue;
    EXPECT_TRUE(r.faultString == "unknown user handle" || r.faultString == "unknown call handle")
        << r.operation << ": " << r.faultString;
  }
  EXPECT_EQ(CountTraces(u"FAILED(11, http500)"), 8u);
}

TEST_F(PbxRoundTrip, AnswersThePbxSpoilGiveTheirClientErrors) {
  Connect();
  struct Case {
    testpbx::Fault::Kind kind;
    const char16_t* trace;
  };
  const Case cases[] = {
      {testpbx::Fault::Kind::SoapFault, u"UserInitialize: FAILED(11, http500)"},
      {testpbx::Fault::Kind::Plain500, u"UserInitialize: FAILED(12, http500)"},
      {testpbx::Fault::Kind::HttpStatus, u"UserInitialize: FAILED(10, http503)"},
      {testpbx::Fault::Kind::Garbled, u"UserInitialize: FAILED(36, http200)"},
      {testpbx::Fault::Kind::CutOff, u"UserInitialize: FAILED(13, http200)"},
  };
  // Traces are not cleared between cases; a count of one still works because each case has its own
  // pair of error and HTTP status. A SOAP fault and a plain 500 share the status and differ only
  // in 11 against 12.
  for (const Case& c : cases) {
    testpbx::Fault fault;
    fault.kind = c.kind;
    fault.operation = "UserInitialize";
    server_->InjectFault(fault);
    EXPECT_EQ(pbx_->UserInitialize(u"Bob"), 0);
    EXPECT_EQ(CountTraces(c.trace), 1u) << platform::WideToUtf8(c.trace);
  }
  EXPECT_GT(pbx_->UserInitialize(u"Bob"), 0) << "the link still works";
}

TEST_F(PbxRoundTrip, WrongCredentialsAreRefused) {
  pbx_->Setup(u"pbxuser", u"wrong", u"127.0.0.1", server_->Port(), u"ZOR test");
  EXPECT_FALSE(pbx_->Initialize(u"Alice"));
  // A refused login counts as a plain HTTP status failure, with the same client error 10 as the
  // 503 in the spoiled answers above.
  EXPECT_EQ(CountTraces(u"Initialize: FAILED(10, http401)"), 1u);
}

TEST_F(PbxRoundTrip, HostWithItsOwnPortReachesThePbx) {
  // The port is given twice, in the host text and as the argument. Appending it to a host that
  // already has one would give an unusable address.
  const std::u16string host = u"127.0.0.1:" + platform::Utf8ToWide(std::to_string(server_->Port()));
  ASSERT_TRUE(pbx_->Setup(u"pbxuser", u"pbxpass", host, server_->Port(), u"ZOR test"));
  EXPECT_TRUE(pbx_->Initialize(u"Alice"));
}

TEST_F(PbxRoundTrip, GarbledEchoSendsTraceOffAndUsesAFreshConnection) {
  Connect();
  ASSERT_TRUE(pbx_->Echo());
  const size_t connections = server_->ConnectionCount();
  testpbx::Fault fault;
  fault.kind = testpbx::Fault::Kind::Garbled;
  fault.operation = "Echo";
  server_->InjectFault(fault);
  EXPECT_TRUE(pbx_->Echo());
  // Three Echo requests: the good one before the fault, the garbled one, and the repeat after the
  // trace-off, whose success is what the caller sees.
  EXPECT_EQ(server_->RequestCount("Echo"), 3u);
  ASSERT_EQ(server_->RequestCount("Admin"), 1u);
  for (const testpbx::LoggedRequest& r : server_->RequestLog())
    if (r.operation == "Admin") {
      EXPECT_NE(r.body.find("trace-off"), std::string::npos);
    }
  EXPECT_EQ(server_->ConnectionCount(), connections + 1) << "the trace-off went out on a new link";
}

TEST_F(PbxRoundTrip, RestartedPbxFailsTheEcho) {
  Connect();
  server_->Restart();
  // Echo does not recover from a restart as it does from a garbled answer: the caller gets false.
  EXPECT_FALSE(pbx_->Echo());
}

TEST_F(PbxRoundTrip, ConcurrentOperationsReuseAtMostTenConnections) {
  Connect();
  std::vector<std::future<int>> workers;
  for (int t = 0; t < 24; ++t) {
    workers.push_back(std::async(std::launch::async, [&] {
      int ok = 0;
      for (int i = 0; i < 6; ++i) {
        const int handle = pbx_->UserInitialize(u"Carol");
        // Adds one per round only if all three operations succeed, since && stops at the first
        // failure. The workers return their counts and the test thread does the checking: 24
        // workers with 6 rounds give 144.
        ok += handle > 0 && pbx_->UserEnd(handle) && pbx_->Echo();
      }
      return ok;
    }));
  }
  int ok = 0;
  for (auto& worker : workers) ok += worker.get();
  EXPECT_EQ(ok, 24 * 6);
  EXPECT_LE(server_->ConnectionCount(), 10u);
  EXPECT_LE(Impl().Pool().LinksInUse(), PBXLinkPool::kLinks);
}

TEST_F(PbxRoundTrip, ConcurrentEleventhOperationWaitsForAHeldPollToEnd) {
  Start(ShortHold(3000ms));
  Connect();
  // Takes the initial list off the session first; otherwise the polls below would be answered with
  // it at once instead of being held.
  InitialUsers();
  std::vector<std::future<int>> polls;
  RecordingSink sink;
  for (int i = 0; i < 10; ++i) polls.push_back(std::async(std::launch::async, [&] { return pbx_->Poll(sink); }));
  // All ten links must be occupied before the eleventh operation starts, or it would simply take a
  // free one.
  ASSERT_TRUE(server_->WaitForHeldPolls(10, 10s));

  auto eleventh = std::async(std::launch::async, [&] { return pbx_->UserInitialize(u"Bob"); });
  ASSERT_TRUE(WaitForTrace(u"nextlink: try3: waiting for free link"));
  // Checked once the trace shows the operation waiting: it must still be unfinished while the
  // polls are held.
  EXPECT_EQ(eleventh.wait_for(0ms), std::future_status::timeout);
  ASSERT_EQ(eleventh.wait_for(20s), std::future_status::ready);
  EXPECT_GT(eleventh.get(), 0);
  for (auto& poll : polls) poll.get();
  EXPECT_LE(server_->ConnectionCount(), 10u);
}

TEST_F(PbxRoundTrip, ConcurrentResetDuringAHeldPollHandsNothingOn) {
  Start(ShortHold(20000ms));
  Connect();
  InitialUsers();
  // Declared before the future, whose destructor waits for the poll, so the sink outlives the poll
  // even if an ASSERT leaves the test early.
  RecordingSink sink;
  auto poll = std::async(std::launch::async, [&] { return pbx_->Poll(sink); });
  ASSERT_TRUE(server_->WaitForHeldPolls(1, 10s));

  auto reset = std::async(std::launch::async, [&] { pbx_->Reset(); });
  // Dave may be added only once Reset is waiting; added earlier, he would be delivered by the poll
  // as ordinary news.
  ASSERT_TRUE(WaitForTrace(u"still PBX connections active - waiting..."));
  testpbx::User dave;
  dave.cn = "Dave";
  dave.e164 = "204";
  dave.dn = "Dave D";
  server_->AddUser(dave);  // news: the held poll is answered while the reset waits

  ASSERT_EQ(poll.wait_for(20s), std::future_status::ready);
  // Poll still counts the record it received, although the sink got nothing: the count alone does
  // not prove delivery.
  EXPECT_GT(poll.get(), 0);
  EXPECT_TRUE(sink.users.empty() && sink.calls.empty());
  ASSERT_EQ(reset.wait_for(20s), std::future_status::ready);
  EXPECT_GE(CountTraces(u":UI(locked)"), 1u);

  // Set up again, the object works as before.
  EXPECT_TRUE(pbx_->Initialize(u"Alice"));
  EXPECT_TRUE(pbx_->Echo());
}

}  // namespace
