// linePickup against the test PBX: whose ringing call the request names (by cn, by number, or
// the user's group), what the PBX is asked, and the new call that takes the picked-up leg.
#include "line_requests_transfer_fixture.h"
#include "request.h"
#include "rt_dial.h"

namespace {

using namespace transfer_testing;

struct PickupCase {
  const char* name;
  std::optional<DialStringEntry> entry;
  const char16_t* group;
  bool bertRings;
  LONG result;
  size_t pickups;      // UserPickup requests the PBX receives
  const char* sentCn;  // the cn the request names; empty for none
};

DialStringEntry Entry(const char16_t* number, const char16_t* name, const char16_t* subaddress) {
  return DialStringEntry{number, name, subaddress, false};
}

const PickupCase kPickups[] = {
    {"ByName", Entry(u"", u"bert", u""), u"", true, 0, 1, "bert"},
    {"ByNumber", Entry(u"202", u"", u""), u"", true, 0, 1, "bert"},
    {"ByGroup", std::nullopt, u"sales", true, 0, 1, ""},
    {"ImplicitGroup", std::nullopt, u"", true, 0, 1, ""},
    {"UnknownName", Entry(u"", u"nobody", u""), u"", true, LINEERR_OPERATIONUNAVAIL, 0, ""},
    {"UnknownNumber", Entry(u"0399", u"", u""), u"", true, LINEERR_OPERATIONUNAVAIL, 0, ""},
    {"Subaddress", Entry(u"", u"", u"17"), u"", true, LINEERR_OPERATIONUNAVAIL, 0, ""},
    {"EmptyAddress", Entry(u"", u"", u""), u"", true, LINEERR_INVALADDRESS, 0, ""},
    {"NothingRinging", Entry(u"", u"bert", u""), u"", false, LINEERR_OPERATIONFAILED, 1, "bert"},
};

class PickupRequestsTest : public TransferRequestsTest {
 protected:
  using TransferRequestsTest::TransferRequestsTest;
  // The call the frame creates for a pickup on anna's line.
  CallRef PickupCall() {
    return Keep(dynamic_cast<CTSPCall*>(anna_->GetAddress(0)->CreateCallAppearance(
        NextTapiCall(), 0, LINECALLORIGIN_UNKNOWN, LINECALLREASON_PICKUP)));
  }
  // The picked-up call as the request leaves it: the new leg's handle, a call id of its own,
  // the pickup reason.
  void ExpectPickedUp(const CTSPCall* pCall, const testpbx::Leg& leg) const {
    EXPECT_EQ(pCall->GetPBXCallHandle(), static_cast<DWORD>(leg.handle));
    EXPECT_NE(pCall->GetCallID(), 0u);
    EXPECT_EQ(pCall->GetCallInfoStruct().dwReason, static_cast<DWORD>(LINECALLREASON_PICKUP));
  }
  std::optional<testpbx::Leg> AnnasLeg() const {
    return pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "anna"; }, std::chrono::milliseconds(kBound));
  }
};

class PickupTest : public PickupRequestsTest, public testing::WithParamInterface<PickupCase> {};

TEST_P(PickupTest, PickupTakesOverTheNamedRingingCall) {
  const PickupCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef ringing = Keep(c.bertRings ? RingingCall(bert_, "bert") : nullptr);
  const CallRef call = PickupCall();
  ASSERT_NE(call.Get(), nullptr);
  DialStringList addresses;
  if (c.entry) addresses.push_back(*c.entry);
  const DRV_REQUESTID id = Queue(anna_, new RTPickup(call.Get(), NextRequestId(), addresses, c.group));

  EXPECT_EQ(ResultOf(id), std::optional<LONG>(c.result));
  const std::vector<std::string> bodies = Bodies("UserPickup");
  ASSERT_EQ(bodies.size(), c.pickups);
  if (c.pickups == 1) {
    EXPECT_EQ(ElementText(bodies[0], "user"), std::to_string(anna_->GetUserHandle()));
    EXPECT_EQ(ElementText(bodies[0], "cn").value_or(""), c.sentCn);
    // The group id stays with the provider: the PBX knows the user's group.
    EXPECT_EQ(ElementText(bodies[0], "group").value_or(""), "");
  }
  if (c.result != 0) {
    EXPECT_EQ(call.Get()->GetPBXCallHandle(), 0u);
    return;
  }
  // The new call stands for anna's new leg, which the PBX connected to the outside caller.
  const auto annaLeg = AnnasLeg();
  ASSERT_TRUE(annaLeg.has_value());
  ExpectPickedUp(call.Get(), *annaLeg);
  EXPECT_TRUE(WaitForState(call.Get(), LINECALLSTATE_CONNECTED));
  EXPECT_TRUE(WaitForState(ringing.Get(), LINECALLSTATE_IDLE));
  // The picked-up leg's records found the call: no second call on anna's line.
  EXPECT_EQ(CallsOn(anna_).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, PickupTest, testing::ValuesIn(kPickups),
                         [](const auto& info) { return std::string(info.param.name); });

// A PBX may report the picking user's new leg as incoming (the call came in) or as outgoing
// (the user took it): either way its records before the answer wait for the call.
class EarlyPickupTest : public PickupRequestsTest, public testing::WithParamInterface<bool> {
 protected:
  EarlyPickupTest() : PickupRequestsTest({.pickedLegOutgoing = GetParam()}) {}
};

TEST_P(EarlyPickupTest, APickedUpLegReportedBeforeTheUserPickupAnswerGivesOneCall) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const CallRef ringing = Keep(RingingCall(bert_, "bert"));
  const size_t newCallsBefore = Log().NewCalls();
  pbx_.ReportLegBeforeAnswer("anna", true);
  const CallRef call = PickupCall();
  ASSERT_NE(call.Get(), nullptr);
  const DRV_REQUESTID id = Queue(anna_, new RTPickup(call.Get(), NextRequestId(), {Entry(u"", u"bert", u"")}, u""));
  // The leg exists: UserPickup is on its way, and its answer waits for the session's next poll,
  // which needs the object lock to hand the early record on. Nobody holds the lock meanwhile.
  const auto annaLeg = AnnasLeg();
  ASSERT_TRUE(annaLeg.has_value());
  {
    CObjectLockGuard probe(device_, false);
    EXPECT_TRUE(probe.Lock(CObjectLockGuard::FIRST_WAIT));
  }
  EXPECT_EQ(ResultOf(id), std::optional<LONG>(0));
  ExpectPickedUp(call.Get(), *annaLeg);
  // The early record reached the call once it had the handle: one call, none announced as new.
  EXPECT_TRUE(WaitForState(call.Get(), LINECALLSTATE_CONNECTED));
  EXPECT_TRUE(WaitForState(ringing.Get(), LINECALLSTATE_IDLE));
  EXPECT_EQ(CallsOn(anna_).size(), 1u);
  EXPECT_EQ(Log().NewCalls(), newCallsBefore);
  EXPECT_EQ(annaLeg->incoming, !GetParam());
}

INSTANTIATE_TEST_SUITE_P(LegDirections, EarlyPickupTest, testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Outgoing" : "Incoming"); });

}  // namespace
