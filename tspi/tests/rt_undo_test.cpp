// Undo on failure: a request class that prepared something for its operation (a call, a
// conference owner, a pending drop, a started generation) takes it back when the request
// completes with a non-zero result, and only then.
#include <functional>

#include "rt_fixture.h"

namespace rt_test {
namespace {

using UndoTest = RequestClassTest;

struct UndoCase {
  const char* name;
  std::function<CTSPIRequest*(RequestClassTest&)> make;
  Events expectedOnFailure;  // what the line and address were asked to do
  // Checks of the calls after a failure (optional).
  std::function<void(RequestClassTest&)> checkAfterFailure;
};

std::vector<UndoCase> UndoCases() {
  using T = RequestClassTest;
  const DialStringList dial{{u"200", u"", u"", false}};
  return {
      {"make call", [dial](T& t) { return new RTMakeCall(t.call, 1, dial, 0, nullptr); }, {"remove call"}, {}},
      {"make call whose call TAPI knows",
       [dial](T& t) {
         t.call->SetCallState(LINECALLSTATE_DIALTONE);
         return new RTMakeCall(t.call, 1, dial, 0, nullptr);
       },
       {},
       {}},
      {"pickup", [dial](T& t) { return new RTPickup(t.call, 1, dial, u""); }, {"remove call"}, {}},
      {"unpark", [dial](T& t) { return new RTUnpark(t.call, 1, dial); }, {"remove call"}, {}},
      {"forward with a consultation call",
       [](T& t) { return new RTForward(t.line, t.address, 1, {}, 0, t.consult, nullptr); },
       {"remove consult"},
       {}},
      {"forward without one", [](T& t) { return new RTForward(t.line, t.address, 1, {}, 0, nullptr, nullptr); }, {}, {}},
      {"setup transfer", [](T& t) { return new RTSetupTransfer(t.call, 1, t.consult, nullptr); }, {"remove consult"}, {}},
      {"prepare add to conference",
       [](T& t) { return new RTPrepareAddToConference(t.conf, t.consult, 1, nullptr); },
       {"remove consult"},
       {}},
      {"complete transfer into a conference",
       [](T& t) {
         t.call->SetConferenceOwner(t.conf);
         t.consult->SetConferenceOwner(t.conf);
         return new RTCompleteTransfer(t.call, 1, t.consult, t.conf, LINETRANSFERMODE_CONFERENCE);
       },
       {"remove conf"},
       [](T& t) {
         EXPECT_EQ(t.call->GetConferenceOwner(), nullptr);
         EXPECT_EQ(t.consult->GetConferenceOwner(), nullptr);
       }},
      {"setup conference, new conference call",
       [](T& t) {
         t.call->SetConferenceOwner(t.conf);
         return new RTSetupConference(t.conf, t.call, t.consult, 1, 3, nullptr);
       },
       {"remove consult", "remove conf"},
       [](T& t) { EXPECT_EQ(t.call->GetConferenceOwner(), nullptr); }},
      {"setup conference, conference call known to TAPI",
       [](T& t) {
         t.conf->SetCallHandle(reinterpret_cast<HTAPICALL>(0x99));
         t.conf->SetCallState(LINECALLSTATE_ONHOLDPENDCONF);
         return new RTSetupConference(t.conf, t.call, t.consult, 1, 3, nullptr);
       },
       // TAPI hears of its states, and it stays on its address after the undo idles it.
       {"remove consult", "event 2 conf 1 0"},
       [](T& t) { EXPECT_EQ(t.conf->GetCallState(), LINECALLSTATE_IDLE); }},
      {"drop",
       [](T& t) {
         t.call->SetCallFlags(CTSPICallAppearance::CALLFLAG_DROPPENDING);
         return new RTDropCall(t.call, 1, nullptr, 0);
       },
       {},
       [](T& t) { EXPECT_EQ(t.call->GetCallFlags() & CTSPICallAppearance::CALLFLAG_DROPPENDING, 0u); }},
      {"generate digits", [](T& t) { return new RTGenerateDigits(t.call, 0x77, LINEDIGITMODE_DTMF, u"1", 50); },
       {"event 7 call 2 119"}, {}},
      {"generate tone", [](T& t) { return new RTGenerateTone(t.call, 0x78, LINETONEMODE_BEEP, 50, {}); },
       {"event 7 call 2 120"}, {}},
      {"hold (nothing to undo)", [](T& t) { return new RTHold(t.call, 1); }, {}, {}},
  };
}

// Snapshot of what an undo could change.
struct CallMarks {
  DWORD callFlags;
  DWORD confState;
  CTSPICallAppearance* callConfOwner;
  bool operator==(const CallMarks&) const = default;
};

CallMarks MarksOf(const RequestClassTest& t) {
  return {t.call->GetCallFlags(), t.conf->GetCallState(), t.call->GetConferenceOwner()};
}

TEST_F(UndoTest, SuccessLeavesEverythingInPlace) {
  for (const UndoCase& c : UndoCases()) {
    SCOPED_TRACE(c.name);
    Renew();
    RequestRef request(c.make(*this));
    events.clear();  // what the set-up itself told TAPI
    const CallMarks before = MarksOf(*this);
    request->Complete(0, false);
    EXPECT_EQ(events, Events{});
    EXPECT_TRUE(MarksOf(*this) == before);
  }
}

TEST_F(UndoTest, FailureUndoesWhatTheRequestPrepared) {
  for (const UndoCase& c : UndoCases()) {
    SCOPED_TRACE(c.name);
    Renew();
    RequestRef request(c.make(*this));
    events.clear();  // what the set-up itself told TAPI
    request->Complete(LINEERR_OPERATIONFAILED, false);
    EXPECT_EQ(events, c.expectedOnFailure);
    if (c.checkAfterFailure) c.checkAfterFailure(*this);
  }
}

TEST_F(UndoTest, CallsOwnDropHasNoRequestIdAndNoInformation) {
  RequestRef request(new RTDropCall(call));
  auto* pDrop = static_cast<RTDropCall*>(request.pRequest);
  EXPECT_TRUE(pDrop->IsCallDrop());
  EXPECT_EQ(pDrop->GetAsynchRequestID(), 0u);
  EXPECT_TRUE(pDrop->HaveSentResponse());  // TAPI is never told of it
  EXPECT_EQ(pDrop->GetUserUserInfoSize(), 0u);
  EXPECT_FALSE(pDrop->ClearsDropPendingOnSuccess());
  RequestRef fromTapi(new RTDropCall(call, 3, "bye", 3));
  EXPECT_FALSE(static_cast<RTDropCall*>(fromTapi.pRequest)->IsCallDrop());
}

}  // namespace
}  // namespace rt_test
