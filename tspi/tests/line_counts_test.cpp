// The call counts the line keeps for TAPI and the line features that follow them.
#include "line_fixture.h"

namespace line_test {
namespace {

// The defaulted comparison lets a test check all three counts in one EXPECT_EQ, so an unexpected
// move in a count that the case was not about fails as well.
struct Counts {
  DWORD dwActive, dwOnHold, dwOnHoldPend;
  bool operator==(const Counts&) const = default;
};

// GoogleTest finds this operator through the argument's namespace and uses it to print both sides
// of a failed comparison.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "{active " << c.dwActive << ", hold " << c.dwOnHold << ", pend " << c.dwOnHoldPend << "}";
}

// Copies the numbers out of the live status, so later transitions do not alter the result. The
// order in the braces must follow the member order of Counts.
Counts CountsOf(const CTSPILineConnection* pLine) {
  const LINEDEVSTATUS& s = pLine->GetLineDevStatus();
  return {s.dwNumActiveCalls, s.dwNumOnHoldCalls, s.dwNumOnHoldPendCalls};
}

struct TransitionCase {
  const char* what;
  std::vector<std::pair<DWORD, DWORD>> changes;  // (old, new), applied in order
  Counts expected;
};

// Each row starts from zero counts. Connected to held and back runs {1, 0, 0}, {0, 1, 0}, {1, 0,
// 0}. An offering call already counts as active, so connecting it adds nothing and the zeros stay.
// In the unbalanced rows a decrement meets a count of 0 and must leave it there, as a wrapped
// DWORD would read 4294967295.
const TransitionCase kTransitions[] = {
    {"idle to connected", {{LINECALLSTATE_IDLE, LINECALLSTATE_CONNECTED}}, {1, 0, 0}},
    {"offering is already active", {{LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED}}, {0, 0, 0}},
    {"connected to held and back",
     {{LINECALLSTATE_DIALTONE, LINECALLSTATE_CONNECTED},
      {LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD},
      {LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED}},
     {1, 0, 0}},
    {"held for transfer", {{LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLDPENDTRANSFER}}, {0, 0, 1}},
    {"held for a conference", {{LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLDPENDCONF}}, {0, 0, 1}},
    // Unbalanced reports: counts TAPI reads never wrap below zero.
    {"held call connects without having been counted", {{LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED}}, {1, 0, 0}},
    {"connected call drops twice",
     {{LINECALLSTATE_CONNECTED, LINECALLSTATE_DISCONNECTED}, {LINECALLSTATE_CONNECTED, LINECALLSTATE_IDLE}},
     {0, 0, 0}},
    {"pending transfer ends uncounted", {{LINECALLSTATE_ONHOLDPENDTRANSFER, LINECALLSTATE_IDLE}}, {0, 0, 0}},
    {"same state changes nothing", {{LINECALLSTATE_CONNECTED, LINECALLSTATE_CONNECTED}}, {0, 0, 0}},
};

TEST_F(LineTest, CallStateChangesMoveTheCountsAndNeverBelowZero) {
  for (const TransitionCase& c : kTransitions) {
    LINEDEVSTATUS& status = line->GetLineDevStatus();
    // All rows share one line, and the reference reaches its own status, so without this reset the
    // counts of one row would leak into the next.
    status.dwNumActiveCalls = status.dwNumOnHoldCalls = status.dwNumOnHoldPendCalls = 0;
    // The pairs hold the old state first while OnCallStateChange takes the new one first, hence
    // the swapped arguments. The counts follow from the two states alone, so no call object is
    // passed.
    for (auto [dwOld, dwNew] : c.changes) line->OnCallStateChange(address, nullptr, dwNew, dwOld);
    EXPECT_EQ(CountsOf(line), c.expected) << c.what;
  }
}

TEST_F(LineTest, NumCallsIsAnnouncedOnceAfterAChange) {
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_NUMCALLS, 0), 0);
  // Nothing has changed yet, so this call must stay silent.
  line->OnCallCountsChanged();
  EXPECT_TRUE(EventRecorder::Params(LINE_LINEDEVSTATE).empty());

  line->OnCallStateChange(address, nullptr, LINECALLSTATE_CONNECTED, LINECALLSTATE_IDLE);
  line->OnCallCountsChanged();
  // The first call after the change uses up the pending announcement and this second one finds
  // none. The recorder was not reset in between, so the list below covers the whole test and holds
  // exactly one event.
  line->OnCallCountsChanged();
  EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE), std::vector<DWORD_PTR>{LINEDEVSTATE_NUMCALLS});
}

TEST_F(LineTest, ConnectedCountNeverGoesBelowZero) {
  // A decrement at 0 is dropped, not remembered: the following increment gives 1, where a hidden
  // -1 would give 0.
  line->OnConnectedCallCountChange(address, -1);
  EXPECT_EQ(line->GetConnectedCallCount(), 0);
  line->OnConnectedCallCountChange(address, 1);
  EXPECT_EQ(line->GetConnectedCallCount(), 1);
}

