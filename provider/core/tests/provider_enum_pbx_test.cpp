// Device enumeration against the test PBX: one short "ZOR query" session per configured device
// reads the initial user list; its users become active permanent lines, counted as lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "device_settings.h"
#include "platform/diag.h"
#include "platform/dpapi.h"
#include "platform/format.h"
#include "platform/process.h"
#include "platform/text.h"
#include "regkey.h"
#include "regprofile.h"
#include "testpbx/test_pbx.h"
#include "tracelog.h"
#include "tsp_provider.h"
#include "provider_test_support.h"

namespace {

// Tests read this back as the low word of a permanent line id; the high word is the line's running
// number. Number 1 under provider 4 gives 0x00010004.
constexpr DWORD kProviderId = 4;
constexpr char kPassword[] = "Pw-s3cret-77";
constexpr char kHttpUser[] = "zor-admin";

bool DebugOutputHas(std::u16string_view text) { return provider_testing::TraceCount(text) > 0; }

// With endInitialList false the PBX does not mark the end of its user list, so an enumeration can
// stop only at its time bound.
testpbx::Config PbxConfig(bool endInitialList = true) {
  testpbx::Config config;
  config.httpUser = kHttpUser;
  config.httpPassword = kPassword;
  config.endInitialList = endInitialList;
  return config;
}

// The fixture starts a PBX with three users and builds a provider, but configures no device. A
// test calls Configure() first and then Enumerate(), which reads the settings through the
// provider's own entry point.
class EnumerationTest : public ::testing::Test {
 protected:
  EnumerationTest() {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
    for (const char* cn : {"Alice", "Bob", "Carol"}) pbx_.AddUser(testpbx::User{.cn = cn});
    EXPECT_TRUE(pbx_.Start());
    sp_ = std::make_unique<CTSPServiceProvider>();
  }

  // Device `index` of the provider with permanent device id `deviceId`, at a PBX on `port`.
  void Configure(DWORD index, DWORD deviceId, DWORD port, const std::string& password = kPassword) {
    // The count only grows, so devices can be configured in any order: index 3 after a count of 2
    // makes it 4, index 0 after that leaves it at 4.
    profile_.SetDWord(0, u"DeviceCount", std::max(index + 1, profile_.GetDWord(0, u"DeviceCount", 0)));
    profile_.SetDWord(0, platform::FormatW(u"Device%d", index).c_str(), deviceId);
    // A null device id has no session settings to write; the slot stays counted, and enumeration
    // has to pass over it.
    if (deviceId == 0) return;
    provider_testing::WritePbxSession(profile_, deviceId,
                                      {.port = port, .user = u"zor-query-user", .httpUser = kHttpUser, .password = password});
  }

  DWORD Enumerate() {
    // The odd start value makes a count that was not written show up, where a zero could pass for
    // an empty result.
    DWORD lines = 99, phones = 99;
    EXPECT_EQ(sp_->providerEnumDevices(kProviderId, &lines, &phones, reinterpret_cast<HPROVIDER>(0x44), nullptr,
                                       nullptr),
              0);
    return lines;
  }

  // The permanent line id stored for a PBX user.
  DWORD StoredId(const std::string& cn) {
    // The id is stored under the user's GUID, not its name, and the GUID is asked of the PBX: the
    // user must still be there when this is called.
    const std::u16string guid = platform::Utf8ToWide(pbx_.GetUser(cn)->guid);
    RegKey entry(RegKey(ProviderKey(), u"lineGUIDs"), guid.c_str());
    DWORD id = 0;
    entry.readDword(u"permanentLineID", id);
    return id;
  }

  std::vector<std::string> Operations() const {
    std::vector<std::string> operations;
    for (const testpbx::LoggedRequest& request : pbx_.RequestLog()) operations.push_back(request.operation);
    return operations;
  }

