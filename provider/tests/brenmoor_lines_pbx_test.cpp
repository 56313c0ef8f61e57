// brenmoor.zor under the TAPI host against the test PBX: enumeration counts the PBX's users and
// keeps their permanent line ids, providerInit opens the device's session and shows each user as
// a line named by the template, users that come and go add and remove lines at run time, a PBX
// that is down at start asks for a restart, and shut-down ends the session in bounded time.
// Nothing of the account's password reaches the trace file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/tspi.h"
#include "regprofile.h"
#include "tapihost/host.h"
#include "testpbx/test_pbx.h"
#include "../core/tests/protected_setting.h"

namespace {

using provider_testing::ProtectSetting;

using tapihost::Host;
using tapihost::HostOptions;
using tapihost::VarBuffer;

constexpr DWORD kProviderId = 1;
constexpr char kHttpUser[] = "zor-admin";
constexpr char kPassword[] = "Pw-s3cret-77";
constexpr auto kBound = std::chrono::milliseconds(20000);
// What the configuration UI protects the account with (the provider's own value).
constexpr WCHAR kSettingsEntropy[] = u"zor-admin-setting-20";
constexpr WCHAR kProviderKey[] = u"morvaselkin\u00AE PBX TAPI Service Provider";
constexpr WCHAR kLineGuids[] = u"Software\\morvaselkin\\morvaselkin PBX ZOR\\lineGUIDs";

testpbx::Config PbxConfig() {
  testpbx::Config config;
  config.httpUser = kHttpUser;
  config.httpPassword = kPassword;
  return config;
}

// A line as TAPI sees it in LINEDEVCAPS.
struct LineView {
  std::u16string name;
  DWORD permanentId = 0;
  DWORD lineFeatures = 0;
  DWORD maxActiveCalls = 0;
};

class BrenmoorPbx : public ::testing::Test {
 protected:
  BrenmoorPbx() {
    pbx_.AddUser({.cn = "Alice", .e164 = "201"});
    pbx_.AddUser({.cn = "Bob", .e164 = "202"});
    pbx_.AddUser({.cn = "Trunk", .e164 = "0", .type = "trunk"});
    EXPECT_TRUE(pbx_.Start());
    tsplib::RegistryProfile profile(kProviderKey);
    profile.SetDWord(0, u"DeviceCount", 1);
    profile.SetDWord(0, u"Device0", kProviderId);
    profile.SetString(kProviderId, u"FQDN", u"127.0.0.1");
    profile.SetDWord(kProviderId, u"Port", pbx_.Port());
    profile.SetString(kProviderId, u"User", u"zor-1");
    profile.SetString(kProviderId, u"LineTemplate", u"%c (%e)");
    const std::vector<BYTE> user = ProtectSetting(kHttpUser, kSettingsEntropy);
    const std::vector<BYTE> password = ProtectSetting(kPassword, kSettingsEntropy);
    profile.SetBinary(kProviderId, u"admin2", user.data(), static_cast<DWORD>(user.size()));
    profile.SetBinary(kProviderId, u"admin1", password.data(), static_cast<DWORD>(password.size()));
  }

  static HostOptions Options() {
    HostOptions options;
    options.providerPath = BRENMOOR_PROVIDER_PATH;
    options.permanentProviderId = kProviderId;
    return options;
  }

  // Starts a new host (after the previous one, if any, was shut down and unloaded).
  Host& StartHost() {
    if (host_) host_->Unload();
    host_ = std::make_unique<Host>(Options());
    EXPECT_EQ(host_->Start(), 0) << host_->LoadError();
    return *host_;
  }

  // Shuts the host down on another thread; false when that did not end within the bound.
  bool ShutdownHost() {
    Host* host = host_.get();
    auto done = std::async(std::launch::async, [host] { return host->Shutdown(); });
    if (done.wait_for(kBound) != std::future_status::ready) return false;
    EXPECT_EQ(done.get(), 0);
    EXPECT_THAT(host->Violations(), ::testing::IsEmpty());
    return true;
  }

  LineView View(DWORD deviceId) {
    VarBuffer caps;
    EXPECT_EQ(host_->GetDevCaps(deviceId, caps), 0) << deviceId;
    const auto* pCaps = caps.As<LINEDEVCAPS>();
    return {caps.WideText(pCaps->dwLineNameOffset, pCaps->dwLineNameSize), pCaps->dwPermanentLineID,
            pCaps->dwLineFeatures, pCaps->dwMaxNumActiveCalls};
  }
  // Every line the host knows and TAPI has not seen removed, by name.
  std::map<std::u16string, LineView> Lines() {
    std::map<std::u16string, LineView> lines;
    for (const tapihost::LineEntry& entry : host_->Lines()) {
      if (entry.removed) continue;
      LineView view = View(entry.deviceId);
      lines[view.name] = view;
    }
    return lines;
  }

