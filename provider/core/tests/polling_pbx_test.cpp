// The poll loop of a real device against the test PBX: the initial user list ends the device's
// start and makes the lines, one poll is outstanding while the session lasts, users that come
// and go make and remove lines at run time, the trunk query pages through the users, a lost PBX
// gives one new chain, and the housekeeping loop runs until its device stops.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <string>
#include <vector>

#include "conf_records.h"
#include "call_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/dpapi.h"
#include "platform/format.h"
#include "polling.h"
#include "polling_fixture.h"
#include "regprofile.h"
#include "testpbx/test_pbx.h"
#include "provider_test_support.h"

namespace {

using namespace polling_test;

constexpr char kHttpUser[] = "zor-admin";
constexpr char kPassword[] = "Pw-s3cret-77";
// Alive checks every 50 ms, so that a lost PBX is noticed at once.
constexpr CTSPDevice::ConnectionTiming kQuickTiming{.dwFirst = 0, .dwAlive = 50, .dwRetry = 50, .dwWorkerStop = kBound};

testpbx::Config PbxConfig() {
  testpbx::Config config;
  config.httpUser = kHttpUser;
  config.httpPassword = kPassword;
  // Short holds: a poll that lost the news to another one returns soon.
  config.pollHold = std::chrono::milliseconds(1000);
  return config;
}

struct FindUserCall {
  std::string cn;
  int count;
  int next;
  bool operator==(const FindUserCall&) const = default;
};

class PollingPbx : public PollingFixture {
 protected:
  void StartPbx(const std::vector<std::string>& users) {
    for (const std::string& cn : users) pbx_.AddUser(testpbx::User{.cn = cn});
    ASSERT_TRUE(pbx_.Start());
    tsplib::RegistryProfile profile(CTSPServiceProvider::kProviderName);
    provider_testing::WritePbxSession(profile, kProviderId,
                                      {.port = pbx_.Port(), .user = u"zor-1", .httpUser = kHttpUser, .password = kPassword});
  }

  size_t Created() const { return LineEvents::Instance().Of(LINE_CREATE).size(); }

  // (cn, count, next) of every FindUser the PBX got, in order.
  std::vector<FindUserCall> FindUserCalls() const {
    static const std::regex cn(R"(<cn[^>]*?(?:/>|>([^<]*)</cn>))"), count(R"(<count[^>]*>(\d+)<)"),
        next(R"(<next[^>]*>(\d+)<)");
    std::vector<FindUserCall> calls;
    for (const testpbx::LoggedRequest& request : pbx_.RequestLog()) {
      if (request.operation != "FindUser") continue;
      std::smatch c, n, x;
      EXPECT_TRUE(std::regex_search(request.body, c, cn) && std::regex_search(request.body, n, count) &&
                  std::regex_search(request.body, x, next))
          << request.body;
      calls.push_back({c[1].str(), std::stoi(n[1].str()), std::stoi(x[1].str())});
    }
    return calls;
  }

  testpbx::TestPbx pbx_{PbxConfig()};
};


TEST_F(PollingPbx, TheInitialListEndsTheStartWithALinePerUserAndOnePollOutstanding) {
  StartPbx({"Alice", "Bob", "Carol"});
  CTSPDevice& device = *StartDevice(kQuickTiming);
  EXPECT_TRUE(device.IsConnected());
  EXPECT_EQ(TraceCount(u"end of initial user list received"), 1u);
  EXPECT_EQ(TraceCount(u"did not see complete user list"), 0u);
  EXPECT_EQ(Created(), 3u);
  EXPECT_EQ(device.GetLineCount(), 3u);
  EXPECT_EQ(TraceCount(u"ZOR::Line:created: "), 3u);
  // Many alive checks later still exactly one poll is held.
  ASSERT_TRUE(pbx_.WaitForRequests("Echo", 10, std::chrono::milliseconds(kBound)));
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(kBound)));
  for (int i = 0; i < 10; ++i, Sleep(10)) EXPECT_LE(pbx_.HeldPolls(), 1u);
}

