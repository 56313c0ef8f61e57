// The PBX's users as TAPI lines: enumeration counts them and keeps their permanent line ids
// across restarts, providerInit opens the device's session and shows each user as a line named
// by the template with capabilities by its type, and users that come and go at run time become
// LINE_CREATE and LINE_REMOVE, also for users the PBX gives no usable GUID.
#include <set>

#include "acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::kBound;
using acceptance::kProviderId;
using acceptance::TapiCall;

class Lines : public AcceptanceTest {
 protected:
  explicit Lines(acceptance::Options options = {}) : AcceptanceTest(std::move(options)) {}
};

// Enumeration opens a "ZOR query" session of its own, reads the list to its end and ends the
// session before the device's session begins; every user is a line, under an id the registry
// keeps, and a second run finds the same users under the same ids, and a new user under a new
// one.
TEST_F(Lines, EnumerationCountsTheUsersAndKeepsTheirIdsAcrossRestarts) {
  Host& host = StartHost();
  EXPECT_EQ(host.NumLines(), 4u);
  const std::vector<testpbx::LoggedRequest> initialize = RequestsOf("Initialize");
  ASSERT_GE(initialize.size(), 2u);
  EXPECT_NE(initialize[0].body.find("ZOR query"), std::string::npos);
  const std::vector<testpbx::LoggedRequest> log = pbx().RequestLog();
  std::vector<std::string> upToDevice;
  for (const testpbx::LoggedRequest& request : log) {
    if (&request != &log.front() && request.operation == "Initialize") break;
    upToDevice.push_back(request.operation);
  }
  EXPECT_THAT(upToDevice, ::testing::ElementsAre("Initialize", "Poll", "End"));

  const std::map<std::u16string, DWORD> stored = StoredLineIds();
  ASSERT_EQ(stored.size(), 4u);
  for (const auto& [cn, id] : stored) {
    EXPECT_EQ(LOWORD(id), kProviderId) << platform::WideToUtf8(cn);
    EXPECT_NE(HIWORD(id), 0) << platform::WideToUtf8(cn);
  }
  const std::map<std::u16string, DWORD> ids = PermanentIds();
  EXPECT_EQ(ids, (std::map<std::u16string, DWORD>{{u"Alice (201)", stored.at(u"Alice")},
                                                  {u"Bob (202)", stored.at(u"Bob")},
                                                  {u"Carol (203)", stored.at(u"Carol")},
                                                  {u"Trunk (0)", stored.at(u"Trunk")}}));
  StopHost();

  // Between the runs Dave joins: the others keep their ids, Dave gets a new one.
  pbx().AddUser({.cn = "Dave", .e164 = "204"});
  EXPECT_EQ(StartHost().NumLines(), 5u);
  const std::map<std::u16string, DWORD> now = PermanentIds();
  ASSERT_EQ(now.count(u"Dave (204)"), 1u);
  const DWORD daveId = now.at(u"Dave (204)");
  for (const auto& [name, id] : ids) EXPECT_NE(daveId, id) << platform::WideToUtf8(name);
  std::map<std::u16string, DWORD> expected = ids;
  expected[u"Dave (204)"] = daveId;
  EXPECT_EQ(now, expected);
  EXPECT_EQ(StoredLineIds().at(u"Dave"), daveId);
}

// providerInit opens the device's session for the configured user with the application text,
// asks for the PBX's version, pages through the users for the trunk and keeps one poll held.
// Shut-down ends every session and releases the poll.
TEST_F(Lines, ProviderInitOpensTheSessionAndShutdownEndsIt) {
  StartHostAndWaitForPoll();
  const std::vector<testpbx::LoggedRequest> initialize = RequestsOf("Initialize");
  ASSERT_EQ(initialize.size(), 2u);
  EXPECT_NE(initialize[1].body.find("zor-1"), std::string::npos);
  EXPECT_NE(initialize[1].body.find("PBX TAPI Service Provider[09-5993]"), std::string::npos);
  EXPECT_EQ(pbx().RequestCount("Version"), 1u);
  EXPECT_GE(pbx().RequestCount("FindUser"), 2u);
  EXPECT_EQ(pbx().HeldPolls(), 1u);
  ASSERT_TRUE(ShutdownHost());
  EXPECT_GE(pbx().RequestCount("End"), 2u);
  EXPECT_EQ(pbx().SessionCount(), 0u);
  EXPECT_EQ(pbx().HeldPolls(), 0u);
}

