// The program's device against the test PBX: settings from the registry (account and password
// through data protection), the session its connection thread opens and keeps alive, the lost
// PBX and the reconnection, and a shut-down that ends a held poll instead of waiting it out,
// also with several devices in one process.
#include "device_tsp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "connection.h"
#include "platform/diag.h"
#include "platform/clock.h"
#include "platform/dpapi.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "provider_test_support.h"
#include "regkey.h"
#include "regprofile.h"
#include "testpbx/test_pbx.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

using provider_testing::ProtectSetting;
using provider_testing::TraceCount;
using provider_testing::WaitForTrace;
using provider_testing::WaitUntil;

constexpr char kHttpUser[] = "zor-admin";
constexpr char kPassword[] = "Pw-s3cret-77";
constexpr DWORD kBound = provider_testing::kWaitBound;

class TestDevice;

// Stands in for the poll loop: each poll item polls the session once, signals the end of the
// initial user list and queues its successor while its session is current.
class PollingProbe : public CTSPIConnection {
 public:
  explicit PollingProbe(TestDevice& device) : m_device(device) {}
  bool ReceiveData(LPCVOID lpData) override;

  std::atomic<bool> terminating{false};
  std::mutex mtx;
  std::vector<DWORD> types;          // the items in the order they ran
  std::set<DWORD> endedGenerations;  // chains that stopped because their session was gone

 private:
  struct Sink : PBXUser {
    void UserInfo(const PBXUserInfo& info) override { fEnded |= info.cn.empty(); }
    void CallInfo(const PBXCallInfo&) override {}
    bool fEnded = false;
  };
  TestDevice& m_device;
};

// Stands in for the housekeeping connection: counts its items and its destruction.
class HouseKeepingProbe : public CTSPIConnection {
 public:
  explicit HouseKeepingProbe(std::atomic<int>& destroyed) : m_destroyed(destroyed) {}
  bool ReceiveData(LPCVOID) override {
    ++items;
    return true;
  }
  std::atomic<int> items{0};

 protected:
  ~HouseKeepingProbe() override { ++m_destroyed; }

 private:
  std::atomic<int>& m_destroyed;
};

class TestDevice : public CTSPDevice {
 public:
  static inline std::atomic<int> s_houseKeepingDestroyed{0};

  TestDevice() {
    SetConnectionTiming({.dwFirst = 0, .dwAlive = 50, .dwRetry = 50, .dwWorkerStop = kBound});
  }
  bool Start(DWORD providerId) {
    return Init(providerId, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x44), nullptr);
  }
  // Destroys the device on another thread; false when that did not end within the bound.
  static bool Destroy(TestDevice* pDevice) {
    auto done = std::async(std::launch::async, [pDevice] { pDevice->DecRef(); });
    return done.wait_for(std::chrono::milliseconds(kBound)) == std::future_status::ready;
  }

  PollingProbe* polling = nullptr;
  HouseKeepingProbe* houseKeeping = nullptr;
  std::atomic<int> resets{0};

 protected:
  CTSPIConnection* CreatePolling() override {
    polling = new PollingProbe(*this);
    polling->AddRef();  // the test reads it after the thread let go
    return polling;
  }
  void SetPollingState(CTSPIConnection*, bool fTerminating, bool) override { polling->terminating = fTerminating; }
  CTSPIConnection* CreateHouseKeeping() override {
    houseKeeping = new HouseKeepingProbe(s_houseKeepingDestroyed);
    return houseKeeping;
  }
  void ResetLine(CTSPILineConnection*) override { ++resets; }

  ~TestDevice() override {
    // The base's destructor ran the connection thread down; the probe is ours alone now.
    if (polling != nullptr) polling->DecRef();
  }
};

bool PollingProbe::ReceiveData(LPCVOID lpData) {
  const auto* pEvent = static_cast<const CSessionEvent*>(lpData);
  {
    std::lock_guard lock(mtx);
    types.push_back(pEvent->GetType());
  }
  if (pEvent->GetType() != CPBXEvent::Poll) return true;
  Sink sink;
  m_device.GetPBX()->Poll(sink);
  if (sink.fEnded) m_device.SignalInitialList();
  if (!terminating && m_device.IsCurrentSession(pEvent->GetGeneration())) {
    m_device.GetPool().Add(this, CTSPDevice::kPollKey, new CSessionEvent(CPBXEvent::Poll, pEvent->GetGeneration()));
  } else {
    std::lock_guard lock(mtx);
    endedGenerations.insert(pEvent->GetGeneration());
  }
  return true;
}

