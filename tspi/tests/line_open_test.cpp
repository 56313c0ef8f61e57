// The line's open and close, and the road of its events to TAPI.
#include <thread>

#include "line_fixture.h"

namespace line_test {
namespace {

// Drives the fixture's open line against a recorder that stands in for TAPI's event procedure, and
// checks what reaches TAPI while the line is open, closing and closed. A status change has to get
// past the mask set by SetStatusMessages, so the status tests set that mask first and then read
// the recorded LINE_LINEDEVSTATE parameters. The recorder is shared, so tests either reset it or
// compare with a count taken beforehand. The close tests put requests in the line's queue, call
// Close, and then read the request's result, the queue length and the trace.
TEST_F(LineTest, SecondOpenIsRefusedAndKeepsTheFirstProcedure) {
  EXPECT_EQ(line->Open(reinterpret_cast<HTAPILINE>(0x9999), &EventRecorder::OtherProc, 0x00020000),
            LINEERR_ALLOCATED);
  EXPECT_EQ(line->GetLineHandle(), kTapiLine);
  EXPECT_EQ(line->GetNegotiatedVersion(), 0x00030000u);

  // The refused open is judged by a real event: it has to arrive at the first procedure with the
  // first line handle, and OtherProc has to stay at zero calls.
  line->Send_TAPI_Event(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_OTHER);
  EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE), std::vector<DWORD_PTR>{LINEDEVSTATE_OTHER});
  EXPECT_EQ(EventRecorder::OtherCalls(), 0);
  EXPECT_EQ(EventRecorder::Events().back().htLine, kTapiLine);
}

TEST_F(LineTest, CloseAnnouncesItselfThenNothingReachesTapi) {
  // The capability bit comes first because SetStatusMessages masks TAPI's wishes by dwLineStates;
  // set afterwards, it would leave the close event out of the mask and nothing would be announced.
  line->GetLineDevCaps().dwLineStates |= LINEDEVSTATE_CLOSE;
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_CLOSE | LINEDEVSTATE_OTHER, 0), 0);
  ASSERT_EQ(line->Close(), 0);
  EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE), std::vector<DWORD_PTR>{LINEDEVSTATE_CLOSE});
  EXPECT_FALSE(line->IsOpen());
  EXPECT_EQ(line->GetLineStates(), 0u);

  // Counted after the close event, so the two attempts below, one sent directly and one through
  // the status path, must both add nothing.
  const size_t nEvents = EventRecorder::Events().size();
  line->Send_TAPI_Event(nullptr, LINE_LINEDEVSTATE, LINEDEVSTATE_OTHER);
  line->OnLineStatusChange(LINEDEVSTATE_OTHER);
  EXPECT_EQ(EventRecorder::Events().size(), nEvents);
  // Closing twice is an error to the caller, not a silent success.
  EXPECT_EQ(line->Close(), LINEERR_OPERATIONFAILED);

  // A later open starts from no status messages at all.
  ASSERT_EQ(line->Open(kTapiLine, &EventRecorder::Proc, 0x00020000), 0);
  line->OnLineStatusChange(LINEDEVSTATE_OTHER);
  EXPECT_EQ(EventRecorder::Events().size(), nEvents);
}

// Removal of an open line happens in two steps: MarkRemoved only leaves a mark, and IsDeleted
// turns true when the close finds it.
TEST_F(LineTest, RemovedLineBecomesDeletedWhenClosed) {
  line->MarkRemoved();
  EXPECT_FALSE(line->IsDeleted());
  ASSERT_EQ(line->Close(), 0);
  EXPECT_TRUE(line->IsDeleted());
}

TEST_F(LineTest, EventsWithoutATapiTargetAreNotSent) {
  CTSPICallAppearance* pCall = WaitingCall();
  ASSERT_EQ(pCall->GetCallHandle(), nullptr);
  const size_t nEvents = EventRecorder::Events().size();
  struct Case {
    const char* what;
    // Null means an event of the line itself; only the first case names a call, and that call has
    // no TAPI handle yet.
    CTSPICallAppearance* pCall;
    DWORD dwMsg;
  } const cases[] = {
      {"a call TAPI has no handle for", pCall, LINE_CALLSTATE},
      {"agent status", nullptr, LINE_AGENTSTATUS},
      {"agent specific", nullptr, LINE_AGENTSPECIFIC},
      {"dialog on a device without provider handle", nullptr, LINE_CREATEDIALOGINSTANCE},
  };
  // Has to exist before the loop, because the dialog case raises an assertion that is counted on
  // this object afterwards.
  ExpectedAssertions asserts;
  for (const Case& c : cases) {
    line->Send_TAPI_Event(c.pCall, c.dwMsg, 1, 2, 3);
    EXPECT_EQ(EventRecorder::Events().size(), nEvents) << c.what;
  }
  EXPECT_EQ(asserts.Raised(), 1);  // the dialog without a provider handle
  // The agent messages do not vanish: the line keeps them from TAPI and passes them on to its own
  // agent handling, once each and in the order sent.
  EXPECT_EQ(line->agentEvents, (std::vector<DWORD>{LINE_AGENTSTATUS, LINE_AGENTSPECIFIC}));
  EXPECT_TRUE(TraceContains("TSPI_providerEnumDevices needs to be exported"));
}

