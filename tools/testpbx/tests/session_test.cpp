// Sessions, user handles and the long poll, driven with hand-written requests over curl.
#include <gtest/gtest.h>

#include <future>

#include "soap_client.h"
#include "testpbx/test_pbx.h"

namespace testpbx {
namespace {

using namespace testpbx::testing;
using namespace std::chrono_literals;

// Drives the life of a session from Initialize to End or Restart, and the polls and user handles
// that depend on it. Each test gets a fresh PBX with a short hold; those that must tell a released
// poll from an expired one call Begin again with a long hold before they open a session. Open and
// OpenPolled bring a session to the state a test needs, Send checks each answer's form, and
// PollLater leaves a poll waiting on another thread while the test changes the PBX.
class TestPbxSession : public ::testing::Test {
 protected:
  void Begin(std::chrono::milliseconds hold) {
    Config config;
    config.pollHold = hold;
    // Replaces the PBX that SetUp made, along with its sessions and port.
    pbx_ = std::make_unique<TestPbx>(config);
    pbx_->AddSampleUsers();
    ASSERT_TRUE(pbx_->Start());
  }
  // 300 ms keeps a poll without news short.
  void SetUp() override { Begin(300ms); }

  CurlResult Send(const std::string& operation, const std::string& body) {
    CurlResult result = Post(*pbx_, operation, body);
    EXPECT_EQ(result.exitCode, 0) << operation;
    EXPECT_TRUE(XmllintAccepts(result.body)) << operation << ": " << result.body;
    return result;
  }

  struct Opened {
    int session;
    int key;
  };
  Opened Open() {
    CurlResult result = Send("Initialize", InitializeBody("Alice"));
    return {std::stoi(Text(result.body, "return")), std::stoi(Text(result.body, "key"))};
  }
  // A session whose initial user list has been read, so its next poll is held.
  int OpenPolled() {
    int session = Open().session;
    Send("Poll", PollBody(session));
    return session;
  }
  // The future waits for its thread when it is destroyed. As a local of the test body it is gone
  // before pbx_, so the thread can't outlive the PBX it uses.
  std::future<CurlResult> PollLater(int session) {
    return std::async(std::launch::async, [this, session] { return Post(*pbx_, "Poll", PollBody(session)); });
  }

