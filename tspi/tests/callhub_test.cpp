// Call hubs: the calls of one call id on different lines share one hub, see each other's state
// changes, and the hub goes with the last of them.
#include <thread>
#include <vector>

#include "call_requests_fixture.h"
#include "holding_thread.h"
#include "platform/handles.h"
#include "platform/sync.h"

namespace callreq_test {
namespace {

// The dump test spells this value out as the text 0x4711, so the two must change together. The id
// one above it serves as a second hub's id.
constexpr DWORD kCallID = 0x4711;

// Hubs belong to the device, so a second line on the same device is enough to put two calls of one
// id on different lines. The fixture also collects debug output, so that a test can check what was
// or wasn't traced.
class CallHubTest : public CallRequestTest {
 protected:
  void SetUp() override {
    CallRequestTest::SetUp();
    secondLine = new PendingLine;
    secondLine->Init(device, 0x11, 1, 0);
    secondAddress = secondLine->CreateAddress(u"301", u"Far");
    ASSERT_NE(secondAddress, nullptr);
    secondLine->GetLineDevStatus().dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    ASSERT_EQ(secondLine->Open(kTapiLine, &EventRecorder::Proc, 0x00030000), 0);
    // Installed last, so the traces of setting up the second line aren't collected. The callback
    // holds this fixture's pointer and must be taken out before the fixture goes.
    platform::SetDebugOutputListener([this](std::u16string_view text) {
      std::lock_guard lock(traceMutex);
      traces.push_back(platform::WideToUtf8(std::u16string(text)));
    });
  }
  // The listener goes first because it writes into this fixture. The calls then leave their hubs
  // while their line still exists, and the base class comes last since the second line was built
  // on its device.
  void TearDown() override {
    platform::SetDebugOutputListener(nullptr);
    secondLine->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
    LeaveHubs(secondLine);
    if (secondLine->IsOpen()) secondLine->Close();
    secondLine->DecRef();
    CallRequestTest::TearDown();
  }