// This message uses the event's line slot for the dialog handle. The first parameter is the
// address of the caller's own buffer and the second its size in bytes, so the event carries no
// copy of the data.
TEST_F(LineTest, DialogDataGoesToTheDialogHandle) {
  const auto htDialog = reinterpret_cast<HTAPIDIALOGINSTANCE>(0xD1A1);
  BYTE data[4] = {};
  line->SendDialogInstanceData(htDialog, data, sizeof(data));
  const TapiEvent e = EventRecorder::Events().back();
  EXPECT_EQ(e.dwMsg, LINE_SENDDIALOGINSTANCEDATA);
  EXPECT_EQ(e.htLine, reinterpret_cast<HTAPILINE>(htDialog));
  EXPECT_EQ(e.dwParam1, reinterpret_cast<DWORD_PTR>(data));
  EXPECT_EQ(e.dwParam2, sizeof(data));
  EXPECT_EQ(e.dwParam3, 0u);
}

// ---- status messages --------------------------------------------------------------------------

struct SetterCase {
  const char* what;
  DWORD dwState;
  // A plain function pointer, so the lambdas in the table can convert to it only as long as they
  // capture nothing; the line is therefore passed in as an argument.
  void (*set)(CTSPILineConnection*, DWORD);
  DWORD dwValue;
};

const SetterCase kSetters[] = {
    {"ring mode", LINEDEVSTATE_OTHER, [](CTSPILineConnection* l, DWORD v) { l->SetRingMode(v); }, 2},
    {"battery", LINEDEVSTATE_BATTERY, [](CTSPILineConnection* l, DWORD v) { l->SetBatteryLevel(v); }, 0x100},
    {"signal", LINEDEVSTATE_SIGNAL, [](CTSPILineConnection* l, DWORD v) { l->SetSignalLevel(v); }, 0x200},
    {"roam mode", LINEDEVSTATE_ROAMMODE, [](CTSPILineConnection* l, DWORD v) { l->SetRoamMode(v); },
     LINEROAMMODE_HOME},
};

// Each round asks for one state, runs all four setters and expects exactly one event, the one
// asked for.
TEST_F(LineTest, StatusSettersAnnounceOnlyWhatTapiAskedFor) {
  for (const SetterCase& asked : kSetters) {
    EventRecorder::Reset();
    ASSERT_EQ(line->SetStatusMessages(asked.dwState, 0), 0);
    // The index of the round is added so that every round sets new values. The battery level, for
    // instance, gets 0x100, 0x101, 0x102 and 0x103; with the same value again, the setter would
    // see no change and the later rounds would record nothing.
    for (const SetterCase& c : kSetters) c.set(line, c.dwValue + (&asked - kSetters));
    // The ring mode shares LINEDEVSTATE_OTHER with nothing else in the table.
    EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE), std::vector<DWORD_PTR>{asked.dwState}) << asked.what;
  }
}

TEST_F(LineTest, StatusSettersStayQuietWithoutAChange) {
  ASSERT_EQ(line->SetStatusMessages(0x01F9F9FF, 0), 0);
  for (const SetterCase& c : kSetters) {
    // The first call only makes the value current and may announce it; the reset then drops that
    // event, so that whatever is recorded afterwards comes from repeating the same value.
    c.set(line, c.dwValue);
    EventRecorder::Reset();
    c.set(line, c.dwValue);
    EXPECT_TRUE(EventRecorder::Events().empty()) << c.what;
  }
}

// Levels are limited, not truncated to their low bits: 0x12345 becomes 0xFFFF, where masking would
// have given 0x2345.
TEST_F(LineTest, LevelsAboveSixteenBitsAreCut) {
  line->SetBatteryLevel(0x12345);
  line->SetSignalLevel(0xFFFFFFFF);
  EXPECT_EQ(line->GetLineDevStatus().dwBatteryLevel, 0xFFFFu);
  EXPECT_EQ(line->GetLineDevStatus().dwSignalLevel, 0xFFFFu);
}