// Each line's capabilities follow its user's type: every line can forward, a phone can make
// calls and has two at a time, a trunk makes none and has a thousand; every line is in service.
TEST_F(Lines, LineCapabilitiesFollowTheUsersType) {
  StartHostAndWaitForPoll();
  struct Expected {
    const char16_t* name;
    bool makeCall;
    bool forward;
    DWORD maxActiveCalls;
  };
  const Expected lines[] = {
      {u"Alice (201)", true, true, 2},
      {u"Carol (203)", true, true, 2},
      {u"Trunk (0)", false, true, 1000},
  };
  for (const Expected& line : lines) {
    SCOPED_TRACE(platform::WideToUtf8(line.name));
    const DWORD deviceId = LineNamed(line.name);
    ASSERT_NE(deviceId, tapihost::kNoDevice);
    const VarBuffer caps = DevCaps(deviceId);
    const auto* pCaps = caps.As<LINEDEVCAPS>();
    EXPECT_EQ((pCaps->dwLineFeatures & LINEFEATURE_MAKECALL) != 0, line.makeCall);
    EXPECT_EQ((pCaps->dwLineFeatures & LINEFEATURE_FORWARDFWD) != 0, line.forward);
    EXPECT_EQ(pCaps->dwMaxNumActiveCalls, line.maxActiveCalls);
    ASSERT_EQ(host().OpenLine(deviceId), 0);
    VarBuffer status;
    ASSERT_EQ(host().GetLineDevStatus(deviceId, status), 0);
    EXPECT_NE(status.As<LINEDEVSTATUS>()->dwDevStatusFlags & LINEDEVSTATUSFLAGS_INSERVICE, 0u);
  }
}

// A user added at the PBX reaches TAPI as LINE_CREATE and then a line under the template's
// name; the same user gone inactive as LINE_REMOVE of that line; back again as a new line that
// keeps its permanent id.
TEST_F(Lines, UsersThatComeAndGoAreLinesCreatedAndRemovedAtRunTime) {
  Host& host = StartHostAndWaitForPoll();
  const uint64_t before = host.LastRecord();
  pbx().AddUser({.cn = "Dave", .e164 = "204"});
  const std::optional<tapihost::Record> created = host.WaitForEvent(
      [](const tapihost::Record& r) { return r.kind == tapihost::RecordKind::LineCreated; }, kBound, before);
  ASSERT_TRUE(created.has_value());
  ASSERT_EQ(created->result, 0);
  EXPECT_EQ(LineName(created->deviceId), u"Dave (204)");
  const DWORD permanentId = DevCaps(created->deviceId).As<LINEDEVCAPS>()->dwPermanentLineID;
  EXPECT_EQ(StoredLineIds().at(u"Dave"), permanentId);

  ASSERT_TRUE(pbx().ChangeUser("Dave", [](testpbx::User& user) { user.active = false; }));
  const std::optional<tapihost::Record> removed = host.WaitForEvent(tapihost::IsMessage(LINE_REMOVE), kBound, before);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->param1, created->deviceId);
  EXPECT_EQ(LinesByName().count(u"Dave (204)"), 0u);

  const uint64_t gone = host.LastRecord();
  ASSERT_TRUE(pbx().ChangeUser("Dave", [](testpbx::User& user) { user.active = true; }));
  const std::optional<tapihost::Record> again = host.WaitForEvent(
      [](const tapihost::Record& r) { return r.kind == tapihost::RecordKind::LineCreated; }, kBound, gone);
  ASSERT_TRUE(again.has_value());
  ASSERT_EQ(again->result, 0);
  EXPECT_EQ(LineName(again->deviceId), u"Dave (204)");
  EXPECT_EQ(DevCaps(again->deviceId).As<LINEDEVCAPS>()->dwPermanentLineID, permanentId);
}

