// Call hubs under threads: calls move between call ids while others leave the hubs they share,
// so hubs are made and dropped all the time. A call that looked its new hub up and joined it
// later could join a hub the device had dropped (and freed) in between.
#include <thread>
#include <vector>

#include "call_requests_fixture.h"

namespace callreq_test {
namespace {

// Few ids, so that the threads keep taking each other's hubs away.
constexpr DWORD kSharedIds[] = {0x100, 0x101, 0x102};
constexpr int kThreads = 4;
constexpr int kCallsPerThread = 2;
constexpr int kMovesPerThread = 1500;

using CallHubConcurrentTest = CallRequestTest;

TEST_F(CallHubConcurrentTest, ConcurrentIdChangesKeepEveryCallInItsDevicesHub) {
  std::vector<std::vector<CTSPICallAppearance*>> calls(kThreads);
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kCallsPerThread; ++i) calls[t].push_back(NewCall(t % 2 == 0 ? address : other));

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&calls, t] {
      // Odd threads park their calls on an id of their own between visits: that drops the
      // last call of a shared hub as often as the even threads join one.
      const DWORD dwOwnId = 0x1000 + static_cast<DWORD>(t);
      for (int n = 0; n < kMovesPerThread; ++n) {
        CTSPICallAppearance* pCall = calls[t][n % kCallsPerThread];
        const DWORD dwShared = kSharedIds[(n + t) % std::size(kSharedIds)];
        pCall->SetCallID(t % 2 == 1 && n % 2 == 1 ? dwOwnId : dwShared);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (const auto& own : calls) {
    for (CTSPICallAppearance* pCall : own) {
      CTSPICallHub* pHub = pCall->GetCallHub();
      ASSERT_NE(pHub, nullptr);
      EXPECT_EQ(device->FindCallHub(pCall->GetCallID()), pHub) << "the call's hub is no longer the device's";
      EXPECT_TRUE(pHub->IsCallInHub(pCall));
    }
  }
  for (DWORD dwCallID : kSharedIds) {
    CTSPICallHub* pHub = device->FindCallHub(dwCallID);
    if (pHub == nullptr) continue;
    for (unsigned i = 0; i < pHub->GetCallCount(); ++i) EXPECT_EQ(pHub->GetCall(i)->GetCallHub(), pHub);
  }
}

}  // namespace
}  // namespace callreq_test