TEST_F(LineTest, ReinitReachesTapiUnasked) {
  ASSERT_EQ(line->SetStatusMessages(0, 0), 0);
  line->OnLineStatusChange(LINEDEVSTATE_OTHER);
  line->OnLineStatusChange(LINEDEVSTATE_REINIT);
  // The exemption from the mask holds for REINIT alone. Combined with a state TAPI did not ask
  // for, the change is not sent, so of the three calls only the second leaves an event.
  line->OnLineStatusChange(LINEDEVSTATE_REINIT | LINEDEVSTATE_OTHER);
  EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE), std::vector<DWORD_PTR>{LINEDEVSTATE_REINIT});
}

TEST_F(LineTest, DeviceStatusFlagsAnnounceEachChange) {
  ASSERT_EQ(line->SetStatusMessages(0x01F9F9FF, 0), 0);
  // The rows depend on their order, since each one starts from the flags the row before left. Row
  // one loses CONNECTED; row two gains MSGWAIT; row three loses MSGWAIT and INSERVICE and gains
  // LOCKED, all told in one event. Row four loses LOCKED again, and LINEDEVSTATE_LOCK reports that
  // change too, as it serves both directions.
  struct Case {
    DWORD dwFlags;
    DWORD dwEvents;
  } const cases[] = {
      {LINEDEVSTATUSFLAGS_INSERVICE, LINEDEVSTATE_DISCONNECTED},
      {LINEDEVSTATUSFLAGS_INSERVICE | LINEDEVSTATUSFLAGS_MSGWAIT, LINEDEVSTATE_MSGWAITON},
      {LINEDEVSTATUSFLAGS_LOCKED, LINEDEVSTATE_MSGWAITOFF | LINEDEVSTATE_OUTOFSERVICE | LINEDEVSTATE_LOCK},
      {LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE,
       LINEDEVSTATE_CONNECTED | LINEDEVSTATE_INSERVICE | LINEDEVSTATE_LOCK},
  };
  for (const Case& c : cases) {
    EventRecorder::Reset();
    line->SetDeviceStatusFlags(c.dwFlags);
    bool fFound = false;
    // Compares the whole parameter, so the changes of one call must arrive combined in a single
    // event; other events beside it are tolerated.
    for (DWORD_PTR p : EventRecorder::Params(LINE_LINEDEVSTATE)) fFound |= p == c.dwEvents;
    EXPECT_TRUE(fFound) << std::hex << c.dwFlags;
  }
}

// ---- close and drops ----------------------------------------------------------------------------

