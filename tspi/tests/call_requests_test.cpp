// The call's request makers: which feature each needs, which refuse a twin, their own argument
// checks, and what a completed request does to the call.
#include <cstddef>
#include <cstring>
#include <functional>

#include "call_requests_fixture.h"

namespace callreq_test {
namespace {

// The tests call a call's request makers on a line that leaves requests queued, then complete or
// cancel those requests by hand and look at the call, the queue and the answers the device
// received. A maker returns its request id when it takes the request and a LINEERR code when it
// refuses. Features are mostly set by hand to isolate the check under test; the last test leaves
// them to the call state. Drops have tests of their own, because a second drop shares the outcome
// of the first.
constexpr DRV_REQUESTID kRequestID = 0x77;
// The largest size passed along with this text is 9, so no test asks for bytes beyond its ten
// digits.
constexpr char kUserInfo[] = "0123456789";

// One request maker as TAPI reaches it, with what it needs to pass and what it queues.
struct MakerCase {
  const char* name;
  DWORD dwFeature;   // the call feature it needs
  DWORD dwType;      // the request it queues
  bool fTwinCheck;   // a second one for the same call is refused while the first is queued
  // SwapHold is the one maker that uses pOther; the rest ignore it.
  std::function<LONG(CTSPICallAppearance*, CTSPICallAppearance* pOther)> make;
};

// One record is what BlindTransfer insists on: the argument tests show it refusing an empty list
// as well as a list of two.
DialStringList OneRecord() { return Records({{u"300", u"Front"}}); }

const std::vector<MakerCase>& Makers() {
  // Built on first use and shared by the tests; an entry holds no call but receives its calls as
  // arguments.
  static const std::vector<MakerCase> cases = {
      {"Accept", LINECALLFEATURE_ACCEPT, REQUEST_ACCEPT, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->Accept(kRequestID, nullptr, 0); }},
      {"Answer", LINECALLFEATURE_ANSWER, REQUEST_ANSWER, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->Answer(kRequestID, nullptr, 0); }},
      {"BlindTransfer", LINECALLFEATURE_BLINDTRANSFER, REQUEST_BLINDTRANSFER, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) {
         DialStringList list = OneRecord();
         return c->BlindTransfer(kRequestID, list, 0);
       }},
      {"Dial", LINECALLFEATURE_DIAL, REQUEST_DIAL, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) {
         DialStringList list = OneRecord();
         return c->Dial(kRequestID, list, 0);
       }},
      {"Hold", LINECALLFEATURE_HOLD, REQUEST_HOLD, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->Hold(kRequestID); }},
      {"Unhold", LINECALLFEATURE_UNHOLD, REQUEST_UNHOLD, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->Unhold(kRequestID); }},
      {"SwapHold", LINECALLFEATURE_SWAPHOLD, REQUEST_SWAPHOLD, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance* o) { return c->SwapHold(kRequestID, o); }},
      {"SecureCall", LINECALLFEATURE_SECURECALL, REQUEST_SECURECALL, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->Secure(kRequestID); }},
      {"SendUserUserInfo", LINECALLFEATURE_SENDUSERUSER, REQUEST_SENDUSERINFO, false,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->SendUserUserInfo(kRequestID, kUserInfo, 4); }},
      {"Park", LINECALLFEATURE_PARK, REQUEST_PARK, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) {
         // DIRECTED is the one park mode SetUp enables, and it needs an address to park at.
         return c->Park(kRequestID, LINEPARKMODE_DIRECTED, u"700", nullptr);
       }},
      {"Redirect", LINECALLFEATURE_REDIRECT, REQUEST_REDIRECT, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) {
         DialStringList list = OneRecord();
         return c->Redirect(kRequestID, list, 0);
       }},
      {"SetCallParams", LINECALLFEATURE_SETCALLPARAMS, REQUEST_SETCALLPARAMS, false,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) {
         return c->SetCallParams(kRequestID, LINEBEARERMODE_VOICE, 0, 0, nullptr);
       }},
      {"CompleteCall", LINECALLFEATURE_COMPLETECALL, REQUEST_COMPLETECALL, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) {
         DWORD dwCompletionID = 0;
         return c->CompleteCall(kRequestID, &dwCompletionID, LINECALLCOMPLMODE_CALLBACK, 0);
       }},
      {"ReleaseUserUserInfo", LINECALLFEATURE_RELEASEUSERUSERINFO, REQUEST_RELEASEUSERINFO, false,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->ReleaseUserUserInfo(kRequestID); }},
      {"SetQualityOfService", LINECALLFEATURE_SETQOS, REQUEST_SETQUALITYOFSERVICE, false,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) {
         // Null flowspecs of size 0 are acceptable arguments here, and the request is queued all
         // the same.
         return c->SetQualityOfService(kRequestID, nullptr, 0, nullptr, 0);
       }},
      {"SetCallTreatment", LINECALLFEATURE_SETTREATMENT, REQUEST_SETCALLTREATMENT, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->SetCallTreatment(kRequestID, 2); }},
      {"SetCallData", LINECALLFEATURE_SETCALLDATA, REQUEST_SETCALLDATA, false,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) {
         char data[] = "abc";
         return c->SetCallDataRequest(kRequestID, data, 3);
       }},
      {"Drop", LINECALLFEATURE_DROP, REQUEST_DROPCALL, true,
       [](CTSPICallAppearance* c, CTSPICallAppearance*) { return c->Drop(kRequestID, nullptr, 0); }},
  };
  return cases;
}

