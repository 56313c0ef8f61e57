// The calls of an address: creation and removal, the counts kept for TAPI with their
// LINE_ADDRESSSTATE events, the address features that follow them, the address's life and its
// media-service bindings.
#include <gtest/gtest.h>

#include <thread>

#include "address_fixture.h"
#include "msp.h"

namespace address_test {
namespace {

// Tests how an address keeps its list of calls, its counts, its features and its media-service
// drivers in step. Calls come from CreateCallAppearance and change either through SetCallState,
// which updates the address by itself, or through direct UpdateCallCounts and OnCallStateChange
// calls with chosen states. The results are read from the address status and from the events that
// line_ records. Calls are reference counted: the address's list holds one reference and HeldCall
// adds another, so a test can still inspect a call after its removal.
class AddressCallsTest : public AddressTest {
 protected:
  // addr_ is already set here, because member initialisers run before the constructor body. With
  // all bits on, no address state is filtered out unless a test narrows the mask.
  AddressCallsTest() { addr_->SetStatusMessages(0xFFFFFFFF); }

  // A call the test holds a reference of its own on, so it can look at it after removal.
  CTSPICallAppearance* HeldCall(HTAPICALL htCall = nullptr) {
    CTSPICallAppearance* pCall = addr_->CreateCallAppearance(htCall);
    if (pCall != nullptr) {
      pCall->AddRef();
      held_.push_back(pCall);
    }
    return pCall;
  }
  // Runs before the base fixture's destructor, so the test's own references are given back before
  // the base is torn down.
  ~AddressCallsTest() override {
    for (CTSPICallAppearance* pCall : held_) pCall->DecRef();
  }