TEST_F(LineTest, CloseFailsADropThatNeverCompletesAndGoesOn) {
  // Nothing answers the drop queued here, so Close has to give up on it, fail it, empty the queue
  // and still close the line.
  CTSPICallAppearance* pCall = address->CreateCallAppearance();
  pCall->SetCallState(LINECALLSTATE_CONNECTED, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
  auto* pDrop = new RTDropCall(pCall);
  pDrop->AddRef();  // ours, to read the result after the queue let go
  ASSERT_TRUE(line->AddAsynchRequest(pDrop));

  EXPECT_EQ(line->Close(), 0);
  EXPECT_FALSE(line->IsOpen());
  // A wait of zero only reads the result that is already there; the request must have been
  // completed by the time Close returns.
  EXPECT_EQ(pDrop->WaitForCompletion(0), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(line->GetRequestCount(), 0);
  EXPECT_TRUE(TraceContains("did not complete"));
  pDrop->DecRef();
}

// A drop whose handler completed it but left it queued must not hold the close either.
TEST_F(LineTest, CloseGoesOnPastACompletedDropLeftInTheQueue) {
  line->dwCloseDropWait = 5000;
  CTSPICallAppearance* pCall = address->CreateCallAppearance();
  pCall->SetCallState(LINECALLSTATE_CONNECTED, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
  auto* pDrop = new RTDropCall(pCall);
  ASSERT_TRUE(line->AddAsynchRequest(pDrop));
  // The last argument keeps the completed request in the queue, as the count of 1 below confirms.
  // The test holds no reference of its own here, so pDrop must not be used once Close has emptied
  // the queue.
  line->CompleteRequest(pDrop, 0, true, false);
  ASSERT_EQ(line->GetRequestCount(), 1);

  EXPECT_EQ(line->Close(), 0);
  EXPECT_EQ(line->GetRequestCount(), 0);
  EXPECT_FALSE(TraceContains("did not complete"));
}

TEST_F(LineTest, CloseWaitsForADropThatCompletes) {
  line->dwCloseDropWait = 5000;
  CTSPICallAppearance* pCall = address->CreateCallAppearance();
  pCall->SetCallState(LINECALLSTATE_CONNECTED, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
  auto* pDrop = new RTDropCall(pCall);
  // This reference keeps the request alive for the thread and for reading its result, since the
  // completion takes it out of the queue.
  pDrop->AddRef();
  ASSERT_TRUE(line->AddAsynchRequest(pDrop));

  // The short sleep lets Close start waiting before the answer comes from another thread. The
  // request travels as the thread parameter because the lambda must convert to a thread procedure
  // and so cannot capture; it finds its line through GetConnectionInfo.
  HANDLE hThread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        Sleep(20);
        auto* pRequest = static_cast<CTSPIRequest*>(p);
        pRequest->GetConnectionInfo()->CompleteRequest(pRequest, 0);
        return 0;
      },
      pDrop, 0, nullptr);
  EXPECT_EQ(line->Close(), 0);
  EXPECT_EQ(pDrop->WaitForCompletion(0), 0);
  EXPECT_FALSE(TraceContains("did not complete"));
  // Close may return while the thread is still inside CompleteRequest, so the thread must have
  // ended before the last reference is given back.
  EXPECT_EQ(WaitForSingleObject(hThread, 5000), WAIT_OBJECT_0);
  CloseHandle(hThread);
  pDrop->DecRef();
}

// The line's drops run one after the other: each may take the whole wait once it is the first
// one left, however long the one before took.
TEST_F(LineTest, CloseGivesEachDropTheWholeWait) {
  // Ten minutes in milliseconds, but counted on the test's own tick clock; the real run sleeps
  // only about 40 ms.
  constexpr DWORD kBound = 600000;
  line->dwCloseDropWait = kBound;
  std::vector<CTSPIRequest*> drops;
  for (int i = 0; i < 2; ++i) {
    CTSPICallAppearance* pCall = address->CreateCallAppearance();
    pCall->SetCallState(LINECALLSTATE_CONNECTED, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
    auto* pDrop = new RTDropCall(pCall);
    pDrop->AddRef();
    ASSERT_TRUE(line->AddAsynchRequest(pDrop));
    drops.push_back(pDrop);
  }
  // Each drop is answered after two thirds of the wait: the two together take more than it.
  std::thread answerer([this, &drops] {
    for (CTSPIRequest* pDrop : drops) {
      Sleep(20);
      // Moves the clock on by 400000 before each answer. One drop stays within the 600000 allowed,
      // but both together reach 800000, so a single deadline for the whole close would fail the
      // second drop.
      platform::SetTickCountForTests(GetTickCount() + kBound / 3 * 2);
      line->CompleteRequest(pDrop, 0);
    }
  });
  EXPECT_EQ(line->Close(), 0);
  // The thread uses the list by reference and sets the tick clock, so it has to end before the
  // clock is reset and the requests are released.
  answerer.join();
  platform::ResetTickCountForTests();
  for (CTSPIRequest* pDrop : drops) {
    EXPECT_EQ(pDrop->GetResult(), 0);
    pDrop->DecRef();
  }
  EXPECT_FALSE(TraceContains("did not complete"));
}

// Here the test queues no drop itself: with LINEDEVCAPFLAGS_CLOSEDROP set, Close makes one for the
// connected call. No pointer to that request is at hand, so the trace shows that it existed and
// was failed.
TEST_F(LineTest, CloseDropsTheCallsWhenTheLineSaysSo) {
  line->GetLineDevCaps().dwDevCapFlags |= LINEDEVCAPFLAGS_CLOSEDROP;
  CTSPICallAppearance* pCall = address->CreateCallAppearance();
  pCall->SetCallState(LINECALLSTATE_CONNECTED, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
  ASSERT_EQ(line->Close(), 0);
  // The drop the close queued never completed (this line's switch does not answer): failed.
  EXPECT_TRUE(TraceContains("did not complete"));
  EXPECT_EQ(line->GetRequestCount(), 0);
}

TEST_F(LineTest, CloseCancelsTheOtherPendingRequests) {
  HDRVCALL hdCall = nullptr;
  // A result equal to the request id means that the call is under way, not finished; the count of
  // 1 confirms that something is pending for Close to cancel.
  ASSERT_EQ(line->MakeCall(77, reinterpret_cast<HTAPICALL>(0x4444), &hdCall, u"300", 0, nullptr), 77);
  ASSERT_EQ(line->GetRequestCount(), 1);
  ASSERT_EQ(line->Close(), 0);
  EXPECT_EQ(line->GetRequestCount(), 0);
}

}  // namespace
}  // namespace line_test