  // The permanent line id the registry holds for each GUID under "lineGUIDs".
  std::map<std::u16string, DWORD> StoredIds() const {
    std::map<std::u16string, DWORD> ids;
    for (const testpbx::User& user : pbx_.Users()) {
      const std::u16string path = std::u16string(kLineGuids) + u"\\" + platform::Utf8ToWide(user.guid);
      HKEY hKey = nullptr;
      if (platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) continue;
      DWORD id = 0, size = sizeof(id), type = 0;
      if (platform::RegQueryValueExW(hKey, u"permanentLineID", nullptr, &type, reinterpret_cast<BYTE*>(&id), &size) ==
          ERROR_SUCCESS)
        ids[platform::Utf8ToWide(user.cn)] = id;
      platform::RegCloseKey(hKey);
    }
    return ids;
  }

  // The hourly trace files' text.
  std::string TraceFileText() const {
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root_.path())) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || name.rfind("zor-", 0) != 0 || entry.path().extension() != ".log") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return text;
  }
  size_t TraceFileCount(const std::string& text) const {
    const std::string all = TraceFileText();
    size_t count = 0;
    for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++count;
    return count;
  }
  bool WaitForTraceFile(const std::string& text) const {
    for (auto waited = std::chrono::milliseconds(0); waited < kBound; waited += std::chrono::milliseconds(20)) {
      if (TraceFileCount(text) != 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::vector<testpbx::LoggedRequest> RequestsOf(const std::string& operation) const {
    std::vector<testpbx::LoggedRequest> found;
    for (const testpbx::LoggedRequest& request : pbx_.RequestLog())
      if (request.operation == operation) found.push_back(request);
    return found;
  }

  brenmoor_testing::TempRoot root_;
  testpbx::TestPbx pbx_{PbxConfig()};
  std::unique_ptr<Host> host_;
};

// Enumeration opens a "ZOR query" session of its own, reads the list to its end and ends the
// session; every user is a line, under an id the registry keeps for the next run.
TEST_F(BrenmoorPbx, EnumerationCountsTheUsersAndKeepsTheirIds) {
  Host& host = StartHost();
  EXPECT_EQ(host.NumLines(), 3u);
  const std::vector<testpbx::LoggedRequest> initialize = RequestsOf("Initialize");
  ASSERT_GE(initialize.size(), 2u);
  EXPECT_NE(initialize[0].body.find("ZOR query"), std::string::npos);
  // The query session polled the list to its end and was ended before the device's began.
  const std::vector<testpbx::LoggedRequest> log = pbx_.RequestLog();
  std::vector<std::string> upToDevice;
  for (const testpbx::LoggedRequest& request : log) {
    if (&request != &log.front() && request.operation == "Initialize") break;
    upToDevice.push_back(request.operation);
  }
  EXPECT_THAT(upToDevice, ::testing::ElementsAre("Initialize", "Poll", "End"));

  const std::map<std::u16string, DWORD> ids = StoredIds();
  ASSERT_EQ(ids.size(), 3u);
  for (const auto& [cn, id] : ids) {
    EXPECT_EQ(LOWORD(id), kProviderId) << platform::WideToUtf8(cn);
    EXPECT_NE(HIWORD(id), 0) << platform::WideToUtf8(cn);
  }
  std::map<std::u16string, DWORD> lineIds;
  for (const auto& [name, line] : Lines()) lineIds[name] = line.permanentId;
  EXPECT_EQ(lineIds, (std::map<std::u16string, DWORD>{
                         {u"Alice (201)", ids.at(u"Alice")}, {u"Bob (202)", ids.at(u"Bob")}, {u"Trunk (0)", ids.at(u"Trunk")}}));
  ASSERT_TRUE(ShutdownHost());

  // A second run finds the same users under the same ids.
  StartHost();
  EXPECT_EQ(StoredIds(), ids);
  std::map<std::u16string, DWORD> again;
  for (const auto& [name, line] : Lines()) again[name] = line.permanentId;
  EXPECT_EQ(again, lineIds);
  EXPECT_TRUE(ShutdownHost());
}

// providerInit opens the device's session with the application text, asks for the PBX's
// version, pages through the users for the trunk, and keeps one poll held. Lines take their
// capabilities from the user's type.
TEST_F(BrenmoorPbx, ProviderInitOpensTheSessionAndShowsTheUsersAsLines) {
  StartHost();
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, kBound));
  const std::vector<testpbx::LoggedRequest> initialize = RequestsOf("Initialize");
  ASSERT_EQ(initialize.size(), 2u);
  EXPECT_NE(initialize[1].body.find("zor-1"), std::string::npos);
  EXPECT_NE(initialize[1].body.find("PBX TAPI Service Provider[09-5993]"), std::string::npos);
  EXPECT_EQ(pbx_.RequestCount("Version"), 1u);
  EXPECT_GE(pbx_.RequestCount("FindUser"), 2u);
  EXPECT_EQ(pbx_.HeldPolls(), 1u);

  std::map<std::u16string, LineView> lines = Lines();
  ASSERT_EQ(lines.size(), 3u);
  const LineView& alice = lines[u"Alice (201)"];
  const LineView& trunk = lines[u"Trunk (0)"];
  EXPECT_NE(alice.lineFeatures & LINEFEATURE_MAKECALL, 0u);
  EXPECT_EQ(trunk.lineFeatures & LINEFEATURE_MAKECALL, 0u);
  EXPECT_NE(alice.lineFeatures & LINEFEATURE_FORWARDFWD, 0u);
  EXPECT_EQ(alice.maxActiveCalls, 2u);
  EXPECT_EQ(trunk.maxActiveCalls, 1000u);
  EXPECT_TRUE(ShutdownHost());
  EXPECT_GE(pbx_.RequestCount("End"), 2u);
  EXPECT_EQ(pbx_.SessionCount(), 0u);
  EXPECT_EQ(pbx_.HeldPolls(), 0u);
}

