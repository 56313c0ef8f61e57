// The poll loop's records and items on a device without a PBX session: lines created and removed
// at run time from user records, records the device cannot place, the trunk query's collector,
// work items refused while the session is not connected, and the housekeeping item.
#include "polling.h"

#include <gtest/gtest.h>

#include "line_tsp.h"
#include "platform/text.h"
#include "polling_fixture.h"

namespace {

using namespace polling_test;

constexpr char16_t kGuidA[] = u"0123456789abcdef0123456789abcdef";
constexpr char16_t kGuidB[] = u"fedcba9876543210fedcba9876543210";

// A Polling connection of the test's own, bound to the device; its records are fed by hand.
struct PollingRef {
  explicit PollingRef(CTSPDevice& device) : p(new Polling(device)) {}
  ~PollingRef() { p->DecRef(); }
  Polling* operator->() const { return p; }
  Polling* p;
};

class PollingRecords : public PollingFixture {
 protected:
  PollingRecords() : device(*StartDevice()), polling(device) {}

  CTSPDevice& device;
  PollingRef polling;
};

TEST_F(PollingRecords, AnActiveUserGetsALineAtRunTimeAndAnInactiveOneTakesItAway) {
  ASSERT_EQ(device.GetPBX(), nullptr);
  polling->UserInfo(UserRecord(u"Alice", kGuidA));
  const std::vector<LineEvent> created = LineEvents::Instance().Of(LINE_CREATE);
  ASSERT_EQ(created.size(), 1u);
  EXPECT_EQ(created[0].dwParam1, reinterpret_cast<DWORD_PTR>(reinterpret_cast<HPROVIDER>(0x44)));
  EXPECT_EQ(TraceCount(u"UserInfo for unknown line 'Alice'"), 1u);
  EXPECT_EQ(TraceCount(u"ZOR::Line:created: "), 1u);
  ASSERT_EQ(device.GetLineCount(), 1u);
  auto* pLine = dynamic_cast<CTSPLine*>(device.GetLineConnectionInfo(0));
  ASSERT_NE(pLine, nullptr);
  EXPECT_EQ(device.FindByCn(u"Alice"), pLine);
  EXPECT_EQ(device.FindLineByGuid(kGuidA), pLine);

  // A second record of the same user finds its line: no second line.
  polling->UserInfo(UserRecord(u"Alice", kGuidA));
  EXPECT_EQ(LineEvents::Instance().Of(LINE_CREATE).size(), 1u);
  EXPECT_EQ(TraceCount(u"UserInfo for unknown line"), 1u);

  polling->UserInfo(UserRecord(u"Alice", kGuidA, false));
  const std::vector<LineEvent> removed = LineEvents::Instance().Of(LINE_REMOVE);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].dwParam1, pLine->GetDeviceID());
  EXPECT_EQ(TraceCount(u"ZOR::Line:removed: "), 1u);
  EXPECT_EQ(device.FindByCn(u"Alice"), nullptr);
  EXPECT_EQ(device.FindLineByGuid(kGuidA), nullptr);

  // The user comes back: a new line.
  polling->UserInfo(UserRecord(u"Alice", kGuidA));
  EXPECT_EQ(LineEvents::Instance().Of(LINE_CREATE).size(), 2u);
}

