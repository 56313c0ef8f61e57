// lineHold and lineUnhold through the device's park line, against the test PBX: the held call
// is redirected to the park user and back, the TAPI call stays on its line. Time-outs are reached
// by moving the tick count, across its wrap.
#include "line_requests_hold_fixture.h"

namespace {

using namespace hold_testing;

class ParkHoldTest : public HoldTest {
 protected:
  void SetUp() override {
    platform::SetTickCountForTests(kTickBeforeWrap);
    Connect(/*withParkLine*/ true);
  }

  // Holds the call through the park line and waits until the TAPI call shows ONHOLD.
  void HoldThroughPark(CTSPCall* pCall) {
    const RequestRef hold = Hold(pCall);
    ASSERT_TRUE(RunUntilDone(anna_, hold));
    ASSERT_EQ(ResultsOf(hold), std::vector<LONG>{0});
    ASSERT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
  }
  CTSPCall* ParkedCall() const { return LiveCall(park_); }
  size_t LegsOfUser(const char* cn) const { return pbx_.LegsOf(cn).size(); }
};

TEST_F(ParkHoldTest, HoldParksTheCallAndUnholdBringsItBackInANewCallId) {
  CTSPCall* pCall = ConnectedCall(u"202");
  ASSERT_NE(pCall, nullptr);
  CTSPCall* pBertCall = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (pBertCall = LiveCall(bert_)) != nullptr; }));
  ASSERT_TRUE(WaitFor([&] { return pBertCall->GetCallID() == pCall->GetCallID(); }));
  const DWORD dwOldCallID = pCall->GetCallID();
  const DWORD dwOldHandle = pCall->GetPBXCallHandle();

  HoldThroughPark(pCall);
  // anna's leg went to the park user; the TAPI call mirrors the parked call and uses its handle.
  EXPECT_EQ(LegsOfUser("anna"), 0u);
  EXPECT_EQ(LegsOfUser("_PARK_"), 1u);
  CTSPCall* pParked = ParkedCall();
  ASSERT_NE(pParked, nullptr);
  EXPECT_EQ(pParked->GetMirror(), pCall);
  EXPECT_TRUE(pCall->IsHidden());
  EXPECT_EQ(pCall->GetOperatingHandle(), pParked->GetOperatingHandle());
  EXPECT_EQ(pCall->GetForcedState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
  EXPECT_EQ(pbx_.RequestCount("UserHold"), 0u);

  const RequestRef unhold = Unhold(pCall);
  ASSERT_TRUE(RunUntilDone(anna_, unhold));
  EXPECT_EQ(ResultsOf(unhold), std::vector<LONG>{0});
  ASSERT_TRUE(WaitForState(pCall, LINECALLSTATE_CONNECTED));
  EXPECT_FALSE(pCall->IsHidden());
  EXPECT_EQ(pCall->GetForcedState(), 0u);
  EXPECT_NE(pCall->GetPBXCallHandle(), dwOldHandle);
  EXPECT_EQ(pCall->GetOperatingHandle(), pCall->GetPBXCallHandle());
  EXPECT_EQ(LegsOfUser("_PARK_"), 0u);
  ASSERT_EQ(LegsOfUser("anna"), 1u);
  EXPECT_EQ(pbx_.LegsOf("anna")[0].signal, testpbx::Signal::Connected);

  // The call has a call id of its own now; its conference and bert's leg of it followed.
  const DWORD dwNewCallID = pCall->GetCallID();
  EXPECT_NE(dwNewCallID, dwOldCallID);
  EXPECT_EQ(pBertCall->GetCallID(), dwNewCallID);
  ConfRecord record;
  ASSERT_TRUE(sp_.Conferences().Peek(pCall->GetConferenceID(), record));
  EXPECT_EQ(record.dwConfId, dwNewCallID);

  // Later records of the conference find call and record in one id (a broken invariant would
  // fail the test); the far side hangs up and both calls end.
  ASSERT_TRUE(pbx_.HangUp(static_cast<int32_t>(pBertCall->GetPBXCallHandle())));
  EXPECT_TRUE(WaitForState(pCall, LINECALLSTATE_IDLE));
  EXPECT_TRUE(WaitForState(pBertCall, LINECALLSTATE_IDLE));
}

TEST_F(ParkHoldTest, HoldFailsAfterTenSecondsWhenTheParkedCallNeverAppears) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);
  pCall->AddRef();
  const auto keep = CBaseObjectRef<CTSPCall>::Adopt(pCall);
  pbx_.IgnoreOperation("UserRedirect", true);
  const RequestRef hold = Hold(pCall);
  ASSERT_TRUE(WaitForStep(hold, 3));
  EXPECT_EQ(pbx_.RequestCount("UserRedirect"), 1u);
  EXPECT_FALSE(DoneAfter(anna_, hold, 9000));
  EXPECT_TRUE(DoneAfter(anna_, hold, 11000));
  EXPECT_EQ(ResultsOf(hold), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
}

TEST_F(ParkHoldTest, HoldFailsAtOnceWhenThePbxRefusesTheRedirect) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserRedirect"});
  const RequestRef hold = Hold(pCall);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(hold).empty(); }));
  EXPECT_EQ(ResultsOf(hold), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_FALSE(pCall->IsHidden());
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
}

TEST_F(ParkHoldTest, UnholdFailsAtOnceWhenThePbxRefusesToRedirectBack) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);
  HoldThroughPark(pCall);
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserRedirect"});
  const RequestRef unhold = Unhold(pCall);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(unhold).empty(); }));
  EXPECT_EQ(ResultsOf(unhold), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  // Still parked, and the TAPI call still follows the parked call.
  CTSPCall* pParked = ParkedCall();
  ASSERT_NE(pParked, nullptr);
  EXPECT_EQ(pParked->GetMirror(), pCall);
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
}

