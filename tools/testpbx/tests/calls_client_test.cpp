// The provider's PBX access library against the call model: the records it reads from the polls
// carry the states, directions, hold bit, parties and conference GUID the provider maps, and a
// leg reported before the UserCall answer reaches the sink before UserCall returns.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pbx.h"
#include "testpbx/test_pbx.h"

namespace testpbx {
namespace {

using namespace std::chrono_literals;

struct CallSink : PBXUser {
  std::mutex lock;
  std::vector<PBXCallInfo> calls;
  bool listEnded = false;
  std::atomic<bool>* callReturned = nullptr;
  bool recordBeforeReturn = false;

  void UserInfo(const PBXUserInfo& info) override {
    std::lock_guard guard(lock);
    listEnded = listEnded || info.cn.empty();
  }
  void CallInfo(const PBXCallInfo& info) override {
    std::lock_guard guard(lock);
    if (callReturned && !*callReturned) recordBeforeReturn = true;
    calls.push_back(info);
  }
  std::vector<PBXCallInfo> Take() {
    std::lock_guard guard(lock);
    return std::exchange(calls, {});
  }
};

class TestPbxCallsClient : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config;
    config.pollHold = 200ms;
    config.threads = 16;
    pbx_ = std::make_unique<TestPbx>(config);
    pbx_->AddSampleUsers();
    ASSERT_TRUE(pbx_->Start());
    client_.reset(PBX::createPBX(nullptr, 0));
    ASSERT_TRUE(client_);
    ASSERT_TRUE(client_->Setup(u"pbxuser", u"pbxpass", u"127.0.0.1", pbx_->Port(), u"tests"));
    ASSERT_TRUE(client_->Initialize(u"tests"));
    for (int round = 0; round < 5 && !sink_.listEnded; ++round) client_->Poll(sink_);
    ASSERT_TRUE(sink_.listEnded);
    alice_ = client_->UserInitialize(u"Alice");
    bob_ = client_->UserInitialize(u"Bob");
    ASSERT_NE(alice_, 0);
    ASSERT_NE(bob_, 0);
  }

  std::vector<PBXCallInfo> Poll() {
    client_->Poll(sink_);
    return sink_.Take();
  }

  std::unique_ptr<TestPbx> pbx_;
  std::unique_ptr<PBX> client_;
  CallSink sink_;
  int alice_ = 0;
  int bob_ = 0;
};

TEST_F(TestPbxCallsClient, RecordsAsTheProviderReadsThem) {
  int alice = client_->UserCall(alice_, nullptr, u"202", nullptr);
  ASSERT_NE(alice, 0);
  std::vector<PBXCallInfo> records = Poll();
  // Alice's three records, then Bob's two.
  struct Expected {
    int user;
    int sigs;
    int dir;
    const char16_t* msg;
    const char16_t* peerCn;
  };
  const Expected expected[] = {{alice_, 2, 0, u"setup", u"Bob"},
                               {alice_, 3, 0, u"proc", u"Bob"},
                               {bob_, 1, 1, u"setup", u"Alice"},
                               {bob_, 4, 1, u"alert", u"Alice"},
                               {alice_, 4, 0, u"r-alert", u"Bob"}};
  ASSERT_EQ(records.size(), std::size(expected));
  for (size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    const PBXCallInfo& r = records[i];
    EXPECT_EQ(r.user, expected[i].user);
    EXPECT_TRUE(r.active);
    EXPECT_EQ(r.sigs, expected[i].sigs);
    EXPECT_EQ(r.dir, expected[i].dir);
    EXPECT_EQ(r.calls, 0);
    EXPECT_EQ(r.msg, expected[i].msg);
    EXPECT_TRUE(r.peer.present);
    EXPECT_EQ(r.peer.cn, expected[i].peerCn);
    EXPECT_EQ(r.conf.size(), 32u);
    EXPECT_EQ(r.conf, records[0].conf);
  }
  EXPECT_EQ(records[0].call, alice);
  int bob = records[2].call;

  ASSERT_TRUE(client_->UserConnect(bob));
  EXPECT_EQ(Poll().size(), 2u);
  ASSERT_TRUE(client_->UserHold(alice));
  records = Poll();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].calls, 1);
  EXPECT_EQ(records[0].sigs, 5);
  // A failed operation is a failure for the client.
  EXPECT_FALSE(client_->UserHold(alice));
  EXPECT_FALSE(client_->UserRedirect(alice, u"Nobody", nullptr, nullptr));
  EXPECT_EQ(client_->UserPickup(alice_, u"Bob", 0, nullptr), 0);

  ASSERT_TRUE(client_->UserClear(alice, kCauseNonSelected));
  records = Poll();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].call, alice);
  EXPECT_FALSE(records[0].active);
  EXPECT_EQ(records[1].sigs, 6);
  EXPECT_TRUE(records[1].active);
  EXPECT_FALSE(records[2].active);
}

TEST_F(TestPbxCallsClient, ConcurrentPollSeesTheNewLegBeforeUserCallReturns) {
  pbx_->ReportLegBeforeAnswer("Alice", true);
  std::atomic<bool> returned{false};
  sink_.callReturned = &returned;
  std::atomic<bool> stop{false};
  // The provider's poll loop: one poll after the other on a thread of its own.
  auto polling = std::async(std::launch::async, [&] {
    while (!stop) client_->Poll(sink_);
  });
  ASSERT_TRUE(pbx_->WaitForHeldPolls(1, 20s));
  int alice = client_->UserCall(alice_, nullptr, u"0301234", nullptr);
  returned = true;
  stop = true;
  ASSERT_EQ(polling.wait_for(20s), std::future_status::ready);
  ASSERT_NE(alice, 0);
  std::lock_guard guard(sink_.lock);
  EXPECT_TRUE(sink_.recordBeforeReturn);
  ASSERT_FALSE(sink_.calls.empty());
  EXPECT_EQ(sink_.calls.front().call, alice);
  EXPECT_EQ(sink_.calls.front().sigs, 2);
}

}  // namespace
}  // namespace testpbx
