// The call's life: closing (with drops still queued), the drop of a closing line, and the
// deleted call whose TAPI handle must stay refused, also after the call is freed.
#include <atomic>
#include <thread>

#include "call_fixture.h"
#include "objlock.h"
#include "platform/clock.h"
#include "trace_capture.h"

namespace call_test {
namespace {

class CallLifeTest : public CallTest {
 protected:
  ~CallLifeTest() override { platform::ResetTickCountForTests(); }

  // The drop queued for the call, with a reference of the test's own.
  CBaseObjectRef<CTSPIRequest> QueuedDrop(CTSPICallAppearance* pCall) {
    CObjectLockGuard lock(line_);
    CTSPIRequest* pDrop = line_->FindRequest(pCall, REQUEST_DROPCALL);
    if (pDrop != nullptr) pDrop->AddRef();
    return CBaseObjectRef<CTSPIRequest>::Adopt(pDrop);
  }

  static LONG StatusOf(HDRVCALL hdCall) {
    CallerBuffer status(sizeof(LINECALLSTATUS));
    return TSPI_lineGetCallStatus(hdCall, status.As<LINECALLSTATUS>());
  }
};

TEST_F(CallLifeTest, StaleHandleStaysRefusedAfterTheCallIsFreed) {
  CTSPICallAppearance* pCall = NewCall();
  const auto hdCall = pCall->GetHandleAs<HDRVCALL>();
  ASSERT_EQ(StatusOf(hdCall), 0);
  Walk(pCall, {LINECALLSTATE_OFFERING, LINECALLSTATE_IDLE});
  const DWORD dwBase = GetTickCount();
  ASSERT_EQ(TSPI_lineCloseCall(hdCall), 0);
  EXPECT_TRUE(pCall->HasBeenDeleted());
  ReleaseCall(pCall);

  // Deleted but not yet freed: still registered, refused all the same.
  EXPECT_EQ(sp_.GetDeletedCallCount(), 1u);
  EXPECT_EQ(StatusOf(hdCall), LINEERR_INVALCALLHANDLE);
  platform::SetTickCountForTests(dwBase + 4000);
  sp_.LibraryTimerPass();
  EXPECT_EQ(sp_.GetDeletedCallCount(), 1u);

  platform::SetTickCountForTests(dwBase + 6000);
  sp_.LibraryTimerPass();
  EXPECT_EQ(sp_.GetDeletedCallCount(), 0u);

  // New calls (some may be built where the freed one was) never take the old handle.
  for (int i = 0; i < 16; ++i) {
    CTSPICallAppearance* pNew = NewCall();
    EXPECT_NE(pNew->GetHandleAs<HDRVCALL>(), hdCall);
    EXPECT_EQ(StatusOf(pNew->GetHandleAs<HDRVCALL>()), 0);
  }
  EXPECT_EQ(StatusOf(hdCall), LINEERR_INVALCALLHANDLE);
}

TEST_F(CallLifeTest, ClosingAConnectedCallKeepsItUntilItGoesIdle) {
  CTSPICallAppearance* pCall = NewCall();
  Walk(pCall, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  EXPECT_EQ(pCall->Close(), 0);
  EXPECT_EQ(pCall->GetCallHandle(), nullptr);
  EXPECT_FALSE(pCall->HasBeenDeleted());
  // Without a TAPI handle, IDLE takes the call off the address at once.
  pCall->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_TRUE(pCall->HasBeenDeleted());
}

TEST_F(CallLifeTest, CloseFailsADropThatNeverCompletesAndGoesOn) {
  line_->dwCloseDropWait = 30;
  CTSPICallAppearance* pCall = NewCall();
  Walk(pCall, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  pCall->DropOnClose();
  auto drop = QueuedDrop(pCall);
  ASSERT_TRUE(drop);

  EXPECT_EQ(pCall->Close(), 0);

  EXPECT_EQ(drop->GetResult(), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(line_->FindRequest(pCall, REQUEST_DROPCALL), nullptr);
  EXPECT_EQ(pCall->GetCallHandle(), nullptr);
  EXPECT_FALSE(tsplib_testing::DebugLinesWith(u"did not complete").empty());
}

TEST_F(CallLifeTest, ConcurrentDropCompletionEndsTheCloseWait) {
  CTSPICallAppearance* pCall = NewCall();
  Walk(pCall, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  pCall->DropOnClose();
  auto drop = QueuedDrop(pCall);
  ASSERT_TRUE(drop);
  CTSPIRequest* pDrop = drop.Get();
  std::thread completer([this, pDrop] {
    Sleep(20);
    line_->CompleteRequest(pDrop, 0);
  });
  EXPECT_EQ(pCall->Close(), 0);
  completer.join();
  EXPECT_EQ(drop->GetResult(), 0);
  EXPECT_TRUE(tsplib_testing::DebugLinesWith(u"did not complete").empty());
}

// The wait is counted in ticks, like every time-out of the line: moving the tick count past its
// bound ends it, however long the bound is in real time.
TEST_F(CallLifeTest, CloseGivesUpOnADropOnceTheTicksPassTheBound) {
  constexpr DWORD kBound = 600000;
  line_->dwCloseDropWait = kBound;
  CTSPICallAppearance* pCall = NewCall();
  Walk(pCall, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  pCall->DropOnClose();
  auto drop = QueuedDrop(pCall);
  ASSERT_TRUE(drop);
  std::atomic<bool> fClosed{false};
  // Whenever the close began its wait, a later move takes the ticks past its bound.
  std::thread mover([&fClosed] {
    for (int i = 0; i < 200 && !fClosed.load(); ++i) {
      Sleep(20);
      platform::SetTickCountForTests(GetTickCount() + kBound);
    }
  });
  EXPECT_EQ(pCall->Close(), 0);
  fClosed = true;
  mover.join();
  EXPECT_EQ(drop->GetResult(), LINEERR_OPERATIONFAILED);
  EXPECT_FALSE(tsplib_testing::DebugLinesWith(u"did not complete").empty());
}

TEST_F(CallLifeTest, ClosingLineDropsEachLiveCallOnce) {
  CTSPICallAppearance* pLive = NewCall();
  CTSPICallAppearance* pIdle = NewCall();
  Walk(pLive, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  Walk(pIdle, {LINECALLSTATE_OFFERING, LINECALLSTATE_IDLE});
  pLive->DropOnClose();
  pLive->DropOnClose();
  pIdle->DropOnClose();
  EXPECT_NE(pLive->GetCallFlags() & CTSPICallAppearance::CALLFLAG_DROPPENDING, 0u);
  EXPECT_EQ(line_->GetRequestCount(), 1);
  EXPECT_EQ(line_->FindRequest(pIdle), nullptr);
  auto drop = QueuedDrop(pLive);
  ASSERT_TRUE(drop);
  EXPECT_EQ(drop->GetAsynchRequestID(), 0u);
  line_->CompleteRequest(drop.Get(), 0);
}

TEST_F(CallLifeTest, IdleFailsTheRequestsThatHaveNotStarted) {
  CTSPICallAppearance* pCall = NewCall();
  Walk(pCall, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  auto* pRunning = new PlainRequest;
  pRunning->Init(line_, nullptr, pCall, REQUEST_HOLD, 0x61);
  auto* pWaiting = new PlainRequest;
  pWaiting->Init(line_, nullptr, pCall, REQUEST_HOLD, 0x62);
  pWaiting->AddRef();
  ASSERT_TRUE(line_->AddAsynchRequest(pRunning));
  ASSERT_TRUE(line_->AddAsynchRequest(pWaiting));

  Walk(pCall, {LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE});

  EXPECT_EQ(pWaiting->GetResult(), LINEERR_INVALCALLSTATE);
  EXPECT_EQ(line_->GetRequestCount(), 1);
  pWaiting->DecRef();
  line_->CompleteCurrentRequest(0);
}

}  // namespace
}  // namespace call_test
