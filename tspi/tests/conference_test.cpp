// Conference calls: adding a consultation call and another call, removing a party with the
// address's remove rule, and how a conference follows its parties until it collapses.
#include <functional>
#include <thread>

#include "call_requests_fixture.h"
#include "holding_thread.h"
#include "platform/handles.h"
#include "platform/sync.h"

namespace callreq_test {
namespace {

// A request that was accepted returns its own id, so the tests compare results with this value
// cast to LONG; refusals return a LINEERR code.
constexpr DRV_REQUESTID kRequestID = 0x55;

// Each test starts with an empty conference on an address that allows three parties, lets any
// party go and connects a removed one. Tests that need other limits or rules overwrite the
// address's capabilities themselves.
class ConferenceTest : public CallRequestTest {
 protected:
  void SetUp() override {
    CallRequestTest::SetUp();
    address->GetAddressCaps().dwMaxNumConference = 3;
    address->GetAddressCaps().dwRemoveFromConfCaps = LINEREMOVEFROMCONF_ANY;
    address->GetAddressCaps().dwRemoveFromConfState = LINECALLSTATE_CONNECTED;
    conf = NewConference();
    ASSERT_NE(conf, nullptr);
  }

  // A call that joins the conference the way the switch reports it: conferenced.
  CTSPICallAppearance* Party() {
    CTSPICallAppearance* pCall = NewCall();
    pCall->SetCallState(LINECALLSTATE_CONNECTED);
    // The owner has to be known before the state changes: becoming conferenced is what puts the
    // call into its owner's list.
    pCall->SetConferenceOwner(conf);
    pCall->SetCallState(LINECALLSTATE_CONFERENCED);
    return pCall;
  }

  // Walks the indexes until the conference returns null, so the result keeps the order of joining.
  // It reads the current conf, which one test replaces in a loop.
  std::vector<CTSPICallAppearance*> Parties() const {
    std::vector<CTSPICallAppearance*> out;
    for (unsigned i = 0; CTSPICallAppearance* p = conf->GetConferenceParty(i); ++i) out.push_back(p);
    return out;
  }

  CTSPIConferenceCall* conf = nullptr;
};

TEST_F(ConferenceTest, AConferenceIsAConferenceFromItsCreation) {
  EXPECT_EQ(conf->GetCallType(), CTSPICallAppearance::Conference);
  EXPECT_EQ(conf->GetConferenceCount(), 0u);
}

TEST_F(ConferenceTest, PartiesJoinWhenConferencedInTheOrderTheyJoined) {
  CTSPICallAppearance* pFirst = Party();
  CTSPICallAppearance* pSecond = Party();
  // The order counts beyond this test: the remove rule for the last party depends on it.
  EXPECT_EQ(Parties(), (std::vector<CTSPICallAppearance*>{pFirst, pSecond}));
  EXPECT_EQ(pFirst->GetConferenceOwner(), conf);
  // Conferenced again: no second place in the list.
  pFirst->SetCallState(LINECALLSTATE_CONFERENCED, LINECONNECTEDMODE_ACTIVE);
  EXPECT_EQ(conf->GetConferenceCount(), 2u);
}

// ---- prepare-add ----------------------------------------------------------------------------

TEST_F(ConferenceTest, PrepareAddStopsWhereTheNextPartyWouldFillTheConference) {
  Party();
  GiveFeatures(conf, LINECALLFEATURE_PREPAREADDCONF);
  HDRVCALL hdConsult = nullptr;
  const HTAPICALL htConsult = EventRecorder::NextHandle();
  ASSERT_EQ(conf->PrepareAddToConference(kRequestID, htConsult, &hdConsult, nullptr), static_cast<LONG>(kRequestID));
  // The consultation call exists and is attached as soon as the request is queued, before anything
  // completes it.
  CTSPICallAppearance* pConsult = conf->GetAttachedCall();
  ASSERT_NE(pConsult, nullptr);
  EXPECT_EQ(hdConsult, pConsult->GetHandleAs<HDRVCALL>());
  EXPECT_EQ(pConsult->GetCallHandle(), htConsult);
  EXPECT_EQ(pConsult->GetCallType(), CTSPICallAppearance::Consultation);
  EXPECT_TRUE(conf->IsOutgoingCall());
  EXPECT_NE(Queued(conf, REQUEST_PREPAREADDTOCONFERENCE), nullptr);
  // Fails the queued request, so that the second attempt is judged by the number of parties and
  // not by a request still pending.
  line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);