  std::unique_ptr<TestPbx> pbx_;
};

TEST_F(TestPbxSession, InitializeEchoAndEnd) {
  Opened opened = Open();
  EXPECT_GT(opened.session, 0);
  EXPECT_EQ(pbx_->SessionCount(), 1u);
  EXPECT_EQ(Text(Send("Echo", EchoBody(opened.session, opened.key)).body, "return"),
            std::to_string(opened.session));
  // A wrong key is answered with 0, just like an ended session below, and not with a fault.
  EXPECT_EQ(Text(Send("Echo", EchoBody(opened.session, opened.key + 1)).body, "return"), "0");

  EXPECT_EQ(Send("End", EndBody(opened.session)).status, 200);
  EXPECT_EQ(pbx_->SessionCount(), 0u);
  EXPECT_EQ(Text(Send("Echo", EchoBody(opened.session, opened.key)).body, "return"), "0");
  CurlResult again = Send("End", EndBody(opened.session));
  EXPECT_EQ(again.status, 500);
  EXPECT_EQ(Text(again.body, "faultstring"), "unknown session");
}

TEST_F(TestPbxSession, RefusedSessionIsNumberZero) {
  pbx_->RefuseSessions(true);
  EXPECT_EQ(Text(Send("Initialize", InitializeBody("Alice")).body, "return"), "0");
  EXPECT_EQ(pbx_->SessionCount(), 0u);
}

TEST_F(TestPbxSession, FirstPollOfEachSessionIsTheUserListAndItsEnd) {
  // The second round opens another session and must see the full list again: reading it in one
  // session does not use it up for the next.
  for (int round = 0; round < 2; ++round) {
    CurlResult result = Send("Poll", PollBody(Open().session));
    EXPECT_EQ(result.status, 200);
    std::vector<std::string> cns = Texts(result.body, "cn");
    // The last, empty name is the entry that ends the list, so five users give the six entries
    // checked below.
    EXPECT_EQ(cns, (std::vector<std::string>{"_PARK_", "Alice", "Bob", "Carol", "Trunk", ""}));
    EXPECT_EQ(Texts(result.body, "type"),
              (std::vector<std::string>{"waiting", "ep", "ep", "ep", "trunk", ""}));
    EXPECT_NE(result.body.find("q1:UserInfo[6]"), std::string::npos);
  }
}

TEST_F(TestPbxSession, PollWithoutNewsEndsEmptyAfterItsHold) {
  CurlResult result = Send("Poll", PollBody(OpenPolled()));
  EXPECT_EQ(result.status, 200);
  EXPECT_TRUE(Texts(result.body, "cn").empty());
  EXPECT_NE(result.body.find("<user xsi:nil=\"true\"/>"), std::string::npos);
}

TEST_F(TestPbxSession, UserChangesReachEverySession) {
  // The hold is far longer than the 20 s waits below, so an answer in time comes from the change
  // and not from the hold running out.
  Begin(60s);
  int first = OpenPolled(), second = OpenPolled();
  auto a = PollLater(first), b = PollLater(second);
  // Both polls have to be waiting before the change, or the test would not show that it releases
  // them.
  ASSERT_TRUE(pbx_->WaitForHeldPolls(2, 20s));
  pbx_->ChangeUser("bob", [](User& user) { user.e164 = "222"; });
  for (auto* answer : {&a, &b}) {
    ASSERT_EQ(answer->wait_for(20s), std::future_status::ready);
    CurlResult result = answer->get();
    EXPECT_EQ(Texts(result.body, "cn"), std::vector<std::string>{"Bob"});
    EXPECT_EQ(Text(result.body, "e164"), "222");
  }
  // A removed user is reported inactive, with its names.
  pbx_->RemoveUser("Carol");
  // No poll is waiting at the removal, so this one also shows that the news is kept for the
  // session until it asks.
  CurlResult removed = Send("Poll", PollBody(first));
  EXPECT_EQ(Text(removed.body, "cn"), "Carol");
  EXPECT_EQ(Text(removed.body, "active"), "false");
}

TEST_F(TestPbxSession, EndReleasesAHeldPollAtOnce) {
  Begin(60s);
  int session = OpenPolled();
  auto held = PollLater(session);
  ASSERT_TRUE(pbx_->WaitForHeldPolls(1, 20s));
  Send("End", EndBody(session));
  ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
  CurlResult result = held.get();
  EXPECT_EQ(result.status, 200);
  // Ending the session gives the held poll a normal, empty answer, whereas a restart gives it a
  // fault.
  EXPECT_TRUE(Texts(result.body, "cn").empty());
}

TEST_F(TestPbxSession, RestartDropsSessionsAndEndsHeldPollsWithAFault) {
  Begin(60s);
  // The key is kept as well, since the Echo after the restart needs the right one to prove that
  // the session is gone.
  Opened opened = Open();
  Send("Poll", PollBody(opened.session));
  int handle = std::stoi(Text(Send("UserInitialize", UserInitializeBody(opened.session, "Bob")).body, "return"));
  EXPECT_NE(handle, 0);
  auto held = PollLater(opened.session);
  ASSERT_TRUE(pbx_->WaitForHeldPolls(1, 20s));
  pbx_->Restart();
  ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(Text(held.get().body, "faultstring"), "session dropped");
  EXPECT_EQ(pbx_->SessionCount(), 0u);
  EXPECT_EQ(pbx_->UserHandleCount(), 0u);
  // Echo reports a lost session as 0, while Poll answers it with a fault.
  EXPECT_EQ(Text(Send("Echo", EchoBody(opened.session, opened.key)).body, "return"), "0");
  EXPECT_EQ(Text(Send("Poll", PollBody(opened.session)).body, "faultstring"), "unknown session");
}

TEST_F(TestPbxSession, UserHandles) {
  int session = Open().session;
  struct Case {
    int session;
    const char* cn;
    bool granted;
  };
  // Names match without regard to case. The last row asks for an existing user under a session
  // number that was not opened.
  const Case cases[] = {{session, "Alice", true}, {session, "alice", true},
                        {session, "Nobody", false}, {session + 1000, "Bob", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cn);
    // A refusal is handle 0 in a normal answer, so the text can be parsed in both cases.
    int handle = std::stoi(Text(Send("UserInitialize", UserInitializeBody(c.session, c.cn)).body, "return"));
    EXPECT_EQ(handle != 0, c.granted);
    if (!handle) continue;
    EXPECT_EQ(Send("UserEnd", UserEndBody(handle)).status, 200);
    // A handle can be ended once; the second attempt shows that the first released it.
    CurlResult again = Send("UserEnd", UserEndBody(handle));
    EXPECT_EQ(Text(again.body, "faultstring"), "unknown user handle");
  }
  // The granted handles were ended and the refused requests left none behind.
  EXPECT_EQ(pbx_->UserHandleCount(), 0u);
}

}  // namespace
}  // namespace testpbx
