// The library timer's list of calls with timed work.
#include <gtest/gtest.h>

#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "recording_line.h"

namespace {

using device_model_test::ExportingProvider;

// A call whose timed work ends at every tick; at its first tick new work arrives (as a
// gathering started from another thread while the tick runs would).
class RearmingCall : public CTSPICallAppearance {
 public:
  bool OnTimer() override {
    ++ticks;
    if (ticks == 1) GetSP()->AddTimedCall(this);
    return true;
  }
  int ticks = 0;
};

class TimedCallsTest : public ::testing::Test {
 protected:
  brenmoor_testing::TempRoot root_;
  ExportingProvider sp_;
};

TEST_F(TimedCallsTest, WorkAddedDuringATickKeepsTheCallOnTheListUntilATickEndsIt) {
  auto* pCall = new RearmingCall;
  sp_.AddTimedCall(pCall);
  sp_.LibraryTimerPass();
  EXPECT_EQ(pCall->ticks, 1);
  sp_.LibraryTimerPass();
  EXPECT_EQ(pCall->ticks, 2) << "the work added during the first tick was never served";
  sp_.LibraryTimerPass();
  EXPECT_EQ(pCall->ticks, 2) << "a tick that ended all work leaves the list";
  pCall->DecRef();
}

TEST_F(TimedCallsTest, ACallReleasedOnlyByTheTimerListIsFreedWithTheProvider) {
  // Run under ASan: the list's reference is the last one, so the call dies when the provider
  // lets go of the list and must not be left among the deleted calls nobody frees.
  auto* pCall = new RearmingCall;
  sp_.AddTimedCall(pCall);
  pCall->DecRef();
  EXPECT_EQ(pCall->ticks, 0);
}

}  // namespace