TEST_F(ParkHoldTest, UnholdWaitsLongWhileTheCallStaysParkedThenFailsAndMirrorsItAgain) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);
  HoldThroughPark(pCall);
  pbx_.IgnoreOperation("UserRedirect", true);
  const RequestRef unhold = Unhold(pCall);
  ASSERT_TRUE(WaitForStep(unhold, 3));
  CTSPCall* pParked = ParkedCall();
  ASSERT_NE(pParked, nullptr);
  EXPECT_EQ(pParked->GetMirror(), nullptr);
  EXPECT_FALSE(DoneAfter(anna_, unhold, 6000));
  EXPECT_FALSE(DoneAfter(anna_, unhold, 119000));
  EXPECT_TRUE(DoneAfter(anna_, unhold, 121000));
  EXPECT_EQ(ResultsOf(unhold), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
  EXPECT_TRUE(pCall->IsHidden());
  EXPECT_EQ(pParked->GetMirror(), pCall);
}

TEST_F(ParkHoldTest, UnholdTakesNoOtherCallForTheHeldOneAndFailsSoonOnceTheParkedCallIsGone) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);
  HoldThroughPark(pCall);
  const DWORD dwHeldHandle = pCall->GetPBXCallHandle();
  pbx_.IgnoreOperation("UserRedirect", true);
  const RequestRef unhold = Unhold(pCall);
  ASSERT_TRUE(WaitForStep(unhold, 3));

  // Another call rings on anna's line meanwhile: a call of its own, not the held one back.
  ASSERT_NE(pbx_.CallFromOutside("anna", {.e164 = "0309"}), 0);
  ASSERT_TRUE(WaitFor([&] {
    CObjectLockGuard lock(anna_);
    const CTSPIAddressInfo* pAddr = anna_->GetAddress(0);
    for (unsigned i = 0; i < pAddr->GetCallCount(); ++i)
      if (pAddr->GetCall(i) != pCall && pAddr->GetCall(i)->GetCallState() == LINECALLSTATE_ACCEPTED) return true;
    return false;
  }));
  EXPECT_EQ(pCall->GetPBXCallHandle(), dwHeldHandle);
  EXPECT_TRUE(pCall->IsHidden());

  // The parked call's far side hangs up: the retrieve gives up after its short wait.
  const auto parkedLeg = pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "_PARK_"; },
                                         std::chrono::milliseconds(kBound));
  ASSERT_TRUE(parkedLeg.has_value());
  ASSERT_TRUE(pbx_.HangUpFar(parkedLeg->handle));
  ASSERT_TRUE(WaitFor([&] { return ParkedCall() == nullptr; }));
  EXPECT_FALSE(DoneAfter(anna_, unhold, 4000));
  EXPECT_TRUE(DoneAfter(anna_, unhold, 6000));
  EXPECT_EQ(ResultsOf(unhold), std::vector<LONG>{LINEERR_OPERATIONFAILED});
}

TEST_F(ParkHoldTest, UnholdFailsWhenTheReturningCallCannotBeConnected) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);
  HoldThroughPark(pCall);
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserConnect"});
  const RequestRef unhold = Unhold(pCall);
  ASSERT_TRUE(RunUntilDone(anna_, unhold));
  EXPECT_EQ(ResultsOf(unhold), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  // The call is back on anna's line, ringing there, not connected.
  EXPECT_FALSE(pCall->IsHidden());
  ASSERT_EQ(LegsOfUser("anna"), 1u);
  EXPECT_NE(pbx_.LegsOf("anna")[0].signal, testpbx::Signal::Connected);
}

TEST_F(ParkHoldTest, UnholdOfACallHeldByThePbxFallsBackToRetrieve) {
  CTSPCall* pCall = ConnectedCall();
  ASSERT_NE(pCall, nullptr);
  // Held while the device had no park line yet.
  {
    CObjectLockGuard lock(device_);
    device_->SetParkLine(nullptr, false);
  }
  const RequestRef hold = Hold(pCall);
  ASSERT_TRUE(WaitFor([&] { return !ResultsOf(hold).empty(); }));
  ASSERT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
  {
    CObjectLockGuard lock(device_);
    device_->SetParkLine(park_, true);
  }
  const RequestRef unhold = Unhold(pCall);
  ASSERT_TRUE(RunUntilDone(anna_, unhold));
  EXPECT_EQ(ResultsOf(unhold), std::vector<LONG>{0});
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  EXPECT_EQ(pbx_.RequestCount("UserRetrieve"), 1u);
  EXPECT_EQ(pbx_.RequestCount("UserRedirect"), 0u);
}

TEST_F(ParkHoldTest, SwapHoldWithAParkedCallFailsWithoutClearingIt) {
  CTSPCall* pHeld = ConnectedCall(u"0301");
  ASSERT_NE(pHeld, nullptr);
  HoldThroughPark(pHeld);
  CTSPCall* pActive = ConnectedCall(u"0302");
  ASSERT_NE(pActive, nullptr);
  const RequestRef swap = SwapHold(pActive, pHeld);
  ASSERT_TRUE(RunUntilDone(anna_, swap));
  EXPECT_EQ(ResultsOf(swap), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_EQ(pbx_.RequestCount("UserClear"), 0u);
  EXPECT_EQ(pbx_.RequestCount("UserConnect"), 0u);
  EXPECT_EQ(LegsOfUser("_PARK_"), 1u);
  EXPECT_EQ(pHeld->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLD));
  EXPECT_EQ(pActive->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
}

}  // namespace