class DeviceTest : public ::testing::Test {
 protected:
  DeviceTest() {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
    CTSPDevice::SetInitialListWaitForTests(kBound);
    for (const char* cn : {"Alice", "Bob", "zor-1", "zor-2"}) pbx_.AddUser(testpbx::User{.cn = cn});
    EXPECT_TRUE(pbx_.Start());
    sp_ = std::make_unique<CTSPServiceProvider>();
  }
  ~DeviceTest() override {
    for (TestDevice* pDevice : devices_) EXPECT_TRUE(TestDevice::Destroy(pDevice));
    CTSPDevice::SetInitialListWaitForTests(CTSPDevice::kInitialListWait);
  }

  static testpbx::Config PbxConfig() {
    testpbx::Config config;
    config.httpUser = kHttpUser;
    config.httpPassword = kPassword;
    return config;
  }

  void Configure(DWORD deviceId, const std::string& pbxUser, const std::vector<BYTE>& password) {
    profile_.SetString(deviceId, u"FQDN", u"127.0.0.1");
    profile_.SetDWord(deviceId, u"Port", pbx_.Port());
    profile_.SetString(deviceId, u"User", platform::Utf8ToWide(pbxUser));
    const std::vector<BYTE> user = ProtectSetting(kHttpUser, kSettingsEntropy);
    profile_.SetBinary(deviceId, u"admin2", user.data(), static_cast<DWORD>(user.size()));
    profile_.SetBinary(deviceId, u"admin1", password.data(), static_cast<DWORD>(password.size()));
  }
  void Configure(DWORD deviceId, const std::string& pbxUser = "zor-1") {
    Configure(deviceId, pbxUser, ProtectSetting(kPassword, kSettingsEntropy));
  }

  TestDevice* NewDevice() {
    devices_.push_back(new TestDevice);
    return devices_.back();
  }
  // Destroys the device now (bounded).
  bool DestroyDevice(TestDevice* pDevice) {
    std::erase(devices_, pDevice);
    return TestDevice::Destroy(pDevice);
  }

  brenmoor_testing::TempRoot root_;
  testpbx::TestPbx pbx_{PbxConfig()};
  tsplib::RegistryProfile profile_{CTSPServiceProvider::kProviderName};
  std::unique_ptr<CTSPServiceProvider> sp_;
  std::vector<TestDevice*> devices_;
};

TEST_F(DeviceTest, ReadsItsSettingsAndOpensTheSessionWithTheApplicationText) {
  Configure(4);
  TestDevice* device = NewDevice();
  ASSERT_TRUE(device->Start(4));
  EXPECT_EQ(device->Settings().host, platform::FormatW(u"127.0.0.1:%d", pbx_.Port()));
  EXPECT_EQ(device->Settings().httpPassword.View(), platform::Utf8ToWide(kPassword));
  EXPECT_EQ(device->Settings().httpUser.View(), platform::Utf8ToWide(kHttpUser));
  EXPECT_TRUE(device->IsConnected());
  EXPECT_EQ(device->GetPBXVersion(), 501);
  EXPECT_EQ(TraceCount(u"Talking to 'testpbx 1.0' (id=testpbx-gk, location=lab) with proto 501"), 1u);
  EXPECT_EQ(TraceCount(u"did not see complete user list"), 0u);
  // The settings' trace: host, the password's place, account, port, PBX user.
  EXPECT_EQ(TraceCount(platform::FormatW(u"pbx://127.0.0.1:%d:<passwordhidden>@%S(:%d)/zor-1", pbx_.Port(), kHttpUser,
                                         pbx_.Port())),
            1u);
  const std::vector<testpbx::LoggedRequest> log = pbx_.RequestLog();
  const auto initialize = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.operation == "Initialize"; });
  ASSERT_NE(initialize, log.end());
  EXPECT_NE(initialize->body.find("zor-1"), std::string::npos);
  EXPECT_NE(initialize->body.find("<appl>dvl  morvaselkin PBX TAPI Service Provider[09-5993]</appl>"),
            std::string::npos);
  // The trunk query ran before the first poll, on one key.
  std::lock_guard lock(device->polling->mtx);
  ASSERT_GE(device->polling->types.size(), 2u);
  EXPECT_EQ(device->polling->types[0], CPBXEvent::TrunkQuery);
  EXPECT_EQ(device->polling->types[1], CPBXEvent::Poll);
}