// Base of the tests for single makers. The limits set here, 16 bytes of call data and 8 bytes of
// user-user info, are also the edges the argument tests probe: 16 and 8 are taken, 17 and 9
// refused.
class CallRequestMakerTest : public CallRequestTest {
 protected:
  void SetUp() override {
    CallRequestTest::SetUp();
    // What the makers' own checks need, so that only the feature and the twin decide.
    LINEADDRESSCAPS& caps = address->GetAddressCaps();
    caps.dwParkModes = LINEPARKMODE_DIRECTED;
    caps.dwCallCompletionModes = LINECALLCOMPLMODE_CALLBACK;
    caps.dwMaxCallDataSize = 16;
    address->AddCallTreatment(2, u"Music");
    line->GetLineDevCaps().dwUUISendUserUserInfoSize = 8;
  }
};

TEST_F(CallRequestMakerTest, EachMakerNeedsItsFeatureAndQueuesItsRequest) {
  for (const MakerCase& c : Makers()) {
    SCOPED_TRACE(c.name);
    CTSPICallAppearance* pCall = NewCall();
    CTSPICallAppearance* pOther = NewCall();
    // Gives the call every feature bit except the needed one, so a maker that tests the wrong bit
    // would not refuse and would be caught.
    GiveFeatures(pCall, ~c.dwFeature);
    EXPECT_EQ(c.make(pCall, pOther), LINEERR_OPERATIONUNAVAIL);
    EXPECT_TRUE(NothingQueued(pCall));

    // Now the needed bit stands alone, which shows that the maker asks for no second feature.
    GiveFeatures(pCall, c.dwFeature);
    EXPECT_EQ(c.make(pCall, pOther), static_cast<LONG>(kRequestID));
    CTSPIRequest* pRequest = Queued(pCall, c.dwType);
    ASSERT_NE(pRequest, nullptr);
    EXPECT_EQ(pRequest->GetAsynchRequestID(), kRequestID);
    // A null call stands for the requests of all calls. Emptying the queue lets the next maker use
    // kRequestID again with nothing left over.
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

TEST_F(CallRequestMakerTest, TwinRequestsAreRefusedWhereTheMakerChecksForThem) {
  for (const MakerCase& c : Makers()) {
    // Drop has fTwinCheck set, but a second drop returns its own request id instead of an error,
    // so the expectation below would not fit it.
    if (c.dwType == REQUEST_DROPCALL) continue;  // a second drop has its own answer (below)
    SCOPED_TRACE(c.name);
    CTSPICallAppearance* pCall = NewCall();
    GiveFeatures(pCall, c.dwFeature);
    ASSERT_EQ(c.make(pCall, NewCall()), static_cast<LONG>(kRequestID));
    // Makers without the twin check take the second request as well and return its id, so one call
    // can have two of that type waiting, such as two blocks of user-user info.
    EXPECT_EQ(c.make(pCall, NewCall()), c.fTwinCheck ? LINEERR_OPERATIONUNAVAIL : static_cast<LONG>(kRequestID));
    // Another call's queued request of the same type is no twin.
    CTSPICallAppearance* pThird = NewCall();
    GiveFeatures(pThird, c.dwFeature);
    EXPECT_EQ(c.make(pThird, NewCall()), static_cast<LONG>(kRequestID));
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

// Refusals of the makers' own checks queue nothing.
struct ArgumentCase {
  const char* name;
  DWORD dwFeature;
  // Takes the base fixture because CallArgumentTest is declared further down; the steps that need
  // the line or the address cast back to it.
  std::function<void(CallRequestTest&)> arrange;
  std::function<LONG(CTSPICallAppearance*)> make;
  LONG lExpected;
};

// line and address are protected, and C++ lets a test body reach them through its own class but
// not through a CallArgumentTest reference. These public accessors open them to the arrange steps.
class CallArgumentTest : public CallRequestMakerTest {
 public:
  CTSPILineConnection* Line() const { return line; }
  CTSPIAddressInfo* Address() const { return address; }
};

TEST_F(CallArgumentTest, OwnChecksRefuseBadArguments) {
  auto setLine = [](DWORD LINEDEVCAPS::*field, DWORD value) {
    // Captures by value because the returned step runs after setLine's parameters are gone.
    return [=](CallRequestTest& t) { static_cast<CallArgumentTest&>(t).Line()->GetLineDevCaps().*field = value; };
  };
  auto nothing = [](CallRequestTest&) {};
  const std::vector<ArgumentCase> cases = {
      {"accept info above dwUUIAcceptSize", LINECALLFEATURE_ACCEPT, setLine(&LINEDEVCAPS::dwUUIAcceptSize, 4),
       [](CTSPICallAppearance* c) { return c->Accept(kRequestID, kUserInfo, 5); }, LINEERR_USERUSERINFOTOOBIG},
      {"answer info above dwUUIAnswerSize", LINECALLFEATURE_ANSWER, setLine(&LINEDEVCAPS::dwUUIAnswerSize, 4),
       [](CTSPICallAppearance* c) { return c->Answer(kRequestID, kUserInfo, 5); }, LINEERR_USERUSERINFOTOOBIG},
      {"drop info above dwUUIDropSize", LINECALLFEATURE_DROP, setLine(&LINEDEVCAPS::dwUUIDropSize, 4),
       [](CTSPICallAppearance* c) { return c->Drop(kRequestID, kUserInfo, 5); }, LINEERR_USERUSERINFOTOOBIG},
      {"send without info", LINECALLFEATURE_SENDUSERUSER, nothing,
       [](CTSPICallAppearance* c) { return c->SendUserUserInfo(kRequestID, nullptr, 4); }, LINEERR_OPERATIONFAILED},
      {"send of size 0", LINECALLFEATURE_SENDUSERUSER, nothing,
       [](CTSPICallAppearance* c) { return c->SendUserUserInfo(kRequestID, kUserInfo, 0); }, LINEERR_OPERATIONFAILED},
      {"send above dwUUISendUserUserInfoSize", LINECALLFEATURE_SENDUSERUSER, nothing,
       [](CTSPICallAppearance* c) { return c->SendUserUserInfo(kRequestID, kUserInfo, 9); },
       LINEERR_USERUSERINFOTOOBIG},
      {"send when the line takes none", LINECALLFEATURE_SENDUSERUSER,
       setLine(&LINEDEVCAPS::dwUUISendUserUserInfoSize, 0),
       [](CTSPICallAppearance* c) { return c->SendUserUserInfo(kRequestID, kUserInfo, 1); },
       LINEERR_USERUSERINFOTOOBIG},
      {"blind transfer without a record", LINECALLFEATURE_BLINDTRANSFER, nothing,
       [](CTSPICallAppearance* c) {
         DialStringList none;
         return c->BlindTransfer(kRequestID, none, 0);
       },
       LINEERR_INVALADDRESS},
      {"blind transfer to two records", LINECALLFEATURE_BLINDTRANSFER, nothing,
       [](CTSPICallAppearance* c) {
         // Both records are well formed, so it is their number that is refused.
         DialStringList two = Records({{u"300", u""}, {u"301", u""}});
         return c->BlindTransfer(kRequestID, two, 0);
       },
       LINEERR_INVALADDRESS},
      {"redirect without a record", LINECALLFEATURE_REDIRECT, nothing,
       [](CTSPICallAppearance* c) {
         DialStringList none;
         return c->Redirect(kRequestID, none, 0);
       },
       LINEERR_INVALADDRESS},
      {"park in a mode the address lacks", LINECALLFEATURE_PARK, nothing,
       [](CTSPICallAppearance* c) { return c->Park(kRequestID, LINEPARKMODE_NONDIRECTED, u"", nullptr); },
       LINEERR_INVALPARKMODE},
      {"directed park without an address", LINECALLFEATURE_PARK, nothing,
       [](CTSPICallAppearance* c) { return c->Park(kRequestID, LINEPARKMODE_DIRECTED, u"", nullptr); },
       LINEERR_INVALADDRESS},
      {"completion in a mode the address lacks", LINECALLFEATURE_COMPLETECALL, nothing,
       [](CTSPICallAppearance* c) {
         DWORD id = 0;
         // SetUp enabled CALLBACK alone, so CAMPON is a mode this address does not offer.
         return c->CompleteCall(kRequestID, &id, LINECALLCOMPLMODE_CAMPON, 0);
       },
       LINEERR_INVALCALLCOMPLMODE},
      {"completion message past the address's messages", LINECALLFEATURE_COMPLETECALL,
       [](CallRequestTest& t) {
         LINEADDRESSCAPS& caps = static_cast<CallArgumentTest&>(t).Address()->GetAddressCaps();
         // Without the MESSAGE mode the maker would refuse with LINEERR_INVALCALLCOMPLMODE and the
         // message id would not be what is tested.
         caps.dwCallCompletionModes |= LINECALLCOMPLMODE_MESSAGE;
         caps.dwNumCompletionMessages = 2;
       },
       [](CTSPICallAppearance* c) {
         DWORD id = 0;
         // Message ids count from 0, so with 2 messages 0 and 1 exist and 2 is the first past the
         // end.
         return c->CompleteCall(kRequestID, &id, LINECALLCOMPLMODE_MESSAGE, 2);
       },
       LINEERR_INVALMESSAGEID},
      {"a treatment the address has no name for", LINECALLFEATURE_SETTREATMENT, nothing,
       [](CTSPICallAppearance* c) { return c->SetCallTreatment(kRequestID, 3); }, LINEERR_INVALPARAM},
      {"call data above dwMaxCallDataSize", LINECALLFEATURE_SETCALLDATA, nothing,
       [](CTSPICallAppearance* c) {
         // One byte more than SetUp allows; the buffer really has 17 bytes, so the size passed
         // matches it.
         char data[17] = {};
         return c->SetCallDataRequest(kRequestID, data, 17);
       },
       LINEERR_INVALPARAM},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing undoes these settings, so they stay for the cases that follow. That is why the case
    // setting dwUUISendUserUserInfoSize to 0 comes after the one that measures 9 bytes against a
    // limit of 8.
    c.arrange(*this);
    CTSPICallAppearance* pCall = NewCall();
    // With the feature granted, a refusal can come only from the argument check, whose error code
    // each case names.
    GiveFeatures(pCall, c.dwFeature);
    EXPECT_EQ(c.make(pCall), c.lExpected);
    EXPECT_TRUE(NothingQueued(pCall));
  }
}

// Counterpart of the refusals above, with the largest values allowed: message id 1 of 2, 16 bytes
// of call data, 8 bytes to send and 4 with the drop. The four requests differ in type, so they can
// wait for the same call together.
TEST_F(CallArgumentTest, LimitsAtTheirEdgeAreAccepted) {
  address->GetAddressCaps().dwCallCompletionModes |= LINECALLCOMPLMODE_MESSAGE;
  address->GetAddressCaps().dwNumCompletionMessages = 2;
  line->GetLineDevCaps().dwUUIDropSize = 4;
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, LINECALLFEATURE_COMPLETECALL | LINECALLFEATURE_SETCALLDATA | LINECALLFEATURE_SENDUSERUSER |
                          LINECALLFEATURE_DROP);
  DWORD dwCompletionID = 0;
  EXPECT_EQ(pCall->CompleteCall(kRequestID, &dwCompletionID, LINECALLCOMPLMODE_MESSAGE, 1),
            static_cast<LONG>(kRequestID));
  // Looking the request up by REQUEST_COMPLETECALL is what justifies the static_cast to
  // RTCompleteCall.
  auto* pCompletion = static_cast<RTCompleteCall*>(Queued(pCall, REQUEST_COMPLETECALL));
  ASSERT_NE(pCompletion, nullptr);
  EXPECT_EQ(pCompletion->GetMessageID(), 1u);
  // TAPI's completion id names the request, the same way the line's kept copy will.
  EXPECT_EQ(dwCompletionID, static_cast<DWORD>(pCompletion->GetHandle()));
  char data[16] = {};
  EXPECT_EQ(pCall->SetCallDataRequest(kRequestID, data, 16), static_cast<LONG>(kRequestID));
  EXPECT_EQ(pCall->SendUserUserInfo(kRequestID, kUserInfo, 8), static_cast<LONG>(kRequestID));
  EXPECT_EQ(pCall->Drop(kRequestID, kUserInfo, 4), static_cast<LONG>(kRequestID));
}

TEST_F(CallRequestMakerTest, CompletionOfAnotherModeKeepsNoMessageID) {
  address->GetAddressCaps().dwNumCompletionMessages = 2;
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, LINECALLFEATURE_COMPLETECALL);
  // Message id 1 would be valid here, but it belongs to the MESSAGE mode, so with CALLBACK the
  // request holds 0. The null pointer shows that a caller may do without the completion id.
  ASSERT_EQ(pCall->CompleteCall(kRequestID, nullptr, LINECALLCOMPLMODE_CALLBACK, 1), static_cast<LONG>(kRequestID));
  EXPECT_EQ(static_cast<RTCompleteCall*>(Queued(pCall, REQUEST_COMPLETECALL))->GetMessageID(), 0u);
}

TEST_F(CallRequestMakerTest, SecuringASecureCallQueuesNothing) {
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallParamFlags(LINECALLPARAMFLAGS_SECURE);
  GiveFeatures(pCall, LINECALLFEATURE_SECURECALL);
  // The result is 0 and not the request id, because the call is already secure and there is
  // nothing left to ask of the switch.
  EXPECT_EQ(pCall->Secure(kRequestID), 0);
  EXPECT_TRUE(NothingQueued(pCall));
}

// ---- drop ------------------------------------------------------------------------------------

// A second lineDrop while one is under way sends nothing of its own: TAPI learns the first
// drop's result for it, once, when the first completes; a drop after a successful one succeeds
// at once, one after a failed one is queued anew.
TEST_F(CallRequestMakerTest, SecondDropSharesTheOutcomeOfTheDropUnderWay) {
  using Completions = std::vector<std::pair<DRV_REQUESTID, LONG>>;
  struct Case {
    const char* name;
    DRV_REQUESTID dwFirstID;  // 0: the line's own drop as it closes
    LONG lFirstResult;
    bool fThirdQueued;  // a third drop, after the first completed
  };
  const Case cases[] = {
      {"first succeeds", 10, 0, false},
      {"first fails", 20, LINEERR_OPERATIONFAILED, true},
      {"the closing line's drop succeeds", 0, 0, false},
      {"the closing line's drop fails", 0, LINEERR_OPERATIONFAILED, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTSPICallAppearance* pCall = NewCall();
    GiveFeatures(pCall, LINECALLFEATURE_DROP);
    if (c.dwFirstID != 0)
      ASSERT_EQ(pCall->Drop(c.dwFirstID, nullptr, 0), static_cast<LONG>(c.dwFirstID));
    else
      pCall->DropOnClose();
    // DropOnClose returns nothing to check, so finding its request in the queue is the proof that
    // it started a drop.
    CTSPIRequest* pFirst = Queued(pCall, REQUEST_DROPCALL);
    ASSERT_NE(pFirst, nullptr);
    // The device keeps its list through all four cases, so each case measures from the state it
    // finds here.
    const Completions before = device->Completions();

    // With a first id of 10 this is drop 11: it is taken and its id returned, yet the queue still
    // holds the first request alone.
    EXPECT_EQ(pCall->Drop(c.dwFirstID + 1, nullptr, 0), static_cast<LONG>(c.dwFirstID + 1));
    EXPECT_EQ(Queued(pCall, REQUEST_DROPCALL), pFirst);
    EXPECT_EQ(line->GetRequestCount(), 1);
    EXPECT_EQ(device->Completions(), before) << "nothing is answered before the first drop is";

    line->CompleteRequest(pFirst, c.lFirstResult);
    Completions expected = before;
    expected.emplace_back(c.dwFirstID + 1, c.lFirstResult);
    // The riding drop is answered before the first one, so 11 comes ahead of 10. A closing line's
    // drop has id 0 and no TAPI request behind it, so there the rider's id 1 is the one new entry.
    if (c.dwFirstID != 0) expected.emplace_back(c.dwFirstID, c.lFirstResult);
    EXPECT_EQ(device->Completions(), expected);

    EXPECT_EQ(pCall->Drop(c.dwFirstID + 2, nullptr, 0), static_cast<LONG>(c.dwFirstID + 2));
    EXPECT_EQ(Queued(pCall, REQUEST_DROPCALL) != nullptr, c.fThirdQueued);
    // After a successful drop, id 12 is answered with 0 at once and nothing is queued. After a
    // failed one, id 22 waits in the queue, so the list stays as it was.
    if (!c.fThirdQueued) expected.emplace_back(c.dwFirstID + 2, 0);
    EXPECT_EQ(device->Completions(), expected);
    // Clears a third drop that is still queued so the next case starts empty. Its cancellation is
    // recorded too, another reason for each case to take its own starting list.
    line->RemovePendingRequests(pCall, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

// The drop under way ends without a result of its own (refused, or cancelled with its line):
// the call may be dropped again, and what rode on it learns the cancellation.
TEST_F(CallRequestMakerTest, CancelledDropTellsWhatRodeOnIt) {
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, LINECALLFEATURE_DROP);
  ASSERT_EQ(pCall->Drop(30, nullptr, 0), 30);
  ASSERT_EQ(pCall->Drop(31, nullptr, 0), 31);
  // The result given here must reach both ids unchanged, the queued drop's and the rider's.
  line->RemovePendingRequests(nullptr, REQUEST_ALL, -17);
  // The cancelled drop's own id comes first here, the reverse of the order after an ordinary
  // completion.
  const std::vector<std::pair<DRV_REQUESTID, LONG>> expected = {{30, -17}, {31, -17}};
  EXPECT_EQ(device->Completions(), expected);
  // The mark has to go with the request it stands for, so that drop 32 below is queued afresh and
  // does not attach itself to one that is gone.
  EXPECT_EQ(pCall->GetCallFlags() & CTSPICallAppearance::CALLFLAG_DROPPENDING, 0u);
  EXPECT_EQ(pCall->Drop(32, nullptr, 0), 32);
  EXPECT_NE(Queued(pCall, REQUEST_DROPCALL), nullptr);
}

TEST_F(CallRequestMakerTest, RefusedOrFailedDropLeavesTheCallDroppable) {
  line->GetLineDevCaps().dwUUIDropSize = 4;
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, LINECALLFEATURE_DROP);
  ASSERT_EQ(pCall->Drop(kRequestID, kUserInfo, 5), LINEERR_USERUSERINFOTOOBIG);
  // A refused drop queued no request, so no completion would come to clear a mark left behind.
  EXPECT_EQ(pCall->GetCallFlags() & CTSPICallAppearance::CALLFLAG_DROPPENDING, 0u);

  ASSERT_EQ(pCall->Drop(kRequestID, nullptr, 0), static_cast<LONG>(kRequestID));
  ASSERT_TRUE(Complete(pCall, REQUEST_DROPCALL, LINEERR_OPERATIONFAILED));
  // A failed drop counts as no drop at all: the next one is taken under its new id.
  EXPECT_EQ(pCall->Drop(kRequestID + 1, nullptr, 0), static_cast<LONG>(kRequestID + 1));
}

TEST_F(CallRequestMakerTest, ADropWithoutRequestIDNeedsNoFeature) {
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, 0);
  // Id 0 means that TAPI is not waiting for an answer, so the returned 0 is the id and not a
  // refusal. With a real id, a call lacking LINECALLFEATURE_DROP would get
  // LINEERR_OPERATIONUNAVAIL.
  EXPECT_EQ(pCall->Drop(0, nullptr, 0), 0);
  EXPECT_NE(Queued(pCall, REQUEST_DROPCALL), nullptr);
}

TEST_F(CallRequestMakerTest, CompletedDropCancelsTheCallsOtherRequestsOnly) {
  CTSPICallAppearance* pCall = NewCall();
  CTSPICallAppearance* pBystander = NewCall();
  GiveFeatures(pBystander, LINECALLFEATURE_HOLD);
  ASSERT_EQ(pBystander->Hold(1), 1);  // the head: it runs, and keeps running
  GiveFeatures(pCall, LINECALLFEATURE_HOLD | LINECALLFEATURE_UNHOLD | LINECALLFEATURE_DROP);
  ASSERT_EQ(pCall->Hold(2), 2);
  ASSERT_EQ(pCall->Unhold(3), 3);
  CTSPIRequest* pHold = Queued(pCall, REQUEST_HOLD);
  CTSPIRequest* pUnhold = Queued(pCall, REQUEST_UNHOLD);
  // The completed drop takes the hold and the unhold off the queue, and with that the queue may
  // let go of them. These extra references keep both objects alive until their results have been
  // read.
  pHold->AddRef();
  pUnhold->AddRef();
  ASSERT_EQ(pCall->Drop(4, nullptr, 0), 4);
  // The bystander's hold still heads the queue; Complete finds the drop by call and type, so it
  // need not be at the front.
  ASSERT_TRUE(Complete(pCall, REQUEST_DROPCALL));

  EXPECT_EQ(pHold->GetResult(), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(pUnhold->GetResult(), LINEERR_OPERATIONFAILED);
  EXPECT_TRUE(NothingQueued(pCall));
  // The cancelling goes by call, not by line: the bystander shares the line and keeps its request.
  EXPECT_NE(Queued(pBystander, REQUEST_HOLD), nullptr);
  // Gives back the two references taken above, or the requests would leak.
  pHold->DecRef();
  pUnhold->DecRef();
}

// ---- parties the makers set -------------------------------------------------------------------

TEST_F(CallRequestMakerTest, DialedDigitsReplaceInDialtoneAndAppendWhileDialing) {
  struct Case {
    DWORD dwState;
    const char16_t* expected;
  };
  // The called id starts as 12 and 55 is dialed. At dialtone the digits start a new number, 55;
  // while dialing they extend it to 1255; on a connected call the called id stays 12.
  for (const Case& c : {Case{LINECALLSTATE_DIALTONE, u"55"}, Case{LINECALLSTATE_DIALING, u"1255"},
                        Case{LINECALLSTATE_CONNECTED, u"12"}}) {
    SCOPED_TRACE(c.dwState);
    CTSPICallAppearance* pCall = NewCall();
    pCall->SetCalledID(LINECALLPARTYID_ADDRESS, u"12", nullptr);
    pCall->SetCallState(c.dwState);
    // A state change chooses features of its own, so those set by hand have to come after it.
    GiveFeatures(pCall, LINECALLFEATURE_DIAL);
    DialStringList list = Records({{u"55", u""}});
    ASSERT_EQ(pCall->Dial(kRequestID, list, 0), static_cast<LONG>(kRequestID));
    EXPECT_EQ(pCall->GetCalledIDInformation().strPartyId, c.expected);
  }
}

TEST_F(CallRequestMakerTest, DialGivesACallWithoutCallerTheAddressAsCaller) {
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, LINECALLFEATURE_DIAL);
  DialStringList list = Records({{u"55", u""}});
  ASSERT_EQ(pCall->Dial(kRequestID, list, 0), static_cast<LONG>(kRequestID));
  // No caller was set on the call, so Dial fills in the number and name of the call's address,
  // created as 201 and Desk.
  EXPECT_EQ(pCall->GetCallerIDInformation().strPartyId, u"201");
  EXPECT_EQ(pCall->GetCallerIDInformation().strPartyName, u"Desk");
}

TEST_F(CallRequestMakerTest, RedirectSetsRedirectingFromTheAddressAndRedirectionFromTheRecord) {
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, LINECALLFEATURE_REDIRECT);
  DialStringList list = Records({{u"300", u"Front"}});
  ASSERT_EQ(pCall->Redirect(kRequestID, list, 0), static_cast<LONG>(kRequestID));
  EXPECT_EQ(pCall->GetRedirectingIDInformation().strPartyId, u"201");
  EXPECT_EQ(pCall->GetRedirectionIDInformation().strPartyId, u"300");
  EXPECT_EQ(pCall->GetRedirectionIDInformation().strPartyName, u"Front");
  // The record has both a number and a name, so both flags are set; a record with an empty name
  // would leave the NAME flag out, as the MakeCall test below shows for the called party.
  EXPECT_EQ(pCall->GetCallInfoStruct().dwRedirectionIDFlags, LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME);
}

// ---- making a call ---------------------------------------------------------------------------

TEST_F(CallRequestMakerTest, MakeCallMarksAnOutgoingCallAndItsParties) {
  // Set before the call is made, because MakeCall carries this address capability over to the
  // call's own ORIGOFFHOOK flag, checked below.
  address->GetAddressCaps().dwAddrCapFlags |= LINEADDRCAPFLAGS_ORIGOFFHOOK;
  CTSPICallAppearance* pCall = NewCall();
  // With null parameters the call gets its defaults: interactive voice as the media mode and the
  // address as the caller.
  ASSERT_EQ(pCall->MakeCall(kRequestID, Records({{u"300", u""}}), 49, nullptr), static_cast<LONG>(kRequestID));
  const LINECALLINFO& info = pCall->GetCallInfoStruct();
  EXPECT_TRUE(pCall->IsOutgoingCall());
  EXPECT_EQ(info.dwOrigin, LINECALLORIGIN_OUTBOUND);
  EXPECT_EQ(info.dwReason, LINECALLREASON_DIRECT);
  EXPECT_EQ(info.dwCountryCode, 49u);
  EXPECT_EQ(info.dwMediaMode, LINEMEDIAMODE_INTERACTIVEVOICE);
  EXPECT_NE(info.dwCallParamFlags & LINECALLPARAMFLAGS_ORIGOFFHOOK, 0u);
  EXPECT_EQ(pCall->GetCallerIDInformation().strPartyId, u"201");
  EXPECT_EQ(info.dwCalledIDFlags, LINECALLPARTYID_ADDRESS);  // the record has no name
  EXPECT_EQ(pCall->GetCalledIDInformation().strPartyId, u"300");
  EXPECT_NE(Queued(pCall, REQUEST_MAKECALL), nullptr);
}

TEST_F(CallRequestMakerTest, MakeCallTakesMediaAndCallerNameFromTheParameters) {
  // Puts the name directly behind the fixed part in one block, the layout TAPI uses for
  // variable-length fields.
  struct Params {
    LINECALLPARAMS fixed;
    char16_t name[8];
  } params{};
  // The total must cover the name as well as LINECALLPARAMS, since the offset below points past
  // the fixed part.
  params.fixed.dwTotalSize = sizeof(params);
  params.fixed.dwMediaMode = LINEMEDIAMODE_DATAMODEM;
  params.fixed.dwBearerMode = LINEBEARERMODE_VOICE;
  params.fixed.dwCallingPartyIDOffset = offsetof(Params, name);
  // Sizes are in bytes: five characters and the terminator make 12. The copy below counts
  // characters instead, hence its 6.
  params.fixed.dwCallingPartyIDSize = sizeof(u"Agent");
  std::char_traits<char16_t>::copy(params.name, u"Agent", 6);
  // MakeCall is handed an owning pointer, so the block has to live on the heap; params itself is
  // on the stack.
  auto copy = std::make_unique<BYTE[]>(sizeof(params));
  std::memcpy(copy.get(), &params, sizeof(params));

  CTSPICallAppearance* pCall = NewCall();
  ASSERT_EQ(pCall->MakeCall(kRequestID, {}, 0, std::move(copy)), static_cast<LONG>(kRequestID));
  EXPECT_EQ(pCall->GetCallInfoStruct().dwMediaMode, LINEMEDIAMODE_DATAMODEM);
  EXPECT_EQ(pCall->GetCallerIDInformation().strPartyName, u"Agent");
  // The number list was empty, which MakeCall accepts, so the call has neither a called address
  // nor a called name.
  EXPECT_EQ(pCall->GetCallInfoStruct().dwCalledIDFlags & (LINECALLPARTYID_ADDRESS | LINECALLPARTYID_NAME), 0u);
}

TEST_F(CallRequestMakerTest, MakeCallOnAnAddressWithoutOutgoingCallsIsRefused) {
  // The two flags allow incoming calls and rule out outgoing ones, so the refusal comes from the
  // address and not from the number or the parameters, which are left empty.
  CTSPIAddressInfo* pIncomingOnly = line->CreateAddress(u"203", u"In", true, false);
  ASSERT_NE(pIncomingOnly, nullptr);
  CTSPICallAppearance* pCall = NewCall(pIncomingOnly);
  EXPECT_EQ(pCall->MakeCall(kRequestID, {}, 0, nullptr), LINEERR_OPERATIONUNAVAIL);
  EXPECT_TRUE(NothingQueued(pCall));
}

// ---- completions -----------------------------------------------------------------------------

TEST_F(CallRequestMakerTest, CompletedRequestsChangeTheCall) {
  struct Case {
    const char* name;
    std::function<LONG(CTSPICallAppearance*)> make;
    DWORD dwType;
    std::function<bool(CTSPICallAppearance*)> changed;
  };
  // Four different values, so a mix-up between fields would show: the check reads the first,
  // dwDialPause, and the last, dwWaitForDialtone. The lambda below refers to this object, so it
  // has to outlive the table.
  const LINEDIALPARAMS dial{100, 200, 300, 400};
  const std::vector<Case> cases = {
      {"secure call", [](CTSPICallAppearance* c) { return c->Secure(kRequestID); }, REQUEST_SECURECALL,
       [](CTSPICallAppearance* c) {
         return (c->GetCallInfoStruct().dwCallParamFlags & LINECALLPARAMFLAGS_SECURE) != 0;
       }},
      {"call params",
       [&](CTSPICallAppearance* c) {
         return c->SetCallParams(kRequestID, LINEBEARERMODE_DATA, 1, 2, const_cast<LPLINEDIALPARAMS>(&dial));
       },
       REQUEST_SETCALLPARAMS,
       [](CTSPICallAppearance* c) {
         const LINECALLINFO& info = c->GetCallInfoStruct();
         return info.dwBearerMode == LINEBEARERMODE_DATA && info.DialParams.dwDialPause == 100 &&
                info.DialParams.dwWaitForDialtone == 400;
       }},
      {"call treatment", [](CTSPICallAppearance* c) { return c->SetCallTreatment(kRequestID, 2); },
       REQUEST_SETCALLTREATMENT, [](CTSPICallAppearance* c) { return c->GetCallInfoStruct().dwCallTreatment == 2; }},
  };
  for (const Case& c : cases) {
    // Each result gets a fresh call. The failing run shows that it is the successful completion
    // that changes the call, and not the making of the request.
    for (LONG lResult : {LINEERR_OPERATIONFAILED, 0}) {
      SCOPED_TRACE(std::string(c.name) + (lResult == 0 ? " succeeds" : " fails"));
      CTSPICallAppearance* pCall = NewCall();
      // All feature bits are set, so one line serves the three makers whichever feature they need.
      GiveFeatures(pCall, 0xFFFFFFFF);
      ASSERT_EQ(c.make(pCall), static_cast<LONG>(kRequestID));
      ASSERT_TRUE(Complete(pCall, c.dwType, lResult));
      EXPECT_EQ(c.changed(pCall), lResult == 0);
    }
  }
}

TEST_F(CallRequestMakerTest, CompletedTreatmentIsReportedOnlyWhenItChanged) {
  CTSPICallAppearance* pCall = NewCall();
  // The second round asks for treatment 2 on a call that already has it. Its request is queued and
  // completed like the first, but it adds no report.
  for (int round = 0; round < 2; ++round) {
    GiveFeatures(pCall, LINECALLFEATURE_SETTREATMENT);
    ASSERT_EQ(pCall->SetCallTreatment(kRequestID, 2), static_cast<LONG>(kRequestID));
    ASSERT_TRUE(Complete(pCall, REQUEST_SETCALLTREATMENT));
  }
  int reports = 0;
  for (const TapiEvent& e : EventRecorder::Of(LINE_CALLINFO, pCall->GetCallHandle()))
    reports += (e.dwParam1 & LINECALLINFOSTATE_TREATMENT) != 0 ? 1 : 0;
  EXPECT_EQ(reports, 1);
}

TEST_F(CallRequestMakerTest, CompletedAcceptMovesAnOfferedCallToAccepted) {
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallState(LINECALLSTATE_OFFERING);
  // Checks the premise: ACCEPTED must be among the states this call can report, or the completion
  // could not be expected to move it there.
  ASSERT_NE(pCall->GetCallInfoStruct().dwCallStates & LINECALLSTATE_ACCEPTED, 0u);
  GiveFeatures(pCall, LINECALLFEATURE_ACCEPT);
  ASSERT_EQ(pCall->Accept(kRequestID, nullptr, 0), static_cast<LONG>(kRequestID));
  ASSERT_TRUE(Complete(pCall, REQUEST_ACCEPT));
  EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_ACCEPTED);
}

TEST_F(CallRequestMakerTest, CompletedSwapHoldExchangesTypesOnlyWithinAConsultationPair) {
  CTSPICallAppearance* pCall = NewCall();
  CTSPICallAppearance* pConsult = NewCall();
  CTSPICallAppearance* pThird = NewCall();
  // This makes pConsult the consultation call, while pCall keeps the type Normal.
  pCall->SetConsultationCall(pConsult);
  ASSERT_EQ(pConsult->GetCallType(), CTSPICallAppearance::Consultation);

  GiveFeatures(pCall, LINECALLFEATURE_SWAPHOLD);
  // pThird is no partner of pCall, so the swap completes but leaves both types as they were.
  ASSERT_EQ(pCall->SwapHold(kRequestID, pThird), static_cast<LONG>(kRequestID));
  ASSERT_TRUE(Complete(pCall, REQUEST_SWAPHOLD));
  EXPECT_EQ(pCall->GetCallType(), CTSPICallAppearance::Normal);
  EXPECT_EQ(pThird->GetCallType(), CTSPICallAppearance::Normal);

  GiveFeatures(pCall, LINECALLFEATURE_SWAPHOLD);
  ASSERT_EQ(pCall->SwapHold(kRequestID, pConsult), static_cast<LONG>(kRequestID));
  ASSERT_TRUE(Complete(pCall, REQUEST_SWAPHOLD));
  // Within the pair the two types change places: pCall was Normal and is now Consultation,
  // pConsult the other way round.
  EXPECT_EQ(pCall->GetCallType(), CTSPICallAppearance::Consultation);
  EXPECT_EQ(pConsult->GetCallType(), CTSPICallAppearance::Normal);
}

}  // namespace
}  // namespace callreq_test

