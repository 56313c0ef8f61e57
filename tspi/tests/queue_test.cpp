// The request queue of a connection: placement, dispatch, completion and removal.
#include "queue_fixture.h"

namespace queue_test {
namespace {

using Events = std::vector<std::string>;

TEST_F(QueueTest, CompletionTellsLineAddressCallUndoesWakesWaitersThenTapiThenStartsNext) {
  TestRequest* a = Queue("A", REQUEST_HOLD, call);
  Queue("B", REQUEST_UNHOLD, call);
  // Queueing starts a request as soon as it is the head. OnStart returns false, which leaves A
  // running, so B waits behind it.
  ASSERT_EQ(log.Events(), Events{"start A"});
  log.Clear();

  std::atomic<bool> waiterWoken{false};
  LONG waiterResult = 0;
  std::thread waiter([&] {
    waiterResult = a->WaitForCompletion(10000);
    waiterWoken = true;
  });
  // This trace shows that the waiter is about to pause. Without it the completion could run before
  // the thread had asked for the result, and nobody would need waking.
  ASSERT_TRUE(WaitUntil([&] { return TraceContains("Pausing thread"); }));
  // TAPI must hear of the request only after its waiters were released.
  device->onTapi = [&](CTSPIRequest*) {
    // Polling here holds up the TAPI report, giving the waiter's thread time to set its flag. If
    // waiters were released after the report, the poll would run out and the entry would be
    // missing below.
    if (WaitUntil([&] { return waiterWoken.load(); })) log.Add("waiter woken");
  };
  m_traces.Clear();
  // Takes the place of the fixture's listener, so the trace goes into the same log as the other
  // events and its position among them can be compared. m_traces receives nothing from here on.
  platform::SetDebugOutputListener([&](std::u16string_view text) {
    if (platform::WideToAnsi(text).find("Completing [0x80000048]") != std::string::npos) log.Add("trace completing");
  });

  line->CompleteRequest(a, LINEERR_OPERATIONFAILED);
  // waiterResult is a plain LONG written by the other thread, so it may be read only after the
  // join.
  waiter.join();

  EXPECT_EQ(log.Events(), (Events{"trace completing", "line A", "address A", "call A", "undo A", "waiter woken",
                                  "tapi A 80000048", "start B"}));
  EXPECT_EQ(waiterResult, LINEERR_OPERATIONFAILED);
  // A has left the queue, but the reference taken by Queue keeps it readable until TearDown.
  EXPECT_EQ(a->GetState(), REQSTATE_COMPLETED);
  EXPECT_EQ(QueueLabels(), Events{"B"});
}

TEST_F(QueueTest, SuccessRunsNoUndo) {
  TestRequest* a = Queue("A", REQUEST_HOLD);
  log.Clear();
  line->CompleteRequest(a, 0);
  // Without a call the request belongs to the line alone, so there is no address or call entry.
  EXPECT_EQ(log.Events(), (Events{"line A", "tapi A 0"}));
  EXPECT_EQ(a->GetResult(), 0);
}

// The first result stands: a request that has already left the queue is not announced, undone or
// given a new result.
TEST_F(QueueTest, SecondCompletionChangesNothing) {
  TestRequest* a = Queue("A", REQUEST_HOLD);
  line->CompleteRequest(a, 0);
  log.Clear();
  line->CompleteRequest(a, LINEERR_OPERATIONFAILED);
  EXPECT_TRUE(log.Events().empty());
  EXPECT_EQ(a->GetResult(), 0);
}

TEST_F(QueueTest, RequestIdZeroIsNeverReportedToTapi) {
  TestRequest* a = Queue("A", REQUEST_HOLD, nullptr, 0);
  log.Clear();
  line->CompleteRequest(a, 0);
  EXPECT_EQ(log.Events(), Events{"line A"});
  // The response counts as sent although TAPI was told nothing, because id 0 has no report to wait
  // for.
  EXPECT_TRUE(a->HaveSentResponse());
}

// Removing B from the middle leaves A running at the head, so C still has to wait.
TEST_F(QueueTest, CompletingARequestBehindTheHeadStartsNothing) {
  Queue("A", REQUEST_HOLD);
  TestRequest* b = Queue("B", REQUEST_HOLD);
  Queue("C", REQUEST_HOLD);
  log.Clear();
  line->CompleteRequest(b, 0);
  EXPECT_EQ(log.Events(), (Events{"line B", "tapi B 0"}));
  EXPECT_EQ(QueueLabels(), (Events{"A", "C"}));
}

TEST_F(QueueTest, CompletionWithoutRemoveKeepsTheRequestAndTellsTapiOnce) {
  TestRequest* a = Queue("A", REQUEST_HOLD);
  Queue("B", REQUEST_HOLD);
  log.Clear();

  // The last argument keeps A in the queue. As A still occupies the head, B does not start.
  line->CompleteRequest(a, 0, true, false);
  EXPECT_EQ(log.Events(), (Events{"line A", "tapi A 0"}));
  EXPECT_EQ(QueueLabels(), (Events{"A", "B"}));
  EXPECT_EQ(a->GetResult(), 0);

  log.Clear();
  // A is still queued, so this completion does go through and the line hears of it again. TAPI
  // does not, since the response was already sent. A now leaves and B starts as the new head.
  line->CompleteRequest(a, 0);
  EXPECT_EQ(log.Events(), (Events{"line A", "start B"}));
  EXPECT_EQ(QueueLabels(), Events{"B"});
}

TEST_F(QueueTest, CompleteCurrentRequestCompletesTheHead) {
  // An empty queue has no head to complete, which is reported as false.
  EXPECT_FALSE(line->CompleteCurrentRequest(0));
  Queue("A", REQUEST_HOLD);
  Queue("B", REQUEST_HOLD);
  log.Clear();
  EXPECT_TRUE(line->CompleteCurrentRequest(LINEERR_OPERATIONFAILED));
  EXPECT_EQ(log.Events(), (Events{"line A", "undo A", "tapi A 80000048", "start B"}));
}

// Where a new request goes, by the states of the requests already queued.
struct PlacementCase {
  const char* name;
  // The first element must be true, because the queue itself starts whatever becomes its head.
  std::vector<bool> queuedRunning;  // per queued request: running (true) or not started
  DWORD newType;
  std::vector<std::string> expectedQueue;
  bool expectStarted;
};

class PlacementTest : public QueueTest, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(PlacementTest, NewRequestLandsInItsPlace) {
  const PlacementCase& c = GetParam();
  std::string label = "1";
  // The label counts up with the index, giving "1", "2", "3" in queue order.
  for (size_t i = 0; i < c.queuedRunning.size(); ++i, ++label[0]) {
    TestRequest* pRequest = Queue(label, REQUEST_HOLD, call);
    // Changing the state is enough to make a request behind the head count as running; its handler
    // is not called.
    if (i > 0 && c.queuedRunning[i]) pRequest->SetState(1);  // the head was started by the queue
    if (i == 0) {
      ASSERT_TRUE(c.queuedRunning[0]) << "the head always runs";
    }
  }
  log.Clear();

