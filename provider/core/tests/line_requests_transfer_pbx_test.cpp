// lineBlindTransfer, lineSetupTransfer and lineCompleteTransfer against the test PBX: what the
// PBX is asked, when the requests complete (only once the PBX reports the transferred legs
// gone), their refusals and failures, and the 4 s time-outs measured across the tick wrap.
#include "line_requests_transfer_fixture.h"
#include "request.h"
#include "rt_conference.h"
#include "rt_dial.h"

namespace {

using namespace transfer_testing;

DialStringList To(const char16_t* number) { return {DialStringEntry{number, {}, {}, false}}; }

PBXCallInfo GoneRecord(const CTSPLine* pLine, const CTSPCall* pCall) {
  PBXCallInfo record;
  record.user = static_cast<int>(pLine->GetUserHandle());
  record.call = static_cast<int>(pCall->GetPBXCallHandle());
  record.active = false;
  return record;
}

using TransferTest = TransferRequestsTest;

TEST_F(TransferTest, BlindTransferSendsTheCallOnAndSucceedsWhenItsLegIsGone) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef call = Keep(ConnectedCall(anna_, "anna"));
  ASSERT_NE(call.Get(), nullptr);
  const DWORD dwHandle = call.Get()->GetPBXCallHandle();
  const DRV_REQUESTID id = Queue(anna_, new RTBlindTransfer(call.Get(), NextRequestId(), To(u"203"), 0));

  EXPECT_EQ(ResultOf(id), std::optional<LONG>(0));
  // The number goes out as given, for the call's own leg; the outside caller now rings cora.
  const std::vector<std::string> redirects = Bodies("UserRedirect");
  ASSERT_EQ(redirects.size(), 1u);
  EXPECT_EQ(ElementText(redirects[0], "call"), std::to_string(dwHandle));
  EXPECT_EQ(ElementText(redirects[0], "e164"), "203");
  EXPECT_TRUE(pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "cora" && l.peer.e164 == "0301"; },
                              std::chrono::milliseconds(kBound)));
  // The request ended on the record of the gone leg, which took the call to IDLE first.
  EXPECT_EQ(call.Get()->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
  EXPECT_EQ(WaitIn(call.Get(), CTSPCall::Wait::BTransfered), nullptr);
}

struct BlindRefusal {
  const char* name;
  bool holdPending;  // another request waits on the call
  bool withNumber;
  bool pbxFault;
  LONG result;
  size_t redirects;  // UserRedirect requests the PBX receives
};

const BlindRefusal kBlindRefusals[] = {
    {"HoldPending", true, true, false, LINEERR_OPERATIONUNAVAIL, 0},
    {"NoAddress", false, false, false, LINEERR_INVALADDRESS, 0},
    {"PbxFailure", false, true, true, LINEERR_OPERATIONFAILED, 1},
};

class BlindTransferRefusalTest : public TransferRequestsTest, public testing::WithParamInterface<BlindRefusal> {};

