// A line kept in step with its PBX user's records: service state, renames and new numbers, the
// park line, the trunk prefix, the virtual calls of an uncontrolled user, and the reset.
#include "line_setup_fixture.h"

namespace line_setup_test {
namespace {

using LineStatusTest = LineSetupTest;

struct ServiceCase {
  const char16_t* type;
  int state;
  bool inService;
};

// Only users that register with the PBX follow its state.
const ServiceCase kServiceCases[] = {
    {u"ep", 1, true},       {u"ep", 2, false},     {u"executive", 0, false}, {u"trunk", 3, false},
    {u"gw", 1, true},       {u"loc", 2, false},    {u"waiting", 2, true},    {u"waiting", 1, true},
    {u"mapping", 0, true},
};

TEST_F(LineStatusTest, OnlyRegisteringUsersGoOutOfServiceWithTheirState) {
  Configure({});
  int n = 0;
  for (const ServiceCase& c : kServiceCases) {
    SCOPED_TRACE(testing::Message() << "case #" << n);
    const User user = User(u"s" + std::u16string(1, static_cast<char16_t>(u'a' + n++)), c.type);
    CTSPLine* line = NewLine(user);
    // From in service and from out of service alike.
    for (const int before : {1, 2}) {
      line->UpdateStatus(User(user).State(before));
      EXPECT_FALSE(line->UpdateStatus(User(user).State(c.state)));  // no status callbacks
      EXPECT_EQ((StatusFlags(line) & LINEDEVSTATUSFLAGS_INSERVICE) != 0, c.inService);
    }
  }
}

TEST_F(LineStatusTest, ARenamedUserMovesItsNameEntryAndRenamesTheLine) {
  Configure({.lineTemplate = u"%c/%e"});
  CTSPLine* line = NewLine(User(u"anna").E164(u"201"));
  ASSERT_EQ(line->GetName(), u"anna/201");
  line->ShowUserCache() = "old reply";

  line->UpdateStatus(User(u"anne").E164(u"201"));
  EXPECT_EQ(line->GetCn(), u"anne");
  EXPECT_EQ(device_->FindByCn(u"anna"), nullptr);
  EXPECT_EQ(device_->FindByCn(u"anne"), line);
  EXPECT_EQ(line->GetName(), u"anne/201");
  EXPECT_TRUE(line->ShowUserCache().empty());
}

TEST_F(LineStatusTest, ANewNumberMovesItsEntryAndRedialsTheAddress) {
  Configure({.lineTemplate = u"%c/%e"});
  CTSPLine* line = NewLine(User(u"anna").E164(u"201"));
  line->UpdateStatus(User(u"anna").E164(u"202"));
  EXPECT_EQ(device_->FindByE164(u"201"), nullptr);
  EXPECT_EQ(device_->FindByE164(u"202"), line);
  EXPECT_EQ(line->GetName(), u"anna/202");
  ASSERT_EQ(line->GetAddressCount(), 1u);
  EXPECT_EQ(line->GetAddress(0)->GetDialableAddress(), u"202");

  // A number taken away: no entry at all, the name follows.
  line->UpdateStatus(User(u"anna"));
  EXPECT_EQ(device_->FindByE164(u"202"), nullptr);
  EXPECT_EQ(line->GetName(), u"anna/");
}

TEST_F(LineStatusTest, ANumberForALineWithoutAddressGivesItOne) {
  Configure({});
  CTSPLine* line = NewLine(User(u"anna").Inactive());
  ASSERT_EQ(line->GetAddressCount(), 0u);
  line->UpdateStatus(User(u"anna").E164(u"203"));
  ASSERT_EQ(line->GetAddressCount(), 1u);
  EXPECT_EQ(line->GetAddress(0)->GetDialableAddress(), u"203");
  EXPECT_EQ(device_->FindByE164(u"203"), line);
}

TEST_F(LineStatusTest, TheParkUsersLineBecomesAndStopsBeingTheParkLine) {
  Configure({});
  CTSPLine* park = NewLine(User(u"_PARK_", u"waiting"));
  CTSPLine* other = NewLine(User(u"_PARK_", u"waiting").E164(u"9"));
  EXPECT_EQ(device_->GetParkLine(), nullptr);  // set by status updates only

  park->UpdateStatus(User(u"_PARK_", u"waiting"));
  EXPECT_EQ(device_->GetParkLine(), park);
  EXPECT_TRUE(device_->IsParkUserPresent());
  // A second park user does not take the place over.
  other->UpdateStatus(User(u"_PARK_", u"waiting").E164(u"9"));
  EXPECT_EQ(device_->GetParkLine(), park);

  // The park line goes when its type changes, and when it is renamed.
  park->UpdateStatus(User(u"_PARK_", u"ep"));
  EXPECT_EQ(device_->GetParkLine(), nullptr);
  park->UpdateStatus(User(u"_PARK_", u"waiting"));
  EXPECT_EQ(device_->GetParkLine(), park);
  park->UpdateStatus(User(u"parked", u"waiting"));
  EXPECT_EQ(device_->GetParkLine(), nullptr);
  other->UpdateStatus(User(u"_PARK_", u"waiting").E164(u"9"));
  EXPECT_EQ(device_->GetParkLine(), other);
}

TEST_F(LineStatusTest, ATrunkInServiceOffersItsNumberAsTrunkPrefix) {
  Configure({});
  CTSPLine* trunk = NewLine(User(u"trunk-1", u"trunk").E164(u"0"));
  trunk->UpdateStatus(User(u"trunk-1", u"trunk").E164(u"0").State(2));
  EXPECT_EQ(device_->GetTrunkPrefix(), u"");
  trunk->UpdateStatus(User(u"trunk-1", u"trunk").E164(u"0").State(1));
  EXPECT_EQ(device_->GetTrunkPrefix(), u"0");
}

// ---- virtual calls ----

TEST_F(LineStatusTest, VirtualCallsShowTheUsersChannelAndAlertCounts) {
  Configure({});
  CTSPLine* line = NewLine(User(u"anna"));
  line->VirtualCallUpdate(User(u"anna").Calls(3, 1));
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_ACCEPTED), 1);
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_CONNECTED), 2);
  EXPECT_EQ(CallStates(line).size(), 3u);
  std::vector<CBaseObjectRef<CTSPCall>> calls;
  for (unsigned slot = 0; slot < CTSPLine::kVirtualCallSlots; ++slot) {
    if (CTSPCall* pCall = line->GetVirtualCall(slot)) {
      pCall->AddRef();
      calls.push_back(CBaseObjectRef<CTSPCall>::Adopt(pCall));
    }
  }

  line->VirtualCallUpdate(User(u"anna").Calls(0, 0));
  for (const auto& call : calls) EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
  for (unsigned slot = 0; slot < CTSPLine::kVirtualCallSlots; ++slot) EXPECT_EQ(line->GetVirtualCall(slot), nullptr);
  // TAPI never saw them (the line is closed): they leave the address.
  EXPECT_TRUE(CallStates(line).empty());
  EXPECT_EQ(TraceCount(u"loop detected"), 0u);
}

