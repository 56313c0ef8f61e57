// The link pool on its own: a reset that cannot wait for a busy link gives up and unlocks,
// and leases during a reset get no link.
#include <gtest/gtest.h>

#include <future>

#include "pbx_link_pool.h"
#include "pbx_trace.h"
#include "scripted_http.h"

namespace {

using pbxtest::CountTraces;

class LinkPool : public ::testing::Test {
 protected:
  void SetUp() override {
    pbxtrace::Install(&pbxtest::CaptureTrace, 0xFFFFFFFF);
    pbxtest::ClearTraces();
  }

  PBXLinkPool::ProxyFactory MakeProxy() {
    return [this] { return std::make_unique<pbxsoap::PBXProxy>(script_.NewClient()); };
  }

  pbxtest::HttpScript script_;
  PBXLinkPool pool_{PBXLinkPool::Waits{10, 3}};
};

TEST_F(LinkPool, ResetGivesUpOnALinkThatStaysBusyAndUnlocks) {
  auto held = std::make_unique<PBXLinkLease>(pool_, MakeProxy());
  pbxsoap::PBXProxy* busyProxy = held->Proxy();
  {
    PBXLinkLease other(pool_, MakeProxy());  // a second link, free when the reset runs
  }
  pool_.Reset();
  EXPECT_EQ(CountTraces(u"still PBX connections active - waiting..."), 3u);
  EXPECT_EQ(CountTraces(u"ERROR: still PBX connections active - giving up!"), 1u);
  EXPECT_EQ(CountTraces(u"reset: link  0: 0x1: busy"), 4u);
  EXPECT_EQ(CountTraces(u"reset: link  1: 0x2: free"), 1u) << "the free link's proxy goes in the first pass";
  EXPECT_EQ(CountTraces(u"reset: link  1: 0x0: free"), 3u);
  EXPECT_FALSE(pool_.Locked());
  EXPECT_EQ(held->Proxy(), busyProxy) << "a busy link keeps its proxy";

  held.reset();
  PBXLinkLease again(pool_, MakeProxy());
  EXPECT_NE(again.Proxy(), nullptr);
  EXPECT_EQ(script_.ClientsMade(), 2) << "the link that was busy is handed out again with its proxy";
}

TEST_F(LinkPool, ConcurrentLeaseDuringAResetGetsNoLink) {
  PBXLinkPool slowPool(PBXLinkPool::Waits{1000, 5});
  auto busy = std::make_unique<PBXLinkLease>(slowPool, MakeProxy());
  auto reset = std::async(std::launch::async, [&] { slowPool.Reset(); });
  while (!slowPool.Locked() && reset.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
  }
  PBXLinkLease refused(slowPool, MakeProxy());
  EXPECT_EQ(refused.Index(), -1);
  EXPECT_EQ(refused.Proxy(), nullptr);
  EXPECT_GE(CountTraces(u"PBX locked - no PBX request possible"), 1u);
  busy.reset();  // the reset's next pass finds every link free
  reset.get();
  EXPECT_FALSE(slowPool.Locked());
  EXPECT_EQ(CountTraces(u"WARNING: PBX connections resetted"), 1u);
}

}  // namespace