// A PBX that cannot be reached, or refuses the account, at start is not retried: the provider
// must be restarted. Init does not wait for a list that cannot come.
TEST_F(DeviceTest, NoAccessAtStartAsksForARestartAndNeverRetries) {
  struct Case {
    const char* label;
    bool down;
    std::span<const WCHAR> entropy;
  };
  const Case cases[] = {{"down", true, kSettingsEntropy}, {"password of another entropy", false, u"other-entropy"}};
  DWORD deviceId = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::ClearDebugOutput();
    Configure(++deviceId, "zor-1", ProtectSetting(kPassword, c.entropy));
    if (c.down) pbx_.GoDown();
    TestDevice* device = NewDevice();
    ASSERT_TRUE(device->Start(deviceId));
    EXPECT_FALSE(device->IsConnected());
    EXPECT_EQ(TraceCount(u"no access to PBX - check configuration and/or PBX and RESTART PROVIDER"), 1u);
    EXPECT_EQ(TraceCount(u"about to connect to the PBX"), 1u);
    if (c.down) {
      ASSERT_TRUE(pbx_.ComeUp());
    }
    EXPECT_TRUE(DestroyDevice(device));
    EXPECT_EQ(TraceCount(u"about to connect to the PBX"), 1u);
  }
  EXPECT_EQ(pbx_.SessionCount(), 0u);
}

TEST_F(DeviceTest, ALostPbxResetsTheTablesAndReconnectsWithOneNewPollChain) {
  Configure(4);
  TestDevice* device = NewDevice();
  ASSERT_TRUE(device->Start(4));
  device->AddCn(device, u"Alice");
  device->AddThing(17, device, kThingLine);
  device->SetTrunkPrefix(u"0");
  const DWORD generation = device->GetSessionGeneration();
  pbx_.Restart();
  ASSERT_TRUE(WaitForTrace(u"WARNING: Lost PBX - reinitializing...."));
  ASSERT_TRUE(WaitForTrace(u"connected to the PBX", 2));
  EXPECT_EQ(TraceCount(u"ZOR::clearing all tables due to lost PBX"), 1u);
  EXPECT_EQ(device->FindByCn<CTSPIBaseObject>(u"Alice"), nullptr);
  EXPECT_EQ(device->FindThing(17, kThingAny).pObject, nullptr);
  EXPECT_EQ(device->GetTrunkPrefix(), u"");
  EXPECT_NE(device->GetSessionGeneration(), generation);
  // The chain of the lost session dies out instead of polling beside the new one.
  bool oldChainEnded = false;
  for (int i = 0; i < static_cast<int>(kBound / 10) && !oldChainEnded; ++i, Sleep(10)) {
    std::lock_guard lock(device->polling->mtx);
    oldChainEnded = device->polling->endedGenerations.count(generation) != 0;
  }
  EXPECT_TRUE(oldChainEnded);
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(kBound)));
}

TEST_F(DeviceTest, AReconnectionThatFailsIsRetried) {
  Configure(4);
  TestDevice* device = NewDevice();
  ASSERT_TRUE(device->Start(4));
  pbx_.GoDown();
  ASSERT_TRUE(WaitForTrace(u"WARNING: Lost PBX - reinitializing...."));
  ASSERT_TRUE(WaitForTrace(u"not connected to the PBX - retrying in 0 seconds", 2));
  ASSERT_TRUE(pbx_.ComeUp());
  ASSERT_TRUE(WaitForTrace(u"connected to the PBX", 2));
}

