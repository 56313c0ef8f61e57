// The requests that wait for a change of a call: a hold, retrieve or swap ended by the record
// that shows it (once), a call that goes away while a request waits on it, the legs of a
// consultation transfer and their time-out, a blind transfer's dead leg, and the purge of a call.
#include "line_callinfo_fixture.h"
#include "rt_callctl.h"
#include "rt_conference.h"

namespace callinfo_test {
namespace {

using Wait = CTSPCall::Wait;

class CallWaitsTest : public CallInfoTest {
 protected:
  // A request waiting in `slot` of the call, as its handler leaves it after the PBX operation.
  CBaseObjectRef<CTSPIRequest> Waiting(CTSPCall* pCall, Wait slot, DWORD dwType, DRV_REQUESTID dwId) {
    auto request = Queue(new TestRequest(pCall, dwType, dwId));
    pCall->SetWait(slot, request.Get());
    return request;
  }
  std::vector<LONG> Told(DRV_REQUESTID dwId) const { return device_->ResultsOf(dwId); }
};

// ---- hold, retrieve, swap ---------------------------------------------------------------

TEST_F(CallWaitsTest, HoldAndRetrieveCompleteOnceWhenTheRecordShowsThem) {
  struct Case {
    const char* name;
    Wait slot;
    DWORD type;
    bool startHeld;        // the call's state when the request starts
    bool endsWithHeldFlag;  // the record that ends the wait
    const char16_t* trace;
  };
  const Case cases[] = {
      {"hold", Wait::Held, REQUEST_HOLD, false, true, u"call now on hold: "},
      {"unhold", Wait::Unheld, REQUEST_UNHOLD, true, false, u"call now retrieved: "},
  };
  int handle = 0x100;
  DRV_REQUESTID id = 0x400;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++handle;
    ++id;
    CTSPCall* pCall = Feed(Rec(handle, 5).Held(c.startHeld ? 1 : 0));
    auto request = Waiting(pCall, c.slot, c.type, id);

    Feed(Rec(handle, 5).Held(c.startHeld ? 1 : 0));
    EXPECT_FALSE(IsCompleted(request.Get())) << "the state it waits for has not come";
    Feed(Rec(handle, 5).Held(c.endsWithHeldFlag ? 1 : 0));
    EXPECT_TRUE(IsCompleted(request.Get()));
    EXPECT_EQ(pCall->GetWait(c.slot), nullptr);
    Feed(Rec(handle, 5).Held(c.endsWithHeldFlag ? 1 : 0));
    EXPECT_EQ(Told(id), std::vector<LONG>{0}) << "TAPI hears of it exactly once";
    EXPECT_TRUE(TraceHas(c.trace));
  }
}

class SwapTest : public CallWaitsTest {
 protected:
  SwapTest() { StartSwap(0x201, 0x202, 0x500); }
  // A swap of an active and a held call, waiting for the records that show it.
  void StartSwap(int activeHandle, int heldHandle, DRV_REQUESTID id) {
    active_ = Feed(Rec(activeHandle, 5));
    held_ = Feed(Rec(heldHandle, 5).Held());
    swap_ = Queue(new RTSwapHold(active_, id, held_));
    active_->SetWait(Wait::Swapped, swap_.Get());
    held_->SetWait(Wait::Swapped, swap_.Get());
  }
  static int HandleOf(const CTSPCall* pCall) { return static_cast<int>(pCall->GetPBXCallHandle()); }

