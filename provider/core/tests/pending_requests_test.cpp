// Pending request callbacks: one entry per request and set, removal from every set when the
// request completes, the order of one check, completion from inside a callback, and sets or
// requests that go away by other roads.
#include <algorithm>
#include <atomic>
#include <thread>

#include "line_callinfo_fixture.h"

namespace callinfo_test {
namespace {

class PendingRequestsTest : public CallInfoTest {
 protected:
  PendingRequestsTest() { call_ = Feed(Rec(0x900, 1).In()); }

  CBaseObjectRef<CTSPIRequest> NewRequest(DRV_REQUESTID id) {
    return Queue(new TestRequest(call_, REQUEST_ANSWER, id));
  }
  void Register(PendingSetSlot& slot, CTSPIRequest* pRequest, DWORD dwValue, CTSPLine* pLine = nullptr) {
    index().Add(pLine != nullptr ? pLine : line_, &slot.Get(), pRequest, dwValue, RecordingTSPLine::TestCallback());
  }
  CTSPAllPendingRequests& index() { return sp_.PendingRequests(); }
  std::vector<DWORD> ValuesRun() const {
    std::vector<DWORD> values;
    for (const auto& run : line_->runs) values.push_back(run.dwValue);
    return values;
  }

  CTSPCall* call_ = nullptr;
};

TEST_F(PendingRequestsTest, RegisteringTwiceLeavesOneEntryAndOneIndexEntry) {
  auto request = NewRequest(0x1);
  CTSPPendingRequest& set = line_->CallUpdateSet().Get();
  Register(line_->CallUpdateSet(), request.Get(), 1);
  Register(line_->CallUpdateSet(), request.Get(), 2);
  EXPECT_FALSE(set.Add(request.Get(), line_, 3, RecordingTSPLine::TestCallback()));
  EXPECT_EQ(index().SetsOf(request.Get()), std::vector<CTSPPendingRequest*>{&set});
  set.Check(nullptr);
  EXPECT_EQ(ValuesRun(), std::vector<DWORD>{1}) << "the first registration stays";
}

TEST_F(PendingRequestsTest, ACheckOfAnEmptySetCallsNothing) {
  EXPECT_FALSE(line_->StatusSet().Check(nullptr)) << "a set never made";
  EXPECT_TRUE(line_->StatusSet().IsEmpty());
  EXPECT_FALSE(line_->StatusSet().Get().Check(nullptr)) << "a set made and empty";
  EXPECT_TRUE(line_->runs.empty());
}

TEST_F(PendingRequestsTest, OneCheckRunsEveryCallbackTheLaterEntryFirst) {
  auto first = NewRequest(0x1);
  auto second = NewRequest(0x2);
  Register(line_->CallUpdateSet(), first.Get(), 1);
  Register(line_->CallUpdateSet(), second.Get(), 2);
  // Entries are ordered by the request's identity.
  const bool fFirstIsLower = first.Get() < second.Get();
  line_->answers = {{1, false}, {2, false}};
  EXPECT_FALSE(line_->CallUpdateSet().Check(nullptr));
  EXPECT_EQ(ValuesRun(), fFirstIsLower ? (std::vector<DWORD>{2, 1}) : (std::vector<DWORD>{1, 2}));
  line_->answers[1] = true;
  EXPECT_TRUE(line_->CallUpdateSet().Check(nullptr)) << "one callback that acted is enough";
}

TEST_F(PendingRequestsTest, CompletingARequestRemovesItsCallbacksFromEverySet) {
  RecordingTSPLine* pPark = AddLine(u"_PARK_", u"");
  auto request = NewRequest(0x11);
  auto other = NewRequest(0x12);
  Register(line_->CallUpdateSet(), request.Get(), 1);
  Register(line_->NewCallSet(), request.Get(), 2);
  Register(pPark->CallUpdateSet(), request.Get(), 3, pPark);
  Register(line_->CallUpdateSet(), other.Get(), 4);
  ASSERT_EQ(index().SetsOf(request.Get()).size(), 3u);

  line_->CompleteRequest(request.Get(), 0);
  EXPECT_TRUE(index().SetsOf(request.Get()).empty());
  EXPECT_TRUE(line_->NewCallSet().IsEmpty());
  EXPECT_TRUE(pPark->CallUpdateSet().IsEmpty());
  for (CTSPPendingRequest* pSet : {&line_->CallUpdateSet().Get(), &line_->NewCallSet().Get(), &pPark->CallUpdateSet().Get()})
    pSet->Check(nullptr);
  EXPECT_EQ(ValuesRun(), std::vector<DWORD>{4}) << "only the request still waiting is called";
  EXPECT_TRUE(pPark->runs.empty());
  EXPECT_EQ(device_->ResultsOf(0x11), std::vector<LONG>{0});
}

// A callback that completes requests (its own and the other entry's) disturbs nothing: the
// other entry still runs once with its copied values, and the set is empty afterwards.
TEST_F(PendingRequestsTest, ACallbackMayCompleteRequestsWhileTheCheckRuns) {
  auto first = NewRequest(0x21);
  auto second = NewRequest(0x22);
  Register(line_->CallUpdateSet(), first.Get(), 1);
  Register(line_->CallUpdateSet(), second.Get(), 2);
  CTSPIRequest* pFirst = first.Get();
  CTSPIRequest* pSecond = second.Get();
  line_->action = [this, pFirst, pSecond](CTSPIRequest* pRequest, DWORD, const PBXCallInfo*) {
    if (pRequest->GetState() == REQSTATE_COMPLETED) return;
    line_->CompleteRequest(pFirst, 0);
    line_->CompleteRequest(pSecond, 0);
  };
  // Only the test's own references keep the requests alive from here.
  first.Release();
  second.Release();
  line_->answers = {{1, true}, {2, false}};
  EXPECT_TRUE(line_->CallUpdateSet().Check(nullptr));
  EXPECT_EQ(line_->runs.size(), 2u);
  EXPECT_TRUE(line_->CallUpdateSet().IsEmpty());
  EXPECT_EQ(device_->ResultsOf(0x21), std::vector<LONG>{0});
  EXPECT_EQ(device_->ResultsOf(0x22), std::vector<LONG>{0});
}

// A request cancelled by the queue (a lineDrop, a lineClose) leaves by a road that does not
// remove its callbacks: the set's own reference keeps it readable for the callback.
TEST_F(PendingRequestsTest, ARequestCancelledByTheQueueStaysReadableForItsCallback) {
  auto request = NewRequest(0x31);
  Register(line_->CallUpdateSet(), request.Get(), 1);
  line_->RemovePendingRequests(call_, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  CTSPIRequest* pCancelled = request.Get();
  request.Release();
  DWORD dwStateSeen = 0;
  line_->action = [&dwStateSeen](CTSPIRequest* pRequest, DWORD, const PBXCallInfo*) {
    dwStateSeen = pRequest->GetState();
  };
  line_->CallUpdateSet().Check(nullptr);
  ASSERT_EQ(line_->runs.size(), 1u);
  EXPECT_EQ(line_->runs[0].pRequest, pCancelled);
  EXPECT_EQ(dwStateSeen, REQSTATE_COMPLETED);
  // Completing it through the line now only removes the callbacks.
  line_->CompleteRequest(pCancelled, 0);
  EXPECT_TRUE(line_->CallUpdateSet().IsEmpty());
  EXPECT_EQ(device_->ResultsOf(0x31), std::vector<LONG>{LINEERR_OPERATIONFAILED});
}

TEST_F(PendingRequestsTest, ALineThatGoesAwayTakesItsEntriesOutOfTheIndex) {
  RecordingTSPLine* pGone = AddLine(u"gone", u"299");
  auto request = NewRequest(0x41);
  Register(line_->CallUpdateSet(), request.Get(), 1);
  Register(pGone->NewCallSet(), request.Get(), 2, pGone);
  lines_.erase(std::find(lines_.begin(), lines_.end(), pGone));
  pGone->DecRef();
  EXPECT_EQ(index().SetsOf(request.Get()), std::vector<CTSPPendingRequest*>{&line_->CallUpdateSet().Get()});
  line_->CompleteRequest(request.Get(), 0);
  EXPECT_TRUE(index().SetsOf(request.Get()).empty());
}

// Records check the call-update set on the poll worker while a TAPI thread registers requests
// in it and completes them: every request is told once, and the sets end empty.
TEST_F(PendingRequestsTest, ConcurrentRecordsAndCompletionsLeaveEveryRequestToldOnce) {
  constexpr DRV_REQUESTID kFirstId = 0x1000;
  constexpr int kRequests = 50;
  std::atomic<bool> fDone{false};
  std::thread records([this, &fDone] {
    for (int i = 0; !fDone.load() || i < 20; ++i) Feed(Rec(0x900, i % 2 != 0 ? 5 : 4).In());
  });
  for (int i = 0; i < kRequests; ++i) {
    auto request = NewRequest(kFirstId + i);
    Register(line_->CallUpdateSet(), request.Get(), static_cast<DWORD>(i));
    line_->CompleteRequest(request.Get(), 0);
  }
  fDone = true;
  records.join();
  for (int i = 0; i < kRequests; ++i)
    ASSERT_EQ(device_->ResultsOf(kFirstId + i), std::vector<LONG>{0}) << "request " << i;
  EXPECT_TRUE(line_->CallUpdateSet().IsEmpty());
}

}  // namespace
}  // namespace callinfo_test