  Queue("N", c.newType, call);

  EXPECT_EQ(QueueLabels(), c.expectedQueue);
  EXPECT_EQ(log.Contains("start N"), c.expectStarted);
}

// A drop request goes in front of the first request not yet started. With 1 running and 2 and 3
// waiting it lands at index 1, giving 1, N, 2, 3; with 1 and 2 both running it goes last. It
// starts at once only if it becomes the head.
INSTANTIATE_TEST_SUITE_P(
    Queue, PlacementTest,
    ::testing::Values(
        PlacementCase{"DropOvertakesWaitingRequests", {true, false, false}, REQUEST_DROPCALL, {"1", "N", "2", "3"}, false},
        PlacementCase{"DropAfterRunningRequests", {true, true}, REQUEST_DROPCALL, {"1", "2", "N"}, false},
        PlacementCase{"DropOnEmptyQueueStarts", {}, REQUEST_DROPCALL, {"N"}, true},
        PlacementCase{"OtherRequestsAppend", {true, false}, REQUEST_UNHOLD, {"1", "2", "N"}, false},
        PlacementCase{"FirstRequestStarts", {}, REQUEST_HOLD, {"N"}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueTest, DeviceCanPutANewRequestAtTheHead) {
  Queue("A", REQUEST_HOLD);
  log.Clear();
  device->forcedPosition = 0;
  Queue("B", REQUEST_UNHOLD);
  EXPECT_EQ(QueueLabels(), (Events{"B", "A"}));
  // B starts although A is still running, because being the head is what decides.
  EXPECT_EQ(log.Events(), Events{"start B"});
}

TEST_F(QueueTest, RequestRefusedByTheDeviceIsDestroyed) {
  device->refuse = true;
  // Made with NewRequest because Queue expects success and would hold a reference. Here the
  // refusal drops the last one, so the pointer must not be used after the call.
  TestRequest* a = NewRequest("A", REQUEST_HOLD);
  EXPECT_FALSE(line->AddAsynchRequest(a));
  EXPECT_EQ(log.Events(), Events{"destroyed A"});
  EXPECT_TRUE(TraceContains("Request canceled by OnNewRequest"));
  EXPECT_EQ(line->GetRequestCount(), 0);
  EXPECT_FALSE(line->AddAsynchRequest(nullptr));
}

// What dispatch does with a request type the line's handler map does not route to a handler.
struct DispatchCase {
  const char* name;
  DWORD type;
  LONG expectedResult;
  const char* expectedTrace;  // nullptr: none expected
};

class DispatchTest : public QueueTest, public ::testing::WithParamInterface<DispatchCase> {};

// A is completed inside the call that queues it, so B finds the queue empty and starts as its
// head.
TEST_P(DispatchTest, RequestWithoutHandlerCompletesAtOnceAndTheNextStarts) {
  const DispatchCase& c = GetParam();
  TestRequest* a = Queue("A", c.type);
  Queue("B", REQUEST_HOLD);
  EXPECT_EQ(a->GetResult(), c.expectedResult);
  EXPECT_TRUE(log.Contains("tapi A " + Hex(c.expectedResult)));
  EXPECT_TRUE(log.Contains("start B"));
  EXPECT_EQ(QueueLabels(), Events{"B"});
  if (c.expectedTrace) {
    EXPECT_TRUE(TraceContains(c.expectedTrace));
  }
}

// REQUEST_SECURECALL is listed in kTable without a handler and counts as done with result 0.
// REQUEST_DIAL is not listed at all, which is a failure and leaves a trace.
INSTANTIATE_TEST_SUITE_P(
    Queue, DispatchTest,
    ::testing::Values(DispatchCase{"EntryWithoutHandlerSucceeds", REQUEST_SECURECALL, 0, nullptr},
                      DispatchCase{"MissingEntryFails", REQUEST_DIAL, LINEERR_OPERATIONFAILED,
                                   "Missing ON_TSPI_REQUEST handler for"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueueTest, ReceiveDataHandsDeviceDataToTheHeadsHandler) {
  EXPECT_FALSE(line->ReceiveData(nullptr));  // empty queue, nothing to run
  Queue("A", REQUEST_HOLD);
  log.Clear();
  // Set after A was started, so it affects just the call made by ReceiveData. It returns true only
  // when data arrives, which shows that the handler's return value is passed back.
  line->onStart = [](CTSPIRequest*, LPCVOID lpData) { return lpData != nullptr; };
  const int deviceEvent = 7;
  EXPECT_TRUE(line->ReceiveData(&deviceEvent));
  EXPECT_EQ(log.Events(), Events{"start A with data"});
}

// The map is static and so shared by all TestLine objects. It was filled from kTable while the
// fixture set up its line, so the second line's own table has no effect: OnStart runs instead of
// OnOther, and the size is 4, not 1.
TEST_F(QueueTest, HandlerMapIsFilledOnceForTheClass) {
  static const TSPIREQUESTMAPENTRY otherTable[] = {
      TSPI_REQUEST_HANDLER(REQUEST_HOLD, TestLine::OnOther),
      TSPI_REQUEST_END(),
  };
  auto* second = new TestLine(log);
  second->table = otherTable;
  second->Init(device, kLineDeviceId + 1);

  auto* a = new TestRequest(log, "A");
  // Initialised directly because NewRequest would bind the request to the fixture's line.
  a->Init(second, nullptr, nullptr, REQUEST_HOLD, 0x100);
  ASSERT_TRUE(second->AddAsynchRequest(a));
  EXPECT_EQ(log.Events(), Events{"start A"});
  EXPECT_EQ(line->GetHandlerMap()->size(), 4u);
  second->DecRef();
}

// Starts each test with the queue A, B, C, D, of which A alone is running. The pointers stay valid
// after a removal because Queue keeps a reference to each request.
class RemovePendingTest : public QueueTest {
 protected:
  void SetUp() override {
    QueueTest::SetUp();
    a = Queue("A", REQUEST_HOLD, call);                  // running
    b = Queue("B", REQUEST_UNHOLD, call);                // waiting
    c = Queue("C", REQUEST_HOLD, otherCall);             // another call
    d = Queue("D", REQUEST_UNHOLD, call, 0);             // made inside the provider
    log.Clear();
  }
  TestRequest *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

TEST_F(RemovePendingTest, RemovesTheCallsRequestsButTheOneToKeep) {
  // A, B and D belong to the call. The false lets running requests be removed too, so it is the
  // last argument that spares A.
  line->RemovePendingRequests(call, REQUEST_ALL, LINEERR_OPERATIONFAILED, false, a);
  EXPECT_EQ(QueueLabels(), (Events{"A", "C"}));
  // TAPI hears of B (it has a request id) before B's own completion, all under the lock;
  // nothing new starts.
  EXPECT_EQ(log.Events(), (Events{"cancel B", "tapi B 80000048", "line B locked", "address B", "call B", "undo B",
                                  "cancel D", "line D locked", "address D", "call D", "undo D"}));
  EXPECT_TRUE(TraceContains("Removing pending request"));
  EXPECT_EQ(b->GetResult(), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(d->GetResult(), LINEERR_OPERATIONFAILED);
}

TEST_F(RemovePendingTest, OnlyNotStartedLeavesTheRunningRequest) {
  // A null call matches requests of any call, so A and C both fit by type. The true spares A,
  // which is running.
  line->RemovePendingRequests(nullptr, REQUEST_HOLD, LINEERR_OPERATIONFAILED, true);
  EXPECT_EQ(QueueLabels(), (Events{"A", "B", "D"}));
  EXPECT_EQ(c->GetResult(), LINEERR_OPERATIONFAILED);
}

TEST_F(RemovePendingTest, ACancelledRequestCannotBeCompletedAgain) {
  // Of the call's requests only A is a REQUEST_HOLD, and it goes although it is running.
  line->RemovePendingRequests(call, REQUEST_HOLD, LINEERR_OPERATIONFAILED);
  EXPECT_EQ(QueueLabels(), (Events{"B", "C", "D"}));
  log.Clear();
  // The handler of A still holds it and finishes late: nothing may happen twice.
  line->CompleteRequest(a, 0);
  EXPECT_TRUE(log.Events().empty());
  EXPECT_EQ(a->GetResult(), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(QueueLabels(), (Events{"B", "C", "D"}));
}

// The first match in queue order is returned: B comes before D for REQUEST_UNHOLD, and A before C
// when no call is given.
TEST_F(RemovePendingTest, FindRequestMatchesCallAndType) {
  EXPECT_EQ(line->FindRequest(call), a);
  EXPECT_EQ(line->FindRequest(call, REQUEST_UNHOLD), b);
  EXPECT_EQ(line->FindRequest(otherCall, REQUEST_UNHOLD), nullptr);
  EXPECT_EQ(line->FindRequest(nullptr, REQUEST_HOLD), a);
}

TEST_F(RemovePendingTest, WaitForAllRequestsReturnsWhenTheCallsRequestsAreDone) {
  std::atomic<bool> done{false};
  std::thread waiter([&] {
    line->WaitForAllRequests(call);
    done = true;
  });
  // The waiter may begin before, between or after these completions and must return in each case.
  // C belongs to the other call and must not hold it back.
  line->CompleteRequest(a, 0);
  line->CompleteRequest(b, 0);
  line->CompleteRequest(d, 0);
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
  // Without this a waiter that is still blocked would make the join hang instead of letting the
  // test fail.
  if (!done) line->RemovePendingRequests();  // let the waiter go before failing
  waiter.join();
  EXPECT_EQ(QueueLabels(), Events{"C"});
}

}  // namespace
}  // namespace queue_test