TEST_F(BrenmoorPbx, StartsStopsAndStartsAgainInOneProcess) {
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Host& host = StartHost();
    EXPECT_EQ(host.NumLines(), 3u);
    ASSERT_TRUE(pbx_.WaitForHeldPolls(1, kBound));
    ASSERT_TRUE(ShutdownHost());
    EXPECT_EQ(pbx_.SessionCount(), 0u);
  }
}

// A user added at the PBX reaches TAPI as LINE_CREATE and then a line; a user gone inactive as
// LINE_REMOVE of that line.
TEST_F(BrenmoorPbx, UsersThatComeAndGoAreLinesCreatedAndRemovedAtRunTime) {
  Host& host = StartHost();
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, kBound));
  const uint64_t before = host.LastRecord();
  pbx_.AddUser({.cn = "Carol", .e164 = "203"});
  const std::optional<tapihost::Record> created = host.WaitForEvent(
      [](const tapihost::Record& r) { return r.kind == tapihost::RecordKind::LineCreated; }, kBound, before);
  ASSERT_TRUE(created.has_value());
  ASSERT_EQ(created->result, 0);
  EXPECT_EQ(View(created->deviceId).name, u"Carol (203)");

  ASSERT_TRUE(pbx_.ChangeUser("Carol", [](testpbx::User& user) { user.active = false; }));
  const std::optional<tapihost::Record> removed = host.WaitForEvent(tapihost::IsMessage(LINE_REMOVE), kBound, before);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->param1, created->deviceId);
  EXPECT_EQ(Lines().count(u"Carol (203)"), 0u);
  EXPECT_TRUE(ShutdownHost());
}

// A PBX that is down when the provider starts is tried once: the provider asks to be restarted
// and does not come back on its own.
TEST_F(BrenmoorPbx, APbxDownAtStartAsksForARestartAndIsNotRetried) {
  pbx_.GoDown();
  Host& host = StartHost();
  EXPECT_EQ(host.NumLines(), 0u);
  ASSERT_TRUE(WaitForTraceFile("no access to PBX - check configuration and/or PBX and RESTART PROVIDER"));
  ASSERT_TRUE(pbx_.ComeUp());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(pbx_.RequestCount("Initialize"), 0u);
  EXPECT_EQ(TraceFileCount("about to connect to the PBX"), 1u);
  EXPECT_TRUE(ShutdownHost());
}

// After a whole run (enumeration, start, a new user, shut-down) the trace file shows where a
// password would be, but no password of any kind.
TEST_F(BrenmoorPbx, NoPasswordReachesTheTraceFile) {
  StartHost();
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, kBound));
  pbx_.AddUser({.cn = "Carol", .e164 = "203"});
  ASSERT_TRUE(host_->WaitForEvent(tapihost::IsMessage(LINE_CREATE), kBound).has_value());
  ASSERT_TRUE(ShutdownHost());
  host_->Unload();
  const std::string text = TraceFileText();
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.find("<passwordhidden>"), std::string::npos);
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  // Nor the HTTP authorisation header, which carries it in Base64.
  EXPECT_EQ(text.find("Authorization"), std::string::npos);
}

}  // namespace
