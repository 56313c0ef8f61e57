// The device's interval timer as the provider runs it under TAPI: it ticks every line once an
// interval has passed, and never again once it is stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dm_host_fixture.h"

namespace dmtest {
namespace {

using Clock = std::chrono::steady_clock;

class IntervalTimer : public DMHostTest {
 protected:
  // Waits (bounded) until the line has had at least `dwTicks` ticks.
  bool WaitForTicks(DWORD dwDeviceId, DWORD dwTicks) {
    const auto deadline = Clock::now() + kWait;
    while (control_->GetTickCount(dwDeviceId) < dwTicks) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  }
};

TEST_F(IntervalTimer, TheDevicesOwnIntervalTicksEveryLine) {
  ASSERT_TRUE(Start(2));
  // The device starts its timer with 1000 ms before its lines exist; each line gets its ticks.
  EXPECT_TRUE(WaitForTicks(0, 1));
  EXPECT_TRUE(WaitForTicks(1, 1));
}

TEST_F(IntervalTimer, NoTickOnceStopped) {
  ASSERT_TRUE(Start(1));
  control_->SetIntervalTimer(kProviderId, 2);
  ASSERT_TRUE(WaitForTicks(0, 3));
  control_->SetIntervalTimer(kProviderId, 0);
  const DWORD dwStopped = control_->GetTickCount(0);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));  // many former intervals
  EXPECT_EQ(control_->GetTickCount(0), dwStopped);
}

TEST_F(IntervalTimer, LinesAddedAtRunTimeAreTicked) {
  ASSERT_TRUE(Start(1));
  control_->SetIntervalTimer(kProviderId, 2);
  const DWORD dwTempId = control_->AddLine(kProviderId);
  auto created = host_.WaitForEvent(tapihost::IsLineCreated(dwTempId), kWait);
  ASSERT_TRUE(created);
  EXPECT_TRUE(WaitForTicks(created->deviceId, 2));
}

TEST_F(IntervalTimer, ARemovedLineTicksUntilItIsClosed) {
  ASSERT_TRUE(Start(3));
  for (DWORD dwDeviceId : {0u, 1u, 2u}) ASSERT_EQ(host_.OpenLine(dwDeviceId), 0);
  ASSERT_EQ(control_->RemoveLine(1), 0);  // stays open
  ASSERT_EQ(control_->RemoveLine(2), 0);
  ASSERT_EQ(host_.CloseLine(2), 0);  // removed and closed: deleted
  const DWORD dwDeletedTicks = control_->GetTickCount(2);
  const DWORD dwRemovedTicks = control_->GetTickCount(1);
  control_->SetIntervalTimer(kProviderId, 2);
  ASSERT_TRUE(WaitForTicks(0, control_->GetTickCount(0) + 3));
  EXPECT_GT(control_->GetTickCount(1), dwRemovedTicks);
  EXPECT_EQ(control_->GetTickCount(2), dwDeletedTicks);
}

}  // namespace
}  // namespace dmtest
