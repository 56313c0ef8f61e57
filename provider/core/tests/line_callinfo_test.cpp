// PBX call records onto TAPI calls: the state a record's signalling state, direction and
// message give, the hold flag and the forced state over it, the parties of a new call, inactive
// records, hidden and mirrored calls, and the pending sets the records check.
#include <vector>

#include "line_callinfo_fixture.h"

namespace callinfo_test {
namespace {

// ---- states from records ------------------------------------------------------------------

struct Step {
  // In the rows below, 1 is set-up, 2 dialing, 3 proceeding, 4 alert, 5 connected, and 6 and 7
  // released. Values 0 and 9 leave the state as it was.
  int sigs;
  const char16_t* msg;
  // The test expects this one value in three places: the call's state, its last PBX state and the
  // latest state told to TAPI.
  DWORD expected;
};

// All steps of a case go to the same call in order, so a later step may depend on the state an
// earlier one left.
struct StateCase {
  const char* name;
  bool incoming;
  std::vector<Step> steps;
};

// Some results depend on history. An outgoing set-up gives dial tone first, dialing when repeated
// and then stays there, but after ringback it gives dial tone again. Proceeding leaves an incoming
// call offering but moves an outgoing one on. The message r-alert turns even a connected record
// into ringback, and only in this exact spelling.
const StateCase kStateCases[] = {
    {"IncomingSetupOffers", true, {{1, u"", LINECALLSTATE_OFFERING}}},
    {"OutgoingSetupDialToneThenDialingThenStays",
     false,
     {{1, u"", LINECALLSTATE_DIALTONE}, {1, u"", LINECALLSTATE_DIALING}, {1, u"", LINECALLSTATE_DIALING}}},
    {"OutgoingSetupAfterRingbackDialToneAgain",
     false,
     {{4, u"", LINECALLSTATE_RINGBACK}, {1, u"", LINECALLSTATE_DIALTONE}}},
    {"DialingIncoming", true, {{2, u"", LINECALLSTATE_DIALING}}},
    {"DialingOutgoing", false, {{2, u"", LINECALLSTATE_DIALING}}},
    {"ProceedingKeepsIncoming", true, {{1, u"", LINECALLSTATE_OFFERING}, {3, u"", LINECALLSTATE_OFFERING}}},
    {"ProceedingOutgoing", false, {{2, u"", LINECALLSTATE_DIALING}, {3, u"", LINECALLSTATE_PROCEEDING}}},
    {"AlertIncomingAccepts", true, {{1, u"", LINECALLSTATE_OFFERING}, {4, u"", LINECALLSTATE_ACCEPTED}}},
    {"RemoteAlertIncomingRingsBack", true, {{4, u"r-alert", LINECALLSTATE_RINGBACK}}},
    {"AlertOutgoingRingsBack", false, {{4, u"", LINECALLSTATE_RINGBACK}}},
    {"AlertOutgoingRingsBackWhateverTheMessage", false, {{4, u"other", LINECALLSTATE_RINGBACK}}},
    {"ConnectedIncoming", true, {{1, u"", LINECALLSTATE_OFFERING}, {5, u"", LINECALLSTATE_CONNECTED}}},
    {"ConnectedOutgoing", false, {{4, u"", LINECALLSTATE_RINGBACK}, {5, u"", LINECALLSTATE_CONNECTED}}},
    {"ConnectedWithRemoteAlertIncoming", true, {{5, u"r-alert", LINECALLSTATE_RINGBACK}}},
    {"ConnectedWithRemoteAlertOutgoing", false, {{5, u"r-alert", LINECALLSTATE_RINGBACK}}},
    {"RemoteAlertComparedExactly", true, {{5, u"R-Alert", LINECALLSTATE_CONNECTED}}},
    {"ReleasedSix", false, {{5, u"", LINECALLSTATE_CONNECTED}, {6, u"", LINECALLSTATE_DISCONNECTED}}},
    {"ReleasedSeven", true, {{5, u"", LINECALLSTATE_CONNECTED}, {7, u"", LINECALLSTATE_DISCONNECTED}}},
    {"NothingNewKeeps", true, {{5, u"", LINECALLSTATE_CONNECTED}, {0, u"", LINECALLSTATE_CONNECTED}}},
    {"UnknownSignallingKeeps", false, {{4, u"", LINECALLSTATE_RINGBACK}, {9, u"", LINECALLSTATE_RINGBACK}}},
};

class StateFromRecords : public CallInfoTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateFromRecords, EachRecordShowsItsStateToTapi) {
  const StateCase& c = GetParam();
  constexpr int kHandle = 0x51;
  for (const Step& step : c.steps) {
    // The record is built anew for each step but keeps the handle, so the first step creates the
    // call and the others update it.
    Rec record(kHandle, step.sigs);
    record.Msg(step.msg);
    if (c.incoming) record.In();
    CTSPCall* pCall = Feed(record);
    ASSERT_NE(pCall, nullptr);
    SCOPED_TRACE(testing::Message() << "sigs " << step.sigs);
    EXPECT_EQ(pCall->GetCallState(), step.expected);
    EXPECT_EQ(pCall->GetLastPBXState(), step.expected);
    const std::vector<DWORD> told = line_->StatesOf(pCall);
    ASSERT_FALSE(told.empty());
    // Only the last state told is compared, so a step that changes nothing passes whether or not
    // the state is sent again.
    EXPECT_EQ(told.back(), step.expected);
  }
  EXPECT_EQ(line_->NewCallCount(), 1u) << "every record of one handle reaches one call";
}

INSTANTIATE_TEST_SUITE_P(SigsDirMsg, StateFromRecords, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CallInfoTest, AnUnknownSignallingStateIsTraced) {
  Feed(Rec(0x52, 5).In());
  // The first record made the call, so this one reaches an existing call with a signalling value
  // that has no state of its own.
  Feed(Rec(0x52, 12).In());
  EXPECT_TRUE(TraceHas(u"ZOR::Call: unknown sigstate 12 for call"));
}

// ---- hold flag and forced state ---------------------------------------------------------

TEST_F(CallInfoTest, TheHoldFlagShowsOnHoldWhileTheLastPbxStateKeepsTheDerivedOne) {
  CTSPCall* pCall = Feed(Rec(0x60, 5).In());
  ASSERT_NE(pCall, nullptr);
  // While held, 0 brings nothing new, 5 would mean connected and 1 would mean offering, yet the
  // call shows on hold each time.
  for (int sigs : {0, 5, 1}) {
    Feed(Rec(0x60, sigs).In().Held());
    EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_ONHOLD) << "sigs " << sigs;
  }
  // The derived state keeps moving underneath: the last record of the loop had sigs 1 on an
  // incoming call, which gives offering.
  EXPECT_EQ(pCall->GetLastPBXState(), LINECALLSTATE_OFFERING) << "sigs 1 on an incoming call";
  Feed(Rec(0x60, 5).In());
  EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_CONNECTED);
  // Three held records in a row lead to a single on-hold event, since TAPI is told of changes and
  // not of each record.
  EXPECT_EQ(line_->StatesOf(pCall), (std::vector<DWORD>{LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD,
                                                        LINECALLSTATE_CONNECTED}));
}

