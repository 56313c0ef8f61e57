// The conference bookkeeping: calls reported in a conference GUID share its call id, call data
// reaches every leg and moves with a call to a new conference, records nobody uses go with the
// third housekeeping pass, and the call-id counter never hands out 0.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "call_tsp_fixture.h"
#include "callhub.h"
#include "conf_records.h"
#include "objlock.h"

namespace call_tsp_test {
namespace {

const std::u16string kG1 = u"11111111111111111111111111111111";
const std::u16string kG2 = u"22222222222222222222222222222222";

std::vector<BYTE> Bytes(const char* text) { return {text, text + std::strlen(text)}; }

class ConfRecordsTest : public TspCallTest {
 protected:
  ConfRecords& confs() { return sp_.Conferences(); }

  ConfRecord Record(const std::u16string& guid) {
    ConfRecord record;
    EXPECT_TRUE(confs().Peek(guid, record)) << "no record";
    return record;
  }
  static std::vector<BYTE> DataOf(const ConfRecord& record) {
    return record.HasData() ? std::vector<BYTE>(record.data.get(), record.data.get() + record.dwDataSize)
                            : std::vector<BYTE>();
  }
  // Call data kept in the record only, as if set before the current calls arrived.
  void StoreData(const std::u16string& guid, const std::vector<BYTE>& data) {
    CObjectLockGuard lock(&sp_);
    bool fNew = false;
    ConfRecord* pRecord = confs().GetConf(guid, 0, fNew);
    ASSERT_NE(pRecord, nullptr);
    pRecord->SetData(nullptr, nullptr, data.data(), static_cast<DWORD>(data.size()));
  }
  void Passes(int count) {
    for (int i = 0; i < count; ++i) sp_.CleanupConfs();
  }
  bool Exists(const std::u16string& guid) {
    ConfRecord record;
    return confs().Peek(guid, record);
  }
};

TEST_F(ConfRecordsTest, CallsReportedInOneConferenceTakeTheFirstCallsId) {
  CTSPCall* pFirst = NewCall(0, 0x21);
  CTSPCall* pSecond = NewCall(1, 0x22);

  EXPECT_EQ(sp_.switchConferenceID(pFirst, kG1), 0x21u);
  EXPECT_EQ(pFirst->GetCallID(), 0x21u);
  EXPECT_EQ(pFirst->GetConferenceID(), kG1);
  EXPECT_EQ(Record(kG1).dwConfId, 0x21u);
  EXPECT_EQ(Record(kG1).lLinks, 1);

  EXPECT_EQ(sp_.switchConferenceID(pSecond, kG1), 0x21u);
  EXPECT_EQ(pSecond->GetCallID(), 0x21u);
  EXPECT_EQ(pSecond->GetCallInfoStruct().dwRelatedCallID, 0x22u);
  EXPECT_EQ(Record(kG1).lLinks, 2);
  CTSPICallHub* pHub = device_->FindCallHub(0x21);
  ASSERT_NE(pHub, nullptr);
  EXPECT_TRUE(pHub->IsCallInHub(pFirst));
  EXPECT_TRUE(pHub->IsCallInHub(pSecond));
  EXPECT_EQ(device_->FindCallHub(0x22), nullptr);

  // The same GUID again changes nothing; an empty one is ignored.
  EXPECT_EQ(sp_.switchConferenceID(pSecond, kG1), 0x21u);
  EXPECT_EQ(sp_.switchConferenceID(pSecond, u""), 0u);
  EXPECT_EQ(Record(kG1).lLinks, 2);
  EXPECT_EQ(pSecond->GetConferenceID(), kG1);
}

TEST_F(ConfRecordsTest, ACallMovingToANewConferenceTakesItsDataAlongToEveryLeg) {
  CTSPCall* pMoving = NewCall(0, 0x21);
  CTSPCall* pLeg = NewCall(1, 0x22);
  sp_.switchConferenceID(pMoving, kG1);
  sp_.switchConferenceID(pLeg, kG1);
  const std::vector<BYTE> data = Bytes("sixteen bytes!!!");
  StoreData(kG1, data);

  sp_.switchConferenceID(pMoving, kG2);
  // G2 is new: it takes the moving call's id, whose hub holds the other leg too.
  EXPECT_EQ(Record(kG2).dwConfId, 0x21u);
  EXPECT_EQ(DataOf(Record(kG2)), data);
  EXPECT_EQ(CallDataOf(pMoving), data);
  EXPECT_EQ(CallDataOf(pLeg), data);
  EXPECT_EQ(Record(kG1).lLinks, 1);
  EXPECT_EQ(Record(kG2).lLinks, 1);
  EXPECT_EQ(TraceCount(u"ZOR::Call::Conf:inheriting data from previous callID 0x21 (16b) new callId 0x21"), 1u);
}

TEST_F(ConfRecordsTest, AConferenceWithDataOfItsOwnKeepsIt) {
  CTSPCall* pMoving = NewCall(0, 0x21);
  CTSPCall* pThere = NewCall(1, 0x50);
  sp_.switchConferenceID(pMoving, kG1);
  sp_.switchConferenceID(pThere, kG2);
  StoreData(kG1, Bytes("old"));
  StoreData(kG2, Bytes("own"));

  EXPECT_EQ(sp_.switchConferenceID(pMoving, kG2), 0x50u);
  EXPECT_EQ(pMoving->GetCallInfoStruct().dwRelatedCallID, 0x21u);
  EXPECT_EQ(DataOf(Record(kG2)), Bytes("own"));
  EXPECT_EQ(DataOf(Record(kG1)), Bytes("old"));
  EXPECT_EQ(CallDataOf(pMoving), Bytes("own"));
  EXPECT_EQ(TraceCount(u"cannot be inherited to new callId 0x50"), 1u);
}

TEST_F(ConfRecordsTest, CallDataSetOnOneLegReachesTheOthersAndLaterArrivals) {
  CTSPCall* pSetter = NewCall(0, 0x21);
  CTSPCall* pLeg = NewCall(1, 0x22);
  sp_.switchConferenceID(pSetter, kG1);
  sp_.switchConferenceID(pLeg, kG1);
  const std::vector<BYTE> data = Bytes("account 4711");

  sp_.ShareCallData(pSetter, data.data(), static_cast<DWORD>(data.size()));
  EXPECT_EQ(CallDataOf(pLeg), data);
  // The requesting call takes it when its request completes, from the frame.
  EXPECT_TRUE(CallDataOf(pSetter).empty());
  EXPECT_EQ(DataOf(Record(kG1)), data);

  CTSPCall* pLate = NewCall(1, 0x30);
  sp_.switchConferenceID(pLate, kG1);
  EXPECT_EQ(CallDataOf(pLate), data);

  // No data: every leg loses it, and so does the record.
  sp_.ShareCallData(pSetter, nullptr, 12);
  EXPECT_TRUE(CallDataOf(pLeg).empty());
  EXPECT_TRUE(CallDataOf(pLate).empty());
  EXPECT_FALSE(Record(kG1).HasData());
}

TEST_F(ConfRecordsTest, CallDataOnACallOutsideAnyConferenceStaysWithIt) {
  CTSPCall* pAlone = NewCall(0, 0x21);
  CTSPCall* pSameId = NewCall(1, 0x21);
  const std::vector<BYTE> data = Bytes("mine");
  sp_.ShareCallData(pAlone, data.data(), static_cast<DWORD>(data.size()));
  EXPECT_EQ(confs().Count(), 0u);
  EXPECT_TRUE(CallDataOf(pSameId).empty());
}

TEST_F(ConfRecordsTest, ARecordNobodyUsesGoesWithTheThirdPassAfterItsLastUse) {
  // A removal for a GUID never seen creates an unused record.
  sp_.RemoveConfLink(kG1);
  EXPECT_EQ(Record(kG1).lLinks, 0);
  EXPECT_EQ(TraceCount(u"link count 0 or less (0) on remove: " + kG1), 1u);
  Passes(2);
  EXPECT_TRUE(Exists(kG1));
  Passes(1);
  EXPECT_FALSE(Exists(kG1));

  // A record in use stays; once its last call left, any use restarts the three passes.
  CTSPCall* pCall = NewCall(0, 0x21);
  sp_.switchConferenceID(pCall, kG2);
  Passes(5);
  EXPECT_EQ(Record(kG2).lDeadCount, ConfRecord::kDeadPasses);
  sp_.RemoveConfLink(kG2);
  EXPECT_EQ(TraceCount(u"ZOR::Conf::call removed from id 0x21, 0 left: " + kG2), 1u);
  Passes(2);
  const std::vector<BYTE> data = Bytes("x");
  sp_.ShareCallData(pCall, data.data(), 1);
  Passes(2);
  EXPECT_TRUE(Exists(kG2));
  Passes(1);
  EXPECT_FALSE(Exists(kG2));
  EXPECT_EQ(TraceCount(u"is to be removed now: " + kG2), 1u);

  // A GUID whose record went is a new one when it comes again.
  sp_.RemoveConfLink(kG1);
  EXPECT_EQ(TraceCount(u"ZOR::Conf::guid " + kG1 + u" new with id"), 2u);
  EXPECT_EQ(Record(kG1).lDeadCount, ConfRecord::kDeadPasses);
}

TEST_F(ConfRecordsTest, LinkCountsBelowZeroAreTracedNotCorrected) {
  CTSPCall* pCall = NewCall(0, 0x21);
  sp_.switchConferenceID(pCall, kG1);
  sp_.RemoveConfLink(kG1);
  sp_.RemoveConfLink(kG1);
  EXPECT_EQ(Record(kG1).lLinks, 0);
  EXPECT_EQ(TraceCount(u"link count 0 or less (0) on remove: " + kG1), 1u);
  // The call still names G1: leaving it to G2 takes G1 below zero.
  sp_.switchConferenceID(pCall, kG2);
  EXPECT_EQ(Record(kG1).lLinks, -1);
  Passes(3);
  EXPECT_FALSE(Exists(kG1));
  EXPECT_TRUE(Exists(kG2));
}

TEST_F(ConfRecordsTest, ANewRecordTakesTheCallsIdOrAFreshOne) {
  confs().SetLastCallID(0x100);
  CObjectLockGuard lock(&sp_);
  bool fNew = false;
  EXPECT_EQ(confs().GetConf(u"", 0x21, fNew), nullptr);
  EXPECT_FALSE(fNew);

  ConfRecord* pOwn = confs().GetConf(kG1, 0x21, fNew);
  ASSERT_NE(pOwn, nullptr);
  EXPECT_TRUE(fNew);
  EXPECT_EQ(pOwn->dwConfId, 0x21u);
  EXPECT_EQ(pOwn->lDeadCount, ConfRecord::kDeadPasses);
  EXPECT_EQ(confs().GetLastCallID(), 0x100u);

  // Never the id handed out last: that one belongs to a call already.
  ConfRecord* pFresh = confs().GetConf(kG2, 0, fNew);
  ASSERT_NE(pFresh, nullptr);
  EXPECT_EQ(pFresh->dwConfId, 0x101u);
  EXPECT_EQ(confs().NextCallID(), 0x102u);

  // An existing record keeps its id whatever is asked.
  EXPECT_EQ(confs().GetConf(kG1, 0x77, fNew), pOwn);
  EXPECT_FALSE(fNew);
  EXPECT_EQ(pOwn->dwConfId, 0x21u);
}

TEST_F(ConfRecordsTest, TheCounterSkipsZeroWhenItWraps) {
  struct Case {
    DWORD dwLast, dwNext;
  };
  const Case cases[] = {{0xFFFFFFFE, 0xFFFFFFFF}, {0xFFFFFFFF, 1}, {0, 1}, {0x7FFF, 0x8000}};
  for (const Case& c : cases) {
    confs().SetLastCallID(c.dwLast);
    EXPECT_EQ(sp_.NextCallID(), c.dwNext) << std::hex << c.dwLast;
  }
}

TEST_F(ConfRecordsTest, ANoChangeReportForARecordWithAnotherIdIsABrokenInvariant) {
  CTSPCall* pCall = NewCall(0, 0x21);
  sp_.switchConferenceID(pCall, kG1);
  CTSPCall* pOther = NewCall(1, 0x40);
  pOther->SetConferenceID(kG1);  // never switched in: the record carries 0x21
  ExpectedAssertions assertions;
  EXPECT_EQ(sp_.switchConferenceID(pOther, kG1), 0x40u);
  EXPECT_EQ(assertions.Raised(), 1);
  EXPECT_EQ(pOther->GetCallID(), 0x40u);
  EXPECT_NE(TraceCount(u"!isnew && (cdp->confId == call->GetCallID())"), 0u);
}

// Poll workers switch their calls between conferences while housekeeping passes run and line
// handlers take call ids: the counts stay whole and every id is handed out once.
TEST_F(ConfRecordsTest, ConcurrentSwitchesCleanupAndCallIds) {
  constexpr int kWorkers = 4;
  constexpr int kRounds = 50;
  const std::u16string guids[] = {kG1, kG2, u"33333333333333333333333333333333"};
  std::vector<CTSPCall*> calls;
  for (int i = 0; i < kWorkers; ++i) calls.push_back(NewCall(i % 2, 0x100 + i));

  std::vector<std::vector<DWORD>> ids(kWorkers);
  std::vector<std::thread> threads;
  for (int w = 0; w < kWorkers; ++w) {
    threads.emplace_back([&, w] {
      for (int r = 0; r < kRounds; ++r) {
        sp_.switchConferenceID(calls[w], guids[(w + r) % 3]);
        ids[w].push_back(sp_.NextCallID());
      }
    });
  }
  threads.emplace_back([&] {
    for (int r = 0; r < kRounds; ++r) sp_.CleanupConfs();
  });
  for (std::thread& t : threads) t.join();

  std::set<DWORD> unique;
  for (const auto& list : ids) unique.insert(list.begin(), list.end());
  EXPECT_EQ(unique.size(), static_cast<size_t>(kWorkers * kRounds));
  EXPECT_EQ(unique.count(0), 0u);

  LONG lLinks = 0;
  for (const std::u16string& guid : guids) {
    ConfRecord record;
    if (confs().Peek(guid, record)) lLinks += record.lLinks;
  }
  EXPECT_EQ(lLinks, kWorkers);
  for (CTSPCall* pCall : calls) EXPECT_EQ(Record(pCall->GetConferenceID()).dwConfId, pCall->GetCallID());
}

}  // namespace
}  // namespace call_tsp_test
