// What the device-model host tests share: a Host on the test provider dmtest.zor in a
// temporary root, the provider's control entries, and the bound of every wait.
//
//   class MyTest : public dmtest::DMHostTest {};
//   TEST_F(MyTest, ...) { ASSERT_TRUE(Start()); ASSERT_EQ(host_.OpenLine(0), 0); ... }
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "dm_test_control.h"
#include "tapihost/host.h"

namespace dmtest {

// Every wait on the provider is bounded by this.
constexpr std::chrono::milliseconds kWait{5000};
constexpr DWORD kProviderId = 1;

inline tapihost::HostOptions DMHostOptions() {
  tapihost::HostOptions options;
  options.providerPath = DMTEST_PROVIDER_PATH;
  options.permanentProviderId = kProviderId;
  return options;
}

// The control entries, found through the host's module once it is loaded.
struct Control {
  explicit Control(tapihost::ProviderModule& module)
      : SetLineCount(module.Find<DMTest_SetLineCountFn>("DMTest_SetLineCount")),
        AddLine(module.Find<DMTest_AddLineFn>("DMTest_AddLine")),
        RemoveLine(module.Find<DMTest_RemoveLineFn>("DMTest_RemoveLine")),
        DeviceIdOfTemporary(module.Find<DMTest_DeviceIdOfTemporaryFn>("DMTest_DeviceIdOfTemporary")),
        SetIntervalTimer(module.Find<DMTest_SetIntervalTimerFn>("DMTest_SetIntervalTimer")),
        GetTickCount(module.Find<DMTest_GetTickCountFn>("DMTest_GetTickCount")),
        SetMakeCallEndState(module.Find<DMTest_SetMakeCallEndStateFn>("DMTest_SetMakeCallEndState")),
        FailNextRequest(module.Find<DMTest_FailNextRequestFn>("DMTest_FailNextRequest")),
        IncomingCall(module.Find<DMTest_IncomingCallFn>("DMTest_IncomingCall")),
        SetCallState(module.Find<DMTest_SetCallStateFn>("DMTest_SetCallState")),
        LineStatusChange(module.Find<DMTest_LineStatusChangeFn>("DMTest_LineStatusChange")) {}

  bool Complete() const {
    return SetLineCount && AddLine && RemoveLine && DeviceIdOfTemporary && SetIntervalTimer && GetTickCount &&
           SetMakeCallEndState && FailNextRequest && IncomingCall && SetCallState && LineStatusChange;
  }

  DMTest_SetLineCountFn* SetLineCount;
  DMTest_AddLineFn* AddLine;
  DMTest_RemoveLineFn* RemoveLine;
  DMTest_DeviceIdOfTemporaryFn* DeviceIdOfTemporary;
  DMTest_SetIntervalTimerFn* SetIntervalTimer;
  DMTest_GetTickCountFn* GetTickCount;
  DMTest_SetMakeCallEndStateFn* SetMakeCallEndState;
  DMTest_FailNextRequestFn* FailNextRequest;
  DMTest_IncomingCallFn* IncomingCall;
  DMTest_SetCallStateFn* SetCallState;
  DMTest_LineStatusChangeFn* LineStatusChange;
};

class DMHostTest : public ::testing::Test {
 protected:
  // Loads the provider, sets its line count and starts the host (negotiation, enumeration,
  // initialisation). False (with a test failure) when any step fails.
  bool Start(DWORD dwNumLines = 2) {
    if (!host_.Load()) {
      ADD_FAILURE() << host_.LoadError();
      return false;
    }
    control_ = std::make_unique<Control>(host_.Module());
    if (!control_->Complete()) {
      ADD_FAILURE() << "the test provider lacks a control entry";
      return false;
    }
    control_->SetLineCount(dwNumLines);
    const LONG result = host_.Start();
    EXPECT_EQ(result, 0);
    return result == 0;
  }

  // After the test: TAPI's rules held, including the shut-down.
  void TearDown() override {
    host_.Shutdown();
    EXPECT_EQ(host_.Violations(), std::vector<std::string>{});
  }

  brenmoor_testing::TempRoot root_;
  tapihost::Host host_{DMHostOptions()};
  std::unique_ptr<Control> control_;
};

}  // namespace dmtest
