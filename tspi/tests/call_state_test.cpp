// The call state machine: which changes are taken, what TAPI is told, the first state of an
// outgoing call, the counts the states drive, and a state change racing a drop.
#include <thread>

#include "objlock.h"

#include "call_fixture.h"
#include "rt_userinfo.h"
#include "trace_capture.h"

namespace call_test {
namespace {

// Serves both as input and as result: the two fields are the arguments of one SetCallState call,
// or the pair expected back from GetCallState and GetCallStateMode.
struct StateStep {
  DWORD dwState;
  DWORD dwMode;
};

// One row of the transition table. The steps in before are played on a new call, then change is
// applied and compared with expected. For a refused change, expected repeats what the call had:
// IdleIsFinal asks for CONNECTED after IDLE and still expects IDLE with mode 0.
struct TransitionCase {
  const char* name;
  std::vector<StateStep> before;  // how the call got where it is
  StateStep change;
  StateStep expected;  // state and mode afterwards
  bool fEvent;         // whether the change sends LINE_CALLSTATE
};

class CallStateTest : public CallTest, public ::testing::WithParamInterface<TransitionCase> {};

TEST_P(CallStateTest, ChangeIsTakenOrRefusedAsTapiExpects) {
  const TransitionCase& c = GetParam();
  CTSPICallAppearance* pCall = NewCall();
  for (const StateStep& step : c.before) pCall->SetCallState(step.dwState, step.dwMode);
  // The steps in before may have sent events of their own. Dropping them here makes the count
  // below cover the change alone.
  line_->ClearEvents();

  pCall->SetCallState(c.change.dwState, c.change.dwMode);

  EXPECT_EQ(pCall->GetCallState(), c.expected.dwState);
  EXPECT_EQ(pCall->GetCallStateMode(), c.expected.dwMode);
  const auto sent = line_->EventsOf(LINE_CALLSTATE, pCall);
  // This has to be an ASSERT, because the next check reads sent[0], which does not exist when the
  // list is empty.
  ASSERT_EQ(sent.size(), c.fEvent ? 1u : 0u);
  if (c.fEvent) {
    EXPECT_EQ(sent[0].dwParam1, c.expected.dwState);
  }
}

// The repeat rows differ from the new-state row in what mode zero means. CONNECTED with 0 on a
// call in CONNECTED/ACTIVEHELD keeps ACTIVEHELD and sends nothing, while ACCEPTED with 0 on a call
// in OFFERING/ACTIVE stores 0 and sends an event. The row names become test names, so they must be
// unique and hold no spaces or punctuation.
INSTANTIATE_TEST_SUITE_P(
    Transitions, CallStateTest,
    ::testing::Values(
        TransitionCase{"FirstState", {}, {LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE},
                       {LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE}, true},
        TransitionCase{"OfferingToConnected", {{LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE}},
                       {LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE},
                       {LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE}, true},
        TransitionCase{"IdleIsFinal", {{LINECALLSTATE_CONNECTED, 1}, {LINECALLSTATE_IDLE, 0}},
                       {LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE}, {LINECALLSTATE_IDLE, 0}, false},
        TransitionCase{"IdleAgainChangesNothing", {{LINECALLSTATE_IDLE, 0}}, {LINECALLSTATE_IDLE, 0},
                       {LINECALLSTATE_IDLE, 0}, false},
        TransitionCase{"RepeatWithModeZeroKeepsMode", {{LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVEHELD}},
                       {LINECALLSTATE_CONNECTED, 0}, {LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVEHELD},
                       false},
        TransitionCase{"RepeatWithSameModeIsNoChange", {{LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE}},
                       {LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE},
                       {LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE}, false},
        TransitionCase{"RepeatWithNewModeIsAChange", {{LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE}},
                       {LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVEHELD},
                       {LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVEHELD}, true},
        TransitionCase{"NewStateWithModeZeroClearsMode", {{LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE}},
                       {LINECALLSTATE_ACCEPTED, 0}, {LINECALLSTATE_ACCEPTED, 0}, true},
        TransitionCase{"DisconnectedToIdle", {{LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_BUSY}},
                       {LINECALLSTATE_IDLE, 0}, {LINECALLSTATE_IDLE, 0}, true}),
    [](const ::testing::TestParamInfo<TransitionCase>& info) { return std::string(info.param.name); });

TEST_F(CallTest, LeavingIdleIsTracedAndTellsNobody) {
  CTSPICallAppearance* pCall = NewCall();
  Walk(pCall, {LINECALLSTATE_CONNECTED, LINECALLSTATE_IDLE});
  line_->ClearEvents();
  pCall->SetCallState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
  // Stricter than the IdleIsFinal row, which looks at LINE_CALLSTATE alone: here no message of
  // another kind may be sent either.
  EXPECT_TRUE(line_->Events().empty());
  EXPECT_FALSE(tsplib_testing::DebugLinesWith(u"from IDLE ignored").empty());
}

// ---- LINE_CALLSTATE parameters by state and negotiated version ----

struct NotifyCase {
  // A row sets the mode given to the call against the dwParam2 the application should get. The two
  // differ where the negotiated version does not know the mode.
  const char* name;
  DWORD dwVersion;
  DWORD dwState;
  DWORD dwMode;
  DWORD dwParam2;
};

class CallNotifyTest : public CallTest, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(CallNotifyTest, SecondParameterSuitsTheApplicationsVersion) {
  const NotifyCase& c = GetParam();
  // The version is set before the state changes, since the event's parameters are judged by the
  // version in force when it is sent.
  line_->SetVersion(c.dwVersion);
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallState(c.dwState, c.dwMode, LINEMEDIAMODE_INTERACTIVEVOICE);
  const auto sent = line_->EventsOf(LINE_CALLSTATE, pCall);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].dwParam1, c.dwState);
  EXPECT_EQ(sent[0].dwParam2, c.dwParam2);
  EXPECT_EQ(sent[0].dwParam3, LINEMEDIAMODE_INTERACTIVEVOICE);
}