  CTSPCall* active_ = nullptr;
  CTSPCall* held_ = nullptr;
  CBaseObjectRef<CTSPIRequest> swap_;
};

TEST_F(SwapTest, CompletesOnceWhenTheActiveCallIsHeldAndTheHeldOneIsNot) {
  Feed(Rec(0x201, 5).Held());
  EXPECT_FALSE(IsCompleted(swap_.Get())) << "both calls on hold is no swap yet";
  Feed(Rec(0x202, 5));
  EXPECT_TRUE(IsCompleted(swap_.Get()));
  EXPECT_EQ(active_->GetWait(Wait::Swapped), nullptr);
  EXPECT_EQ(held_->GetWait(Wait::Swapped), nullptr);
  Feed(Rec(0x201, 5).Held());
  Feed(Rec(0x202, 5));
  EXPECT_EQ(Told(0x500), std::vector<LONG>{0});
  EXPECT_TRUE(TraceHas(u"calls now swapped: "));
}

// A call of the swap going away completes the request; the other call must not keep naming it,
// or its next records would read a request that is gone (the sanitizer build sees that).
TEST_F(SwapTest, ACallThatGoesAwayEndsTheSwapOnBothCalls) {
  for (const bool fHeldGoes : {true, false}) {
    SCOPED_TRACE(fHeldGoes ? "held call gone" : "active call gone");
    if (!fHeldGoes) StartSwap(0x211, 0x212, 0x501);
    CTSPCall* pGone = fHeldGoes ? held_ : active_;
    CTSPCall* pOther = fHeldGoes ? active_ : held_;
    const DRV_REQUESTID id = swap_->GetAsynchRequestID();
    Feed(Rec(HandleOf(pGone), 6).Gone());
    EXPECT_TRUE(IsCompleted(swap_.Get()));
    EXPECT_EQ(Told(id), std::vector<LONG>{0});
    EXPECT_EQ(pOther->GetWait(Wait::Swapped), nullptr);
    swap_.Release();
    Feed(Rec(HandleOf(pOther), 5).Held());
    Feed(Rec(HandleOf(pOther), 5));
    EXPECT_EQ(Told(id), std::vector<LONG>{0});
  }
}

// ---- a call that goes away --------------------------------------------------------------

TEST_F(CallWaitsTest, AGoneCallCompletesItsFirstWaitingRequestAndClearsEverySlot) {
  CTSPCall* pCall = Feed(Rec(0x301, 5));
  // Held comes before Unheld in slot order. The unhold has not started (it queues behind the
  // hold): the frame cancels it when the call goes IDLE, and it must not be completed again.
  auto hold = Waiting(pCall, Wait::Held, REQUEST_HOLD, 0x601);
  auto unhold = Waiting(pCall, Wait::Unheld, REQUEST_UNHOLD, 0x602);
  Feed(Rec(0x301, 6).Gone());
  EXPECT_EQ(Told(0x601), std::vector<LONG>{0});
  EXPECT_EQ(Told(0x602).size(), 1u);
  EXPECT_FALSE(pCall->HasActiveWait());
  EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_IDLE);
}

TEST_F(CallWaitsTest, ADeadLegOfABlindTransferCompletesIt) {
  CTSPCall* pCall = Feed(Rec(0x311, 5));
  auto transfer = Waiting(pCall, Wait::BTransfered, REQUEST_BLINDTRANSFER, 0x611);
  const LONG lRefs = pCall->GetRefCount();
  Feed(Rec(0x311, 5));
  EXPECT_FALSE(IsCompleted(transfer.Get()));
  Feed(Rec(0x311, 7).Gone());
  EXPECT_EQ(Told(0x611), std::vector<LONG>{0});
  EXPECT_EQ(pCall->GetWait(Wait::BTransfered), nullptr);
  EXPECT_TRUE(TraceHas(u"dead leg of blind xfer"));
  // The request's own reference on its call went with it.
  transfer.Release();
  EXPECT_EQ(pCall->GetRefCount(), lRefs - 1);
}

