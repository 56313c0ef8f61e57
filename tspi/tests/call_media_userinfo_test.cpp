// User-user information received on a call (oldest first, released one block at a time) and
// the call's data blocks (call data, quality of service) set by completed requests: what TAPI
// is told and what lineGetCallInfo then shows.
#include <cstring>
#include <string>
#include <vector>

#include "call_media_fixture.h"

namespace call_media_test {
namespace {

// The tests change a call's variable-length data and read it back as an application would, from a
// filled LINECALLINFO buffer, then compare the LINE_CALLINFO events sent meanwhile. Received
// user-user blocks are added to the call directly; releases and data blocks go through a request
// that is queued and then completed on the line. Result 0 applies the request to the call, while
// an error leaves the earlier data in place.
class CallDataTest : public MediaTest {
 protected:
  // The bytes of one block of the call's LINECALLINFO.
  std::string Block(DWORD LINECALLINFO::*size, DWORD LINECALLINFO::*offset) {
    std::vector<BYTE> bytes(4096);
    auto* lpInfo = reinterpret_cast<LPLINECALLINFO>(bytes.data());
    // dwTotalSize tells FillCallInfo how much room it has for the variable parts, so it must be
    // set before the call.
    lpInfo->dwTotalSize = static_cast<DWORD>(bytes.size());
    EXPECT_EQ(call_->FillCallInfo(lpInfo), 0);
    // The offset counts from the start of the structure, and the size alone ends the data; no
    // terminator is needed, and size 0 gives an empty string.
    return std::string(reinterpret_cast<const char*>(bytes.data() + lpInfo->*offset), lpInfo->*size);
  }
  std::string UserUserInfo() { return Block(&LINECALLINFO::dwUserUserInfoSize, &LINECALLINFO::dwUserUserInfoOffset); }

  // Keeps order and duplicates, so a test can compare the whole sequence of reports.
  std::vector<DWORD> InfoReports() const {
    std::vector<DWORD> states;
    for (const SentEvent& e : Sent(LINE_CALLINFO)) states.push_back(static_cast<DWORD>(e.dwParam1));
    return states;
  }

  void Complete(CTSPIRequest* pRequest) {
    // Completing makes sense only once the request is queued; a failed ASSERT leaves this helper
    // but not the test that called it.
    ASSERT_TRUE(call_->AddAsynchRequest(pRequest));
    line_->CompleteCurrentRequest(0);
  }
};

TEST_F(CallDataTest, UserUserInfoIsShownOldestFirstAndReleasedOneBlockAtATime) {
  // A null pointer with a size and a pointer with size 0 are both ignored. The event list checked
  // below has two entries, so neither call sent a report.
  call_->AddUserUserInfo(nullptr, 4);
  call_->AddUserUserInfo("x", 0);
  EXPECT_FALSE(call_->HasUserUserInfo()) << "no data, nothing kept";

  call_->AddUserUserInfo("first", 5);
  call_->AddUserUserInfo("second", 6);
  EXPECT_EQ(InfoReports(), (std::vector<DWORD>{LINECALLINFOSTATE_USERUSERINFO, LINECALLINFOSTATE_USERUSERINFO}));
  EXPECT_EQ(UserUserInfo(), "first");
  ASSERT_NE(call_->GetCallFeatures() & LINECALLFEATURE_RELEASEUSERUSERINFO, 0u) << "releasable as soon as received";

  line_->ClearAll();
  // Releasing "first" brings "second" to the front, a change TAPI is told of; releasing the last
  // block sends no LINE_CALLINFO.
  Complete(new RTReleaseUserInfo(call_, 0));
  EXPECT_EQ(UserUserInfo(), "second");
  EXPECT_EQ(InfoReports(), (std::vector<DWORD>{LINECALLINFOSTATE_USERUSERINFO}));

  line_->ClearAll();
  Complete(new RTReleaseUserInfo(call_, 0));
  EXPECT_EQ(UserUserInfo(), "");
  EXPECT_EQ(call_->GetCallFeatures() & LINECALLFEATURE_RELEASEUSERUSERINFO, 0u);
  EXPECT_TRUE(InfoReports().empty());
  EXPECT_TRUE(Sent(LINE_CALLSTATE).empty()) << "the last release takes the feature away quietly";
}

TEST_F(CallDataTest, CompletedDataRequestsReplaceTheBlocksAndTellTapi) {
  Complete(new RTSetCallData(call_, 0, "account 42", 10));
  EXPECT_EQ(Block(&LINECALLINFO::dwCallDataSize, &LINECALLINFO::dwCallDataOffset), "account 42");
  Complete(new RTSetCallData(call_, 0, "7", 1));
  // The new block is shorter than the old one, so its size must drop from 10 to 1; a leftover tail
  // of "account 42" would show here.
  EXPECT_EQ(Block(&LINECALLINFO::dwCallDataSize, &LINECALLINFO::dwCallDataOffset), "7");

  Complete(new RTSetQualityOfService(call_, 0, "send", 4, "recv", 4));
  Complete(new RTSetQualityOfService(call_, 0, "send", 4, "recv", 4));
  EXPECT_EQ(Block(&LINECALLINFO::dwSendingFlowspecSize, &LINECALLINFO::dwSendingFlowspecOffset), "send");
  EXPECT_EQ(Block(&LINECALLINFO::dwReceivingFlowspecSize, &LINECALLINFO::dwReceivingFlowspecOffset), "recv");
  EXPECT_EQ(InfoReports(), (std::vector<DWORD>{LINECALLINFOSTATE_CALLDATA, LINECALLINFOSTATE_CALLDATA,
                                               LINECALLINFOSTATE_QOS, LINECALLINFOSTATE_QOS}))
      << "quality of service is reported even when unchanged";

  line_->ClearAll();
  CTSPIRequest* pFailing = new RTSetCallData(call_, 0, "lost", 4);
  ASSERT_TRUE(call_->AddAsynchRequest(pFailing));
  line_->CompleteCurrentRequest(LINEERR_OPERATIONFAILED);
  EXPECT_EQ(Block(&LINECALLINFO::dwCallDataSize, &LINECALLINFO::dwCallDataOffset), "7")
      << "a failed request changes nothing";
  EXPECT_TRUE(InfoReports().empty());
}

}  // namespace
}  // namespace call_media_test