// The same mode is traced through several versions. CONNECTED with ACTIVEHELD is reported as 0 to
// 0x00010003, as plain ACTIVE to 0x00010004 and unchanged to 0x00020000. Disconnect modes fall
// back to LINEDISCONNECTMODE_UNKNOWN instead, so NODIALTONE becomes UNKNOWN at 0x00010003 and
// passes through at 0x00010004.
INSTANTIATE_TEST_SUITE_P(
    ByVersion, CallNotifyTest,
    ::testing::Values(
        NotifyCase{"OfferingMode", 0x00020000, LINECALLSTATE_OFFERING, LINEOFFERINGMODE_INACTIVE,
                   LINEOFFERINGMODE_INACTIVE},
        NotifyCase{"BusyMode", 0x00020000, LINECALLSTATE_BUSY, LINEBUSYMODE_STATION, LINEBUSYMODE_STATION},
        NotifyCase{"RingbackHasNoMode", 0x00020000, LINECALLSTATE_RINGBACK, 0, 0},
        NotifyCase{"ConnectedBefore14", 0x00010003, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVEHELD, 0},
        NotifyCase{"ConnectedHeldIn14", 0x00010004, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVEHELD,
                   LINECONNECTEDMODE_ACTIVE},
        NotifyCase{"ConnectedHeldIn20", 0x00020000, LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVEHELD,
                   LINECONNECTEDMODE_ACTIVEHELD},
        NotifyCase{"NoDialToneBefore14", 0x00010003, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE,
                   LINEDISCONNECTMODE_UNKNOWN},
        NotifyCase{"NoDialToneIn14", 0x00010004, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE,
                   LINEDISCONNECTMODE_NODIALTONE},
        NotifyCase{"NewDisconnectModeIn14", 0x00010004, LINECALLSTATE_DISCONNECTED, 0x00002000,
                   LINEDISCONNECTMODE_UNKNOWN},
        NotifyCase{"NewDisconnectModeIn20", 0x00020000, LINECALLSTATE_DISCONNECTED, 0x00002000, 0x00002000}),
    [](const ::testing::TestParamInfo<NotifyCase>& info) { return std::string(info.param.name); });

// ---- a call TAPI has no handle for ----

TEST_F(CallTest, CallWithoutTapiHandleChangesStateSilentlyUntilAnnounced) {
  // Must be set before NewCall, so that the call starts out with a null handle.
  line_->refuseNewCall = true;
  CTSPICallAppearance* pCall = NewCall();
  ASSERT_EQ(pCall->GetCallHandle(), nullptr);
  pCall->SetCallState(LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
  // The state is kept although no event goes out, so the call is up to date when it is announced
  // later.
  EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_OFFERING);
  EXPECT_TRUE(line_->EventsOf(LINE_CALLSTATE).empty());
  EXPECT_FALSE(pCall->CreateCallHandle());
  EXPECT_FALSE(tsplib_testing::DebugLinesWith(u"(LINE_NEWCALL failed)").empty());

  // The same call object can be announced again after a refusal. It then has a handle and non-zero
  // features, though its OFFERING state was set while TAPI knew nothing of it.
  line_->refuseNewCall = false;
  ASSERT_TRUE(pCall->CreateCallHandle());
  EXPECT_NE(pCall->GetCallHandle(), nullptr);
  EXPECT_NE(pCall->GetCallFeatures(), 0u);
  // Clears what the announcement may have sent, so the single event expected below belongs to
  // ACCEPTED.
  line_->ClearEvents();
  pCall->SetCallState(LINECALLSTATE_ACCEPTED);
  EXPECT_EQ(line_->EventsOf(LINE_CALLSTATE, pCall).size(), 1u);
}