TEST_F(PollingPbx, UsersThatComeAndGoAddAndRemoveLines) {
  StartPbx({"Alice", "Bob"});
  CTSPDevice& device = *StartDevice(kQuickTiming);
  ASSERT_EQ(Created(), 2u);
  CTSPIBaseObject* pBob = device.FindByCn(u"Bob");
  ASSERT_NE(pBob, nullptr);

  pbx_.AddUser(testpbx::User{.cn = "Carol", .e164 = "203"});
  ASSERT_TRUE(WaitUntil([&] { return Created() == 3; }));
  EXPECT_TRUE(WaitUntil([&] { return device.FindByCn(u"Carol") != nullptr; }));

  ASSERT_TRUE(pbx_.ChangeUser("Bob", [](testpbx::User& user) { user.active = false; }));
  ASSERT_TRUE(WaitForTrace(u"ZOR::Line:removed: "));
  const std::vector<LineEvent> removed = LineEvents::Instance().Of(LINE_REMOVE);
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].dwParam1, static_cast<CTSPILineConnection*>(pBob)->GetDeviceID());
  EXPECT_EQ(device.FindByCn(u"Bob"), nullptr);
  EXPECT_NE(device.FindByCn(u"Alice"), nullptr);
}

// The trunk query asks for the first user, then pages from it, 50 at a time, until a page is
// empty; a PBX without users is paged from "a".
struct PagingCase {
  int users;
  std::vector<FindUserCall> calls;
};

void PrintTo(const PagingCase& c, std::ostream* os) { *os << c.users << " users"; }

class TrunkQueryPaging : public PollingPbx, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(TrunkQueryPaging, PagesThroughTheUsers) {
  std::vector<std::string> users;
  for (int i = 0; i < GetParam().users; ++i) users.push_back(platform::FormatA("u%02d", i));
  StartPbx(users);
  StartDevice(kQuickTiming);
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(kBound)));
  EXPECT_EQ(FindUserCalls(), GetParam().calls);
  if (!users.empty()) {
    EXPECT_EQ(TraceCount(u"FindUser next loop, next=0 cn=u49"), 1u);
    EXPECT_EQ(TraceCount(u"FindUser next loop, next=1 cn=u59"), 1u);
  }
}

INSTANTIATE_TEST_SUITE_P(Users, TrunkQueryPaging,
                         ::testing::Values(PagingCase{0, {{"", 1, 0}, {"a", 50, 0}}},
                                           PagingCase{60, {{"", 1, 0}, {"u00", 50, 0}, {"u49", 50, 1}, {"u59", 50, 1}}}),
                         [](const ::testing::TestParamInfo<PagingCase>& info) {
                           return info.param.users == 0 ? std::string("NoUsers") : std::string("SixtyUsers");
                         });

TEST_F(PollingPbx, OnlyPollAndTrunkQueryItemsRun) {
  StartPbx({"Alice"});
  CTSPDevice& device = *StartDevice(kQuickTiming);
  auto* pPolling = new Polling(device);
  pPolling->SetState(false, true);
  for (DWORD type : {CPBXEvent::RunRequest, CPBXEvent::HouseKeeping}) {
    CSessionEvent event(type, device.GetSessionGeneration());
    EXPECT_FALSE(pPolling->ReceiveData(&event));
  }
  EXPECT_EQ(TraceCount(u"Polling::UnsolicitedEvent() received non-Poll request!"), 2u);
  // A poll item of an old session polls once and queues no successor.
  const size_t polls = pbx_.RequestCount("Poll");
  pbx_.AddUser(testpbx::User{.cn = "Bob"});  // news, so that the poll returns at once
  CSessionEvent stale(CPBXEvent::Poll, device.GetSessionGeneration() - 1);
  EXPECT_TRUE(pPolling->ReceiveData(&stale));
  EXPECT_GE(pbx_.RequestCount("Poll"), polls + 1);
  pPolling->DecRef();
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(kBound)));
  for (int i = 0; i < 10; ++i, Sleep(10)) EXPECT_LE(pbx_.HeldPolls(), 1u);
}