// A user's changes at the PBX reach its line: a new number renames the line and readdresses
// its address, a new name renames the line, and a user that is no longer registered takes its
// line out of service (and back in when it registers again).
TEST_F(Lines, AUsersChangesReachItsLine) {
  Host& host = StartHostAndWaitForPoll();
  const DWORD carol = OpenLine(u"Carol (203)");
  ASSERT_NE(carol, tapihost::kNoDevice);

  ASSERT_TRUE(pbx().ChangeUser("Carol", [](testpbx::User& user) { user.e164 = "213"; }));
  EXPECT_TRUE(Eventually([&] { return LineName(carol) == u"Carol (213)"; }));
  VarBuffer address;
  ASSERT_EQ(host.GetAddressCaps(carol, 0, address), 0);
  const auto* pAddress = address.As<LINEADDRESSCAPS>();
  EXPECT_EQ(address.WideText(pAddress->dwAddressOffset, pAddress->dwAddressSize), u"213");

  ASSERT_TRUE(pbx().ChangeUser("Carol", [](testpbx::User& user) { user.cn = "Caroline"; }));
  EXPECT_TRUE(Eventually([&] { return LineName(carol) == u"Caroline (213)"; }));

  ASSERT_TRUE(InService(carol));
  ASSERT_TRUE(pbx().ChangeUser("Caroline", [](testpbx::User& user) { user.state = 0; }));
  EXPECT_TRUE(Eventually([&] { return !InService(carol); }));
  ASSERT_TRUE(pbx().ChangeUser("Caroline", [](testpbx::User& user) { user.state = 1; }));
  EXPECT_TRUE(Eventually([&] { return InService(carol); }));
}

// A PBX may give a user no GUID, or one that is not 32 hex digits. Such a user is one line for
// as long as it is on the PBX, known by its name: it is created at run time (enumeration counts
// only users with usable GUIDs), its later records find that line, its id is never stored in the
// registry and equals no other line's, and its calls work. Gone and back, it keeps its id.
class UnusableGuids : public Lines, public ::testing::WithParamInterface<testpbx::Config::GuidForm> {
 protected:
  UnusableGuids()
      : Lines(acceptance::WithPbx([form = GetParam()](testpbx::Config& pbx) { pbx.guidForm = form; })) {}
  size_t LinesCreated() {
    size_t count = 0;
    for (const tapihost::Record& record : host().Records())
      if (record.kind == tapihost::RecordKind::LineCreated) ++count;
    return count;
  }
};