// ---- the first state completes lineMakeCall ----

class RecordingDevice : public CTSPIDevice {
 public:
  // Takes a reference to the pointer, not a copy. The fixture builds this device first and
  // replaces line_ afterwards, so a copied pointer would still name the old line.
  explicit RecordingDevice(RecordingLine*& line) : m_line(line) {}
  // Records the request ID as dwParam1 and the result as dwParam2, which the test reads back as
  // 0x55 and 0.
  void OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest) override {
    // Shown among the line's events so that the order can be checked.
    m_line->Send_TAPI_Event(nullptr, kCompletion, pRequest->GetAsynchRequestID(), static_cast<DWORD>(lResult), 0);
  }
  static constexpr DWORD kCompletion = 0xC0;

 private:
  RecordingLine*& m_line;
};

class MakeCallCompletionTest : public CallTest {
 protected:
  // The base fixture has already built its own device and line, so their references are given up
  // before the pointers are overwritten. The order matters: the line is initialised with the new
  // device, and the address is made last, when line_ already names the new line.
  MakeCallCompletionTest() {
    device_->DecRef();
    device_ = new RecordingDevice(line_);
    line_->DecRef();
    line_ = new RecordingLine;
    line_->Init(device_, 0x10);
    line_->GetLineDevStatus().dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    address_ = MakeAddress();
  }
};

TEST_F(MakeCallCompletionTest, FirstStateTellsTapiOnceBeforeTheStateAndLeavesTheRequestQueued) {
  CTSPICallAppearance* pCall = NewCall(nullptr, LINECALLORIGIN_OUTBOUND);
  auto* pRequest = new PlainRequest;
  pRequest->Init(line_, nullptr, pCall, REQUEST_MAKECALL, 0x55);
  ASSERT_TRUE(line_->AddAsynchRequest(pRequest));
  // From here the list holds just what the three states below cause.
  line_->ClearEvents();

  Walk(pCall, {LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING});

  std::vector<DWORD> order;
  // Keeps completions and call states in the order they were sent and skips other messages, which
  // are not part of this check.
  for (const SentEvent& e : line_->Events())
    if (e.dwMsg == RecordingDevice::kCompletion || e.dwMsg == LINE_CALLSTATE) order.push_back(e.dwMsg);
  // Three states give three LINE_CALLSTATE events but one completion, placed before the first of
  // them. A completion repeated for DIALING or PROCEEDING would make the list longer and fail
  // here.
  EXPECT_EQ(order, (std::vector<DWORD>{RecordingDevice::kCompletion, LINE_CALLSTATE, LINE_CALLSTATE, LINE_CALLSTATE}));
  const auto completions = line_->EventsOf(RecordingDevice::kCompletion);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].dwParam1, 0x55u);
  EXPECT_EQ(completions[0].dwParam2, 0u);
  // Reporting the result does not take the request off the queue, so it can still be found by call
  // and type.
  EXPECT_EQ(line_->FindRequest(pCall, REQUEST_MAKECALL), pRequest);
  // Told already: taken off the queue without another word to TAPI.
  line_->RemoveRequest(pRequest);
  pRequest->DecRef();
}

// ---- media mode ----