TEST_F(CallInfoTest, AForcedStateWinsOverEveryRecordUntilItIsCleared) {
  CTSPCall* pCall = Feed(Rec(0x61, 5));
  ASSERT_NE(pCall, nullptr);
  pCall->SetForcedState(LINECALLSTATE_ONHOLD);
  // Even the release, 6, does not show through. Unlike the hold flag, a forced state also replaces
  // the last PBX state, so the derived one cannot be read while it is set.
  for (int sigs : {5, 2, 6}) {
    Feed(Rec(0x61, sigs));
    EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_ONHOLD) << "sigs " << sigs;
    EXPECT_EQ(pCall->GetLastPBXState(), LINECALLSTATE_ONHOLD);
  }
  // Zero means that no state is forced; the next record then sets the state from its own
  // signalling.
  pCall->SetForcedState(0);
  Feed(Rec(0x61, 5));
  EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_CONNECTED);
}

// ---- a new call ---------------------------------------------------------------------------

TEST_F(CallInfoTest, ANewCallStandsUnderTheHandleWithTheLinesPartyOnItsOwnSide) {
  struct Case {
    bool incoming;
    DWORD origin;
  };
  for (const Case c : {Case{true, LINECALLORIGIN_INBOUND}, Case{false, LINECALLORIGIN_OUTBOUND}}) {
    SCOPED_TRACE(c.incoming ? "incoming" : "outgoing");
    // Each direction uses a handle of its own, as a second record under the same handle would
    // update the first call instead of making one.
    const int handle = c.incoming ? 0x70 : 0x71;
    Rec record(handle, c.incoming ? 1 : 2);
    record.Peer(u"301", u"Bea Peer");
    if (c.incoming) record.In();
    CTSPCall* pCall = Feed(record);
    ASSERT_NE(pCall, nullptr);
    EXPECT_EQ(pCall->GetPBXCallHandle(), static_cast<DWORD>(handle));
    EXPECT_EQ(pCall->GetOperatingHandle(), static_cast<DWORD>(handle));
    EXPECT_EQ(pCall->GetAddressOwner(), line_->GetAddress(0));
    const LINECALLINFO& info = pCall->GetCallInfoStruct();
    EXPECT_EQ(info.dwOrigin, c.origin);
    EXPECT_EQ(info.dwReason, static_cast<DWORD>(LINECALLREASON_DIRECT));
    // The line's own party comes from the user given to AddLine in the fixture, number 201 and
    // name anna. The peer comes from the record.
    const CTSPICallAppearance::CALLIDENTIFIER own{u"201", u"anna"};
    const CTSPICallAppearance::CALLIDENTIFIER peer{u"301", u"Bea Peer"};
    // Direction decides the sides: on an incoming call the peer is the caller and the line is
    // called, and on an outgoing call the reverse.
    EXPECT_EQ(pCall->GetCallerIDInformation(), c.incoming ? peer : own);
    EXPECT_EQ(pCall->GetCalledIDInformation(), c.incoming ? own : peer);
    EXPECT_TRUE(TraceHas(u"ZOR::Call:created:"));
  }
}

