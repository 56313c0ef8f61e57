// The connection's match rule for a call that is going away: requests that name the call as
// their consultation, conference or original call are cancelled, or forget it, by request
// type.
#include <functional>

#include "rt_fixture.h"

namespace rt_test {
namespace {

using MatchingTest = RequestClassTest;

// One row of the table. The requests and calls are given as functions because they must be made
// from the fixture after Renew() has run for the row, not when the table is built.
struct MatchCase {
  const char* name;
  std::function<CTSPIRequest*(RequestClassTest&)> make;
  std::function<CTSPICallAppearance*(RequestClassTest&)> removedCall;
  bool fMatches;
  // Matching is not a pure question: IsMatchingRequest may idle calls or make the request forget
  // one. This looks at those side effects after the match; {} makes an empty function, which the
  // test skips.
  std::function<void(RequestClassTest&, CTSPIRequest*)> checkAfter;  // optional
};

// The rows fall into three outcomes: the request matches and is to be cancelled, it does not match
// but drops its pointer to the call, or it is not concerned at all.
std::vector<MatchCase> MatchCases() {
  using T = RequestClassTest;
  auto theCall = [](T& t) -> CTSPICallAppearance* { return t.call; };
  auto theConsult = [](T& t) -> CTSPICallAppearance* { return t.consult; };
  auto theConf = [](T& t) -> CTSPICallAppearance* { return t.conf; };
  // A plain transfer is also handed conf, so this shows that the transfer mode, not the mere
  // presence of a conference call, decides whether the match idles it.
  auto confUntouched = [](T& t, CTSPIRequest*) {
    EXPECT_EQ(t.conf->GetCallState(), static_cast<DWORD>(LINECALLSTATE_UNKNOWN));
  };
  return {
      {"add to conference, its consultation call",
       [](T& t) { return new RTAddToConference(t.conf, 1, t.consult); }, theConsult, true, {}},
      {"add to conference, an unrelated call", [](T& t) { return new RTAddToConference(t.conf, 1, t.consult); },
       theCall, false, {}},
      {"prepare add to conference is not an add", [](T& t) { return new RTPrepareAddToConference(t.conf, t.consult, 1, nullptr); },
       theConsult, false, {}},
      {"transfer, its consultation call",
       [](T& t) { return new RTCompleteTransfer(t.call, 1, t.consult, t.conf, LINETRANSFERMODE_TRANSFER); },
       theConsult, true, confUntouched},
      {"transfer into a conference, its consultation call",
       [](T& t) { return new RTCompleteTransfer(t.call, 1, t.consult, t.conf, LINETRANSFERMODE_CONFERENCE); },
       theConsult, true, [](T& t, CTSPIRequest*) { EXPECT_EQ(t.conf->GetCallState(), LINECALLSTATE_IDLE); }},
      {"transfer into a conference, its conference call",
       [](T& t) { return new RTCompleteTransfer(t.call, 1, t.consult, t.conf, LINETRANSFERMODE_CONFERENCE); },
       theConf, true, {}},
      {"conference set-up, the call it was set up from",
       [](T& t) { return new RTSetupConference(t.conf, t.call, t.consult, 1, 3, nullptr); }, theCall, true,
       [](T& t, CTSPIRequest*) {
         // Without the original call the set-up cannot go on, so the match itself idles both calls
         // made for it.
         EXPECT_EQ(t.conf->GetCallState(), LINECALLSTATE_IDLE);
         EXPECT_EQ(t.consult->GetCallState(), LINECALLSTATE_IDLE);
       }},
      {"conference set-up, its consultation call",
       [](T& t) {
         // Linked in both directions, so that the check can see each side of the attachment being
         // undone.
         t.conf->AttachCall(t.consult);
         t.consult->AttachCall(t.conf);
         return new RTSetupConference(t.conf, t.call, t.consult, 1, 3, nullptr);
       },
       theConsult, false,
       [](T& t, CTSPIRequest* p) {
         // Losing only the consultation call gives no match: the request lives on without it, both
         // attachments are cleared, and the conference call keeps its state, unlike in the row
         // above.
         EXPECT_EQ(static_cast<RTSetupConference*>(p)->GetConsultationCall(), nullptr);
         EXPECT_EQ(t.conf->GetAttachedCall(), nullptr);
         EXPECT_EQ(t.consult->GetAttachedCall(), nullptr);
         EXPECT_EQ(t.conf->GetCallState(), static_cast<DWORD>(LINECALLSTATE_UNKNOWN));
       }},
      {"transfer set-up, its consultation call",
       [](T& t) { return new RTSetupTransfer(t.call, 1, t.consult, nullptr); }, theConsult, false,
       [](T&, CTSPIRequest* p) { EXPECT_EQ(static_cast<RTSetupTransfer*>(p)->GetConsultationCall(), nullptr); }},
      {"the request's own call", [](T& t) { return new RTSetupTransfer(t.call, 1, t.consult, nullptr); }, theCall,
       true, [](T&, CTSPIRequest* p) { EXPECT_NE(static_cast<RTSetupTransfer*>(p)->GetConsultationCall(), nullptr); }},
  };
}

TEST_F(MatchingTest, RequestsNamingTheCallInAnotherRole) {
  for (const MatchCase& c : MatchCases()) {
    SCOPED_TRACE(c.name);
    Renew();
    RequestRef request(c.make(*this));
    // The last argument false lets started requests match too. This call must come before
    // checkAfter, which reads what it changed.
    EXPECT_EQ(line->IsMatchingRequest(request.pRequest, c.removedCall(*this), REQUEST_ALL, false), c.fMatches);
    if (c.checkAfter) c.checkAfter(*this, request.pRequest);
  }
}

// The request and the call are the same in both checks; only the type filter differs. Being named
// as consultation call does not get an add past a filter for holds.
TEST_F(MatchingTest, RoleRulesKeepToTheTypeAskedFor) {
  RequestRef add(new RTAddToConference(conf, 1, consult));
  EXPECT_TRUE(line->IsMatchingRequest(add.pRequest, consult, REQUEST_ADDTOCONFERENCE, false));
  EXPECT_FALSE(line->IsMatchingRequest(add.pRequest, consult, REQUEST_HOLD, false));
}

TEST_F(MatchingTest, OnlyNotStartedRequestsMatchWhenAskedSo) {
  RequestRef transfer(new RTCompleteTransfer(call, 1, consult, conf, LINETRANSFERMODE_CONFERENCE));
  EXPECT_TRUE(line->IsMatchingRequest(transfer.pRequest, consult, REQUEST_ALL, true));
  transfer->SetState(REQSTATE_INITIAL);
  // The first match has already idled the conference call, as the transfer row in MatchCases
  // shows. It gets a handle and a live state again, so that a wrong change by the next two matches
  // would be visible.
  conf->SetCallHandle(reinterpret_cast<HTAPICALL>(0x99));
  conf->SetCallState(LINECALLSTATE_ONHOLDPENDCONF);
  const DWORD dwConfState = conf->GetCallState();
  EXPECT_FALSE(line->IsMatchingRequest(transfer.pRequest, consult, REQUEST_ALL, true));
  // The filter on started requests also covers the request's own call, not just the consultation
  // role.
  EXPECT_FALSE(line->IsMatchingRequest(transfer.pRequest, call, REQUEST_ALL, true));
  // A request that never matched changed nothing either.
  EXPECT_EQ(conf->GetCallState(), dwConfState);
}

// Consult is the consultation call of the add and the set-up, and the dial's own call. The queue
// goes from hold, add, set-up, dial to hold, set-up: the add and the dial are cancelled, while the
// set-up only forgets the call.
TEST_F(MatchingTest, RemovingACallsRequestsCancelsThoseThatNeedIt) {
  const DialStringList dial{{u"200", u"", u"", false}};
  auto* pHold = new RTHold(call, 0x11);
  auto* pAdd = new RTAddToConference(conf, 0x12, consult);
  auto* pTransfer = new RTSetupTransfer(call, 0x13, consult, nullptr);
  auto* pDial = new RTDial(consult, 0x14, dial, 0);
  for (CTSPIRequest* pRequest : {static_cast<CTSPIRequest*>(pHold), static_cast<CTSPIRequest*>(pAdd),
                                 static_cast<CTSPIRequest*>(pTransfer), static_cast<CTSPIRequest*>(pDial)}) {
    // Taken before queuing, since a cancelled request leaves the queue and could be deleted before
    // its result is read.
    pRequest->AddRef();  // the test's own, to read the results afterwards
    ASSERT_TRUE(line->AddAsynchRequest(pRequest));
  }
  ASSERT_EQ(line->GetRequestCount(), 4);

  line->RemovePendingRequests(consult);

  EXPECT_EQ(line->GetRequestCount(), 2);
  EXPECT_EQ(line->GetRequest(0), pHold);
  EXPECT_EQ(line->GetRequest(1), pTransfer);
  EXPECT_EQ(pTransfer->GetConsultationCall(), nullptr);
  EXPECT_EQ(pAdd->GetResult(), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(pDial->GetResult(), LINEERR_OPERATIONFAILED);
  // -1 is the result of a request that has not completed, so the two survivors were left pending
  // rather than completed with an error.
  EXPECT_EQ(pHold->GetResult(), -1);
  EXPECT_EQ(pTransfer->GetResult(), -1);

  // Empty the queue: the transfer set-up starts next and, without a handler, fails.
  line->CompleteRequest(pHold, 0);
  EXPECT_EQ(line->GetRequestCount(), 0);
  // Gives back the test's references, once the queue is empty and no result is needed any more.
  for (CTSPIRequest* pRequest : {static_cast<CTSPIRequest*>(pHold), static_cast<CTSPIRequest*>(pAdd),
                                 static_cast<CTSPIRequest*>(pTransfer), static_cast<CTSPIRequest*>(pDial)})
    pRequest->DecRef();
}

}  // namespace
}  // namespace rt_test