  // Counts the traces that contain the text, not its occurrences: a trace holding it twice adds
  // one. The lock lets the listener append from another thread meanwhile.
  int TraceCount(const std::string& part) {
    std::lock_guard lock(traceMutex);
    int n = 0;
    for (const std::string& text : traces) n += text.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

  PendingLine* secondLine = nullptr;
  CTSPIAddressInfo* secondAddress = nullptr;
  std::mutex traceMutex;
  std::vector<std::string> traces;
};

TEST_F(CallHubTest, CallsOfOneIdOnTwoLinesShareAHubThatGoesWithTheLastOfThem) {
  CTSPICallAppearance* pNear = NewCall();
  CTSPICallAppearance* pFar = NewCall(secondAddress);
  pNear->SetCallID(kCallID);
  pFar->SetCallID(kCallID);
  CTSPICallHub* pHub = device->FindCallHub(kCallID);
  ASSERT_NE(pHub, nullptr);
  EXPECT_EQ(pNear->GetCallHub(), pHub);
  EXPECT_EQ(pFar->GetCallHub(), pHub);
  EXPECT_EQ(pHub->GetCallCount(), 2u);
  EXPECT_TRUE(pHub->IsCallInHub(pNear));
  EXPECT_EQ(pHub->GetCall(0), pNear);
  EXPECT_EQ(pHub->GetCall(1), pFar);
  // An index equal to the count gives null, so callers can walk the hub until null.
  EXPECT_EQ(pHub->GetCall(2), nullptr);

  // Id 0 means no hub. The far call is still inside, so the device must go on finding the same
  // hub.
  pNear->SetCallID(0);
  EXPECT_EQ(device->FindCallHub(kCallID), pHub);
  EXPECT_FALSE(pHub->IsCallInHub(pNear));
  // Here the call leaves by being removed from its address. From now on the hub pointer may
  // dangle, so only the device's lookup is checked.
  secondAddress->RemoveCallAppearance(pFar);
  EXPECT_EQ(device->FindCallHub(kCallID), nullptr);
}

TEST_F(CallHubTest, ACallChangingItsIdMovesToTheOtherHub) {
  CTSPICallAppearance* pCall = NewCall();
  // Without a call that stays, the old hub would go with the mover and the lookup of the old id
  // would give null.
  CTSPICallAppearance* pStays = NewCall(secondAddress);
  pCall->SetCallID(kCallID);
  pStays->SetCallID(kCallID);
  pCall->SetCallID(kCallID + 1);
  CTSPICallHub* pOld = device->FindCallHub(kCallID);
  CTSPICallHub* pNew = device->FindCallHub(kCallID + 1);
  ASSERT_NE(pOld, nullptr);
  ASSERT_NE(pNew, nullptr);
  EXPECT_EQ(pOld->GetCallCount(), 1u);
  EXPECT_TRUE(pNew->IsCallInHub(pCall));
  EXPECT_FALSE(pOld->IsCallInHub(pCall));
}

TEST_F(CallHubTest, AddingACallTwiceNeitherDuplicatesNorTraces) {
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallID(kCallID);
  CTSPICallHub* pHub = pCall->GetCallHub();
  ASSERT_NE(pHub, nullptr);
  // Counted after the first join, so the comparison holds however many traces that join wrote.
  const int added = TraceCount("Added ");
  pHub->AddCall(pCall);
  EXPECT_EQ(pHub->GetCallCount(), 1u);
  EXPECT_EQ(TraceCount("Added "), added);
}

TEST_F(CallHubTest, AShadowCallExistsOnlyInAHubOfTwo) {
  CTSPICallAppearance* pA = NewCall();
  CTSPICallAppearance* pB = NewCall(secondAddress);
  CTSPICallAppearance* pC = NewCall(secondAddress);
  pA->SetCallID(kCallID);
  EXPECT_EQ(pA->GetShadowCall(), nullptr);
  pB->SetCallID(kCallID);
  EXPECT_EQ(pA->GetShadowCall(), pB);
  EXPECT_EQ(pB->GetShadowCall(), pA);
  // The hub holds exactly two calls here, but a call outside it still gets no partner.
  EXPECT_EQ(pA->GetCallHub()->GetShadowCall(pC), nullptr);
  pC->SetCallID(kCallID);
  // With three calls there is no single partner to name, so the answer goes back to null.
  EXPECT_EQ(pA->GetShadowCall(), nullptr);
}

TEST_F(CallHubTest, HubPartnersMirrorAHold) {
  CTSPICallAppearance* pNear = NewCall();
  CTSPICallAppearance* pFar = NewCall(secondAddress);
  pNear->SetCallID(kCallID);
  pFar->SetCallID(kCallID);
  pNear->SetCallState(LINECALLSTATE_CONNECTED);
  pFar->SetCallState(LINECALLSTATE_CONNECTED);
  pNear->SetCallState(LINECALLSTATE_ONHOLD);
  EXPECT_EQ(pFar->GetCallState(), LINECALLSTATE_CONNECTED);
  // The partner doesn't go on hold itself: it stays connected, and only its mode tells that the
  // other side holds it.
  EXPECT_EQ(pFar->GetCallStateMode(), LINECONNECTEDMODE_ACTIVEHELD);
  // The changing call itself is left alone.
  EXPECT_EQ(pNear->GetCallState(), LINECALLSTATE_ONHOLD);
}

TEST_F(CallHubTest, DumpListsTheCallsUnlessTheLockIsHeldElsewhere) {
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallID(kCallID);
  CTSPICallHub* pHub = pCall->GetCallHub();
  const std::u16string dump = pHub->Dump();
  EXPECT_NE(dump.find(u",HubCallID=0x4711,Count=0x1\n  1:"), std::u16string::npos) << platform::WideToUtf8(dump);

  // Shortens the first wait for a lock, so that the blocked dump gives up soon. It's set back to 0
  // below, since the setting is static and would reach later tests.
  CObjectLockGuard::SetFirstWaitForTests(20);
  tsplib_testing::HoldingThread holder([&](const auto& keep) {
    CObjectLockGuard lock(pHub);
    keep();
  });
  const std::u16string blocked = pHub->Dump();
  holder.Release();
  CObjectLockGuard::SetFirstWaitForTests(0);
  EXPECT_NE(blocked.find(u",HubCallID=0x4711"), std::u16string::npos);
  // The id is still printed without the lock, but the count and the call list are left out.
  EXPECT_EQ(blocked.find(u"Count"), std::u16string::npos);
}

}  // namespace
}  // namespace callreq_test