TEST_F(CallInfoTest, ThePeersNameIsItsDisplayNameElseItsH323NameWithItsCn) {
  struct Case {
    const char16_t *e164, *dn, *h323, *cn;
    const char16_t* name;
    DWORD flags;
  };
  // The display name wins when present. Without it the H.323 name is used, with the cn in brackets
  // if there is one, as in "bea.h323 (bea)". A cn alone gives no name. The flags follow what is
  // filled: name, address or both, and unknown only when neither is.
  const Case cases[] = {
      {u"301", u"Bea", u"bea.h323", u"bea", u"Bea", LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS},
      {u"301", u"", u"bea.h323", u"bea", u"bea.h323 (bea)", LINECALLPARTYID_NAME | LINECALLPARTYID_ADDRESS},
      {u"", u"", u"bea.h323", u"", u"bea.h323", LINECALLPARTYID_NAME},
      {u"301", u"", u"", u"bea", u"", LINECALLPARTYID_ADDRESS},
      {u"", u"", u"", u"bea", u"", LINECALLPARTYID_UNKNOWN},
  };
  int handle = 0x80;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << handle - 0x80);
    // The handle is raised before use, so case 0 runs on 0x81, and each case gets a new call whose
    // parties are not left over from the one before.
    CTSPCall* pCall = Feed(Rec(++handle, 5).In().Peer(c.e164, c.dn, c.h323, c.cn));
    ASSERT_NE(pCall, nullptr);
    EXPECT_EQ(pCall->GetCallerIDInformation(), (CTSPICallAppearance::CALLIDENTIFIER{c.e164, c.name}));
    EXPECT_EQ(pCall->GetCallInfoStruct().dwCallerIDFlags, c.flags);
  }
}