// A user the PBX gives no usable GUID (none, or not 32 hex digits) is known by its cn: every
// record finds the one line made for it, which is never named in the registry and whose id no
// other user's line has.
TEST_F(PollingRecords, AUserWithoutAUsableGuidIsOneLineByItsName) {
  for (const char16_t* guid : {u"", u"0123456789abcdef0123456789abcde"}) {
    const std::u16string cn = std::u16string(u"Erin-") + (*guid == 0 ? u"empty" : u"short");
    SCOPED_TRACE(platform::WideToUtf8(cn));
    const size_t createdBefore = LineEvents::Instance().Of(LINE_CREATE).size();
    for (int i = 0; i < 3; ++i) polling->UserInfo(UserRecord(cn, guid));
    EXPECT_EQ(LineEvents::Instance().Of(LINE_CREATE).size(), createdBefore + 1);
    auto* pLine = dynamic_cast<CTSPLine*>(device.FindByCn(cn));
    ASSERT_NE(pLine, nullptr);
    EXPECT_EQ(pLine->GetPermanentDeviceID(), sp_->GetRunTimeLineID(cn));
  }
  polling->UserInfo(UserRecord(u"Alice", kGuidA));
  const auto* pAlice = dynamic_cast<CTSPLine*>(device.FindLineByGuid(kGuidA));
  ASSERT_NE(pAlice, nullptr);
  EXPECT_NE(pAlice->GetPermanentDeviceID(), sp_->GetRunTimeLineID(u"Erin-empty"));
  EXPECT_NE(pAlice->GetPermanentDeviceID(), sp_->GetRunTimeLineID(u"Erin-short"));
  EXPECT_EQ(sp_->PermanentLineIds().Count(), 1u);
  EXPECT_EQ(TraceCount(u"ERROR: refusing guid"), 0u);
}

TEST_F(PollingRecords, AGoneUserWithoutALineIsOnlyTracedAndItsGuidRegistered) {
  const size_t known = sp_->PermanentLineIds().Count();
  polling->UserInfo(UserRecord(u"Zed", kGuidB, false));
  EXPECT_EQ(TraceCount(u"nonexisting line 'Zed' disappears?"), 1u);
  EXPECT_TRUE(LineEvents::Instance().Of(LINE_REMOVE).empty());
  EXPECT_TRUE(LineEvents::Instance().Of(LINE_CREATE).empty());
  EXPECT_EQ(sp_->PermanentLineIds().Count(), known + 1);
  EXPECT_NE(sp_->GetPermanentLineID(kGuidB), 0u);
}

// The record that ends the initial list touches no line; call records of user handles the
// device does not know are dropped.
TEST_F(PollingRecords, EndOfListAndUnknownCallRecordsTouchNoLine) {
  polling->UserInfo(UserRecord(u"", u""));
  EXPECT_EQ(TraceCount(u"end of initial user list received"), 1u);
  PBXCallInfo call;
  call.user = 0x4711;
  call.call = 9;
  polling->CallInfo(call);
  EXPECT_EQ(TraceCount(u"WARNING: call info on unknown device (user 4711) - ignored"), 1u);
  EXPECT_EQ(device.GetLineCount(), 0u);
  EXPECT_TRUE(LineEvents::Instance().Of(LINE_CREATE).empty());
}

// Without TAPI's support for run-time lines the record is traced and dropped; the user's next
// record tries again.
TEST_F(PollingRecords, ALineThatCannotBeCreatedIsTracedAndTriedAgain) {
  DWORD lines = 0, phones = 0;
  sp_->providerEnumDevices(kProviderId, &lines, &phones, reinterpret_cast<HPROVIDER>(0x44), nullptr, nullptr);
  {
    platform::AssertionHandler previous = platform::SetAssertionHandler([](const char*, int, const char*, const char*) {});
    polling->UserInfo(UserRecord(u"Alice", kGuidA));
    platform::SetAssertionHandler(previous);
  }
  EXPECT_EQ(TraceCount(u"line creation failed for 'Alice'"), 1u);
  EXPECT_EQ(device.GetLineCount(), 0u);
  sp_->providerEnumDevices(kProviderId, &lines, &phones, reinterpret_cast<HPROVIDER>(0x44), &LineEvents::Record,
                           nullptr);
  polling->UserInfo(UserRecord(u"Alice", kGuidA));
  EXPECT_EQ(LineEvents::Instance().Of(LINE_CREATE).size(), 1u);
}