  // The limit is 3. With one party the next makes 2 and is allowed; with this second one the next
  // would make 3, and the request is refused.
  Party();
  // Taken before the refused request to show that it leaves no consultation call behind on the
  // address.
  const unsigned callsBefore = address->GetCallCount();
  GiveFeatures(conf, LINECALLFEATURE_PREPAREADDCONF);
  EXPECT_EQ(conf->PrepareAddToConference(kRequestID, EventRecorder::NextHandle(), &hdConsult, nullptr),
            LINEERR_CONFERENCEFULL);
  EXPECT_EQ(address->GetCallCount(), callsBefore);
}

TEST_F(ConferenceTest, PrepareAddNeedsTheFeature) {
  // Gives every feature except the one under test, so the refusal can only come from that one.
  // Other tests here use the same inverted mask.
  GiveFeatures(conf, ~LINECALLFEATURE_PREPAREADDCONF);
  HDRVCALL hdConsult = nullptr;
  EXPECT_EQ(conf->PrepareAddToConference(kRequestID, EventRecorder::NextHandle(), &hdConsult, nullptr),
            LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(conf->GetAttachedCall(), nullptr);
}

// ---- add ------------------------------------------------------------------------------------

TEST_F(ConferenceTest, AddTakesANormalCallOnlyWhereTheAddressAndLineAllowIt) {
  // A normal call needs conference-make on the conference's address in every case. A call on
  // another address needs the line's cross-address flag as well, and neither flag replaces the
  // other.
  struct Case {
    const char* name;
    bool fOtherAddress;
    bool fConferenceMake;  // the conference's address
    bool fCrossAddress;    // the line
    LONG lExpected;
  };
  const LONG kQueued = static_cast<LONG>(kRequestID);
  const Case cases[] = {
      {"same address, no conference-make", false, false, false, LINEERR_INVALCONSULTCALLHANDLE},
      {"same address, conference-make", false, true, false, kQueued},
      {"other address, conference-make only", true, true, false, LINEERR_INVALCONSULTCALLHANDLE},
      {"other address, cross-address only", true, false, true, LINEERR_INVALCONSULTCALLHANDLE},
      {"other address, both", true, true, true, kQueued},
  };
  // A state in which adding is allowed, so that the results below depend on the flags alone.
  conf->SetCallState(LINECALLSTATE_ONHOLDPENDCONF);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A reference into the live capabilities: assigning to it changes what the conference reads.
    // Each pass assigns the whole value, so no flag is left over from the case before.
    DWORD& dwAddrFlags = address->GetAddressCaps().dwAddrCapFlags;
    dwAddrFlags = c.fConferenceMake ? LINEADDRCAPFLAGS_CONFERENCEMAKE : 0;
    line->GetLineDevCaps().dwDevCapFlags = c.fCrossAddress ? LINEDEVCAPFLAGS_CROSSADDRCONF : 0;
    // Each case takes a new call, because an accepted add has already given the old one an owner.
    CTSPICallAppearance* pCall = NewCall(c.fOtherAddress ? other : address);
    GiveFeatures(pCall, LINECALLFEATURE_ADDTOCONF);
    EXPECT_EQ(conf->AddToConference(kRequestID, pCall), c.lExpected);
    // The owner is set when the request is queued, not when it completes. A refused add must leave
    // the call without one.
    EXPECT_EQ(pCall->GetConferenceOwner(), c.lExpected == kQueued ? conf : nullptr);
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

TEST_F(ConferenceTest, AddRefusesAnotherConferenceAndACallWithoutTheFeature) {
  conf->SetCallState(LINECALLSTATE_ONHOLDPENDCONF);
  address->GetAddressCaps().dwAddrCapFlags = LINEADDRCAPFLAGS_CONFERENCEMAKE;
  CTSPIConferenceCall* pOtherConf = NewConference();
  // The other conference has the feature, and the state and address flags allow an add, so it's
  // refused only for being a conference.
  GiveFeatures(pOtherConf, LINECALLFEATURE_ADDTOCONF);
  EXPECT_EQ(conf->AddToConference(kRequestID, pOtherConf), LINEERR_INVALCONSULTCALLHANDLE);
  CTSPICallAppearance* pCall = NewCall();
  GiveFeatures(pCall, ~LINECALLFEATURE_ADDTOCONF);
  EXPECT_EQ(conf->AddToConference(kRequestID, pCall), LINEERR_OPERATIONUNAVAIL);
  EXPECT_TRUE(NothingQueued(conf));
}

TEST_F(ConferenceTest, AddNeedsTheConferenceHeldForIt) {
  // Waiting for a conference is enough by itself. A plain hold is accepted only with the address's
  // conference-held flag, and a connected conference is refused even with it.
  struct Case {
    DWORD dwConfState;
    bool fConferenceHeld;
    LONG lExpected;
  };
  const LONG kQueued = static_cast<LONG>(kRequestID);
  const Case cases[] = {
      {LINECALLSTATE_ONHOLDPENDCONF, false, kQueued},
      {LINECALLSTATE_ONHOLD, false, LINEERR_INVALCALLSTATE},
      {LINECALLSTATE_ONHOLD, true, kQueued},
      {LINECALLSTATE_CONNECTED, true, LINEERR_INVALCALLSTATE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwConfState << " held=" << c.fConferenceHeld);
    // A new conference for each case, so that neither the state nor the consultation call of the
    // last case carries over.
    CTSPIConferenceCall* pConf = NewConference();
    pConf->SetCallState(c.dwConfState);
    address->GetAddressCaps().dwAddrCapFlags = c.fConferenceHeld ? LINEADDRCAPFLAGS_CONFERENCEHELD : 0;
    CTSPICallAppearance* pCall = NewCall();
    // The flags set above leave conference-make out, so a normal call would be refused for that.
    // As the consultation call it gets past that check and the state decides.
    pConf->SetConsultationCall(pCall);
    GiveFeatures(pCall, LINECALLFEATURE_ADDTOCONF);
    EXPECT_EQ(pConf->AddToConference(kRequestID, pCall), c.lExpected);
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
  }
}

// Joining ends the consultation: the call is counted as a party, the conference's link to it is
// cleared, and its type changes so that it's no longer treated as a consultation.
TEST_F(ConferenceTest, AConferencedConsultationCallBecomesANormalParty) {
  CTSPICallAppearance* pConsult = NewCall();
  conf->SetConsultationCall(pConsult);
  pConsult->SetConferenceOwner(conf);
  pConsult->SetCallState(LINECALLSTATE_CONFERENCED);
  EXPECT_TRUE(conf->IsConferenceParty(pConsult));
  EXPECT_EQ(conf->GetAttachedCall(), nullptr);
  EXPECT_EQ(pConsult->GetCallType(), CTSPICallAppearance::Normal);
}

// ---- remove ---------------------------------------------------------------------------------

TEST_F(ConferenceTest, TheRemoveRuleDecidesWhichPartiesMayGo) {
  address->GetAddressCaps().dwMaxNumConference = 5;
  CTSPICallAppearance* pFirst = Party();
  CTSPICallAppearance* pLast = Party();
  // A call that never joined must be refused under each rule, even the one that lets any party go.
  CTSPICallAppearance* pStranger = NewCall();
  struct Case {
    DWORD dwCaps;
    bool fFirst, fLast;
  };
  // With two parties, the rule for the last one lets the second go and keeps the first.
  for (const Case& c : {Case{LINEREMOVEFROMCONF_NONE, false, false}, Case{LINEREMOVEFROMCONF_LAST, false, true},
                        Case{LINEREMOVEFROMCONF_ANY, true, true}}) {
    SCOPED_TRACE(c.dwCaps);
    address->GetAddressCaps().dwRemoveFromConfCaps = c.dwCaps;
    EXPECT_EQ(conf->CanRemoveFromConference(pFirst), c.fFirst);
    EXPECT_EQ(conf->CanRemoveFromConference(pLast), c.fLast);
    EXPECT_FALSE(conf->CanRemoveFromConference(pStranger));
  }
}

TEST_F(ConferenceTest, WithTheLastRuleOnlyTheLastPartyIsRemoved) {
  address->GetAddressCaps().dwRemoveFromConfCaps = LINEREMOVEFROMCONF_LAST;
  CTSPICallAppearance* pFirst = Party();
  CTSPICallAppearance* pLast = Party();
  // Both parties have the feature, so only the rule can tell them apart.
  GiveFeatures(pFirst, LINECALLFEATURE_REMOVEFROMCONF);
  GiveFeatures(pLast, LINECALLFEATURE_REMOVEFROMCONF);
  EXPECT_EQ(pFirst->RemoveFromConference(kRequestID), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(pLast->RemoveFromConference(kRequestID), static_cast<LONG>(kRequestID));
  EXPECT_NE(Queued(pLast, REQUEST_REMOVEFROMCONFERENCE), nullptr);
}

TEST_F(ConferenceTest, RemoveNeedsAConferencedPartyWithTheFeature) {
  CTSPICallAppearance* pParty = Party();
  GiveFeatures(pParty, ~LINECALLFEATURE_REMOVEFROMCONF);
  EXPECT_EQ(pParty->RemoveFromConference(kRequestID), LINEERR_OPERATIONUNAVAIL);
  // Without an owner there is no conference to leave. The feature is given, so the error is about
  // the state and not the missing feature.
  CTSPICallAppearance* pLoose = NewCall();
  GiveFeatures(pLoose, LINECALLFEATURE_REMOVEFROMCONF);
  EXPECT_EQ(pLoose->RemoveFromConference(kRequestID), LINEERR_INVALCALLSTATE);
  // An owner alone doesn't make a party: this call is connected, not conferenced. The conference
  // is asked directly and must refuse it too.
  pLoose->SetConferenceOwner(conf);
  pLoose->SetCallState(LINECALLSTATE_CONNECTED);
  // Given again after the state change, so that the result doesn't rest on what that change did to
  // the features.
  GiveFeatures(pLoose, LINECALLFEATURE_REMOVEFROMCONF);
  EXPECT_EQ(conf->RemoveFromConference(kRequestID, pLoose), LINEERR_INVALCALLSTATE);
}

TEST_F(ConferenceTest, ACompletedRemovalTakesThePartyOut) {
  // Three parties are needed, so that two remain after the removal and the conference doesn't
  // collapse. That takes a limit above the fixture's.
  address->GetAddressCaps().dwMaxNumConference = 5;
  CTSPICallAppearance* pParty = Party();
  Party();
  Party();
  GiveFeatures(pParty, LINECALLFEATURE_REMOVEFROMCONF);
  ASSERT_EQ(pParty->RemoveFromConference(kRequestID), static_cast<LONG>(kRequestID));
  ASSERT_TRUE(Complete(pParty, REQUEST_REMOVEFROMCONFERENCE));
  EXPECT_FALSE(conf->IsConferenceParty(pParty));
  EXPECT_EQ(pParty->GetConferenceOwner(), nullptr);
  // The state comes from the address's dwRemoveFromConfState, which the fixture set to connected.
  EXPECT_EQ(pParty->GetCallState(), LINECALLSTATE_CONNECTED);
  EXPECT_EQ(conf->GetConferenceCount(), 2u);
}

// ---- collapse -------------------------------------------------------------------------------

TEST_F(ConferenceTest, RemovingTheSecondToLastPartyEndsTheConference) {
  // Both calls take the address's remove state when the conference ends. Idle is the exception:
  // the calls become connected instead of being ended with the conference.
  struct Case {
    DWORD dwRemoveState;
    DWORD dwExpected;
  };
  for (const Case& c : {Case{LINECALLSTATE_CONNECTED, LINECALLSTATE_CONNECTED},
                        Case{LINECALLSTATE_ONHOLD, LINECALLSTATE_ONHOLD},
                        Case{LINECALLSTATE_IDLE, LINECALLSTATE_CONNECTED}}) {
    SCOPED_TRACE(c.dwRemoveState);
    // A collapse leaves the conference idle, so each case needs a new one. Storing it in conf
    // makes Party() join the new conference.
    conf = NewConference();
    conf->SetCallState(LINECALLSTATE_CONNECTED);
    address->GetAddressCaps().dwRemoveFromConfState = c.dwRemoveState;
    CTSPICallAppearance* pLeaving = Party();
    CTSPICallAppearance* pStaying = Party();
    // True lets the conference collapse. Of two parties one leaves, and since a single party is no
    // conference the other is released as well, so the count ends at 0 and not at 1.
    conf->RemoveConferenceParty(pLeaving, true);
    EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_IDLE);
    EXPECT_EQ(pStaying->GetCallState(), c.dwExpected);
    EXPECT_EQ(pLeaving->GetCallState(), c.dwExpected);
    EXPECT_EQ(conf->GetConferenceCount(), 0u);
    EXPECT_EQ(pStaying->GetConferenceOwner(), nullptr);
    EXPECT_EQ(pLeaving->GetConferenceOwner(), nullptr);
  }
}

TEST_F(ConferenceTest, RemovalWithoutCollapseKeepsTheConference) {
  conf->SetCallState(LINECALLSTATE_CONNECTED);
  CTSPICallAppearance* pLeaving = Party();
  CTSPICallAppearance* pStaying = Party();
  // With false the conference stays even with one party left. The leaving call still gets the
  // address's remove state.
  conf->RemoveConferenceParty(pLeaving, false);
  EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_CONNECTED);
  EXPECT_EQ(Parties(), std::vector<CTSPICallAppearance*>{pStaying});
  EXPECT_EQ(pStaying->GetCallState(), LINECALLSTATE_CONFERENCED);
  EXPECT_EQ(pLeaving->GetCallState(), LINECALLSTATE_CONNECTED);
}

TEST_F(ConferenceTest, APartyGoingIdleLeavesAndAConsultationGoingIdleOnlyEndsTheConsultation) {
  address->GetAddressCaps().dwMaxNumConference = 5;
  conf->SetCallState(LINECALLSTATE_ONHOLDPENDCONF);
  // The first of three parties: when it goes idle two remain, which is enough to keep the
  // conference from collapsing.
  CTSPICallAppearance* pGone = Party();
  Party();
  Party();
  CTSPICallAppearance* pConsult = NewCall();
  conf->SetConsultationCall(pConsult);

  pGone->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_FALSE(conf->IsConferenceParty(pGone));
  EXPECT_EQ(conf->GetConferenceCount(), 2u);

  // The consultation call was never in the party list, so the count stays at 2 and the conference
  // keeps waiting in its held state.
  pConsult->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(conf->GetAttachedCall(), nullptr);
  EXPECT_EQ(conf->GetConferenceCount(), 2u);
  EXPECT_EQ(conf->GetCallState(), LINECALLSTATE_ONHOLDPENDCONF);
}

TEST_F(ConferenceTest, AnIdleConferenceLetsItsPartiesGo) {
  CTSPICallAppearance* pParty = Party();
  // The conference lets go of its party here without any remove request being made.
  conf->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(pParty->GetConferenceOwner(), nullptr);
}

TEST_F(ConferenceTest, AConferenceOffersOnlyConferenceFeatures) {
  // The address allows every feature, so whatever is missing from the result was filtered out by
  // the conference itself.
  address->GetAddressCaps().dwCallFeatures = 0xFFFFFFFF;
  for (DWORD dwState : {LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD, LINECALLSTATE_ONHOLDPENDCONF}) {
    SCOPED_TRACE(dwState);
    conf->SetCallState(dwState);
    // Checks for bits outside the mask only. Offering fewer features passes, so this doesn't prove
    // that any one of them is offered.
    EXPECT_EQ(conf->GetCallFeatures() & ~0x8E0108A8u, 0u);
  }
}

TEST_F(ConferenceTest, DumpShowsThePartiesUnlessTheLockIsHeldElsewhere) {
  CTSPICallAppearance* pParty = Party();
  const std::u16string dump = conf->Dump();
  EXPECT_NE(dump.find(u",Parties=01\n"), std::u16string::npos) << platform::WideToUtf8(dump);
  // The party's own dump is embedded after two spaces. It's built again here for comparison, so
  // the party must not change between the two dumps.
  EXPECT_NE(dump.find(u"  " + pParty->Dump()), std::u16string::npos);

  CObjectLockGuard::SetFirstWaitForTests(20);
  // The lock has to be held by another thread while this one dumps. The callback keeps it until
  // Release().
  tsplib_testing::HoldingThread holder([&](const auto& keep) {
    CObjectLockGuard lock(conf);
    keep();
  });
  const std::u16string blocked = conf->Dump();
  holder.Release();
  CObjectLockGuard::SetFirstWaitForTests(0);
  EXPECT_EQ(blocked.find(u"Parties"), std::u16string::npos);
  // The state is still printed without the lock; only the part about the parties is dropped.
  EXPECT_NE(blocked.find(u"State="), std::u16string::npos);
}

}  // namespace
}  // namespace callreq_test
