// Call requests made, dropped and completed from several threads while the calls change
// state: the request makers, the drop rule and the hubs must hold up under the one object lock.
#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "call_requests_fixture.h"

namespace callreq_test {
namespace {

// Threads make calls, queue holds and drops on them and take them off again, while a switch
// thread completes whatever heads the queue and a PBX thread moves the live calls between
// states. Each call has its own call id, so hubs come and go with their calls.
TEST_F(CallRequestTest, ConcurrentRequestsDropsAndStateChanges) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 40;
  std::mutex liveMutex;
  std::vector<CTSPICallAppearance*> live;  // one reference each
  std::atomic<bool> stop{false};
  std::atomic<DWORD> nextID{1};
  std::map<DRV_REQUESTID, LONG> returned;  // what each request maker answered

  std::thread switchThread([&] {
    while (!stop.load()) {
      line->CompleteCurrentRequest(0);
      std::this_thread::yield();
    }
  });
  std::thread pbxThread([&] {
    const DWORD states[] = {LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED};
    for (unsigned n = 0; !stop.load(); ++n) {
      CTSPICallAppearance* pCall = nullptr;
      {
        std::lock_guard lock(liveMutex);
        if (!live.empty()) (pCall = live[n % live.size()])->AddRef();
      }
      if (pCall == nullptr) {
        std::this_thread::yield();
        continue;
      }
      pCall->SetCallState(states[n % 3]);
      pCall->DecRef();
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        CTSPICallAppearance* pCall = address->CreateCallAppearance(EventRecorder::NextHandle());
        pCall->AddRef();  // the list's
        pCall->SetCallID(0x1000 + nextID.fetch_add(1));
        {
          std::lock_guard lock(liveMutex);
          live.push_back(pCall);
        }
        GiveFeatures(pCall, LINECALLFEATURE_HOLD | LINECALLFEATURE_DROP);
        const DWORD dwHold = nextID.fetch_add(1), dwDrop = nextID.fetch_add(1), dwSecond = nextID.fetch_add(1);
        const LONG lHold = pCall->Hold(dwHold);
        const LONG lDrop = pCall->Drop(dwDrop, nullptr, 0);
        const LONG lSecond = pCall->Drop(dwSecond, nullptr, 0);
        {
          std::lock_guard lock(liveMutex);
          returned.insert({{dwHold, lHold}, {dwDrop, lDrop}, {dwSecond, lSecond}});
        }
        {
          std::lock_guard lock(liveMutex);
          live.erase(std::find(live.begin(), live.end(), pCall));
        }
        pCall->SetCallState(LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NORMAL);
        line->RemovePendingRequests(pCall, REQUEST_ALL, LINEERR_OPERATIONFAILED);
        address->RemoveCallAppearance(pCall);
        pCall->DecRef();
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  stop = true;
  switchThread.join();
  pbxThread.join();
  EXPECT_EQ(line->GetRequestCount(), 0);
  // TAPI hears once of every request it was given the id of (a second drop through the first
  // one's completion, whichever came first), and never of one that was refused.
  std::map<DRV_REQUESTID, int> completions;
  for (const auto& [id, result] : device->Completions()) ++completions[id];
  for (const auto& [id, result] : returned)
    EXPECT_EQ(completions[id], result == static_cast<LONG>(id) ? 1 : 0) << id << " answered " << result;
  for (DWORD id = 0x1001; id < 0x1000 + nextID.load(); ++id) EXPECT_EQ(device->FindCallHub(id), nullptr) << id;
}

}  // namespace
}  // namespace callreq_test
