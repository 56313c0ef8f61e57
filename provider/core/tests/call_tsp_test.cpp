// CTSPCall: the handle-table entry follows the registered PBX handle (and only ever removes its
// own entry), the forced state overrides the PBX's, shadow calls are not followed, the mirror
// goes with its call, and a waiting request is never silently overwritten.
#include <gtest/gtest.h>

#include "call_tsp_fixture.h"
#include "request.h"

namespace call_tsp_test {
namespace {

TEST_F(TspCallTest, TheHandleTableFollowsTheRegisteredHandle) {
  CTSPCall* pCall = NewCall();
  // The same handle twice keeps its entry; 0 leaves the table without a new one.
  const DWORD steps[] = {0x10, 0x20, 0x20, 0};
  DWORD dwPrevious = 0;
  for (DWORD dwHandle : steps) {
    SCOPED_TRACE(dwHandle);
    pCall->SetPBXCallHandle(dwHandle);
    EXPECT_EQ(pCall->GetPBXCallHandle(), dwHandle);
    EXPECT_EQ(pCall->GetOperatingHandle(), dwHandle);
    if (dwHandle != 0) {
      EXPECT_EQ(TableCall(dwHandle), pCall);
    }
    if (dwPrevious != 0 && dwPrevious != dwHandle) {
      EXPECT_EQ(TableCall(dwPrevious), nullptr);
    }
    dwPrevious = dwHandle;
  }
  EXPECT_EQ(TableCall(0x10), nullptr);
  EXPECT_EQ(TableCall(0x20), nullptr);

  // The operating handle alone changes nothing in the table.
  pCall->SetPBXCallHandle(0x30);
  pCall->SetOperatingHandle(0x31);
  EXPECT_EQ(pCall->GetPBXCallHandle(), 0x30u);
  EXPECT_EQ(pCall->GetOperatingHandle(), 0x31u);
  EXPECT_EQ(TableCall(0x30), pCall);
  EXPECT_EQ(TableCall(0x31), nullptr);
}

TEST_F(TspCallTest, AFreedCallTakesOnlyItsOwnEntryOut) {
  CTSPCall* pGone = NewCall();
  pGone->SetPBXCallHandle(0x10);
  FreeCall(pGone);
  EXPECT_EQ(TableCall(0x10), nullptr);

  // A lost PBX empties the table and the next session hands the same handle to another call
  // while the old one still waits to be freed.
  CTSPCall* pOld = NewCall();
  pOld->SetPBXCallHandle(0x20);
  device_->ClearTables();
  CTSPCall* pNew = NewCall(1);
  pNew->SetPBXCallHandle(0x20);
  pOld->SetPBXCallHandle(0x21);
  EXPECT_EQ(TableCall(0x20), pNew);
  pOld->SetPBXCallHandle(0x20);  // refused by the table: the entry stays the new call's
  FreeCall(pOld);
  EXPECT_EQ(TableCall(0x20), pNew);
  EXPECT_EQ(TableCall(0x21), nullptr);
}

TEST_F(TspCallTest, AForcedStateOverridesThePBXStateUntilItIsCleared) {
  CTSPCall* pCall = NewCall();
  pCall->SetCallState(LINECALLSTATE_CONNECTED);
  pCall->SetLastPBXState(LINECALLSTATE_CONNECTED);
  struct Case {
    DWORD dwForced, dwShown;
  };
  const Case cases[] = {
      {LINECALLSTATE_ONHOLD, LINECALLSTATE_ONHOLD},
      {LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_ONHOLDPENDTRANSFER},
      {0, LINECALLSTATE_CONNECTED},
  };
  for (const Case& c : cases) {
    pCall->SetForcedState(c.dwForced);
    EXPECT_EQ(pCall->GetForcedState(), c.dwForced);
    EXPECT_EQ(pCall->GetCallState(), c.dwShown) << c.dwForced;
  }

  // Without any state from the PBX yet, clearing the forced state leaves the call as it is.
  CTSPCall* pFresh = NewCall();
  pFresh->SetCallState(LINECALLSTATE_OFFERING);
  pFresh->SetForcedState(0);
  EXPECT_EQ(pFresh->GetCallState(), LINECALLSTATE_OFFERING);
}

TEST_F(TspCallTest, AProgramCallDoesNotFollowItsShadowCall) {
  CTSPCall* pNear = NewCall(0, 0x4711);
  CTSPCall* pFar = NewCall(1, 0x4711);
  ASSERT_EQ(pNear->GetShadowCall(), pFar);
  pNear->SetCallState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
  pFar->SetCallState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
  // The frame's calls would turn ACTIVEHELD, then DISCONNECTED; the PBX's records decide here.
  for (DWORD dwState : {LINECALLSTATE_ONHOLD, LINECALLSTATE_IDLE}) {
    pNear->SetCallState(dwState);
    EXPECT_EQ(pFar->GetCallState(), LINECALLSTATE_CONNECTED) << dwState;
    EXPECT_EQ(pFar->GetCallStateMode(), LINECONNECTEDMODE_ACTIVE) << dwState;
  }
}

TEST_F(TspCallTest, TheMirrorNamesItsCallUntilClearedOrTakenOff) {
  CTSPCall* pCall = NewCall();
  CTSPCall* pParked = NewCall(1, 0x99);
  EXPECT_EQ(pCall->GetMirror(), nullptr);
  pCall->SetMirror(pParked);
  EXPECT_EQ(pCall->GetMirror(), pParked);
  pCall->ClearMirror();
  EXPECT_EQ(pCall->GetMirror(), nullptr);

  pCall->SetMirror(pParked);
  pCall->SetMirror(nullptr);
  EXPECT_EQ(pCall->GetMirror(), nullptr);

  // A call the address took off is not fed records any more.
  pCall->SetMirror(pParked);
  pParked->GetAddressOwner()->RemoveCallAppearance(pParked);
  EXPECT_EQ(pCall->GetMirror(), nullptr);
}

class TestRequest : public CTSPIRequest {
 public:
  TestRequest() : CTSPIRequest(u"lineTest") {}
};

TEST_F(TspCallTest, EachWaitSlotRefusesToOverwriteAWaitingRequest) {
  struct Case {
    CTSPCall::Wait slot;
    const char16_t* invariant;
  };
  const Case cases[] = {
      {CTSPCall::Wait::Held, u"(heldCall == 0) || (hp == 0)"},
      {CTSPCall::Wait::Unheld, u"(unheldCall == 0) || (hp == 0)"},
      {CTSPCall::Wait::Swapped, u"(swappedCalls == 0) || (hp == 0)"},
      {CTSPCall::Wait::Transfered, u"(transferedCalls == 0) || (hp == 0)"},
      {CTSPCall::Wait::BTransfered, u"(btransferedCall == 0) || (hp == 0)"},
  };
  CTSPIRequest* pFirst = new TestRequest;
  CTSPIRequest* pSecond = new TestRequest;
  CTSPCall* pCall = NewCall();
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.slot));
    ExpectedAssertions assertions;
    EXPECT_FALSE(pCall->HasActiveWait());
    pCall->SetWait(c.slot, pFirst);
    EXPECT_TRUE(pCall->HasActiveWait());
    EXPECT_EQ(assertions.Raised(), 0);

    // Clearing a slot is always allowed; putting a second request over the first is not.
    pCall->SetWait(c.slot, pSecond);
    EXPECT_EQ(assertions.Raised(), 1);
    EXPECT_NE(TraceCount(c.invariant), 0u);
    EXPECT_EQ(pCall->TakeWait(c.slot), pSecond);
    EXPECT_EQ(pCall->GetWait(c.slot), nullptr);
    pCall->SetWait(c.slot, pFirst);
    pCall->SetWait(c.slot, nullptr);
    EXPECT_EQ(assertions.Raised(), 1);
    EXPECT_FALSE(pCall->HasActiveWait());
  }
  pFirst->DecRef();
  pSecond->DecRef();
}

}  // namespace
}  // namespace call_tsp_test