  // Two active calls are allowed; the feature table below relies on this when it sets
  // dwNumActiveCalls to 2 to fill the address.
  CTSPIAddressInfo* addr_ = MakeAddress({.maxActive = 2});
  std::vector<CTSPICallAppearance*> held_;
};

// ---- counts --------------------------------------------------------------------------------

struct CountStep {
  // The counts in a row are totals after the step, not differences.
  const char* what;
  int call;  // which of two calls changes
  DWORD oldState, newState;
  DWORD active, onHold, onHoldPend;
  // Equals the active count in every row: a dialling call is included, a held one is not.
  LONG connected;
  bool numCalls;  // LINE_ADDRESSSTATE NUMCALLS follows
};

constexpr DWORD U = LINECALLSTATE_UNKNOWN, C = LINECALLSTATE_CONNECTED, H = LINECALLSTATE_ONHOLD,
                PT = LINECALLSTATE_ONHOLDPENDTRANSFER, PC = LINECALLSTATE_ONHOLDPENDCONF, I = LINECALLSTATE_IDLE,
                D = LINECALLSTATE_DIALING;

// The rows form one history of two calls and can't be reordered. For example, the hold step turns
// 2 active, 0 held into 1 and 1; pending transfer then moves the held call to the pending count,
// which pending conference shares, so that change sends no event. The last three rows start from
// zero counts, which must stay at zero, though NUMCALLS is still sent.
const CountStep kSteps[] = {
    {"first call connects", 0, U, C, 1, 0, 0, 1, true},
    {"second call dials", 1, U, D, 2, 0, 0, 2, true},
    {"dialling to connected is no count change", 1, D, C, 2, 0, 0, 2, false},
    {"second call goes on hold", 1, C, H, 1, 1, 0, 1, true},
    {"on hold again changes nothing", 1, H, H, 1, 1, 0, 1, false},
    {"held call becomes held pending transfer", 1, H, PT, 1, 0, 1, 1, true},
    {"pending transfer to pending conference keeps the count", 1, PT, PC, 1, 0, 1, 1, false},
    {"pending conference goes idle", 1, PC, I, 1, 0, 0, 1, true},
    {"first call goes idle", 0, C, I, 0, 0, 0, 0, true},
    {"a stray idle from connected never goes below 0", 0, C, I, 0, 0, 0, 0, true},
    {"a stray idle from hold never goes below 0", 0, H, I, 0, 0, 0, 0, true},
    {"a stray idle from pending never goes below 0", 0, PT, I, 0, 0, 0, 0, true},
};

TEST_F(AddressCallsTest, CountsFollowEachStateChangeAndNeverGoBelowZero) {
  CTSPICallAppearance* calls[] = {HeldCall(), HeldCall()};
  ASSERT_NE(calls[0], nullptr);
  ASSERT_NE(calls[1], nullptr);
  for (const CountStep& s : kSteps) {
    SCOPED_TRACE(s.what);
    // Drops the events of the calls' creation and of earlier steps, so that the NUMCALLS count
    // below belongs to this step alone.
    line_->ClearEvents();
    // Both functions take the new state before the old one, the reverse of the order in CountStep.
    // The states are only passed as arguments; the call itself is not moved with SetCallState.
    addr_->UpdateCallCounts(calls[s.call], s.newState, s.oldState);
    addr_->OnCallStateChange(calls[s.call], s.newState, s.oldState);
    const LINEADDRESSSTATUS& status = addr_->GetAddressStatus();
    EXPECT_EQ(status.dwNumActiveCalls, s.active);
    EXPECT_EQ(status.dwNumOnHoldCalls, s.onHold);
    EXPECT_EQ(status.dwNumOnHoldPendCalls, s.onHoldPend);
    EXPECT_EQ(addr_->GetConnectedCallCount(), s.connected);
    const std::vector<DWORD> states = line_->AddressStates();
    EXPECT_EQ(std::count(states.begin(), states.end(), LINEADDRESSSTATE_NUMCALLS), s.numCalls ? 1 : 0);
  }
}

TEST_F(AddressCallsTest, NoStateEventWithoutTheBitsInTheMask) {
  CTSPICallAppearance* pCall = HeldCall();
  addr_->SetStatusMessages(LINEADDRESSSTATE_INUSEZERO | LINEADDRESSSTATE_FORWARD);
  // Creating the call has already recorded events, and the checks below expect exactly one.
  line_->ClearEvents();
  addr_->UpdateCallCounts(pCall, C, U);
  addr_->OnCallStateChange(pCall, C, U);
  addr_->AddForwardEntry(LINEFORWARDMODE_UNCOND, nullptr, u"12", 0);
  // Two bits are reported at once, but the mask holds only FORWARD, so a single event with that
  // bit goes out.
  addr_->OnAddressStateChange(LINEADDRESSSTATE_FORWARD | LINEADDRESSSTATE_NUMCALLS);
  EXPECT_EQ(line_->AddressStates(), std::vector<DWORD>{LINEADDRESSSTATE_FORWARD});
  ASSERT_EQ(line_->CountOf(LINE_ADDRESSSTATE), 1u);
  EXPECT_EQ(line_->Events()[0].dwParam1, addr_->GetAddressID());
}

TEST_F(AddressCallsTest, ConcurrentStateChangesOfSeveralCallsKeepTheCountsWhole) {
  constexpr int kThreads = 4, kRounds = 200;
  // Created before the threads start, so that only the count updates run concurrently.
  std::vector<CTSPICallAppearance*> calls;
  for (int i = 0; i < kThreads; ++i) calls.push_back(HeldCall());
  // Each worker drives its own call through a life again and again, as the PBX's records do.
  const std::pair<DWORD, DWORD> kLife[] = {{U, D}, {D, C}, {C, H}, {H, C}, {C, PT}, {PT, I}, {I, U}};
  std::vector<std::thread> workers;
  for (int i = 0; i < kThreads; ++i) {
    // pCall is copied into the lambda, since a reference to i would change under the thread as the
    // loop goes on. The rest is captured by reference, which holds because the threads are joined
    // before those locals end.
    workers.emplace_back([&, pCall = calls[i]] {
      for (int round = 0; round < kRounds; ++round)
        for (const auto& [oldState, newState] : kLife) {
          addr_->UpdateCallCounts(pCall, newState, oldState);
          addr_->OnCallStateChange(pCall, newState, oldState);
        }
    });
  }
  for (std::thread& t : workers) t.join();
  const LINEADDRESSSTATUS& status = addr_->GetAddressStatus();
  // Each round of kLife returns to its starting state, so it adds nothing overall. A decrement
  // lost among the 4 * 200 * 7 = 5600 changes would leave a count above zero.
  EXPECT_EQ(status.dwNumActiveCalls, 0u);
  EXPECT_EQ(status.dwNumOnHoldCalls, 0u);
  EXPECT_EQ(status.dwNumOnHoldPendCalls, 0u);
  EXPECT_EQ(addr_->GetConnectedCallCount(), 0);
}

// ---- a call's life -------------------------------------------------------------------------

TEST_F(AddressCallsTest, InUseFollowsTheLifeOfACall) {
  CTSPICallAppearance* pCall = HeldCall();
  ASSERT_NE(pCall, nullptr);
  // The address is in use as soon as the call exists, before it has any state that counts as
  // active.
  EXPECT_EQ(addr_->GetAddressStatus().dwNumInUse, 1u);
  pCall->SetCallState(LINECALLSTATE_CONNECTED);
  EXPECT_EQ(addr_->GetAddressStatus().dwNumActiveCalls, 1u);
  EXPECT_EQ(addr_->GetAddressStatus().dwNumInUse, 1u);
  pCall->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(addr_->GetAddressStatus().dwNumActiveCalls, 0u);
  // Going idle is enough to end the use; the call has not been removed from the list.
  EXPECT_EQ(addr_->GetAddressStatus().dwNumInUse, 0u);
  // INUSEONE comes from the creation and the first NUMCALLS from connecting. Going idle sends the
  // other two, the count change before INUSEZERO.
  EXPECT_EQ(line_->AddressStates(), (std::vector<DWORD>{LINEADDRESSSTATE_INUSEONE, LINEADDRESSSTATE_NUMCALLS,
                                                        LINEADDRESSSTATE_NUMCALLS, LINEADDRESSSTATE_INUSEZERO}));
}

TEST_F(AddressCallsTest, InUseZeroWaitsForTheLastCallThatIsNotIdle) {
  CTSPICallAppearance* pFirst = HeldCall();
  CTSPICallAppearance* pSecond = HeldCall();
  pFirst->SetCallState(LINECALLSTATE_CONNECTED);
  pSecond->SetCallState(LINECALLSTATE_CONNECTED);
  pFirst->SetCallState(LINECALLSTATE_IDLE);
  // One call is idle and the other still connected, so the address stays in use; the event count
  // at the end shows that INUSEZERO was sent once.
  EXPECT_EQ(addr_->GetAddressStatus().dwNumInUse, 1u);
  pSecond->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(addr_->GetAddressStatus().dwNumInUse, 0u);
  const std::vector<DWORD> states = line_->AddressStates();
  EXPECT_EQ(std::count(states.begin(), states.end(), LINEADDRESSSTATE_INUSEONE), 1);
  EXPECT_EQ(std::count(states.begin(), states.end(), LINEADDRESSSTATE_INUSEZERO), 1);
}

TEST_F(AddressCallsTest, NewCallIsAnnouncedUnlessTapiNamedItOrTheAddressIsMonitored) {
  CTSPICallAppearance* pFound = HeldCall();
  ASSERT_EQ(line_->CountOf(LINE_NEWCALL), 1u);
  EXPECT_EQ(line_->Events()[0].dwParam1, pFound->GetHandle());
  // The call was created without a TAPI handle and holds one once it has been announced.
  EXPECT_EQ(pFound->GetCallHandle(), reinterpret_cast<HTAPICALL>(0x7000));

  auto* htTapi = reinterpret_cast<HTAPICALL>(0x5150);
  CTSPICallAppearance* pNamed = HeldCall(htTapi);
  EXPECT_EQ(pNamed->GetCallHandle(), htTapi);
  // Calls the address directly and not HeldCall, which would take a second reference on the same
  // call.
  EXPECT_EQ(addr_->CreateCallAppearance(htTapi), pNamed) << "the same handle gives the same call";
  EXPECT_EQ(addr_->GetCallCount(), 2u);
  EXPECT_EQ(line_->CountOf(LINE_NEWCALL), 1u);
  EXPECT_EQ(addr_->FindCallByTapiHandle(htTapi), pNamed);
  EXPECT_EQ(addr_->GetCall(0), pFound);
  EXPECT_EQ(addr_->GetCall(1), pNamed);
  // An index past the last call gives null, and valid indexes follow the order of creation.
  EXPECT_EQ(addr_->GetCall(2), nullptr);

  CTSPIAddressInfo* pMonitored = MakeAddress({.sharing = LINEADDRESSSHARING_MONITORED});
  ASSERT_NE(pMonitored->CreateCallAppearance(), nullptr);
  EXPECT_EQ(line_->CountOf(LINE_NEWCALL), 1u);
}

TEST_F(AddressCallsTest, RemovedCallIsIdleWithoutHandleAndGoneFromTheList) {
  CTSPICallAppearance* pCall = HeldCall();
  pCall->SetCallState(LINECALLSTATE_CONNECTED);
  // Counts the list's reference and the test's own, taken before the removal so that the drop by
  // one can be seen.
  const LONG refs = pCall->GetRefCount();
  addr_->RemoveCallAppearance(pCall);
  EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
  EXPECT_EQ(pCall->GetCallHandle(), nullptr);
  EXPECT_EQ(addr_->GetCallCount(), 0u);
  EXPECT_EQ(pCall->GetRefCount(), refs - 1) << "the list's reference is given back";
  EXPECT_EQ(addr_->GetAddressStatus().dwNumActiveCalls, 0u);
  // If this gave back another reference, it would be the test's own, and the fixture's destructor
  // would then release a call that is already gone.
  addr_->RemoveCallAppearance(pCall);  // a second removal does nothing
  EXPECT_EQ(pCall->GetRefCount(), refs - 1);
}

TEST_F(AddressCallsTest, DestroyedAddressGivesBackTheCallsStillListed) {
  CTSPIAddressInfo* pAddr = MakeAddress();
  // Relies on the new address being the last entry, so no other address may be made between these
  // two lines.
  addresses_.pop_back();  // this test releases it
  CTSPICallAppearance* pCall = pAddr->CreateCallAppearance();
  ASSERT_NE(pCall, nullptr);
  pCall->AddRef();
  held_.push_back(pCall);
  const LONG refs = pCall->GetRefCount();
  // Releases the address while its call is still listed. The call survives on the test's
  // reference, and the count must fall by exactly the list's one.
  pAddr->DecRef();
  EXPECT_EQ(pCall->GetRefCount(), refs - 1);
}

// ---- features ------------------------------------------------------------------------------

struct FeatureCase {
  const char* what;
  DWORD devStatusFlags;
  DWORD activeCalls;
  DWORD features;
};

TEST_F(AddressCallsTest, AddressFeaturesFollowTheLineAndTheCalls) {
  const FeatureCase kCases[] = {
      {"line connected and in service", LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE, 0,
       LINEADDRFEATURE_FORWARD | LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_PICKUP},
      {"line out of service", LINEDEVSTATUSFLAGS_CONNECTED, 0, 0},
      {"line not connected", LINEDEVSTATUSFLAGS_INSERVICE, 0, 0},
      {"every active call in use: no new call", LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE, 2,
       LINEADDRFEATURE_FORWARD},
  };
  for (const FeatureCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // The line flags and the active count are written straight into the status structures, so each
    // row tests the calculation without real calls. With 2 of 2 active calls, MAKECALL and PICKUP
    // go while FORWARD stays.
    line_->GetLineDevStatus().dwDevStatusFlags = c.devStatusFlags;
    addr_->GetAddressStatus().dwNumActiveCalls = c.activeCalls;
    EXPECT_EQ(addr_->RecalcAddressFeatures(), c.features);
    EXPECT_EQ(addr_->GetAddressStatus().dwAddressFeatures, c.features);
  }
}

TEST_F(AddressCallsTest, FeaturesThatNeedATerminalAConnectedCallOrACompletion) {
  // Set before the address is made. The features expected below stay within these four functions.
  sp_.SetExportedFunctions({TSPI_LINEMAKECALL, TSPI_LINESETTERMINAL, TSPI_LINESETUPCONFERENCE, TSPI_LINEUNCOMPLETECALL});
  CTSPIAddressInfo* pAddr = MakeAddress();
  CTSPICallAppearance* pCall = pAddr->CreateCallAppearance();
  ASSERT_NE(pCall, nullptr);
  EXPECT_EQ(pAddr->RecalcAddressFeatures(), static_cast<DWORD>(LINEADDRFEATURE_MAKECALL))
      << "no terminal, no connected call, no call completion";
  line_->AddTerminal(u"Handset", LINETERMCAPS{LINETERMDEV_PHONE, LINETERMMODE_BUTTONS, LINETERMSHARING_SHAREDEXCL});
  pCall->SetCallState(LINECALLSTATE_CONNECTED);
  // Read from the status without a call of RecalcAddressFeatures, so the state change itself must
  // have refreshed the features.
  EXPECT_EQ(pAddr->GetAddressStatus().dwAddressFeatures,
            static_cast<DWORD>(LINEADDRFEATURE_SETTERMINAL | LINEADDRFEATURE_SETUPCONF))
      << "the connected call fills the only active place: no new call";
  // Frees the active place, so MAKECALL returns and SETUPCONF goes with the connected call;
  // SETTERMINAL stays because the terminal does.
  pCall->SetCallState(LINECALLSTATE_IDLE);
  EXPECT_EQ(pAddr->GetAddressStatus().dwAddressFeatures,
            static_cast<DWORD>(LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_SETTERMINAL));
}

TEST_F(AddressCallsTest, SetAddressFeaturesTakesMissingBitsIntoTheCaps) {
  line_->ClearEvents();
  // UNPARK is new to the address. It is added to the capabilities as well as to the status, and
  // CAPSCHANGE goes out ahead of the OTHER that reports the new features.
  addr_->SetAddressFeatures(LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_UNPARK);
  EXPECT_NE(addr_->GetAddressCaps().dwAddressFeatures & LINEADDRFEATURE_UNPARK, 0u);
  EXPECT_EQ(addr_->GetAddressStatus().dwAddressFeatures,
            static_cast<DWORD>(LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_UNPARK));
  EXPECT_EQ(line_->AddressStates(), (std::vector<DWORD>{LINEADDRESSSTATE_CAPSCHANGE, LINEADDRESSSTATE_OTHER}));
  addr_->SetAddressFeatures(LINEADDRFEATURE_MAKECALL | LINEADDRFEATURE_UNPARK);
  EXPECT_EQ(line_->AddressStates().size(), 2u) << "the same features again send nothing";
}

// ---- moving a call to another line -----------------------------------------------------------

struct MoveCase {
  const char* what;
  DWORD origin;
  // 0 asks for no particular state; the walk then depends on the call's origin.
  DWORD askedState;
  std::vector<DWORD> states;  // LINE_CALLSTATE of the new call, in order
};

TEST_F(AddressCallsTest, MovedCallWalksToTheAskedStateOnTheNewLineAndTheOldGoesIdle) {
  const MoveCase kCases[] = {
      {"an inbound call offers, then connects", LINECALLORIGIN_INBOUND, 0,
       {LINECALLSTATE_OFFERING, LINECALLSTATE_CONNECTED}},
      {"an outbound call asked to connect dials", LINECALLORIGIN_OUTBOUND, LINECALLSTATE_CONNECTED,
       {LINECALLSTATE_DIALTONE, LINECALLSTATE_DIALING, LINECALLSTATE_PROCEEDING, LINECALLSTATE_CONNECTED}},
      {"an outbound call without a state asked", LINECALLORIGIN_OUTBOUND, 0,
       {LINECALLSTATE_DIALTONE, LINECALLSTATE_CONNECTED}},
      {"another state asked: no walk", LINECALLORIGIN_INBOUND, LINECALLSTATE_ONHOLD, {}},
  };
  for (const MoveCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own line and address, so the recorded events belong to one move only.
    auto* pOtherLine = new RecordingLine;
    pOtherLine->GetLineDevStatus().dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    // The moved call arrives with voice, which the line must have.
    pOtherLine->GetLineDevCaps().dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
    auto* pTarget = new CTSPIAddressInfo;
    pTarget->Init(pOtherLine, 0, u"300", nullptr, true, true, LINEMEDIAMODE_INTERACTIVEVOICE, LINEBEARERMODE_VOICE, 0,
                  0, 2, 1, 1, 0, 0, LINEADDRESSSHARING_PRIVATE, 0);
    CTSPICallAppearance* pCall = addr_->CreateCallAppearance(nullptr, 0, c.origin, LINECALLREASON_DIRECT);
    ASSERT_NE(pCall, nullptr);
    // Keeps the old call readable after the move and through its removal.
    pCall->AddRef();
    pCall->SetCallState(LINECALLSTATE_CONNECTED);

    // Returns a new call owned by the target, with the old call's reason carried over. The old
    // call must be idle afterwards without the test setting it.
    CTSPICallAppearance* pMoved = pTarget->MoveCall(pCall, 0, c.askedState, 0, 0);
    ASSERT_NE(pMoved, nullptr);
    EXPECT_EQ(pMoved->GetAddressOwner(), pTarget);
    EXPECT_EQ(pMoved->GetCallInfoStruct().dwReason, static_cast<DWORD>(LINECALLREASON_DIRECT));
    std::vector<DWORD> states;
    for (const SentEvent& e : pOtherLine->Events())
      if (e.dwMsg == LINE_CALLSTATE && e.pCall == pMoved) states.push_back(static_cast<DWORD>(e.dwParam1));
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(pCall->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));

    // The old call is idle but still listed, so it is removed before the next case. The target
    // address goes before its line, which it was initialised with.
    addr_->RemoveCallAppearance(pCall);
    pCall->DecRef();
    pTarget->RemoveCallAppearance(pMoved);
    pTarget->DecRef();
    pOtherLine->DecRef();
  }
}

// ---- media-service bindings ----------------------------------------------------------------

TEST_F(AddressCallsTest, MediaServiceDriversAreCreatedAndClosedByTheirAddress) {
  auto* htMSP = reinterpret_cast<HTAPIMSPLINE>(0x4D53);
  HDRVMSPLINE hdMSP = nullptr;
  ASSERT_EQ(addr_->CreateMSPInstance(htMSP, &hdMSP), 0);
  ASSERT_NE(hdMSP, nullptr);
  EXPECT_EQ(addr_->GetMSPDriverCount(), 1u);
  auto* pDriver = ObjectFromHandle<CMSPDriver>(hdMSP, OBJCLASS_MSPDRIVER);
  ASSERT_NE(pDriver, nullptr);
  EXPECT_EQ(pDriver->GetAddressOwner(), addr_);
  EXPECT_EQ(pDriver->GetTapiHandle(), htMSP);

  CTSPIAddressInfo* pOther = MakeAddress();
  // A driver can be closed only through the address that created it; the refusal leaves it listed
  // and usable.
  EXPECT_EQ(pOther->CloseMSPInstance(pDriver), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(addr_->GetMSPDriverCount(), 1u);
  // Closing takes the driver off its address and ends the object, so pDriver must not be used
  // after this. Only the handle's value is looked up below.
  EXPECT_EQ(pDriver->Close(), 0);
  EXPECT_EQ(addr_->GetMSPDriverCount(), 0u);
  EXPECT_FALSE(IsValidBaseObject(hdMSP, OBJCLASS_MSPDRIVER)) << "the closed driver is gone";
}

}  // namespace
}  // namespace address_test