// Without a connected session every item is a traced no-op.
TEST_F(PollingRecords, ItemsAreNoOpsUnlessTheSessionIsConnected) {
  struct Case {
    bool terminating, connected;
    const char16_t* trace;
  };
  const Case cases[] = {
      {false, false, u"noop: pbx  notallocated, not connected, not terminating"},
      {false, true, u"noop: pbx  notallocated, connected, not terminating"},
      {true, true, u"noop: pbx  notallocated, connected, terminating"},
  };
  for (const Case& c : cases) {
    platform::ClearDebugOutput();
    polling->SetState(c.terminating, c.connected);
    for (DWORD type : {CPBXEvent::Poll, CPBXEvent::TrunkQuery, CPBXEvent::RunRequest}) {
      CSessionEvent event(type, device.GetSessionGeneration());
      EXPECT_FALSE(polling->ReceiveData(&event)) << type;
    }
    EXPECT_EQ(TraceCount(c.trace), 3u) << platform::WideToUtf8(c.trace);
  }
}

// ---- the trunk query's collector ----------------------------------------------------------------

struct TrunkUser {
  const char16_t* cn;
  const char16_t* type;
  int state;
  const char16_t* e164;
};

struct TrunkCase {
  const char* label;
  std::vector<TrunkUser> users;  // in the order the PBX delivers them
  const char16_t* prefix;
  bool park;
};

void PrintTo(const TrunkCase& c, std::ostream* os) { *os << c.label; }

class TrunkCollector : public PollingFixture, public ::testing::WithParamInterface<TrunkCase> {};

TEST_P(TrunkCollector, KeepsTheShortestTrunkNumberAndNotesThePark) {
  CTSPDevice& device = *StartDevice();
  Polling::trunks collector(device);
  for (const TrunkUser& user : GetParam().users) {
    PBXUserInfo record = UserRecord(user.cn, u"");
    record.type = user.type;
    record.state = user.state;
    record.e164 = user.e164;
    collector.UserInfo(record);
    EXPECT_EQ(collector.LastCn(), user.cn);
  }
  EXPECT_EQ(device.GetTrunkPrefix(), GetParam().prefix);
  EXPECT_EQ(device.IsParkUserPresent(), GetParam().park);
  EXPECT_EQ(TraceCount(u"magic park _PARK_ seen on initial FindUser"), GetParam().park ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Users, TrunkCollector,
    ::testing::Values(
        TrunkCase{"ShortFirst", {{u"t1", u"trunk", 1, u"0"}, {u"t2", u"trunk", 1, u"00"}}, u"0", false},
        TrunkCase{"ShortLast", {{u"t1", u"trunk", 1, u"00"}, {u"t2", u"trunk", 1, u"0"}}, u"0", false},
        // Only registered trunks count, and only users of type "trunk" exactly.
        TrunkCase{"Unregistered",
                  {{u"t1", u"trunk", 1, u"00"}, {u"t2", u"trunk", 0, u"0"}, {u"t3", u"Trunk", 1, u"9"}},
                  u"00",
                  false},
        TrunkCase{"NoNumber", {{u"t1", u"trunk", 1, u""}, {u"t2", u"trunk", 1, u"000"}}, u"000", false},
        TrunkCase{"Park", {{u"Alice", u"ep", 1, u"201"}, {u"_PARK_", u"waiting", 0, u""}}, u"", true},
        TrunkCase{"ParkOfAnotherType", {{u"_PARK_", u"ep", 1, u""}, {u"_park_", u"waiting", 1, u""}}, u"", false}),
    [](const ::testing::TestParamInfo<TrunkCase>& info) { return std::string(info.param.label); });

// ---- housekeeping ---------------------------------------------------------------------------------

TEST_F(PollingFixture, HouseKeepingRefusesOtherItems) {
  auto* pHouseKeeping = new HouseKeeping(1);
  CPBXEvent poll(CPBXEvent::Poll);
  EXPECT_TRUE(pHouseKeeping->ReceiveData(&poll));
  EXPECT_EQ(TraceCount(u"HouseKeeping::UnsolicitedEvent() received unknown request!"), 1u);
  pHouseKeeping->DecRef();
}

}  // namespace