namespace callreq_test {
namespace {

// The features a call's state gives decide which requests its makers take.
TEST_F(CallRequestTest, TheCallStateDecidesWhichRequestsAreTaken) {
  struct Maker {
    const char* name;
    std::function<LONG(CTSPICallAppearance*)> make;
  };
  const Maker makers[] = {
      {"accept", [](CTSPICallAppearance* c) { return c->Accept(kRequestID, nullptr, 0); }},
      {"answer", [](CTSPICallAppearance* c) { return c->Answer(kRequestID, nullptr, 0); }},
      {"hold", [](CTSPICallAppearance* c) { return c->Hold(kRequestID); }},
      {"unhold", [](CTSPICallAppearance* c) { return c->Unhold(kRequestID); }},
  };
  struct Case {
    DWORD dwState;
    // The columns follow the order of makers[], since fTaken[m] is read for makers[m]; a new maker
    // needs its column at the same position.
    bool fTaken[4];  // accept, answer, hold, unhold
  };
  const Case cases[] = {
      {LINECALLSTATE_OFFERING, {true, true, false, false}},
      {LINECALLSTATE_CONNECTED, {false, false, true, false}},
      {LINECALLSTATE_ONHOLD, {false, false, false, true}},
      {LINECALLSTATE_DIALTONE, {false, false, false, false}},
      {LINECALLSTATE_IDLE, {false, false, false, false}},
  };
  for (const Case& c : cases) {
    for (size_t m = 0; m < std::size(makers); ++m) {
      SCOPED_TRACE(testing::Message() << "state 0x" << std::hex << c.dwState << " " << makers[m].name);
      CTSPICallAppearance* pCall = NewCall();
      // No GiveFeatures here: what the call offers comes from its state alone, and a new call for
      // each pair keeps earlier requests out of it.
      pCall->SetCallState(c.dwState);
      // For OFFERING, accept returns 0x77 and hold returns LINEERR_OPERATIONUNAVAIL; for DIALTONE
      // and IDLE all four makers refuse.
      EXPECT_EQ(makers[m].make(pCall), c.fTaken[m] ? static_cast<LONG>(kRequestID) : LINEERR_OPERATIONUNAVAIL);
      line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
    }
  }
}

}  // namespace
}  // namespace callreq_test