TEST_F(CallTest, MediaModeComesFromTheFirstStateOrTheAddress) {
  // A mode the provider reports is one the line has.
  line_->GetLineDevCaps().dwMediaModes |= LINEMEDIAMODE_DATAMODEM;
  CTSPICallAppearance* pGiven = NewCall();
  pGiven->SetCallState(LINECALLSTATE_OFFERING, 0, LINEMEDIAMODE_DATAMODEM);
  // The media mode was settled by OFFERING. A different one given with a later state does not
  // replace it.
  pGiven->SetCallState(LINECALLSTATE_CONNECTED, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
  EXPECT_EQ(pGiven->GetCallInfoStruct().dwMediaMode, LINEMEDIAMODE_DATAMODEM);

  // With no mode given, the address's modes are used. UNKNOWN is dropped when one real mode stands
  // beside it, so INTERACTIVEVOICE | UNKNOWN gives INTERACTIVEVOICE.
  address_->GetAddressCaps().dwAvailableMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_UNKNOWN;
  CTSPICallAppearance* pSingle = NewCall();
  pSingle->SetCallState(LINECALLSTATE_OFFERING);
  EXPECT_EQ(pSingle->GetCallInfoStruct().dwMediaMode, LINEMEDIAMODE_INTERACTIVEVOICE);

  // Two real modes are both kept, since nothing here tells which one the call uses.
  address_->GetAddressCaps().dwAvailableMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM;
  CTSPICallAppearance* pSeveral = NewCall();
  pSeveral->SetCallState(LINECALLSTATE_OFFERING);
  EXPECT_EQ(pSeveral->GetCallInfoStruct().dwMediaMode, LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM);
}

// ---- counts the states drive ----

TEST_F(CallTest, CountsFollowTheStatesAndNeverGoBelowZero) {
  CTSPICallAppearance* pCall = NewCall();
  Walk(pCall, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  EXPECT_EQ(address_->GetAddressStatus().dwNumActiveCalls, 1u);
  // Moves the call from one count to the other: active goes from 1 to 0 and on hold from 0 to 1.
  pCall->SetCallState(LINECALLSTATE_ONHOLD);
  EXPECT_EQ(address_->GetAddressStatus().dwNumActiveCalls, 0u);
  EXPECT_EQ(address_->GetAddressStatus().dwNumOnHoldCalls, 1u);

  // Counts someone else reset: the call's leaving them must not wrap below zero.
  address_->GetAddressStatus().dwNumOnHoldCalls = 0;
  // Address and line keep separate counts, so both are reset and both are checked.
  line_->GetLineDevStatus().dwNumOnHoldCalls = 0;
  // Leaving ONHOLD would take 1 from a count already at 0, and an unsigned DWORD would then wrap
  // to 0xFFFFFFFF.
  pCall->SetCallState(LINECALLSTATE_ONHOLDPENDTRANSFER);
  EXPECT_EQ(address_->GetAddressStatus().dwNumOnHoldCalls, 0u);
  EXPECT_EQ(line_->GetLineDevStatus().dwNumOnHoldCalls, 0u);
  address_->GetAddressStatus().dwNumOnHoldPendCalls = 0;
  line_->GetLineDevStatus().dwNumOnHoldPendCalls = 0;
  address_->GetAddressStatus().dwNumActiveCalls = 0;
  line_->GetLineDevStatus().dwNumActiveCalls = 0;
  // Leaving the pending-transfer hold meets a zero count again, while the active count rises on
  // CONNECTED and falls back on IDLE.
  Walk(pCall, {LINECALLSTATE_CONNECTED, LINECALLSTATE_IDLE});
  EXPECT_EQ(address_->GetAddressStatus().dwNumOnHoldPendCalls, 0u);
  EXPECT_EQ(line_->GetLineDevStatus().dwNumOnHoldPendCalls, 0u);
  EXPECT_EQ(address_->GetAddressStatus().dwNumActiveCalls, 0u);
  EXPECT_EQ(line_->GetLineDevStatus().dwNumActiveCalls, 0u);
  EXPECT_GE(address_->GetConnectedCallCount(), 0);
}

// ---- a state change racing a drop ----

TEST_F(CallTest, ConcurrentStateChangesAndDropEndIdleWithNothingQueued) {
  // Thread timing differs from run to run, so the race is repeated with a new call per round to
  // meet more orderings.
  for (int round = 0; round < 20; ++round) {
    CTSPICallAppearance* pCall = NewCall();
    std::thread states([pCall] {
      Walk(pCall, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED,
                   LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE});
    });
    std::thread drop([this, pCall] {
      pCall->DropOnClose();
      CTSPIRequest* pDrop;
      {
        // The lock covers both the search and AddRef. Without it the other thread could remove and
        // release the request between the two, leaving pDrop dangling. It is let go before
        // CompleteRequest, and the added reference keeps the request alive from then on.
        CObjectLockGuard lock(line_);
        pDrop = line_->FindRequest(pCall, REQUEST_DROPCALL);
        if (pDrop != nullptr) pDrop->AddRef();
      }
      // No drop request may be left to complete, for instance when the other thread has already
      // taken the call to IDLE.
      if (pDrop == nullptr) return;
      line_->CompleteRequest(pDrop, 0);
      pDrop->DecRef();
    });
    // Both threads are joined before any check, so the results are final and an ASSERT that leaves
    // the test cannot destroy a running thread.
    states.join();
    drop.join();

    EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_IDLE);
    // Searches without a request type, so a leftover of another kind would be found as well as a
    // drop.
    EXPECT_EQ(line_->FindRequest(pCall), nullptr);
    const auto sent = line_->EventsOf(LINE_CALLSTATE, pCall);
    ASSERT_FALSE(sent.empty());
    // Whichever thread finishes last, no state may be reported after IDLE.
    EXPECT_EQ(sent.back().dwParam1, LINECALLSTATE_IDLE);
  }
}

}  // namespace
}  // namespace call_test
