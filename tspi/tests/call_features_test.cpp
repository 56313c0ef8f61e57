// The call features: what each state offers, what the line's other calls add, and how the
// call type, the bearer mode, the address and the secondary features narrow them.
#include "call_fixture.h"
#include "trace_capture.h"

namespace call_test {
namespace {

// What every state but IDLE, DISCONNECTED and UNKNOWN offers.
constexpr DWORD kBase = LINECALLFEATURE_DROP | LINECALLFEATURE_MONITORDIGITS | LINECALLFEATURE_MONITORMEDIA |
                        LINECALLFEATURE_MONITORTONES | LINECALLFEATURE_SECURECALL | LINECALLFEATURE_SETCALLPARAMS |
                        LINECALLFEATURE_SETMEDIACONTROL | LINECALLFEATURE_SETTREATMENT | LINECALLFEATURE_SETQOS |
                        LINECALLFEATURE_SETCALLDATA;
// Digit and tone features that come on top of kBase in the table's dialling, ringback, busy,
// proceeding and connected states. Offering, accepted, special information and the three hold
// states go without them.
constexpr DWORD kMedia = LINECALLFEATURE_GATHERDIGITS | LINECALLFEATURE_GENERATEDIGITS | LINECALLFEATURE_GENERATETONE;

struct FeatureCase {
  const char* name;
  DWORD dwState;
  // The whole mask, compared for equality: a feature too many fails a case just as a missing one
  // does.
  DWORD dwFeatures;
};

class CallFeaturesByStateTest : public CallTest, public ::testing::WithParamInterface<FeatureCase> {};

// SetCallState recalculates the features as part of the state change, so each case sets one state
// on a fresh call and reads the result. No second call is on the line, which is why Connected
// lists neither SWAPHOLD nor COMPLETETRANSF here.
TEST_P(CallFeaturesByStateTest, AloneOnTheLine) {
  const FeatureCase& c = GetParam();
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallState(c.dwState);
  // The XOR leaves just the bits that differ, in hex: 0x5 against an expected 0x4 prints 1.
  EXPECT_EQ(pCall->GetCallFeatures(), c.dwFeatures) << std::hex << (pCall->GetCallFeatures() ^ c.dwFeatures);
  EXPECT_EQ(pCall->GetCallStatus().dwCallFeatures, c.dwFeatures);
}

// The masks hold for the fixture's address, whose caps allow every feature but have
// LINEADDRCAPFLAGS_DIALED cleared; that is why Dialtone shows no DIAL. A new feature in the
// calculation has to be added to each state that offers it, or the equality check fails.
INSTANTIATE_TEST_SUITE_P(
    States, CallFeaturesByStateTest,
    ::testing::Values(
        FeatureCase{"Offering", LINECALLSTATE_OFFERING,
                    kBase | LINECALLFEATURE_ACCEPT | LINECALLFEATURE_REDIRECT | LINECALLFEATURE_ANSWER},
        FeatureCase{"Accepted", LINECALLSTATE_ACCEPTED, kBase | LINECALLFEATURE_REDIRECT | LINECALLFEATURE_ANSWER},
        FeatureCase{"Dialtone", LINECALLSTATE_DIALTONE, kBase | kMedia},
        FeatureCase{"Dialing", LINECALLSTATE_DIALING, kBase | kMedia},
        FeatureCase{"SpecialInfo", LINECALLSTATE_SPECIALINFO, kBase},
        FeatureCase{"Ringback", LINECALLSTATE_RINGBACK, kBase | kMedia | LINECALLFEATURE_COMPLETECALL},
        FeatureCase{"Busy", LINECALLSTATE_BUSY, kBase | kMedia | LINECALLFEATURE_COMPLETECALL},
        FeatureCase{"Proceeding", LINECALLSTATE_PROCEEDING,
                    kBase | kMedia | LINECALLFEATURE_BLINDTRANSFER | LINECALLFEATURE_HOLD},
        FeatureCase{"Connected", LINECALLSTATE_CONNECTED,
                    kBase | kMedia | LINECALLFEATURE_SETUPCONF | LINECALLFEATURE_SETUPTRANSFER | LINECALLFEATURE_PARK |
                        LINECALLFEATURE_SENDUSERUSER | LINECALLFEATURE_HOLD | LINECALLFEATURE_BLINDTRANSFER},
        FeatureCase{"OnHold", LINECALLSTATE_ONHOLD, kBase | LINECALLFEATURE_UNHOLD},
        FeatureCase{"OnHoldPendConf", LINECALLSTATE_ONHOLDPENDCONF, kBase | LINECALLFEATURE_UNHOLD},
        FeatureCase{"OnHoldPendTransfer", LINECALLSTATE_ONHOLDPENDTRANSFER, kBase | LINECALLFEATURE_UNHOLD},
        FeatureCase{"Disconnected", LINECALLSTATE_DISCONNECTED, LINECALLFEATURE_DROP},
        FeatureCase{"Idle", LINECALLSTATE_IDLE, 0}),
    [](const ::testing::TestParamInfo<FeatureCase>& info) { return std::string(info.param.name); });

// DIAL needs three things at once: the DIALED flag in the address caps, a fitting state, and an
// address that is not merely monitored. The test starts with all three, then takes away the state
// and, on a second address, the ability to place calls.
TEST_F(CallTest, DialNeedsAnAddressThatDialsAndPlacesCalls) {
  address_->GetAddressCaps().dwAddrCapFlags |= LINEADDRCAPFLAGS_DIALED;
  CTSPICallAppearance* pCall = NewCall(nullptr, LINECALLORIGIN_OUTBOUND);
  pCall->SetCallState(LINECALLSTATE_DIALTONE);
  EXPECT_NE(pCall->GetCallFeatures() & LINECALLFEATURE_DIAL, 0u);
  pCall->SetCallState(LINECALLSTATE_ONHOLD);
  EXPECT_EQ(pCall->GetCallFeatures() & LINECALLFEATURE_DIAL, 0u);

  CTSPIAddressInfo* pWatch = MakeAddress(true);
  pWatch->GetAddressCaps().dwAddrCapFlags |= LINEADDRCAPFLAGS_DIALED;
  CTSPICallAppearance* pWatched = NewCall(pWatch);
  // The state is passed as an argument because this call has not been given one; a SetCallState
  // would not do, as a call on a monitored address keeps its features through state changes until
  // it is idle.
  pWatched->RecalcCallFeatures(LINECALLSTATE_DIALTONE);
  EXPECT_EQ(pWatched->GetCallFeatures() & LINECALLFEATURE_DIAL, 0u);
}

// ---- the line's other calls ----

TEST_F(CallTest, HoldingAnotherCallGivesTheConnectedCallSwapHoldAndTransfer) {
  // TAPI's flag for an address that can transfer a call on plain hold, without a consultation
  // call. The two calls below are unrelated, so COMPLETETRANSF on the connected one rests on this
  // flag.
  address_->GetAddressCaps().dwAddrCapFlags |= LINEADDRCAPFLAGS_TRANSFERHELD;
  CTSPICallAppearance* pActive = NewCall();
  CTSPICallAppearance* pHeld = NewCall();
  Walk(pActive, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  Walk(pHeld, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  // Two connected calls have nothing to swap: SWAPHOLD needs one of the pair on hold.
  EXPECT_EQ(pActive->GetCallFeatures() & LINECALLFEATURE_SWAPHOLD, 0u);

  pHeld->SetCallState(LINECALLSTATE_ONHOLD);

  // The connected call learnt of its neighbour's change without a change of its own.
  EXPECT_NE(pActive->GetCallFeatures() & LINECALLFEATURE_SWAPHOLD, 0u);
  EXPECT_NE(pActive->GetCallFeatures() & LINECALLFEATURE_COMPLETETRANSF, 0u);
  EXPECT_NE(pHeld->GetCallFeatures() & LINECALLFEATURE_SWAPHOLD, 0u);

  // Taking the call off hold must withdraw both features from pActive again, although pActive
  // itself has been connected all along.
  pHeld->SetCallState(LINECALLSTATE_CONNECTED);
  EXPECT_EQ(pActive->GetCallFeatures() & (LINECALLFEATURE_SWAPHOLD | LINECALLFEATURE_COMPLETETRANSF), 0u);
}

TEST_F(CallTest, TransferPartnerLetsTheHeldCallCompleteTheTransfer) {
  address_->GetAddressCaps().dwAddrCapFlags |= LINEADDRCAPFLAGS_TRANSFERHELD;
  CTSPICallAppearance* pHeld = NewCall();
  CTSPICallAppearance* pConsult = NewCall(nullptr, LINECALLORIGIN_OUTBOUND);
  Walk(pHeld, {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED});
  // Links the two calls in both directions, so that each returns the other from GetAttachedCall.
  pHeld->SetConsultationCall(pConsult);
  Walk(pConsult, {LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING});
  pHeld->SetCallState(LINECALLSTATE_ONHOLDPENDTRANSFER);
  // The held call is in the right state, but its partner is still dialling and has nobody to hand
  // the caller to, so the transfer cannot be completed yet.
  EXPECT_EQ(pHeld->GetCallFeatures() & LINECALLFEATURE_COMPLETETRANSF, 0u);

  // Ringback on the partner is enough: the transfer is offered before the far end answers.
  pConsult->SetCallState(LINECALLSTATE_RINGBACK);
  // The held call has had no state change since its partner moved on, so its mask is recalculated
  // explicitly before it is read.
  pHeld->RecalcCallFeatures();
  EXPECT_NE(pHeld->GetCallFeatures() & LINECALLFEATURE_COMPLETETRANSF, 0u);

  // The consultation partner goes away: the relation ends on both sides.
  Walk(pConsult, {LINECALLSTATE_DISCONNECTED, LINECALLSTATE_IDLE});
  // Both pointers are still good after IDLE because NewCall took a reference for the test on each
  // call; what has ended is the relation, not the objects.
  EXPECT_EQ(pHeld->GetAttachedCall(), nullptr);
  EXPECT_EQ(pConsult->GetAttachedCall(), nullptr);
}

// ---- call type, bearer mode, address ----

TEST_F(CallTest, ConsultationCallCannotStartConferenceOrTransfer) {
  CTSPICallAppearance* pCall = NewCall();
  CTSPICallAppearance* pConsult = NewCall(nullptr, LINECALLORIGIN_OUTBOUND);
  pCall->SetConsultationCall(pConsult);
  EXPECT_EQ(pConsult->GetCallType(), CTSPICallAppearance::Consultation);
  Walk(pConsult, {LINECALLSTATE_DIALTONE, LINECALLSTATE_CONNECTED});
  // An ordinary call offers both features once connected, so their absence here comes from the
  // call type that SetConsultationCall gave it.
  EXPECT_EQ(pConsult->GetCallFeatures() & (LINECALLFEATURE_SETUPCONF | LINECALLFEATURE_SETUPTRANSFER), 0u);
  // HOLD shows that the rest of the connected features are still worked out; without this check an
  // empty mask would satisfy the line above.
  EXPECT_NE(pConsult->GetCallFeatures() & LINECALLFEATURE_HOLD, 0u);
}

TEST_F(CallTest, ConferenceCallPreparesAdditionsInsteadOfSettingUpAConference) {
  CTSPIConferenceCall* pConf = address_->CreateConferenceCall(nullptr);
  ASSERT_NE(pConf, nullptr);
  // The conference does not come from NewCall, so the test takes its own reference before listing
  // the call. The fixture's destructor releases one reference for each entry in calls_, and
  // without this AddRef it would give back one the test never held.
  pConf->AddRef();
  calls_.push_back(pConf);
  pConf->SetCallState(LINECALLSTATE_CONNECTED);
  EXPECT_NE(pConf->GetCallFeatures() & LINECALLFEATURE_PREPAREADDCONF, 0u);
  EXPECT_EQ(pConf->GetCallFeatures() & LINECALLFEATURE_SETUPCONF, 0u);
}

TEST_F(CallTest, PassThroughCallKeepsOnlyDataAndParameterFeatures) {
  // The most a pass-through call may offer, not what it must offer. Of these four, SETCALLDATA and
  // SETCALLPARAMS are also in kBase; the other two appear in no state of the table above.
  constexpr DWORD kPassThrough = LINECALLFEATURE_SETCALLDATA | LINECALLFEATURE_RELEASEUSERUSERINFO |
                                 LINECALLFEATURE_SETTERMINAL | LINECALLFEATURE_SETCALLPARAMS;
  CTSPICallAppearance* pCall = NewCall();
  // Set before the first state, so that each recalculation in the loop already sees the
  // pass-through mode.
  pCall->SetBearerMode(LINEBEARERMODE_PASSTHROUGH);
  for (DWORD dwState : {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD}) {
    pCall->SetCallState(dwState);
    // The next check accepts a subset, which an empty mask would also be; this one rules that out.
    EXPECT_NE(pCall->GetCallFeatures(), 0u);
    EXPECT_EQ(pCall->GetCallFeatures() & ~kPassThrough, 0u) << std::hex << dwState;
  }
}

TEST_F(CallTest, CallOnMonitoredAddressKeepsItsFeaturesUntilIdle) {
  CTSPIAddressInfo* pMonitored = MakeAddress(true);
  pMonitored->GetAddressCaps().dwCallFeatures = kAllCallFeatures;
  CTSPICallAppearance* pCall = NewCall(pMonitored);
  // Stands for what the switch reported. On an address of its own the connected state would
  // replace this with a much larger mask; on a monitored one the three states below must leave it
  // as it is.
  pCall->SetCallFeatures(LINECALLFEATURE_DROP);
  for (DWORD dwState : {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD}) {
    pCall->SetCallState(dwState);
    EXPECT_EQ(pCall->GetCallFeatures(), LINECALLFEATURE_DROP);
  }
  // IDLE is the exception: a finished call offers nothing, whoever set its features.
  pCall->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(pCall->GetCallFeatures(), 0u);
}

TEST_F(CallTest, FeaturesOutsideTheAddressCapsAreDroppedAndTraced) {
  // Offering works out kBase with ACCEPT, REDIRECT and ANSWER; cut down to these caps, DROP and
  // ANSWER are left.
  address_->GetAddressCaps().dwCallFeatures = LINECALLFEATURE_DROP | LINECALLFEATURE_ANSWER;
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallState(LINECALLSTATE_OFFERING);
  EXPECT_EQ(pCall->GetCallFeatures(), LINECALLFEATURE_DROP | LINECALLFEATURE_ANSWER);
  // The caps bind an explicit mask as well: HOLD is taken out and DROP stays, so the request is
  // trimmed and not refused as a whole.
  pCall->SetCallFeatures(LINECALLFEATURE_DROP | LINECALLFEATURE_HOLD);
  EXPECT_EQ(pCall->GetCallFeatures(), LINECALLFEATURE_DROP);
  // The fixture empties the debug output before each test, so a line found here was written by
  // this one.
  EXPECT_FALSE(tsplib_testing::DebugLinesWith(u"dwCallFeatures doesn't have").empty());
}

TEST_F(CallTest, FeatureChangeOutsideAStateChangeTellsTapi) {
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallState(LINECALLSTATE_CONNECTED, LINECONNECTEDMODE_ACTIVE);
  // Removes the events of creating and connecting the call, so that the count below covers the two
  // feature changes alone.
  line_->ClearEvents();
  pCall->SetCallFeatures(LINECALLFEATURE_DROP);
  pCall->SetCallFeatures(LINECALLFEATURE_DROP);  // unchanged: nothing
  const auto sent = line_->EventsOf(LINE_CALLSTATE, pCall);
  ASSERT_EQ(sent.size(), 1u);
  // The change travels as a LINE_CALLSTATE that repeats the current state; a receiver must not
  // take the message as proof that the state itself has moved.
  EXPECT_EQ(sent[0].dwParam1, LINECALLSTATE_CONNECTED);
}

// ---- secondary features follow their primary ones ----

struct Feature2Case {
  const char* name;
  DWORD dwFeatures;
  DWORD dwFeatures2;
  DWORD dwExpected;
};

class CallFeatures2Test : public CallTest, public ::testing::WithParamInterface<Feature2Case> {};

TEST_P(CallFeatures2Test, SecondaryFeatureNeedsItsPrimary) {
  const Feature2Case& c = GetParam();
  // Allows the ten lowest bits. A bit above them, such as 0x1000 in the OutsideTheCaps case, is
  // dropped whatever the primary features are.
  address_->GetAddressCaps().dwCallFeatures2 = 0x3FF;
  CTSPICallAppearance* pCall = NewCall();
  // The primary mask goes first, because SetCallFeatures2 checks its bits against the primary
  // features the call has at that moment.
  pCall->SetCallFeatures(c.dwFeatures);
  pCall->SetCallFeatures2(c.dwFeatures2);
  EXPECT_EQ(pCall->GetCallStatus().dwCallFeatures2, c.dwExpected);
}

// The groups follow from the cases: 0x3C needs COMPLETECALL, 0x300 needs PARK, and
// NOHOLDCONFERENCE, which is 0x1, needs SETUPCONF. With PARK and SETUPCONF present, 0x3FF
// therefore shrinks to 0x300 | 0x1 = 0x301.
INSTANTIATE_TEST_SUITE_P(
    Rules, CallFeatures2Test,
    ::testing::Values(
        Feature2Case{"NoHoldConferenceWithSetupConf", LINECALLFEATURE_SETUPCONF, LINECALLFEATURE2_NOHOLDCONFERENCE,
                     LINECALLFEATURE2_NOHOLDCONFERENCE},
        Feature2Case{"NoHoldConferenceWithout", LINECALLFEATURE_DROP, LINECALLFEATURE2_NOHOLDCONFERENCE, 0},
        Feature2Case{"OneStepTransferWithout", LINECALLFEATURE_DROP, LINECALLFEATURE2_ONESTEPTRANSFER, 0},
        Feature2Case{"CompletionModesWithCompleteCall", LINECALLFEATURE_COMPLETECALL, 0x3C, 0x3C},
        Feature2Case{"CompletionModesWithout", LINECALLFEATURE_DROP, 0x3C, 0},
        Feature2Case{"TransferModesWithout", LINECALLFEATURE_DROP, 0xC0, 0},
        Feature2Case{"ParkModesWithPark", LINECALLFEATURE_PARK, 0x300, 0x300},
        Feature2Case{"OnlyWhatHasItsPrimary", LINECALLFEATURE_PARK | LINECALLFEATURE_SETUPCONF, 0x3FF, 0x301},
        Feature2Case{"OutsideTheCaps", LINECALLFEATURE_PARK, 0x1300, 0x300}),
    [](const ::testing::TestParamInfo<Feature2Case>& info) { return std::string(info.param.name); });

TEST_F(CallTest, LosingThePrimaryFeatureTakesTheSecondaryAlong) {
  address_->GetAddressCaps().dwCallFeatures2 = 0x3FF;
  CTSPICallAppearance* pCall = NewCall();
  pCall->SetCallFeatures(LINECALLFEATURE_PARK);
  pCall->SetCallFeatures2(LINECALLFEATURE2_PARKDIRECT);
  // No second SetCallFeatures2 follows: the primary setter has to filter the stored secondary mask
  // itself, or PARKDIRECT would outlive PARK.
  pCall->SetCallFeatures(LINECALLFEATURE_DROP);
  EXPECT_EQ(pCall->GetCallStatus().dwCallFeatures2, 0u);
}

}  // namespace
}  // namespace call_test