TEST_P(BlindTransferRefusalTest, BlindTransferThatCannotHappenFailsAtOnceAndLeavesTheCall) {
  const BlindRefusal& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef call = Keep(ConnectedCall(anna_, "anna"));
  ASSERT_NE(call.Get(), nullptr);
  // A request that waits on the call, as a lineHold does until the PBX shows the call held.
  CTSPIRequest* pHold = new RTRedirect(call.Get(), 0, {}, 0);
  if (c.holdPending) {
    CObjectLockGuard lock(call.Get());
    call.Get()->SetWait(CTSPCall::Wait::Held, pHold);
  }
  if (c.pbxFault) pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserRedirect"});
  const DRV_REQUESTID id =
      Queue(anna_, new RTBlindTransfer(call.Get(), NextRequestId(), c.withNumber ? To(u"203") : DialStringList{}, 0));

  EXPECT_EQ(ResultOf(id), std::optional<LONG>(c.result));
  EXPECT_EQ(pbx_.RequestCount("UserRedirect"), c.redirects);
  EXPECT_EQ(WaitIn(call.Get(), CTSPCall::Wait::BTransfered), nullptr);
  EXPECT_EQ(call.Get()->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  {
    CObjectLockGuard lock(call.Get());
    call.Get()->TakeWait(CTSPCall::Wait::Held);
  }
  pHold->DecRef();
}

INSTANTIATE_TEST_SUITE_P(Cases, BlindTransferRefusalTest, testing::ValuesIn(kBlindRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TransferTest, BlindTransferWhoseLegIsNeverReportedGoneFailsAfterFourSecondsAcrossTheTickWrap) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef call = Keep(ConnectedCall(anna_, "anna"));
  ASSERT_NE(call.Get(), nullptr);
  StopPolling();
  platform::SetTickCountForTests(kTickBeforeWrap);
  const DRV_REQUESTID id = Queue(anna_, new RTBlindTransfer(call.Get(), NextRequestId(), To(u"203"), 0));
  ASSERT_TRUE(WaitFor([&] { return WaitIn(call.Get(), CTSPCall::Wait::BTransfered) != nullptr; }));
  const DWORD dwWaitStart = WaitStartIn(call.Get(), CTSPCall::Wait::BTransfered);

  TickTo(anna_, dwWaitStart + 3000);
  EXPECT_FALSE(Completed(id));
  TickTo(anna_, dwWaitStart + 4500);
  EXPECT_EQ(ResultOf(id), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(WaitIn(call.Get(), CTSPCall::Wait::BTransfered), nullptr);
}

// The whole consultation: lineSetupTransfer, lineDial of the consultation call, then
// lineCompleteTransfer through the frame as TAPI would send them.
TEST_F(TransferTest, ConsultationTransferJoinsTheHeldCallWithTheConsultationCall) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef held = Keep(ConnectedCall(anna_, "anna"));
  ASSERT_NE(held.Get(), nullptr);

  const HTAPICALL htConsult = NextTapiCall();
  HDRVCALL hdConsult = nullptr;
  const DRV_REQUESTID setup = NextRequestId();
  ASSERT_EQ(anna_->GetAddress(0)->SetupTransfer(setup, held.Get(), htConsult, &hdConsult, nullptr),
            static_cast<LONG>(setup));
  EXPECT_EQ(ResultOf(setup), std::optional<LONG>(0));
  EXPECT_EQ(held.Get()->GetCallState(), static_cast<DWORD>(LINECALLSTATE_ONHOLDPENDTRANSFER));
  const CallRef consult = Keep(CallByTapiHandle(anna_, htConsult));
  ASSERT_NE(consult.Get(), nullptr);
  EXPECT_EQ(consult.Get()->GetCallState(), static_cast<DWORD>(LINECALLSTATE_DIALTONE));
  // Setting up asks nothing of the PBX.
  for (const char* operation : {"UserCall", "UserHold", "UserRedirect", "UserTransfer"})
    EXPECT_EQ(pbx_.RequestCount(operation), 0u) << operation;

  const DRV_REQUESTID dial = Queue(anna_, new RTDial(consult.Get(), NextRequestId(), To(u"202"), 0));
  EXPECT_EQ(ResultOf(dial), std::optional<LONG>(0));
  const auto bertLeg = pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "bert"; },
                                       std::chrono::milliseconds(kBound));
  ASSERT_TRUE(bertLeg.has_value());
  ASSERT_TRUE(pbx_.Answer(bertLeg->handle));
  ASSERT_TRUE(WaitForState(consult.Get(), LINECALLSTATE_CONNECTED));

  const DRV_REQUESTID complete = NextRequestId();
  ASSERT_EQ(anna_->GetAddress(0)->CompleteTransfer(held.Get(), complete, consult.Get(), nullptr, nullptr,
                                                   LINETRANSFERMODE_TRANSFER),
            static_cast<LONG>(complete));
  EXPECT_EQ(ResultOf(complete), std::optional<LONG>(0));
  // UserTransfer(b, a): the consultation call first.
  const std::vector<std::string> transfers = Bodies("UserTransfer");
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(ElementText(transfers[0], "a"), std::to_string(consult.Get()->GetPBXCallHandle()));
  EXPECT_EQ(ElementText(transfers[0], "b"), std::to_string(held.Get()->GetPBXCallHandle()));
  // Both of anna's legs are gone; bert now talks to the outside caller.
  EXPECT_EQ(held.Get()->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
  EXPECT_EQ(consult.Get()->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
  EXPECT_TRUE(pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "bert" && l.peer.e164 == "0301"; },
                              std::chrono::milliseconds(kBound)));
  // Nothing waits any more, and neither leg kept a reference of its own.
  for (const CallRef* leg : {&held, &consult}) {
    EXPECT_EQ(WaitIn(leg->Get(), CTSPCall::Wait::Transfered), nullptr);
    EXPECT_FALSE(leg->Get()->ReleaseTransferReference());
  }
}