// ---- line features ----------------------------------------------------------------------------

TEST_F(LineTest, MakeCallFeatureFollowsTheConnectedCalls) {
  line->GetLineDevCaps().dwMaxNumActiveCalls = 1;
  // Writing the caps through the reference recalculates nothing, so the new limit takes effect in
  // the status only after this call.
  line->RecalcLineFeatures();
  EXPECT_NE(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_MAKECALL, 0u);

  // One connected call reaches the limit of 1. No recalculation is requested here: the count
  // change has to bring the features up to date itself.
  line->OnConnectedCallCountChange(address, 1);
  EXPECT_EQ(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_MAKECALL, 0u);

  line->OnConnectedCallCountChange(address, -1);
  EXPECT_NE(line->GetLineDevStatus().dwLineFeatures & LINEFEATURE_MAKECALL, 0u);
}

// A call's state change leaves its address with the features its counts give, whether the
// address computed them itself or left them to the line's walk of its addresses (monitored).
TEST_F(LineTest, AStateChangeLeavesTheAddressWithItsCurrentFeatures) {
  address->GetAddressCaps().dwMaxNumActiveCalls = 1;
  CTSPICallAppearance* pCall = address->CreateCallAppearance();
  ASSERT_NE(pCall, nullptr);
  // The same call runs through both sharing modes. It enters the second round still connected from
  // the first, so the first step there repeats its state and MAKECALL must simply stay away.
  for (const DWORD dwSharing : {LINEADDRESSSHARING_PRIVATE, LINEADDRESSSHARING_MONITORED}) {
    address->GetAddressCaps().dwAddressSharing = dwSharing;
    // The one active place taken, given back and taken again: MAKECALL goes, comes and goes.
    for (const DWORD dwState : {LINECALLSTATE_CONNECTED, LINECALLSTATE_ONHOLD, LINECALLSTATE_CONNECTED}) {
      SCOPED_TRACE(testing::Message() << "sharing " << dwSharing << ", state " << dwState);
      pCall->SetCallState(dwState);
      // The stored value is read before RecalcAddressFeatures runs below, so a stale one cannot be
      // covered up by that recalculation.
      const DWORD dwStored = address->GetAddressStatus().dwAddressFeatures;
      EXPECT_EQ(dwStored & LINEADDRFEATURE_MAKECALL,
                dwState == LINECALLSTATE_CONNECTED ? 0u : static_cast<DWORD>(LINEADDRFEATURE_MAKECALL));
      EXPECT_EQ(dwStored, address->RecalcAddressFeatures());
    }
  }
}

TEST_F(LineTest, LineOutOfServiceOrDisconnectedHasNoFeatures) {
  // SetUp already put MAKECALL into the caps. With these two added, the caps offer the three
  // features that the rows in service expect.
  line->GetLineDevCaps().dwLineFeatures |= LINEFEATURE_FORWARD | LINEFEATURE_DEVSPECIFIC;
  // Both CONNECTED and INSERVICE are needed, and either alone gives no features. The last row
  // shows that an extra flag does no harm and that the features return after having been taken
  // away.
  struct Case {
    DWORD dwFlags;
    bool fFeatures;
  } const cases[] = {
      {LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE, true},
      {LINEDEVSTATUSFLAGS_CONNECTED, false},
      {LINEDEVSTATUSFLAGS_INSERVICE, false},
      {LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE | LINEDEVSTATUSFLAGS_MSGWAIT, true},
  };
  for (const Case& c : cases) {
    line->SetDeviceStatusFlags(c.dwFlags);
    const DWORD dwFeatures = line->GetLineDevStatus().dwLineFeatures;
    if (c.fFeatures)
      EXPECT_EQ(dwFeatures, LINEFEATURE_FORWARD | LINEFEATURE_DEVSPECIFIC | LINEFEATURE_MAKECALL) << c.dwFlags;
    else
      EXPECT_EQ(dwFeatures, 0u) << c.dwFlags;
  }
}

TEST_F(LineTest, FeatureChangeIsAnnouncedAsOther) {
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_OTHER, 0), 0);
  // Leaving out INSERVICE clears the line's features, and that change is what gets announced.
  line->SetDeviceStatusFlags(LINEDEVSTATUSFLAGS_CONNECTED);
  EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE), std::vector<DWORD_PTR>{LINEDEVSTATE_OTHER});
  // Empties the recorder so that the final check sees only what the recalculation sends. The flags
  // are the same, the result is the same, and so no event may follow.
  EventRecorder::Reset();
  line->RecalcLineFeatures();
  EXPECT_TRUE(EventRecorder::Events().empty());
}