TEST_F(CallInfoTest, AnInactiveRecordForAnUnknownHandleMakesACallThatGoesStraightToIdle) {
  CTSPCall* pCall = Feed(Rec(0x90, 5).In().Gone());
  ASSERT_NE(pCall, nullptr);
  EXPECT_EQ(line_->NewCallCount(), 1u);
  EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_IDLE);
  // The record carries sigs 5, but connected is never told: being inactive outweighs the
  // signalling state.
  EXPECT_EQ(line_->StatesOf(pCall), std::vector<DWORD>{LINECALLSTATE_IDLE});
}

TEST_F(CallInfoTest, AnInactiveRecordTakesAKnownCallToIdle) {
  CTSPCall* pCall = Feed(Rec(0x91, 5));
  // The count is taken once the call exists, so a reference kept by mistake while the next record
  // is handled would show as a difference.
  const LONG lRefs = pCall->GetRefCount();
  // The handle still leads to the same call after the inactive record, so going idle does not by
  // itself take the call out of the handle table.
  EXPECT_EQ(Feed(Rec(0x91, 5).Gone()), pCall);
  EXPECT_EQ(pCall->GetCallState(), LINECALLSTATE_IDLE);
  EXPECT_EQ(pCall->GetRefCount(), lRefs) << "the reference taken for the record is given back";
}

TEST_F(CallInfoTest, ALineWithoutAnAddressDropsTheRecord) {
  // The last argument skips CreateAddress, so the line has no address on which a new call could be
  // made.
  RecordingTSPLine* pBare = AddLine(u"bare", u"209", false);
  EXPECT_EQ(Feed(Rec(0x92, 5), pBare), nullptr);
  EXPECT_EQ(pBare->NewCallCount(), 0u);
  EXPECT_TRUE(TraceHas(u"cannot find primary address on '"));
}

// ---- conferences ------------------------------------------------------------------------

TEST_F(CallInfoTest, CallsReportedInOneConferenceShareItsCallIdAndLeaveItWhenGone) {
  CTSPCall* pFirst = Feed(Rec(0xD0, 5).Conf(u"G1"));
  CTSPCall* pSecond = Feed(Rec(0xD1, 5).In().Conf(u"G1"));
  ASSERT_NE(pFirst, nullptr);
  ASSERT_NE(pSecond, nullptr);
  // The two calls have different handles and directions; only the shared conference id G1 ties
  // them together.
  EXPECT_EQ(pSecond->GetCallID(), pFirst->GetCallID());
  EXPECT_EQ(pSecond->GetConferenceID(), u"G1");
  ConfRecord record;
  ASSERT_TRUE(sp_.Conferences().Peek(u"G1", record));
  EXPECT_EQ(record.lLinks, 2);
  // This record names no conference, yet the call gives up its link to G1. The count goes from 2
  // to 1, and the conference stays known for the remaining call.
  Feed(Rec(0xD1, 6).Gone());
  ASSERT_TRUE(sp_.Conferences().Peek(u"G1", record));
  EXPECT_EQ(record.lLinks, 1);
}

// ---- hidden and mirrored calls ----------------------------------------------------------