TEST_F(TransferTest, ConsultationTransferWithOneLegGoneFailsAtTheTimeOutAndTheDeadLegLetsGo) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef held = Keep(ConnectedCall(anna_, "anna"));
  const CallRef consult = Keep(CallAnsweredBy(anna_, u"202", "bert"));
  ASSERT_NE(held.Get(), nullptr);
  ASSERT_NE(consult.Get(), nullptr);
  // The PBX's records stop: the test says which leg dies.
  StopPolling();
  platform::SetTickCountForTests(kTickBeforeWrap);
  const DRV_REQUESTID id = Queue(
      anna_, new RTCompleteTransfer(held.Get(), NextRequestId(), consult.Get(), nullptr, LINETRANSFERMODE_TRANSFER));
  ASSERT_TRUE(WaitFor([&] { return WaitIn(consult.Get(), CTSPCall::Wait::Transfered) != nullptr; }));
  EXPECT_EQ(WaitIn(held.Get(), CTSPCall::Wait::Transfered), WaitIn(consult.Get(), CTSPCall::Wait::Transfered));

  {
    CObjectLockGuard lock(device_);
    anna_->OnCallInfo(GoneRecord(anna_, consult.Get()));
  }
  EXPECT_EQ(consult.Get()->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
  EXPECT_FALSE(Completed(id));
  const int refsWhileWaiting = consult.Get()->GetRefCount();
  const DWORD dwWaitStart = WaitStartIn(held.Get(), CTSPCall::Wait::Transfered);

  TickTo(anna_, dwWaitStart + 3000);
  EXPECT_FALSE(Completed(id));
  TickTo(anna_, dwWaitStart + 4500);
  EXPECT_EQ(ResultOf(id), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  for (const CallRef* leg : {&held, &consult}) EXPECT_EQ(WaitIn(leg->Get(), CTSPCall::Wait::Transfered), nullptr);
  // The reference the dead leg kept for its partner went with the time-out.
  EXPECT_EQ(consult.Get()->GetRefCount(), refsWhileWaiting - 1);
  EXPECT_FALSE(consult.Get()->ReleaseTransferReference());
  // The other leg's record, coming late, ends nothing.
  {
    CObjectLockGuard lock(device_);
    anna_->OnCallInfo(GoneRecord(anna_, held.Get()));
  }
  EXPECT_EQ(Log().ResultsOf(id).size(), 1u);
}

TEST_F(TransferTest, ConsultationTransferThePbxRefusesFailsAndNothingWaits) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef held = Keep(ConnectedCall(anna_, "anna"));
  const CallRef consult = Keep(CallAnsweredBy(anna_, u"202", "bert"));
  ASSERT_NE(held.Get(), nullptr);
  ASSERT_NE(consult.Get(), nullptr);
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = "UserTransfer"});
  const DRV_REQUESTID id = Queue(
      anna_, new RTCompleteTransfer(held.Get(), NextRequestId(), consult.Get(), nullptr, LINETRANSFERMODE_TRANSFER));
  EXPECT_EQ(ResultOf(id), std::optional<LONG>(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(pbx_.RequestCount("UserTransfer"), 1u);
  for (const CallRef* leg : {&held, &consult}) {
    EXPECT_EQ(WaitIn(leg->Get(), CTSPCall::Wait::Transfered), nullptr);
    EXPECT_EQ(leg->Get()->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));
  }
}

// The interval timer re-runs the line's head request on its own thread while the worker fires
// it and the poll thread's records end it: every request still completes exactly once.
TEST_F(TransferTest, ConcurrentTimerTicksWhileTransfersRunCompleteEachRequestOnce) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  std::atomic<bool> stop{false};
  std::thread ticker([&] {
    while (!stop) {
      anna_->OnTimer();
      Sleep(1);
    }
  });
  std::vector<DRV_REQUESTID> ids;
  const CallRef blind = Keep(ConnectedCall(anna_, "anna"));
  ASSERT_NE(blind.Get(), nullptr);
  ids.push_back(Queue(anna_, new RTBlindTransfer(blind.Get(), NextRequestId(), To(u"203"), 0)));
  EXPECT_EQ(ResultOf(ids.back()), std::optional<LONG>(0));

  const CallRef held = Keep(ConnectedCall(anna_, "anna"));
  const CallRef consult = Keep(CallAnsweredBy(anna_, u"202", "bert"));
  ASSERT_NE(held.Get(), nullptr);
  ASSERT_NE(consult.Get(), nullptr);
  ids.push_back(Queue(
      anna_, new RTCompleteTransfer(held.Get(), NextRequestId(), consult.Get(), nullptr, LINETRANSFERMODE_TRANSFER)));
  EXPECT_EQ(ResultOf(ids.back()), std::optional<LONG>(0));
  stop = true;
  ticker.join();
  for (const DRV_REQUESTID id : ids) EXPECT_EQ(Log().ResultsOf(id), std::vector<LONG>{0}) << id;
}

}  // namespace
