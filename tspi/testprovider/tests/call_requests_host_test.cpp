// Call requests through TAPI's host: hold, unhold, swap hold and drop complete after the call
// states they cause, a second lineDrop while one runs succeeds once without a second drop, and
// closing the line settles what was still queued. The host checks TAPI's rules throughout.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "dm_host_fixture.h"

namespace dmtest {
namespace {

using tapihost::AsyncRequest;
using tapihost::IsCallState;
using tapihost::IsCompletion;
using tapihost::MakeCallResult;
using tapihost::Record;
using tapihost::RecordKind;

class CallRequestsHost : public DMHostTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Start(1));
    ASSERT_EQ(host_.OpenLine(0), 0);
  }

  MakeCallResult ConnectedCall(const std::u16string& number) {
    MakeCallResult made = host_.MakeCall(0, number);
    EXPECT_TRUE(made.request.accepted()) << made.request.returned;
    EXPECT_EQ(host_.WaitForCompletion(made.request.id, kWait), 0);
    EXPECT_TRUE(host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_CONNECTED), kWait));
    return made;
  }

  // The sequence number of the first record after `after` that the filter takes (0: none).
  uint64_t SeqOf(const tapihost::RecordFilter& filter, uint64_t after = 0) const {
    auto record = host_.WaitForEvent(filter, kWait, after);
    return record ? record->seq : 0;
  }

  AsyncRequest SwapHold(HDRVCALL hdActive, HDRVCALL hdHeld) {
    return host_.Async("TSPI_lineSwapHold", [&](DRV_REQUESTID id) {
      return TAPIHOST_EXPORT(host_.Module(), TSPI_lineSwapHold)(id, hdActive, hdHeld);
    });
  }
};

// Each request's call state reaches TAPI before its completion.
TEST_F(CallRequestsHost, HoldUnholdAndDropCompleteAfterTheirStates) {
  struct Step {
    const char* name;
    std::function<AsyncRequest(tapihost::Host&, HDRVCALL)> request;
    DWORD dwState;
  };
  const Step steps[] = {
      {"hold", [](tapihost::Host& h, HDRVCALL c) { return h.Hold(c); }, LINECALLSTATE_ONHOLD},
      {"unhold", [](tapihost::Host& h, HDRVCALL c) { return h.Unhold(c); }, LINECALLSTATE_CONNECTED},
      {"drop", [](tapihost::Host& h, HDRVCALL c) { return h.Drop(c); }, LINECALLSTATE_IDLE},
  };
  MakeCallResult made = ConnectedCall(u"201");
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    const uint64_t before = host_.LastRecord();
    AsyncRequest request = step.request(host_, made.hdCall);
    ASSERT_TRUE(request.accepted()) << request.returned;
    ASSERT_EQ(host_.WaitForCompletion(request.id, kWait), 0);
    const uint64_t stateSeq = SeqOf(IsCallState(made.htCall, step.dwState), before);
    const uint64_t completionSeq = SeqOf(IsCompletion(request.id), before);
    ASSERT_NE(stateSeq, 0u);
    EXPECT_LT(stateSeq, completionSeq);
  }
  EXPECT_EQ(host_.CloseCall(made.hdCall), 0);
}

TEST_F(CallRequestsHost, SwapHoldExchangesTheActiveAndTheHeldCall) {
  MakeCallResult first = ConnectedCall(u"201");
  AsyncRequest hold = host_.Hold(first.hdCall);
  ASSERT_TRUE(hold.accepted());
  ASSERT_EQ(host_.WaitForCompletion(hold.id, kWait), 0);
  MakeCallResult second = ConnectedCall(u"202");

  const uint64_t before = host_.LastRecord();
  AsyncRequest swap = SwapHold(second.hdCall, first.hdCall);
  ASSERT_TRUE(swap.accepted()) << swap.returned;
  ASSERT_EQ(host_.WaitForCompletion(swap.id, kWait), 0);
  EXPECT_NE(SeqOf(IsCallState(second.htCall, LINECALLSTATE_ONHOLD), before), 0u);
  EXPECT_NE(SeqOf(IsCallState(first.htCall, LINECALLSTATE_CONNECTED), before), 0u);
}

TEST_F(CallRequestsHost, AFailedHoldChangesNothingAndTheCallCanBeHeldAfterwards) {
  MakeCallResult made = ConnectedCall(u"201");
  control_->FailNextRequest(REQUEST_HOLD, LINEERR_OPERATIONFAILED);
  const uint64_t before = host_.LastRecord();
  AsyncRequest failed = host_.Hold(made.hdCall);
  ASSERT_TRUE(failed.accepted());
  EXPECT_EQ(host_.WaitForCompletion(failed.id, kWait), LINEERR_OPERATIONFAILED);
  EXPECT_FALSE(host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_ONHOLD), std::chrono::milliseconds(50),
                                  before));
  AsyncRequest again = host_.Hold(made.hdCall);
  ASSERT_TRUE(again.accepted()) << again.returned;
  EXPECT_EQ(host_.WaitForCompletion(again.id, kWait), 0);
}

// Both drops complete once with success, and the call goes idle once.
TEST_F(CallRequestsHost, ASecondDropWhileTheFirstRunsSucceedsWithoutASecondDrop) {
  MakeCallResult made = ConnectedCall(u"201");
  AsyncRequest first = host_.Drop(made.hdCall);
  AsyncRequest second = host_.Drop(made.hdCall);
  ASSERT_TRUE(first.accepted()) << first.returned;
  EXPECT_EQ(host_.WaitForCompletion(first.id, kWait), 0);
  // The second either found the first under way or the call already gone.
  if (second.accepted()) {
    EXPECT_EQ(host_.WaitForCompletion(second.id, kWait), 0);
  } else {
    EXPECT_EQ(second.returned, LINEERR_OPERATIONUNAVAIL);
  }
  ASSERT_TRUE(host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_IDLE), kWait));
  int idles = 0;
  for (const Record& r : host_.Records())
    idles += r.kind == RecordKind::LineEvent && r.message == LINE_CALLSTATE && r.htCall == made.htCall &&
                     r.param1 == LINECALLSTATE_IDLE
                 ? 1
                 : 0;
  EXPECT_EQ(idles, 1);
}

// Requests still queued when TAPI closes the line are completed, each exactly once (the host's
// rules check the "once" at shut-down).
TEST_F(CallRequestsHost, CloseSettlesTheRequestsStillQueued) {
  MakeCallResult made = ConnectedCall(u"201");
  std::vector<AsyncRequest> requests = {host_.Hold(made.hdCall), host_.Unhold(made.hdCall), host_.Drop(made.hdCall)};
  ASSERT_EQ(host_.CloseLine(0), 0);
  for (const AsyncRequest& request : requests) {
    if (!request.accepted()) continue;
    EXPECT_TRUE(host_.WaitForCompletion(request.id, kWait).has_value()) << request.id;
  }
}

}  // namespace
}  // namespace dmtest