TEST_F(LineTest, FeaturesTheCapsLackAreAddedToThem) {
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_CAPSCHANGE, 0), 0);
  line->GetLineDevCaps().dwLineFeatures = LINEFEATURE_MAKECALL;
  // The status takes exactly the given features, so MAKECALL disappears from it, while the caps
  // only grow and keep MAKECALL beside the new bit.
  line->SetLineFeatures(LINEFEATURE_SETMEDIACONTROL);
  EXPECT_EQ(line->GetLineDevCaps().dwLineFeatures, LINEFEATURE_MAKECALL | LINEFEATURE_SETMEDIACONTROL);
  EXPECT_EQ(line->GetLineDevStatus().dwLineFeatures, LINEFEATURE_SETMEDIACONTROL);
  EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE), std::vector<DWORD_PTR>{LINEDEVSTATE_CAPSCHANGE});
}

// ---- ring counts ------------------------------------------------------------------------------

TEST_F(LineTest, RingsAreCountedPerMode) {
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_RINGING, 0), 0);
  // Makes 1 and 2 the valid ring modes.
  line->GetLineDevCaps().dwRingModes = 2;
  // Passing true starts the count afresh. The four calls therefore report mode 2 ring 1, mode 2
  // ring 2, mode 1 ring 1, and mode 2 ring 1 again instead of 3.
  line->OnRingDetected(2, true);
  line->OnRingDetected(2);
  line->OnRingDetected(1, true);
  line->OnRingDetected(2, true);
  std::vector<std::pair<DWORD_PTR, DWORD_PTR>> rings;
  // Parameter 2 of the event carries the ring mode and parameter 3 the count.
  for (const TapiEvent& e : EventRecorder::Events()) rings.emplace_back(e.dwParam2, e.dwParam3);
  EXPECT_EQ(rings, (std::vector<std::pair<DWORD_PTR, DWORD_PTR>>{{2, 1}, {2, 2}, {1, 1}, {2, 1}}));

  // Modes 0 and 3 lie just outside the valid range on either side. Each raises one assertion and
  // sends no event, so the total stays at 4.
  ExpectedAssertions asserts;
  line->OnRingDetected(0);
  line->OnRingDetected(3);
  EXPECT_EQ(asserts.Raised(), 2);
  EXPECT_EQ(EventRecorder::Events().size(), 4u);
}

// ---- call completions -------------------------------------------------------------------------

TEST_F(LineTest, RemovingAnUnknownCompletionAnnouncesNothing) {
  // Both messages are asked for, so the silence below comes from the unknown id and not from a
  // filter.
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_NUMCOMPLETIONS | LINEDEVSTATE_COMPLCANCEL, 0), 0);
  line->RemoveCallCompletion(42);
  EXPECT_TRUE(EventRecorder::Events().empty());
  EXPECT_EQ(line->UncompleteCall(5, 42), LINEERR_INVALCOMPLETIONID);
}

TEST_F(LineTest, CompletedCallCompletionIsKeptUntilRemoved) {
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_NUMCOMPLETIONS | LINEDEVSTATE_COMPLCANCEL, 0), 0);
  CTSPICallAppearance* pCall = address->CreateCallAppearance();
  auto* pRequest = new RTCompleteCall(pCall, 9, LINECALLCOMPLMODE_CAMPON, 3);
  // The request is handed over directly as successfully completed, without passing through the
  // line's queue.
  line->OnRequestComplete(pRequest, 0);
  // The handle has to be read before DecRef, which may free the request.
  const auto dwCompletionID = static_cast<DWORD>(pRequest->GetHandle());  // what TAPI was given
  pRequest->DecRef();

  ASSERT_NE(line->FindCompletionByID(dwCompletionID), nullptr);
  // The lookups by call, by id and by the value 3 given to the request must all reach the same
  // entry, even though the test has let go of the request.
  EXPECT_EQ(line->FindCompletionByCall(pCall), line->FindCompletionByID(dwCompletionID));
  EXPECT_EQ(line->FindCallCompletion(3), line->FindCompletionByID(dwCompletionID));
  EXPECT_EQ(line->GetCallCompletionCount(), 1u);

  line->RemoveCallCompletion(dwCompletionID, true);
  EXPECT_EQ(line->GetCallCompletionCount(), 0u);
  // The first NUMCOMPLETIONS comes from adding the completion. Its removal with true then sends
  // COMPLCANCEL followed by the second NUMCOMPLETIONS.
  EXPECT_EQ(EventRecorder::Params(LINE_LINEDEVSTATE),
            (std::vector<DWORD_PTR>{LINEDEVSTATE_NUMCOMPLETIONS, LINEDEVSTATE_COMPLCANCEL,
                                    LINEDEVSTATE_NUMCOMPLETIONS}));
}

}  // namespace
}  // namespace line_test
