// The request object: owners, states, trace text, copies and waiting for the result.
#include "platform/clock.h"
#include "queue_fixture.h"

namespace queue_test {
namespace {

using RequestTest = QueueTest;

TEST_F(RequestTest, OwnersComeFromTheMostSpecificObject) {
  TestRequest* withCall = NewRequest("A", REQUEST_HOLD, call);
  EXPECT_EQ(withCall->GetConnectionInfo(), line);
  EXPECT_EQ(withCall->GetLineOwner(), line);
  EXPECT_EQ(withCall->GetAddressInfo(), address);
  EXPECT_EQ(withCall->GetCallInfo(), call);

  auto* withAddress = new TestRequest(log, "B");
  withAddress->Init(nullptr, address, nullptr, REQUEST_FORWARD, 0x101);
  EXPECT_EQ(withAddress->GetConnectionInfo(), line);
  EXPECT_EQ(withAddress->GetAddressInfo(), address);
  EXPECT_EQ(withAddress->GetCallInfo(), nullptr);

  auto* onlyLine = new TestRequest(log, "C");
  onlyLine->InitForConnection(line, REQUEST_SETLINEDEVSTATUS, 0x102);
  EXPECT_EQ(onlyLine->GetConnectionInfo(), line);
  EXPECT_EQ(onlyLine->GetAddressInfo(), nullptr);
  EXPECT_EQ(onlyLine->GetRequestType(), REQUEST_SETLINEDEVSTATUS);
  EXPECT_EQ(onlyLine->GetAsynchRequestID(), 0x102u);

  for (TestRequest* pRequest : {withCall, withAddress, onlyLine}) pRequest->DecRef();
}

TEST_F(RequestTest, RequestHoldsItsCallForItsWholeLife) {
  const LONG before = call->GetRefCount();
  TestRequest* a = NewRequest("A", REQUEST_HOLD, call);
  EXPECT_EQ(call->GetRefCount(), before + 1);
  auto* copy = new TestRequest(*a);
  EXPECT_EQ(call->GetRefCount(), before + 2);
  a->DecRef();
  copy->DecRef();
  EXPECT_EQ(call->GetRefCount(), before);
}

TEST_F(RequestTest, NewRequestStartsNotStartedAndTracesItsLife) {
  TestRequest* a = NewRequest("A", REQUEST_HOLD, call, 0x2a);
  EXPECT_EQ(a->GetState(), REQSTATE_NOTSTARTED);
  EXPECT_EQ(a->GetResult(), -1);
  EXPECT_FALSE(a->HaveSentResponse());

  const std::string dump = platform::WideToAnsi(a->Dump());
  EXPECT_NE(dump.find(" 0xa lineTest\n"), std::string::npos) << dump;
  EXPECT_NE(dump.find("  DRV_REQUESTID=0x2a,RefCnt=0x1,State=Not Started,ResponseSent=N"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n  Call:"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\n  Owner:"), std::string::npos) << dump;
  EXPECT_NE(dump.find("DeviceID=0x10"), std::string::npos) << dump;
  EXPECT_TRUE(TraceContains("Created 0x"));

  a->DecRef();
  EXPECT_TRUE(TraceContains("Destroying 0x"));
}

TEST_F(RequestTest, StateNames) {
  const struct {
    DWORD state;
    const char16_t* name;
  } cases[] = {{REQSTATE_NOTSTARTED, u"Not Started"},
               {REQSTATE_INITIAL, u"Initial"},
               {REQSTATE_PROCESSING, u"Processing"},
               {REQSTATE_COMPLETED, u"Completed"},
               {2, u"0x2"},
               {0x1234, u"0x1234"}};
  for (const auto& c : cases) EXPECT_EQ(CTSPIRequest::StateName(c.state), c.name) << c.state;
}

class RequestStateTest : public RequestTest {
 protected:
  void TearDown() override {
    platform::ResetTickCountForTests();
    RequestTest::TearDown();
  }
};

TEST_F(RequestStateTest, StateChangesStampTheTimeButProcessingIsTransient) {
  TestRequest* a = NewRequest("A", REQUEST_HOLD);

  platform::SetTickCountForTests(1000);
  a->SetState(REQSTATE_INITIAL);
  EXPECT_EQ(a->GetPreviousState(), REQSTATE_NOTSTARTED);
  const DWORD started = a->GetStateTime();
  EXPECT_GE(started, 1000u);
  EXPECT_LT(started, 50000u);

  a->SetState(1);
  EXPECT_EQ(a->GetPreviousState(), REQSTATE_INITIAL);
  const DWORD stepped = a->GetStateTime();

  // Work in progress and back to the step it interrupted: no state change.
  platform::SetTickCountForTests(100000);
  a->SetState(REQSTATE_PROCESSING);
  EXPECT_EQ(a->GetStateTime(), stepped);
  a->SetState(1);
  EXPECT_EQ(a->GetState(), 1u);
  EXPECT_EQ(a->GetStateTime(), stepped);

  // Processing ending in a new step is one.
  a->SetState(REQSTATE_PROCESSING);
  a->SetState(2);
  EXPECT_GE(a->GetStateTime(), 100000u);
  EXPECT_EQ(a->GetPreviousState(), 1u);
  a->DecRef();
}

TEST_F(RequestStateTest, EnterStateMovesOnlyFromTheStateLookedFor) {
  TestRequest* a = NewRequest("A", REQUEST_HOLD);
  a->SetState(1);
  EXPECT_FALSE(a->EnterState(2, 3));
  EXPECT_EQ(a->GetState(), 1u);
  EXPECT_TRUE(a->EnterState(1, 2));
  EXPECT_EQ(a->GetState(), 2u);
  EXPECT_FALSE(a->EnterState(1, 2));  // the second of two racing steps finds it done
  a->DecRef();
}

TEST_F(RequestTest, CopyKeepsEverythingButTheWaiters) {
  TestRequest* a = Queue("A", REQUEST_HOLD, call, 0x33);
  line->CompleteRequest(a, LINEERR_OPERATIONFAILED);

  auto* copy = new TestRequest(*a);
  EXPECT_EQ(copy->GetRequestType(), REQUEST_HOLD);
  EXPECT_EQ(copy->GetAsynchRequestID(), 0x33u);
  EXPECT_EQ(copy->GetResult(), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(copy->GetState(), REQSTATE_COMPLETED);
  EXPECT_TRUE(copy->HaveSentResponse());
  EXPECT_EQ(copy->GetCallInfo(), call);
  EXPECT_EQ(copy->GetConnectionInfo(), line);
  EXPECT_EQ(copy->WaitForCompletion(0), LINEERR_OPERATIONFAILED);
  copy->DecRef();
}

TEST_F(RequestTest, WaitRunsOutAndTheRequestStillCompletesLater) {
  TestRequest* a = Queue("A", REQUEST_HOLD);
  EXPECT_EQ(line->WaitForRequest(a, 50), -1);
  EXPECT_TRUE(TraceContains("Pausing thread 0x"));
  EXPECT_EQ(QueueLabels(), std::vector<std::string>{"A"});

  line->CompleteRequest(a, 0);
  EXPECT_EQ(line->WaitForRequest(a, 50), 0);
}

TEST_F(RequestTest, WaiterGetsTheResultOfALaterCompletion) {
  TestRequest* a = Queue("A", REQUEST_HOLD);
  LONG result = 1;
  std::thread waiter([&] { result = line->WaitForRequest(a, 10000); });
  ASSERT_TRUE(WaitUntil([&] { return TraceContains("Pausing thread"); }));
  line->CompleteRequest(a, LINEERR_OPERATIONFAILED);
  waiter.join();
  EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
}

// The two windows of a waiter, forced open: the completion comes after the waiter's first look
// at the result but before it takes the lock; and after it took the event but before it waits.
TEST_F(RequestTest, ConcurrentCompletionBetweenTheWaitersFirstLookAndItsLock) {
  TestRequest* a = Queue("A", REQUEST_HOLD);
  LONG result = 1;
  std::thread waiter;
  {
    CObjectLockGuard hold(line);  // the waiter will stop at the lock, after its first look
    waiter = std::thread([&] { result = a->WaitForCompletion(2000); });
    ASSERT_TRUE(WaitUntil([] { return GlobalLockObject().GetLock().GetLockCount() > 0; }));
    line->CompleteRequest(a, LINEERR_OPERATIONFAILED);  // finds no event to set
  }
  waiter.join();
  EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
}

TEST_F(RequestTest, ConcurrentCompletionLetsGoOfTheEventBeforeTheWaiterWaits) {
  TestRequest* a = Queue("A", REQUEST_HOLD);
  std::atomic<DWORD> waiterThread{0};
  std::atomic<bool> paused{false}, completed{false};
  // The waiter dumps the request (and its line) for its pause trace after it took the event
  // and before it waits on it: hold it there until the completion is through.
  line->onDump = [&] {
    if (GetCurrentThreadId() != waiterThread) return;
    paused = true;
    WaitUntil([&] { return completed.load(); });
  };
  LONG result = 1;
  std::thread waiter([&] {
    waiterThread = GetCurrentThreadId();
    result = a->WaitForCompletion(2000);
  });
  EXPECT_TRUE(WaitUntil([&] { return paused.load(); }));
  line->CompleteRequest(a, LINEERR_OPERATIONFAILED);
  completed = true;
  waiter.join();
  line->onDump = nullptr;
  EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
}

// A completion that lands between a waiter's first look at the result and its wait must still
// release it, and the event the completion lets go of must stay usable by the waiter.
TEST_F(RequestTest, ConcurrentCompletionAndWaiterNeverLoseTheResult) {
  // Only the pause trace, which widens the window between the waiter's look and its wait.
  TraceLogger::Get()->SetMask(TRC_THREADS);
  constexpr int kRounds = 400;
  for (int round = 0; round < kRounds; ++round) {
    auto* pRequest = new TestRequest(log, "R");
    pRequest->Init(line, nullptr, nullptr, REQUEST_HOLD, round + 1);
    pRequest->AddRef();
    ASSERT_TRUE(line->AddAsynchRequest(pRequest));

    const LONG expected = (round % 2) ? 0 : LINEERR_OPERATIONFAILED;
    std::atomic<bool> go{false};
    LONG result = 1;
    std::thread waiter([&] {
      while (!go) std::this_thread::yield();
      result = pRequest->WaitForCompletion(10000);
    });
    go = true;
    if (round % 3 == 0) std::this_thread::yield();
    line->CompleteRequest(pRequest, expected);
    waiter.join();
    pRequest->DecRef();
    ASSERT_EQ(result, expected) << "round " << round;
  }
  EXPECT_EQ(line->GetRequestCount(), 0);
}

}  // namespace
}  // namespace queue_test