// A lineDrop or lineClose cancels the queue's requests without any record: the slot must not
// keep naming the request, or the call's next record would read it after it is gone.
TEST_F(SwapTest, ARequestCancelledByTheQueueLeavesTheSlotsOfBothCalls) {
  CTSPCall* pCall = Feed(Rec(0x321, 5));
  auto hold = Waiting(pCall, Wait::Held, REQUEST_HOLD, 0x621);
  line_->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  EXPECT_EQ(pCall->GetWait(Wait::Held), nullptr);
  EXPECT_EQ(active_->GetWait(Wait::Swapped), nullptr);
  EXPECT_EQ(held_->GetWait(Wait::Swapped), nullptr);
  hold.Release();
  swap_.Release();
  Feed(Rec(0x321, 5).Held());
  Feed(Rec(0x201, 5).Held());
  Feed(Rec(0x202, 5));
  EXPECT_EQ(Told(0x621), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_EQ(Told(0x500), std::vector<LONG>{LINEERR_OPERATIONFAILED});
}

// ---- consultation transfer --------------------------------------------------------------

class TransferTest : public CallWaitsTest {
 protected:
  TransferTest() {
    a_ = Feed(Rec(0x401, 5).Held());
    b_ = Feed(Rec(0x402, 5));
    aRefs_ = a_->GetRefCount();
    bRefs_ = b_->GetRefCount();
    transfer_ = Queue(new RTCompleteTransfer(a_, 0x700, b_, nullptr, LINETRANSFERMODE_TRANSFER));
    a_->SetWait(Wait::Transfered, transfer_.Get());
    b_->SetWait(Wait::Transfered, transfer_.Get());
  }
  CTSPCall* a_ = nullptr;
  CTSPCall* b_ = nullptr;
  LONG aRefs_ = 0;
  LONG bRefs_ = 0;
  CBaseObjectRef<CTSPIRequest> transfer_;
};

TEST_F(TransferTest, TheFirstDeadLegWaitsWithAReferenceUntilTheOtherDies) {
  for (bool aFirst : {true, false}) {
    SCOPED_TRACE(aFirst ? "call dies first" : "consultation call dies first");
    if (!aFirst) {
      a_ = Feed(Rec(0x411, 5).Held());
      b_ = Feed(Rec(0x412, 5));
      bRefs_ = b_->GetRefCount();
      transfer_ = Queue(new RTCompleteTransfer(a_, 0x701, b_, nullptr, LINETRANSFERMODE_TRANSFER));
      a_->SetWait(Wait::Transfered, transfer_.Get());
      b_->SetWait(Wait::Transfered, transfer_.Get());
    }
    CTSPCall* pFirst = aFirst ? a_ : b_;
    CTSPCall* pSecond = aFirst ? b_ : a_;
    const LONG lFirstRefs = pFirst->GetRefCount();
    const DRV_REQUESTID id = transfer_->GetAsynchRequestID();

    Feed(Rec(static_cast<int>(pFirst->GetPBXCallHandle()), 6).Gone());
    EXPECT_FALSE(IsCompleted(transfer_.Get()));
    EXPECT_EQ(pFirst->GetRefCount(), lFirstRefs + 1) << "the dead leg is kept";
    EXPECT_TRUE(TraceHas(u"call transfer still waiting for other call to become idle"));

    Feed(Rec(static_cast<int>(pSecond->GetPBXCallHandle()), 6).Gone());
    EXPECT_EQ(Told(id), std::vector<LONG>{0});
    EXPECT_EQ(pFirst->GetWait(Wait::Transfered), nullptr);
    EXPECT_EQ(pSecond->GetWait(Wait::Transfered), nullptr);
    EXPECT_EQ(pFirst->GetRefCount(), lFirstRefs) << "the kept reference is given back";
    EXPECT_TRUE(TraceHas(u"call transfer both legs dead"));
    // The consultation call holds no reference of the request: its count is back where it was.
    if (!aFirst) {
      EXPECT_EQ(b_->GetRefCount(), bRefs_);
    }
  }
}

TEST_F(TransferTest, TheTimeOutClearsBothLegsAndGivesTheKeptReferenceBack) {
  Feed(Rec(0x401, 6).Gone());
  ASSERT_EQ(a_->GetRefCount(), aRefs_ + 2) << "the request's reference and the kept one";

  EXPECT_EQ(b_->ClearTransferWait(), transfer_.Get());
  EXPECT_EQ(a_->GetWait(Wait::Transfered), nullptr);
  EXPECT_EQ(b_->GetWait(Wait::Transfered), nullptr);
  EXPECT_EQ(a_->GetRefCount(), aRefs_ + 1) << "only the request's reference is left";
  EXPECT_EQ(b_->ClearTransferWait(), nullptr) << "nothing left to clear";

  // The handler fails the request; the other leg's later end is a plain one.
  line_->CompleteRequest(transfer_.Get(), LINEERR_OPERATIONFAILED);
  Feed(Rec(0x402, 6).Gone());
  EXPECT_EQ(Told(0x700), std::vector<LONG>{LINEERR_OPERATIONFAILED});
  EXPECT_EQ(b_->GetRefCount(), bRefs_);
  transfer_.Release();
  EXPECT_EQ(a_->GetRefCount(), aRefs_);
}

TEST_F(TransferTest, ACancelledTransferGivesTheDeadLegsReferenceBack) {
  Feed(Rec(0x401, 6).Gone());
  ASSERT_EQ(a_->GetRefCount(), aRefs_ + 2) << "the request's reference and the kept one";
  line_->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  EXPECT_EQ(a_->GetWait(Wait::Transfered), nullptr);
  EXPECT_EQ(b_->GetWait(Wait::Transfered), nullptr);
  transfer_.Release();
  EXPECT_EQ(a_->GetRefCount(), aRefs_);
  Feed(Rec(0x402, 6).Gone());
  EXPECT_EQ(b_->GetRefCount(), bRefs_);
  EXPECT_EQ(Told(0x700), std::vector<LONG>{LINEERR_OPERATIONFAILED});
}

TEST_F(TransferTest, ATimeOutBeforeAnyLegDiedReleasesNothing) {
  EXPECT_EQ(a_->ClearTransferWait(), transfer_.Get());
  EXPECT_EQ(b_->GetWait(Wait::Transfered), nullptr);
  EXPECT_EQ(b_->GetRefCount(), bRefs_);
  EXPECT_FALSE(b_->ReleaseTransferReference());
}

// ---- purge ------------------------------------------------------------------------------

TEST_F(CallWaitsTest, APurgedCallGoesIdleAndEndsWhatWaitedOnIt) {
  CTSPCall* pCall = Feed(Rec(0x501, 5));
  pCall->SetOperatingHandle(0x777);
  pCall->SetHidden(true);
  auto hold = Waiting(pCall, Wait::Held, REQUEST_HOLD, 0x801);
  pCall->Purge();
  EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_IDLE);
  EXPECT_EQ(pCall->GetOperatingHandle(), 0x501u);
  EXPECT_FALSE(pCall->IsHidden());
  EXPECT_EQ(Told(0x801), std::vector<LONG>{0});
  EXPECT_EQ(line_->NewCallCount(), 1u);
}

// A call the PBX never knew (no handle), or whose handle the lost PBX's table no longer holds,
// still goes IDLE itself: no other call is made for its record.
TEST_F(CallWaitsTest, APurgeReachesACallTheHandleTableNoLongerNames) {
  CTSPCall* pKnown = Feed(Rec(0x511, 5));
  CTSPICallAppearance* pNew = line_->GetAddress(0)->CreateCallAppearance(nullptr, 0, LINECALLORIGIN_OUTBOUND);
  auto* pUnknown = dynamic_cast<CTSPCall*>(pNew);
  ASSERT_NE(pUnknown, nullptr);
  pUnknown->SetCallState(LINECALLSTATE_DIALTONE);
  device_->ClearTables();
  const size_t nCalls = line_->GetAddress(0)->GetCallCount();
  for (CTSPCall* pCall : {pKnown, pUnknown}) pCall->Purge();
  EXPECT_EQ(pKnown->GetCallState(), LINECALLSTATE_IDLE);
  EXPECT_EQ(pUnknown->GetCallState(), LINECALLSTATE_IDLE);
  EXPECT_EQ(line_->GetAddress(0)->GetCallCount(), nCalls);
}

}  // namespace
}  // namespace callinfo_test