  // Members are destroyed in reverse order, so the root declared first outlives the PBX, the
  // profile and the provider that work within the test.
  brenmoor_testing::TempRoot root_;
  testpbx::TestPbx pbx_{PbxConfig()};
  tsplib::RegistryProfile profile_{CTSPServiceProvider::kProviderName};
  std::unique_ptr<CTSPServiceProvider> sp_;
};

// The three ids must differ and their high words lie in 1 to 3, so the numbers 1, 2 and 3 are each
// used once. Which user gets which is left open.
TEST_F(EnumerationTest, EveryUserOfThePbxBecomesALine) {
  Configure(0, 42, pbx_.Port());
  EXPECT_EQ(Enumerate(), 3u);
  const DWORD alice = StoredId("Alice"), bob = StoredId("Bob"), carol = StoredId("Carol");
  for (DWORD id : {alice, bob, carol}) {
    EXPECT_EQ(LOWORD(id), kProviderId);
    EXPECT_GE(HIWORD(id), 1);
    EXPECT_LE(HIWORD(id), 3);
  }
  EXPECT_NE(alice, bob);
  EXPECT_NE(bob, carol);
  EXPECT_NE(alice, carol);

  // One short session: opened as "ZOR query", polled to the end of the list, ended.
  const std::vector<std::string> operations = Operations();
  // Three is the least a complete session can show: the opening, one poll and the end. It also
  // keeps front() and back() below from reading an empty list.
  ASSERT_GE(operations.size(), 3u);
  EXPECT_EQ(operations.front(), "Initialize");
  EXPECT_EQ(operations.back(), "End");
  // The bounds leave out the first and the last entry; with exactly three operations only index 1
  // is checked.
  for (size_t i = 1; i + 1 < operations.size(); ++i) EXPECT_EQ(operations[i], "Poll") << i;
  EXPECT_NE(pbx_.RequestLog().front().body.find("ZOR query"), std::string::npos);
  EXPECT_NE(pbx_.RequestLog().front().body.find("zor-query-user"), std::string::npos);
  EXPECT_EQ(pbx_.SessionCount(), 0u);
}

TEST_F(EnumerationTest, ASecondRunKeepsTheIdsAndCountsOnlyUsersStillThere) {
  Configure(0, 42, pbx_.Port());
  ASSERT_EQ(Enumerate(), 3u);
  const DWORD alice = StoredId("Alice"), bob = StoredId("Bob");
  // Taken now because the GUID cannot be asked of the PBX once Carol is removed.
  const std::string carolGuid = pbx_.GetUser("Carol")->guid;

  // A restarted provider, and Carol gone from the PBX.
  sp_.reset();
  TraceLogger::ResetForTests();
  sp_ = std::make_unique<CTSPServiceProvider>();
  ASSERT_TRUE(pbx_.RemoveUser("Carol"));
  pbx_.AddUser(testpbx::User{.cn = "Dave"});
  // Alice, Bob and Dave. Carol's stored entry must not add a fourth line.
  EXPECT_EQ(Enumerate(), 3u);
  EXPECT_EQ(StoredId("Alice"), alice);
  EXPECT_EQ(StoredId("Bob"), bob);
  // Numbers 1 to 3 stay with their stored users, Carol's included, so the newcomer gets the next
  // one instead of a freed one.
  EXPECT_EQ(HIWORD(StoredId("Dave")), 4);
  // Carol keeps her entry, inactive in memory.
  const auto carol = sp_->GetPermanentLine(platform::Utf8ToWide(carolGuid), 0, u"");
  ASSERT_TRUE(carol);
  EXPECT_EQ(carol->active, 0u);
}

TEST_F(EnumerationTest, NoDevicesMeansNoLinesAndNoPbxContact) {
  EXPECT_EQ(Enumerate(), 0u);
  EXPECT_TRUE(pbx_.RequestLog().empty());
}

// Four devices fail, each at a different stage, and the fifth still delivers its three users: a
// failure must not end the loop over the devices.
TEST_F(EnumerationTest, DevicesThatAreNotConfiguredOrRefusedAreSkipped) {
  testpbx::TestPbx refusing(PbxConfig());
  ASSERT_TRUE(refusing.Start());
  refusing.RefuseSessions(true);
  Configure(0, 0, 0);                      // no device id
  Configure(1, 11, 0);                     // no port
  Configure(2, 12, refusing.Port());       // no session
  Configure(3, 13, pbx_.Port(), "wrong");  // refused credentials
  Configure(4, 14, pbx_.Port());
  EXPECT_EQ(Enumerate(), 3u);
  EXPECT_TRUE(DebugOutputHas(u"ERROR: Device0 not present or null device-id"));
  // The trace prints the device id in hexadecimal, so 11 appears as b.
  EXPECT_TRUE(DebugOutputHas(u"ERROR: Device1 (deviceId b) not configured"));
  EXPECT_TRUE(DebugOutputHas(platform::FormatW(u"ERROR: failed to access pbx (127.0.0.1:%u, zor-query-user)",
                                               static_cast<UINT>(refusing.Port()))));
  EXPECT_EQ(refusing.RequestCount("Poll"), 0u);
}

TEST_F(EnumerationTest, AListThatNeverEndsIsGivenUpAfterTheBound) {
  testpbx::TestPbx endless(PbxConfig(false));
  endless.AddUser(testpbx::User{.cn = "Erin"});
  ASSERT_TRUE(endless.Start());
  Configure(0, 42, endless.Port());
  // The bound is in milliseconds and must be set before the enumeration that is to obey it.
  sp_->SetInitialListBound(300);
  // The users seen before the bound count; the held poll is released by ending the session.
  EXPECT_EQ(Enumerate(), 1u);
  EXPECT_TRUE(DebugOutputHas(u"no end of the initial user list within 300 ms"));
  EXPECT_GE(endless.RequestCount("Poll"), 2u);
  EXPECT_GE(endless.RequestCount("End"), 1u);
  EXPECT_EQ(endless.SessionCount(), 0u);
}

// Only Poll is made to fail, so the session opens but no user arrives. The bound has to end the
// retries, and the device counts no line.
TEST_F(EnumerationTest, APbxThatFailsEveryPollIsGivenUpAfterTheBound) {
  pbx_.InjectFault(testpbx::Fault{.kind = testpbx::Fault::Kind::SoapFault, .operation = "Poll", .times = -1});
  Configure(0, 42, pbx_.Port());
  sp_->SetInitialListBound(300);
  EXPECT_EQ(Enumerate(), 0u);
  EXPECT_TRUE(DebugOutputHas(u"no end of the initial user list within 300 ms"));
  EXPECT_GE(pbx_.RequestCount("Poll"), 1u);
}

// Searches every file below the root for the password, in UTF-8 and in UTF-16.
bool AnyFileHolds(const std::string& root, const std::string& secret) {
  std::string wide;
  // Each byte is followed by a zero byte, which is UTF-16 little-endian for ASCII text only. The
  // braces matter: they build a string of two characters, not a repeat count.
  for (char c : secret) wide += std::string{c, '\0'};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    const std::string content = bytes.str();
    if (content.find(secret) != std::string::npos || content.find(wide) != std::string::npos) return true;
  }
  return false;
}

TEST_F(EnumerationTest, ThePasswordReachesNoTraceAndNoFile) {
  struct Case {
    const char* what;
    std::string stored;
  } cases[] = {{"accepted", kPassword}, {"refused", std::string(kPassword) + "-old"}};
  // The refused password is the accepted one with a suffix, so one search finds either. Nothing
  // here clears the debugger output between rounds; the second round looks through the first one's
  // lines as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Configure(0, 42, pbx_.Port(), c.stored);
    Enumerate();
    for (const std::u16string& entry : platform::DebugOutputEntries())
      EXPECT_EQ(entry.find(platform::Utf8ToWide(kPassword)), std::u16string::npos) << platform::WideToUtf8(entry);
    EXPECT_FALSE(AnyFileHolds(root_.path(), kPassword));
  }
}

}  // namespace
