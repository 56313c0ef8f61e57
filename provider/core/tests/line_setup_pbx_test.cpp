// Lines bound to their PBX users on the test PBX: which users the device's ControlMode binds,
// unbinding, and the reset after a lost PBX that drops the handle and purges the user's calls.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "line_setup_fixture.h"
#include "platform/clock.h"
#include "platform/dpapi.h"
#include "platform/text.h"
#include "testpbx/test_pbx.h"

namespace line_setup_test {
namespace {

constexpr char kHttpUser[] = "zor-admin";
constexpr char kPassword[] = "Pw-line-42";
constexpr DWORD kBound = provider_testing::kWaitBound;

// A device with its PBX session and nothing else: no poll loop, no housekeeping (the test hands
// the user records to the lines itself).
class SessionOnlyDevice : public CTSPDevice {
 public:
  SessionOnlyDevice() { SetConnectionTiming({.dwFirst = 0, .dwAlive = 60000, .dwRetry = 50, .dwWorkerStop = kBound}); }

 protected:
  CTSPIConnection* CreatePolling() override { return nullptr; }
  CTSPIConnection* CreateHouseKeeping() override { return nullptr; }
};

class LineBindingTest : public LineSetupTest {
 protected:
  LineBindingTest() {
    for (const char* cn : {"anna", "bert"}) pbx_.AddUser(testpbx::User{.cn = cn});
    EXPECT_TRUE(pbx_.Start());
    CTSPDevice::SetInitialListWaitForTests(0);
    // The fixture's device stays unconnected; this one talks to the PBX.
    device_->DecRef();
    device_ = new SessionOnlyDevice;
  }
  // The lines and the device end their users and the session while the PBX still runs.
  ~LineBindingTest() override {
    ReleaseAll();
    CTSPDevice::SetInitialListWaitForTests(CTSPDevice::kInitialListWait);
  }

  static testpbx::Config PbxConfig() {
    testpbx::Config config;
    config.httpUser = kHttpUser;
    config.httpPassword = kPassword;
    return config;
  }

  // Connects the device with the control mode and selected user.
  bool Connect(DWORD controlMode, const std::u16string& user) {
    provider_testing::WritePbxSession(profile_, kDeviceId,
                                      {.port = pbx_.Port(), .user = user, .httpUser = kHttpUser, .password = kPassword});
    Configure({.fqdn = u"127.0.0.1", .port = pbx_.Port(), .user = user, .controlMode = controlMode});
    if (!device_->Init(kDeviceId, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x44), nullptr)) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
    while (!device_->IsConnected() && TraceCount(u"RESTART PROVIDER") == 0 && std::chrono::steady_clock::now() < until)
      Sleep(5);
    return device_->IsConnected();
  }

  // The bodies of the requests of one operation the PBX received, in order.
  std::vector<std::string> Requests(const std::string& operation) const {
    std::vector<std::string> bodies;
    for (const testpbx::LoggedRequest& r : pbx_.RequestLog())
      if (r.operation == operation) bodies.push_back(r.body);
    return bodies;
  }
  size_t RequestsNaming(const std::string& operation, const std::string& text) const {
    const std::vector<std::string> bodies = Requests(operation);
    return static_cast<size_t>(
        std::count_if(bodies.begin(), bodies.end(), [&](const std::string& b) { return b.find(text) != b.npos; }));
  }

  bool IsBoundInTable(const CTSPLine* line) const {
    return line->IsControlled() && device_->FindLineByUserHandle(line->GetUserHandle()) == line;
  }

