// The provider's PBX access library against the call model: the records it reads from the polls
// carry the states, directions, hold bit, parties and conference GUID the provider maps, and a
// leg reported before the UserCall answer reaches the sink before UserCall returns.
#include <gtest/gtest.h>

#include <algorithm>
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

  // Alice calls Bob, who answers; returns Bob's leg.
  int ConnectedToBob() {
    int alice = client_->UserCall(alice_, nullptr, u"202", nullptr);
    std::vector<PBXCallInfo> records = Poll();
    auto bob = std::find_if(records.begin(), records.end(),
                            [&](const PBXCallInfo& r) { return r.user == bob_; });
    if (alice == 0 || bob == records.end() || !client_->UserConnect(bob->call)) return 0;
    Poll();
    return bob->call;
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
  // The holding side's record has the hold bit, its partner's not.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].user, alice_);
  EXPECT_EQ(records[0].calls, 1);
  EXPECT_EQ(records[0].sigs, 5);
  EXPECT_EQ(records[1].user, bob_);
  EXPECT_EQ(records[1].calls, 0);
  EXPECT_EQ(records[1].sigs, 5);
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

// Hold through the park user as the provider does it: the call goes to the park user and is
// found there by its conference GUID, then comes back to the user as a new leg that UserConnect
// connects at once.
TEST_F(TestPbxCallsClient, ParkAndBackKeepTheConference) {
  const int park = client_->UserInitialize(u"_PARK_");
  ASSERT_NE(park, 0);
  const int bob = ConnectedToBob();
  ASSERT_NE(bob, 0);
  const std::string hex = pbx_->GetLeg(bob)->conf;
  const std::u16string conf(hex.begin(), hex.end());
  ASSERT_EQ(conf.size(), 32u);

  ASSERT_TRUE(client_->UserRedirect(bob, nullptr, u"299", nullptr));
  std::vector<PBXCallInfo> records = Poll();
  auto onPark = std::find_if(records.begin(), records.end(), [&](const PBXCallInfo& r) {
    return r.user == park && r.active && r.sigs == 5;
  });
  ASSERT_NE(onPark, records.end());
  EXPECT_EQ(onPark->conf, conf);
  EXPECT_EQ(onPark->peer.cn, u"Alice");

  ASSERT_TRUE(client_->UserRedirect(onPark->call, u"Bob", nullptr, nullptr));
  records = Poll();
  auto back = std::find_if(records.begin(), records.end(),
                           [&](const PBXCallInfo& r) { return r.user == bob_ && r.active; });
  ASSERT_NE(back, records.end());
  EXPECT_NE(back->call, bob);
  EXPECT_EQ(back->conf, conf);
  EXPECT_EQ(back->dir, 1);
  ASSERT_TRUE(client_->UserConnect(back->call));
  EXPECT_EQ(pbx_->GetLeg(back->call)->signal, Signal::Connected);
  EXPECT_TRUE(pbx_->LegsOf("_PARK_").empty());
}

// What the provider's handlers read from the answers of redirect, pickup and transfer.
TEST_F(TestPbxCallsClient, RedirectPickupAndTransferAnswers) {
  struct Target {
    const char16_t* cn;
    const char16_t* e164;
    const char16_t* h323;
    bool known;
  };
  const Target targets[] = {
      {u"Nobody", nullptr, nullptr, false}, {nullptr, u"no number", nullptr, false},
      {nullptr, nullptr, u"nobody", false}, {nullptr, nullptr, nullptr, false},
      {nullptr, u"203", nullptr, true},     {nullptr, u"+49301234", nullptr, true},
      {u"carol", nullptr, nullptr, true},
  };
  for (const Target& target : targets) {
    SCOPED_TRACE(target.known);
    const int32_t ringing = pbx_->CallFromOutside("Bob", {.e164 = "0301234"});
    ASSERT_NE(ringing, 0);
    EXPECT_EQ(client_->UserRedirect(ringing, target.cn, target.e164, target.h323), target.known);
    // A refused redirect leaves the leg ringing; a done one takes it away.
    EXPECT_EQ(pbx_->GetLeg(ringing).has_value(), !target.known);
    pbx_->HangUp(ringing);
  }
  for (const Call& call : pbx_->Calls()) {
    pbx_->HangUp(call.sides[call.sides[0].handle != 0 ? 0 : 1].handle);
  }
  ASSERT_TRUE(pbx_->Calls().empty());
  Poll();

  // A group pickup takes another user's ringing call, never the picker's own.
  const int32_t own = pbx_->CallFromOutside("Alice", {.e164 = "0301111"});
  const int32_t bobs = pbx_->CallFromOutside("Bob", {.e164 = "0302222"});
  const int32_t picked = client_->UserPickup(alice_, nullptr, 0, nullptr);
  ASSERT_NE(picked, 0);
  EXPECT_FALSE(pbx_->GetLeg(bobs));
  EXPECT_EQ(pbx_->GetLeg(picked)->peer.e164, "0302222");
  EXPECT_EQ(pbx_->GetLeg(picked)->signal, Signal::Connected);
  EXPECT_EQ(pbx_->GetLeg(own)->signal, Signal::Alerting);
  EXPECT_EQ(client_->UserPickup(alice_, nullptr, 0, nullptr), 0);

  // Alice joins her two callers: her legs go, the callers' sides stay out of sight.
  ASSERT_TRUE(client_->UserConnect(own));
  ASSERT_TRUE(client_->UserHold(own));
  Poll();
  ASSERT_TRUE(client_->UserTransfer(picked, own));
  std::vector<PBXCallInfo> records = Poll();
  ASSERT_EQ(records.size(), 2u);
  for (const PBXCallInfo& r : records) EXPECT_FALSE(r.active);
  EXPECT_TRUE(pbx_->LegsOf("Alice").empty());
  EXPECT_TRUE(pbx_->Calls().empty());
}

}  // namespace
}  // namespace testpbx