struct CountCase {
  int channel, alert;
  int accepted, connected;
};

// Counts outside 0..8 are brought inside; more ringing calls than calls count as all ringing.
const CountCase kCountCases[] = {
    {1, 3, 1, 0}, {2, 2, 2, 0}, {0, 5, 0, 0}, {9, 0, 0, 8}, {12, 12, 8, 0}, {-1, -4, 0, 0}, {3, -1, 0, 3},
};

TEST_F(LineStatusTest, VirtualCallCountsAreClampedBeforeUse) {
  Configure({});
  int n = 0;
  for (const CountCase& c : kCountCases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channel << " alert " << c.alert);
    platform::ClearDebugOutput();
    const User user = User(u"v" + std::u16string(1, static_cast<char16_t>(u'a' + n++)));
    CTSPLine* line = NewLine(user);
    line->VirtualCallUpdate(User(user).Calls(c.channel, c.alert));
    EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_ACCEPTED), c.accepted);
    EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_CONNECTED), c.connected);
    EXPECT_EQ(TraceCount(u"loop detected"), 0u);
  }
}

// From one count to the next: ringing calls are answered in place; a connected call that must
// ring again is replaced by a ringing one.
TEST_F(LineStatusTest, VirtualCallsMoveFromOneCountToTheNext) {
  Configure({});
  CTSPLine* line = NewLine(User(u"anna"));
  line->VirtualCallUpdate(User(u"anna").Calls(2, 2));
  const CTSPCall* ringing = line->GetVirtualCall(CTSPLine::kVirtualCallSlots - 1);
  ASSERT_NE(ringing, nullptr);

  line->VirtualCallUpdate(User(u"anna").Calls(2, 0));
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_CONNECTED), 2);
  EXPECT_EQ(line->GetVirtualCall(CTSPLine::kVirtualCallSlots - 1), ringing);
  EXPECT_EQ(ringing->GetCallState(), static_cast<DWORD>(LINECALLSTATE_CONNECTED));

  line->VirtualCallUpdate(User(u"anna").Calls(2, 1));
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_ACCEPTED), 1);
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_CONNECTED), 1);
  line->VirtualCallUpdate(User(u"anna").Calls(1, 0));
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_ACCEPTED), 0);
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_CONNECTED), 1);
  EXPECT_EQ(TraceCount(u"loop detected"), 0u);
}

// A virtual call the frame took away (TAPI closed the line) no longer counts.
TEST_F(LineStatusTest, AVirtualCallThatWentIdleElsewhereIsReplaced) {
  Configure({});
  CTSPLine* line = NewLine(User(u"anna"));
  line->VirtualCallUpdate(User(u"anna").Calls(1, 0));
  ReleaseCalls(line);
  line->VirtualCallUpdate(User(u"anna").Calls(1, 0));
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_CONNECTED), 1);
  EXPECT_EQ(CallStates(line), std::vector<DWORD>{LINECALLSTATE_CONNECTED});
}

TEST_F(LineStatusTest, AResetIdlesTheVirtualCallsAndTakesTheLineOutOfService) {
  Configure({});
  CTSPLine* line = NewLine(User(u"anna"));
  line->UpdateStatus(User(u"anna"));
  line->VirtualCallUpdate(User(u"anna").Calls(2, 1));
  ASSERT_NE(StatusFlags(line) & LINEDEVSTATUSFLAGS_INSERVICE, 0u);
  line->Reset();
  EXPECT_EQ(VirtualCallsIn(line, LINECALLSTATE_ACCEPTED) + VirtualCallsIn(line, LINECALLSTATE_CONNECTED), 0);
  EXPECT_TRUE(CallStates(line).empty());
  EXPECT_EQ(StatusFlags(line) & LINEDEVSTATUSFLAGS_INSERVICE, 0u);
  // The next status update brings it back.
  line->UpdateStatus(User(u"anna"));
  EXPECT_NE(StatusFlags(line) & LINEDEVSTATUSFLAGS_INSERVICE, 0u);
}

}  // namespace
}  // namespace line_setup_test