// The session is ended first, so the poll the PBX holds (30 s here) returns at once and the
// workers stop well within their bound.
TEST_F(DeviceTest, ShutDownEndsTheSessionAndAHeldPoll) {
  Configure(4);
  TestDevice* device = NewDevice();
  ASSERT_TRUE(device->Start(4));
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(kBound)));
  EXPECT_TRUE(DestroyDevice(device));
  EXPECT_EQ(TraceCount(u"worker threads still busy"), 0u);
  EXPECT_EQ(TraceCount(u"~CTSPDevice: Device destroyed"), 1u);
  EXPECT_GE(pbx_.RequestCount("End"), 1u);
  EXPECT_EQ(pbx_.SessionCount(), 0u);
  EXPECT_EQ(pbx_.HeldPolls(), 0u);
}

TEST_F(DeviceTest, PasswordsNeverReachTheTrace) {
  Configure(4);
  TestDevice* device = NewDevice();
  ASSERT_TRUE(device->Start(4));
  device->trace(TRC_ERRORS, u"endpoint says %s", u"hello");
  EXPECT_EQ(TraceCount(u"endpoint says hello"), 1u);
  EXPECT_GE(TraceCount(u"<passwordhidden>"), 1u);
  EXPECT_EQ(TraceCount(platform::Utf8ToWide(kPassword)), 0u);
}

// With a "config.xml" in the install folder the endpoints are asked to start; this build has
// none, which is traced, and the device runs on.
TEST_F(DeviceTest, AConfigFileStartsTheEndpointsOrSaysTheyAreMissing) {
  struct Case {
    const char* label;
    bool withFile;
    const char16_t* trace;
  };
  const Case cases[] = {{"no file", false, u"no config file 'c:\\zor\\config.xml'"},
                        {"file", true, u"virtual endpoints are not available in this build"}};
  ProviderKey().writeString(u"installedToPath", u"c:\\zor");
  ASSERT_TRUE(platform::CreateDirectories(u"c:\\zor"));
  DWORD deviceId = 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    platform::ClearDebugOutput();
    if (c.withFile) {
      FILE* file = platform::OpenFile(u"c:\\zor\\config.xml", "wt");
      ASSERT_NE(file, nullptr);
      fputs(std::string(1300, 'x').c_str(), file);
      fclose(file);
    }
    Configure(++deviceId);
    TestDevice* device = NewDevice();
    ASSERT_TRUE(device->Start(deviceId));
    EXPECT_EQ(TraceCount(c.trace), 1u);
    EXPECT_TRUE(device->IsConnected());
    EXPECT_TRUE(DestroyDevice(device));
  }
}

// Two devices in one process: each has its own session, workers and thread, and each stops
// alone. One housekeeping chain runs per process, on the device that started it; when that
// device stops, the chain moves to a device that still runs, and it ends with the last one.
TEST_F(DeviceTest, SeveralDevicesStopCleanlyAndHandOverTheHouseKeeping) {
  TestDevice::s_houseKeepingDestroyed = 0;
  Configure(4, "zor-1");
  Configure(5, "zor-2");
  TestDevice* first = NewDevice();
  TestDevice* second = NewDevice();
  ASSERT_TRUE(first->Start(4));
  ASSERT_TRUE(second->Start(5));
  ASSERT_TRUE(pbx_.WaitForHeldPolls(2, std::chrono::milliseconds(kBound)));
  ASSERT_NE(first->houseKeeping, nullptr);
  EXPECT_EQ(second->houseKeeping, nullptr);  // one chain per process

  EXPECT_TRUE(DestroyDevice(first));
  EXPECT_EQ(TestDevice::s_houseKeepingDestroyed.load(), 1);
  ASSERT_NE(second->houseKeeping, nullptr);
  EXPECT_TRUE(WaitUntil([&] { return second->houseKeeping->items.load() >= 1; }));
  EXPECT_TRUE(second->IsConnected());
  EXPECT_EQ(pbx_.SessionCount(), 1u);

  Configure(6, "zor-1");
  TestDevice* third = NewDevice();
  ASSERT_TRUE(third->Start(6));
  EXPECT_EQ(third->houseKeeping, nullptr);
  EXPECT_TRUE(DestroyDevice(second));
  ASSERT_NE(third->houseKeeping, nullptr);
  EXPECT_TRUE(DestroyDevice(third));
  EXPECT_EQ(TestDevice::s_houseKeepingDestroyed.load(), 3);
  EXPECT_EQ(pbx_.SessionCount(), 0u);
}

}  // namespace