  testpbx::TestPbx pbx_{PbxConfig()};
};

struct ModeCase {
  DWORD controlMode;
  const char16_t* user;
  bool annaBound, bertBound;
};

// 1029 controls every user, 1028 only the configured one, 1030 (monitor) and anything else none.
const ModeCase kModes[] = {
    {1029, u"anna", true, true},
    {1028, u"bert", false, true},
    {1030, u"anna", false, false},
    {0, u"anna", false, false},
};

class ControlModeTest : public LineBindingTest, public testing::WithParamInterface<ModeCase> {};

TEST_P(ControlModeTest, TheControlModeDecidesWhichUsersAreBound) {
  const ModeCase& c = GetParam();
  ASSERT_TRUE(Connect(c.controlMode, c.user));
  CTSPLine* anna = NewLine(User(u"anna"));
  CTSPLine* bert = NewLine(User(u"bert"));
  for (const auto& [line, bound] : {std::pair{anna, c.annaBound}, std::pair{bert, c.bertBound}}) {
    SCOPED_TRACE(std::string(line->GetCn().begin(), line->GetCn().end()));
    EXPECT_EQ(IsBoundInTable(line), bound);
    EXPECT_EQ((StatusFlags(line) & LINEDEVSTATUSFLAGS_CONNECTED) != 0, bound);
    EXPECT_EQ(RequestsNaming("UserInitialize", ">" + std::string(line->GetCn().begin(), line->GetCn().end()) + "<"),
              bound ? 1u : 0u);
  }
  // A bound line is not bound a second time by its status updates.
  anna->UpdateStatus(User(u"anna"));
  EXPECT_EQ(Requests("UserInitialize").size(), static_cast<size_t>(c.annaBound) + static_cast<size_t>(c.bertBound));
}

INSTANTIATE_TEST_SUITE_P(Modes, ControlModeTest, testing::ValuesIn(kModes));

TEST_F(LineBindingTest, AUserThePbxDoesNotKnowStaysUnbound) {
  ASSERT_TRUE(Connect(1029, u"anna"));
  CTSPLine* ghost = NewLine(User(u"ghost"));
  EXPECT_FALSE(ghost->IsControlled());
  EXPECT_EQ(StatusFlags(ghost) & LINEDEVSTATUSFLAGS_CONNECTED, 0u);
  EXPECT_EQ(RequestsNaming("UserInitialize", ">ghost<"), 1u);
}

// Puts a call the PBX reported on the line, connected.
CTSPCall* PlaceCall(CTSPLine* line, DWORD dwHandle) {
  auto* call = dynamic_cast<CTSPCall*>(line->GetAddress(0)->CreateCallAppearance());
  EXPECT_NE(call, nullptr);
  if (call == nullptr) return nullptr;
  call->SetPBXCallHandle(dwHandle);
  call->SetCallState(LINECALLSTATE_CONNECTED);
  return call;
}

TEST_F(LineBindingTest, UnbindingEndsTheUserDropsTheHandleAndPurgesItsCalls) {
  ASSERT_TRUE(Connect(1029, u"anna"));
  CTSPLine* anna = NewLine(User(u"anna"));
  ASSERT_TRUE(IsBoundInTable(anna));
  const DWORD handle = anna->GetUserHandle();
  CTSPCall* call = PlaceCall(anna, 0x51);
  anna->UnbindUser();
  EXPECT_EQ(Requests("UserEnd").size(), 1u);
  EXPECT_FALSE(anna->IsControlled());
  EXPECT_EQ(device_->FindLineByUserHandle(handle), nullptr);
  EXPECT_EQ(StatusFlags(anna) & LINEDEVSTATUSFLAGS_CONNECTED, 0u);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
}

// After a lost PBX the line lets go of its handle without telling the PBX (the session is gone)
// and is out of service; the next status update binds it again.
TEST_F(LineBindingTest, AResetPurgesTheCallsAndTheNextUpdateBindsAgain) {
  ASSERT_TRUE(Connect(1029, u"anna"));
  CTSPLine* anna = NewLine(User(u"anna"));
  anna->UpdateStatus(User(u"anna"));
  ASSERT_TRUE(IsBoundInTable(anna));
  const DWORD handle = anna->GetUserHandle();
  CTSPCall* call = PlaceCall(anna, 0x52);
  anna->Reset();
  EXPECT_FALSE(anna->IsControlled());
  EXPECT_EQ(device_->FindLineByUserHandle(handle), nullptr);
  EXPECT_EQ(Requests("UserEnd").size(), 0u);
  EXPECT_EQ(StatusFlags(anna) & (LINEDEVSTATUSFLAGS_INSERVICE | LINEDEVSTATUSFLAGS_CONNECTED), 0u);
  ASSERT_NE(call, nullptr);
  EXPECT_EQ(call->GetCallState(), static_cast<DWORD>(LINECALLSTATE_IDLE));
  EXPECT_EQ(TraceCount(u"purging stale call 1of1"), 1u);

  anna->UpdateStatus(User(u"anna"));
  EXPECT_TRUE(IsBoundInTable(anna));
  EXPECT_EQ(Requests("UserInitialize").size(), 2u);
  EXPECT_EQ(StatusFlags(anna) & (LINEDEVSTATUSFLAGS_INSERVICE | LINEDEVSTATUSFLAGS_CONNECTED),
            LINEDEVSTATUSFLAGS_INSERVICE | LINEDEVSTATUSFLAGS_CONNECTED);
}

// A user that becomes controlled while it shows virtual calls: the PBX reports its calls from
// now on, so the stand-ins go.
TEST_F(LineBindingTest, BindingIdlesTheVirtualCalls) {
  ASSERT_TRUE(Connect(1029, u"anna"));
  CTSPLine* anna = NewLine(User(u"anna"));
  anna->Reset();
  anna->VirtualCallUpdate(User(u"anna").Calls(2, 1));
  ASSERT_EQ(CallStates(anna).size(), 2u);
  anna->UpdateStatus(User(u"anna"));
  EXPECT_TRUE(anna->IsControlled());
  EXPECT_TRUE(CallStates(anna).empty());
}

}  // namespace
}  // namespace line_setup_test
