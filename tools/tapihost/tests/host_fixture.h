// What the host tests share: a Host on the test provider, started with line 0 open, and the
// provider's control entries found through the host's module.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "tapihost/host.h"
#include "test_provider_control.h"

namespace tapihost {

// Every wait on the provider is bounded by this.
constexpr std::chrono::milliseconds kWait{5000};

// The pointers are looked up by name when the object is built and lead into the loaded module, so
// they may be called just as long as that module stays loaded.
struct TestProvider {
  explicit TestProvider(ProviderModule& module)
      : Malform(TAPIHOST_EXPORT(module, TestProvider_Malform)),
        Misbehave(TAPIHOST_EXPORT(module, TestProvider_Misbehave)),
        IncomingCall(TAPIHOST_EXPORT(module, TestProvider_IncomingCall)),
        CreateLine(TAPIHOST_EXPORT(module, TestProvider_CreateLine)),
        CreatedDeviceId(TAPIHOST_EXPORT(module, TestProvider_CreatedDeviceId)),
        AnsweredInsideCallback(TAPIHOST_EXPORT(module, TestProvider_AnsweredInsideCallback)),
        RemoveLine(TAPIHOST_EXPORT(module, TestProvider_RemoveLine)),
        SendKeptEvent(TAPIHOST_EXPORT(module, TestProvider_SendKeptEvent)),
        LateCompletion(TAPIHOST_EXPORT(module, TestProvider_LateCompletion)) {}

  // The decltype takes each signature from the control header, so a changed declaration there
  // changes the pointer type too. Its operand is not evaluated, so the tests need no link to the
  // provider's functions.
  decltype(&TestProvider_Malform) Malform;
  decltype(&TestProvider_Misbehave) Misbehave;
  decltype(&TestProvider_IncomingCall) IncomingCall;
  decltype(&TestProvider_CreateLine) CreateLine;
  decltype(&TestProvider_CreatedDeviceId) CreatedDeviceId;
  decltype(&TestProvider_AnsweredInsideCallback) AnsweredInsideCallback;
  decltype(&TestProvider_RemoveLine) RemoveLine;
  decltype(&TestProvider_SendKeptEvent) SendKeptEvent;
  decltype(&TestProvider_LateCompletion) LateCompletion;
};

inline HostOptions TestProviderOptions() {
  HostOptions options;
  options.providerPath = TAPIHOST_TEST_PROVIDER;
  return options;
}

class StartedHost : public ::testing::Test {
 protected:
  // Start comes first because the control entries are looked up in the module it loads. If a step
  // here fails, gtest skips the test body but still runs TearDown.
  void SetUp() override {
    ASSERT_EQ(host_.Start(), 0) << host_.LoadError();
    provider_.emplace(host_.Module());
    ASSERT_EQ(host_.OpenLine(0), 0);
  }

  // A call made on line 0 and connected.
  MakeCallResult ConnectedCall() {
    // Checks here are EXPECT, since gtest's ASSERT macros need a function returning void. The
    // completion and the connected state are separate records, so each gets its own wait.
    MakeCallResult made = host_.MakeCall(0, u"201");
    EXPECT_TRUE(made.request.accepted());
    EXPECT_EQ(host_.WaitForCompletion(made.request.id, kWait), 0);
    EXPECT_TRUE(host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_CONNECTED), kWait));
    return made;
  }

  Host host_{TestProviderOptions()};
  // Optional because a TestProvider needs a module to be built from, which is there only after
  // Start. Declared after host_, so it is destroyed first.
  std::optional<TestProvider> provider_;
};

}  // namespace tapihost