// After a restart of the PBX the lines are reset and the new session's list finds them again:
// no line is created twice, and one poll chain runs.
TEST_F(PollingPbx, ALostPbxResetsTheLinesAndTheNewSessionFindsThemAgain) {
  StartPbx({"Alice", "Bob"});
  StartDevice(kQuickTiming);
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(kBound)));
  pbx_.Restart();
  ASSERT_TRUE(WaitForTrace(u"WARNING: Lost PBX - reinitializing...."));
  EXPECT_TRUE(WaitForTrace(u"ZOR::Line:lost(reset): ", 2));
  ASSERT_TRUE(WaitForTrace(u"end of initial user list received", 2));
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(kBound)));
  EXPECT_EQ(Created(), 2u);
  for (int i = 0; i < 10; ++i, Sleep(10)) EXPECT_LE(pbx_.HeldPolls(), 1u);
  EXPECT_EQ(pbx_.SessionCount(), 1u);
}

// A lost PBX leaves no call standing: the calls a user's counts showed on its line go IDLE.
TEST_F(PollingPbx, ALostPbxTakesEveryCallToIdle) {
  StartPbx({"Alice"});
  CTSPDevice& device = *StartDevice(kQuickTiming);
  auto* pLine = device.FindByCn(u"Alice");
  ASSERT_NE(pLine, nullptr);
  ASSERT_TRUE(pbx_.ChangeUser("Alice", [](testpbx::User& user) {
    user.channel = 2;
    user.alert = 1;
  }));
  std::vector<CTSPCall*> calls;
  auto takeCalls = [&] {
    CObjectLockGuard lock(device);
    for (unsigned slot = 0; slot < CTSPLine::kVirtualCallSlots; ++slot)
      if (CTSPCall* pCall = pLine->GetVirtualCall(slot)) calls.push_back(pCall);
    if (calls.size() != 2) return calls.clear(), false;
    for (CTSPCall* pCall : calls) pCall->AddRef();
    return true;
  };
  ASSERT_TRUE(WaitUntil(takeCalls));
  pbx_.Restart();
  ASSERT_TRUE(WaitForTrace(u"ZOR::Line:lost(reset): "));
  for (CTSPCall* pCall : calls) {
    EXPECT_TRUE(WaitUntil([pCall] { return pCall->GetCallState() == LINECALLSTATE_IDLE; }));
    pCall->DecRef();
  }
}

// ---- housekeeping ---------------------------------------------------------------------------------

class CountingHouseKeeping : public HouseKeeping {
 public:
  explicit CountingHouseKeeping(std::atomic<int>& runs) : HouseKeeping(5), m_runs(runs) {}
  bool UnsolicitedEvent(LPCVOID lpData) override {
    ++m_runs;
    return HouseKeeping::UnsolicitedEvent(lpData);
  }

 private:
  std::atomic<int>& m_runs;
};

class QuickHouseKeepingDevice : public CTSPDevice {
 public:
  static inline std::atomic<int> s_runs{0};

 protected:
  CTSPIConnection* CreateHouseKeeping() override { return new CountingHouseKeeping(s_runs); }
};

// Each pass cleans the conference records and queues the next one; the device's shut-down ends
// the pause at once.
TEST_F(PollingPbx, HouseKeepingRunsPassAfterPassUntilItsDeviceStops) {
  StartPbx({"Alice"});
  bool fNew = false;
  ASSERT_NE(sp_->GetConf(u"0123456789abcdef0123456789abcdef", 77, fNew), nullptr);
  ASSERT_EQ(sp_->Conferences().Count(), 1u);
  QuickHouseKeepingDevice::s_runs = 0;
  StartDevice<QuickHouseKeepingDevice>(kQuickTiming);
  ASSERT_TRUE(WaitUntil([] { return QuickHouseKeepingDevice::s_runs >= 3; }));
  // A record no call links to goes after a few passes.
  EXPECT_TRUE(WaitUntil([this] { return sp_->Conferences().Count() == 0; }));
  EXPECT_TRUE(DestroyDevice());
  const int runs = QuickHouseKeepingDevice::s_runs;
  Sleep(30);
  EXPECT_EQ(QuickHouseKeepingDevice::s_runs, runs);
}