TEST_P(UnusableGuids, AUserWithoutAUsableGuidIsOneLineKeyedByItsName) {
  Host& host = StartHostAndWaitForPoll();
  EXPECT_EQ(host.NumLines(), 0u);
  ASSERT_TRUE(Eventually([&] { return LinesByName().size() == 4; }));
  EXPECT_EQ(LinesCreated(), 4u);
  const DWORD alice = OpenLine(u"Alice (201)");
  ASSERT_NE(alice, tapihost::kNoDevice);

  // Two more records of Alice's: her line takes both.
  for (const char* number : {"211", "201"}) {
    ASSERT_TRUE(pbx().ChangeUser("Alice", [&](testpbx::User& user) { user.e164 = number; }));
    const std::u16string name = u"Alice (" + platform::Utf8ToWide(number) + u")";
    EXPECT_TRUE(Eventually([&] { return LineName(alice) == name; }));
  }
  EXPECT_EQ(LinesCreated(), 4u);
  EXPECT_EQ(LinesByName().at(u"Alice (201)"), alice);

  const std::map<std::u16string, DWORD> ids = PermanentIds();
  std::set<DWORD> distinct;
  for (const auto& [name, id] : ids) {
    EXPECT_EQ(LOWORD(id), kProviderId) << platform::WideToUtf8(name);
    distinct.insert(id);
  }
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_TRUE(StoredLineIds().empty());

  const TapiCall call = PlaceCall(alice, u"202");
  EXPECT_TRUE(WaitForCallState(call, LINECALLSTATE_RINGBACK));
  EXPECT_TRUE(WaitForLegOf("Bob").has_value());

  const uint64_t before = host.LastRecord();
  ASSERT_TRUE(pbx().ChangeUser("Carol", [](testpbx::User& user) { user.active = false; }));
  ASSERT_TRUE(host.WaitForEvent(tapihost::IsMessage(LINE_REMOVE), kBound, before).has_value());
  ASSERT_TRUE(pbx().ChangeUser("Carol", [](testpbx::User& user) { user.active = true; }));
  const std::optional<tapihost::Record> again = host.WaitForEvent(
      [](const tapihost::Record& r) { return r.kind == tapihost::RecordKind::LineCreated; }, kBound, before);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(DevCaps(again->deviceId).As<LINEDEVCAPS>()->dwPermanentLineID, ids.at(u"Carol (203)"));
}

INSTANTIATE_TEST_SUITE_P(Forms, UnusableGuids,
                         ::testing::Values(testpbx::Config::GuidForm::Empty, testpbx::Config::GuidForm::Short),
                         [](const auto& info) {
                           return std::string(info.param == testpbx::Config::GuidForm::Empty ? "Empty" : "Short");
                         });

// ControlMode decides which users the provider binds (and so which lines are connected and can
// make calls): every user, only the configured User, or none.
struct ControlCase {
  const char* name;
  DWORD controlMode;
  const char16_t* sessionUser;
  std::vector<std::u16string> bound;
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

const ControlCase kControls[] = {
    {"All", acceptance::kControlAllUsers, u"zor-1", {u"Alice (201)", u"Bob (202)", u"Carol (203)", u"Trunk (0)"}},
    {"SelectedUser", acceptance::kControlSelectedUser, u"Bob", {u"Bob (202)"}},
    {"MonitorOnly", acceptance::kMonitorOnly, u"zor-1", {}},
};

class ControlModes : public AcceptanceTest, public ::testing::WithParamInterface<ControlCase> {
 protected:
  ControlModes() : AcceptanceTest(OptionsFor(GetParam())) {}
  static acceptance::Options OptionsFor(const ControlCase& c) {
    acceptance::Options options;
    options.controlMode = c.controlMode;
    options.sessionUser = c.sessionUser;
    return options;
  }
};

TEST_P(ControlModes, ControlModeBindsTheUsersItNames) {
  StartHostAndWaitForPoll();
  std::vector<std::u16string> bound;
  for (const auto& [name, deviceId] : LinesByName()) {
    ASSERT_EQ(host().OpenLine(deviceId), 0);
    VarBuffer status;
    ASSERT_EQ(host().GetLineDevStatus(deviceId, status), 0);
    const auto* pStatus = status.As<LINEDEVSTATUS>();
    const bool connected = (pStatus->dwDevStatusFlags & LINEDEVSTATUSFLAGS_CONNECTED) != 0;
    if (connected) bound.push_back(name);
    // Only a bound phone line offers lineMakeCall.
    EXPECT_EQ((pStatus->dwLineFeatures & LINEFEATURE_MAKECALL) != 0, connected && name != u"Trunk (0)")
        << platform::WideToUtf8(name);
  }
  EXPECT_EQ(bound, GetParam().bound);
  EXPECT_EQ(pbx().UserHandleCount(), GetParam().bound.size());
}

INSTANTIATE_TEST_SUITE_P(Modes, ControlModes, ::testing::ValuesIn(kControls),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
