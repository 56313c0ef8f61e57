// How long a call hub lives: while any call points at it. A deleted call waits for the library
// timer to free it and may outlive its line and its device; the hub it points at must still be
// there when it finally leaves.
#include <utility>

#include "call_requests_fixture.h"
#include "platform/clock.h"

namespace callreq_test {
namespace {

constexpr DWORD kCallID = 0x4712;
constexpr DWORD kPastEveryDelay = 60000;  // ms: more than any deleted call waits

class CallHubLifeTest : public CallRequestTest {
 protected:
  void SetUp() override {
    CallRequestTest::SetUp();
    farLine = new PendingLine;
    farLine->Init(device, 0x11, 1, 0);
    farAddress = farLine->CreateAddress(u"301", u"Far");
    ASSERT_NE(farAddress, nullptr);
  }
  void TearDown() override {
    platform::ResetTickCountForTests();
    if (farLine != nullptr) DropLine(farLine);
    if (line != nullptr) {
      CallRequestTest::TearDown();
      return;
    }
    provider.reset();
  }

  // A line goes as at shut-down, without asking its calls to leave their hubs first: the calls
  // still on it are deleted and wait for the library timer.
  static void DropLine(PendingLine*& pLine) {
    pLine->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
    if (pLine->IsOpen()) pLine->Close();
    std::exchange(pLine, nullptr)->DecRef();
  }
  void DropDevice() { std::exchange(device, nullptr)->DecRef(); }

  // One pass of the library timer once every deleted call is due.
  void RunTimerWhenDue() {
    platform::SetTickCountForTests(GetTickCount() + kPastEveryDelay);
    provider->LibraryTimerPass();
  }

  // Two calls of one id, the one that is to be deleted first.
  CTSPICallHub* ShareOneHub(CTSPICallAppearance* pDeleted, CTSPICallAppearance* pOther) {
    pDeleted->SetCallID(kCallID);
    pOther->SetCallID(kCallID);
    CTSPICallHub* pHub = device->FindCallHub(kCallID);
    EXPECT_EQ(pDeleted->GetCallHub(), pHub);
    EXPECT_EQ(pOther->GetCallHub(), pHub);
    return pHub;
  }

  PendingLine* farLine = nullptr;
  CTSPIAddressInfo* farAddress = nullptr;
};

TEST_F(CallHubLifeTest, DeletedCallOutlivingItsLineLeavesThroughTheHubsDevice) {
  CTSPICallAppearance* pDeleted = NewCall(farAddress);
  CTSPICallAppearance* pOther = NewCall(address);
  CTSPICallHub* pHub = ShareOneHub(pDeleted, pOther);
  ASSERT_NE(pHub, nullptr);

  DropLine(farLine);  // deletes the call with its address; it stays in the hub
  ASSERT_EQ(provider->GetDeletedCallCount(), 1u);
  address->RemoveCallAppearance(pOther);  // the hub's last other call goes
  ASSERT_EQ(provider->GetDeletedCallCount(), 2u);
  EXPECT_EQ(device->FindCallHub(kCallID), pHub) << "the deleted call is still in it";

  RunTimerWhenDue();  // the freed call's address is gone: its leaving must not ask it
  EXPECT_EQ(provider->GetDeletedCallCount(), 0u);
  EXPECT_EQ(device->FindCallHub(kCallID), nullptr);
  EXPECT_FALSE(IsLiveBaseObject(pHub, OBJCLASS_CALLHUB)) << "the last call took the hub with it";
}

TEST_F(CallHubLifeTest, DeletedCallKeepsItsHubAfterTheDeviceLetItGo) {
  CTSPICallAppearance* pDeleted = NewCall(address);
  CTSPICallAppearance* pOther = NewCall(farAddress);
  CTSPICallHub* pHub = ShareOneHub(pDeleted, pOther);
  ASSERT_NE(pHub, nullptr);

  farAddress->RemoveCallAppearance(pOther);  // the hub's last other call goes
  DropLine(farLine);
  DropLine(line);  // deletes the call; it stays in the hub
  DropDevice();    // the device releases its hubs
  EXPECT_TRUE(IsLiveBaseObject(pHub, OBJCLASS_CALLHUB)) << "the deleted call still points at it";

  RunTimerWhenDue();
  EXPECT_EQ(provider->GetDeletedCallCount(), 0u);
  EXPECT_FALSE(IsLiveBaseObject(pHub, OBJCLASS_CALLHUB)) << "the last call took the hub with it";
}

}  // namespace
}  // namespace callreq_test