// The conference records belong to the provider: when the device that carries the housekeeping
// stops while another one runs, the records are still cleaned, on the device that runs.
TEST_F(PollingPbx, HouseKeepingGoesOnWhenItsDeviceStopsWhileAnotherRunsConcurrent) {
  StartPbx({"Alice"});
  tsplib::RegistryProfile profile(CTSPServiceProvider::kProviderName);
  provider_testing::WritePbxSession(profile, kProviderId + 1,
                                    {.port = pbx_.Port(), .user = u"zor-1", .httpUser = kHttpUser, .password = kPassword});
  QuickHouseKeepingDevice::s_runs = 0;
  StartDevice<QuickHouseKeepingDevice>(kQuickTiming);
  auto* pSecond = new QuickHouseKeepingDevice;
  pSecond->SetConnectionTiming(kQuickTiming);
  ASSERT_TRUE(pSecond->Init(kProviderId + 1, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x44), nullptr));
  ASSERT_TRUE(DestroyDevice());
  device_ = pSecond;  // the fixture destroys it
  EXPECT_EQ(TraceCount(u"housekeeping moves from stopping device 0x4 to device 0x5"), 1u);
  bool fNew = false;
  ASSERT_NE(sp_->GetConf(u"0123456789abcdef0123456789abcdef", 77, fNew), nullptr);
  EXPECT_TRUE(WaitUntil([this] { return sp_->Conferences().Count() == 0; }));
  // Stopped while its PBX is still there: once the test PBX is gone, the connection thread
  // would find the PBX lost and reset the lines while the device's derived part is destroyed.
  EXPECT_TRUE(DestroyDevice());
}

// ---- shut-down with a PBX that answers late ------------------------------------------------------

// The PBX holds a poll past the device's bound on its workers, and refuses to end the session,
// so that the poll later answers with news. The device stops after the bound and leaves the poll
// to its worker; a device started after it (as a second providerInit would) runs as usual. When
// the late poll returns, its record reaches neither device, and its worker ends on its own and
// frees the PBX object it used.
TEST_F(PollingPbx, APollThatOutlastsTheShutDownTouchesNothingOfItsDevice) {
  TraceLogger::Get()->SetMask(CTSPServiceProvider::kInitialTraceMask | TRC_LINES | TRC_THREADS);
  StartPbx({"Alice"});
  CTSPDevice::ConnectionTiming timing = kQuickTiming;
  timing.dwWorkerStop = 200;
  StartDevice(timing);
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(kBound)));
  const size_t sent = TraceCount(u":Poll(session=");
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::Delay, .operation = "Poll", .delay = std::chrono::seconds(3)});
  pbx_.InjectFault({.kind = testpbx::Fault::Kind::HttpStatus, .operation = "End", .times = -1});
  // News ends the held poll; the one after it is delayed.
  pbx_.AddUser(testpbx::User{.cn = "Bob"});
  ASSERT_TRUE(WaitForTrace(u":Poll(session=", sent + 1));
  const size_t answered = pbx_.RequestCount("Poll");

  ASSERT_TRUE(DestroyDevice());
  EXPECT_EQ(pbx_.RequestCount("Poll"), answered);  // the shut-down did not wait for the poll
  EXPECT_EQ(TraceCount(u"worker threads still busy after 200 ms"), 1u);
  EXPECT_EQ(TraceCount(u"PBX object left to the busy worker threads"), 1u);

  pbx_.ClearFaults();
  const size_t created = Created();
  CTSPDevice& device = *StartDevice(kQuickTiming);
  EXPECT_EQ(Created(), created + 2);
  pbx_.AddUser(testpbx::User{.cn = "Carol"});
  ASSERT_TRUE(WaitForTrace(u"Polling: connection thread terminating - user record dropped"));
  ASSERT_TRUE(WaitForTrace(u"CThreadPoolMgr: last worker ended - releasing 1 objects kept for it"));
  EXPECT_TRUE(WaitUntil([&] { return device.FindByCn(u"Carol") != nullptr; }));
  EXPECT_EQ(Created(), created + 3);
  EXPECT_TRUE(device.IsConnected());
}

}  // namespace