TEST_F(CallInfoTest, AHiddenCallIsSkippedButItsMirrorGetsTheRecord) {
  RecordingTSPLine* pPark = AddLine(u"_PARK_", u"");
  CTSPCall* pHidden = Feed(Rec(0xA0, 5));
  // The mirror belongs to another line and has its own handle, 0xA1. No further record is sent for
  // that handle, so each later change of the mirror comes from records for 0xA0.
  CTSPCall* pMirror = Feed(Rec(0xA1, 5), pPark);
  ASSERT_NE(pHidden, nullptr);
  ASSERT_NE(pMirror, nullptr);
  pHidden->SetHidden(true);
  pHidden->SetMirror(pMirror);

  // The held record leaves the hidden call connected, while the mirror goes on hold.
  Feed(Rec(0xA0, 5).Held());
  EXPECT_EQ(pHidden->GetCallState(), LINECALLSTATE_CONNECTED);
  EXPECT_EQ(pMirror->GetCallState(), LINECALLSTATE_ONHOLD);
  EXPECT_TRUE(TraceHas(u"ignoring CI on call: is hidden: "));

  // Hiding and mirroring are independent: clearing the first does not undo the second, so the next
  // record reaches both calls.
  pHidden->SetHidden(false);
  Feed(Rec(0xA0, 6));
  EXPECT_EQ(pHidden->GetCallState(), LINECALLSTATE_DISCONNECTED) << "a call no longer hidden gets its records";
  EXPECT_EQ(pMirror->GetCallState(), LINECALLSTATE_DISCONNECTED) << "and its mirror still does";
}

// ---- pending sets checked by records ----------------------------------------------------

TEST_F(CallInfoTest, TheCallUpdateSetIsCheckedWithoutTheRecordAfterEveryActiveRecord) {
  CTSPCall* pCall = Feed(Rec(0xB0, 1).In());
  // Queue hands the creator's reference to the line and keeps another here, so the request can
  // still be compared after the records have run.
  auto answer = Queue(new TestRequest(pCall, REQUEST_ANSWER, 0x301));
  // The value 7 is handed back to the callback unchanged. No answer is set for it, so the callback
  // returns false.
  sp_.PendingRequests().Add(line_, &line_->CallUpdateSet().Get(), answer.Get(), 7, RecordingTSPLine::TestCallback());

  Feed(Rec(0xB0, 5).In());
  ASSERT_EQ(line_->runs.size(), 1u);
  EXPECT_EQ(line_->runs[0].pRequest, answer.Get());
  EXPECT_EQ(line_->runs[0].dwValue, 7u);
  // The callback gets a null record here, so one registered in this set must take what it needs
  // from the request or the call.
  EXPECT_FALSE(line_->runs[0].fHadRecord);

  Feed(Rec(0xB0, 5).In().Gone());
  EXPECT_EQ(line_->runs.size(), 1u) << "an inactive record checks nothing";
}

TEST_F(CallInfoTest, TheNewCallSetMayBindAnUnknownHandleToAWaitingCall) {
  CTSPCall* pHeld = Feed(Rec(0xC0, 5));
  auto unhold = Queue(new TestRequest(pHeld, REQUEST_UNHOLD, 0x302));
  // The action puts the waiting call under the record's handle while the set is being checked.
  // This must happen before the line decides whether the handle needs a new call.
  line_->action = [pHeld](CTSPIRequest*, DWORD, const PBXCallInfo* pRecord) {
    if (pRecord != nullptr) pHeld->SetPBXCallHandle(static_cast<DWORD>(pRecord->call));
  };
  sp_.PendingRequests().Add(line_, &line_->NewCallSet().Get(), unhold.Get(), 0, RecordingTSPLine::TestCallback());

  // Handle 0xC1 is unknown, so the new-call set is checked, the callback binds 0xC1 to the held
  // call, and the record is then applied to it: sigs 2 gives dialing.
  EXPECT_EQ(Feed(Rec(0xC1, 2)), pHeld);
  ASSERT_EQ(line_->runs.size(), 1u);
  EXPECT_TRUE(line_->runs[0].fHadRecord);
  EXPECT_EQ(line_->runs[0].nRecordHandle, 0xC1);
  EXPECT_EQ(pHeld->GetCallState(), LINECALLSTATE_DIALING);
  // The one new call counted is that of the first record, for 0xC0.
  EXPECT_EQ(line_->NewCallCount(), 1u) << "no call is made for the returning handle";

  // The action is dropped because the handle is already bound. The number of runs alone now shows
  // whether the set was checked again.
  line_->action = nullptr;
  Feed(Rec(0xC1, 5));
  EXPECT_EQ(line_->runs.size(), 1u) << "a known handle does not check the new-call set";
}

}  // namespace
}  // namespace callinfo_test
