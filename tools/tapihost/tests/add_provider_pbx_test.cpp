// A person configures the provider through the TAPI host: `tapihost add-provider` brings up the
// UI library's dialog (scripted here: host, account, password, Verify against the test PBX, a
// user, OK), the registry store then holds the device (read with sqlite3, as a person checks
// it), and the host starts the registered provider from exactly these settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "provider_setup_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using brenmoor_testing::Ran;
using brenmoor_testing::RunProgram;

const std::string kProviderKey = "morvaselkin\u00ae PBX TAPI Service Provider";

class AddProviderTest : public brenmoor_testing::ProviderSetupTest {
 protected:
  Ran AddProvider(const std::string& script) {
    ::setenv("BRENMOOR_UI_SCRIPT", script.c_str(), 1);
    Ran ran = RunProgram(TAPIHOST_CLI, {"add-provider", BRENMOOR_PROVIDER_PATH});
    ::unsetenv("BRENMOOR_UI_SCRIPT");
    return ran;
  }
};

TEST_F(AddProviderTest, TheDialogsSettingsStartTheProvider) {
  const Ran added = AddProvider(ConfigureAndPressOk());
  ASSERT_EQ(added.exitCode, 0) << added.output;
  EXPECT_THAT(added.output, HasSubstr("provider 1 added: "));
  EXPECT_THAT(added.output, Not(HasSubstr(kPassword)));

  EXPECT_THAT(store_.Text("Providers", "ProviderFileName0"), ::testing::Optional(HasSubstr("brenmoor.zor")));
  EXPECT_THAT(store_.Text("Telephony", "Device1"), ::testing::Optional(HasSubstr("PBX TAPI Service Provider")));
  EXPECT_EQ(store_.DWord(kProviderKey, "UsesZORLib3"), 1u);
  EXPECT_EQ(store_.DWord(kProviderKey, "UseZorUI"), 1u);
  EXPECT_EQ(store_.DWord(kProviderKey, "DeviceCount"), 1u);
  EXPECT_EQ(store_.Text("Device1", "FQDN"), "127.0.0.1");
  EXPECT_EQ(store_.DWord("Device1", "Port"), pbx_->Port());
  EXPECT_EQ(store_.Text("Device1", "User"), "Alice");
  EXPECT_EQ(store_.DWord("Device1", "ControlMode"), 1028u);
  EXPECT_EQ(store_.DWord("Device1", "Count"), 1u);
  EXPECT_TRUE(store_.Value("Device1", "Data0").has_value());
  for (const char* secret : {"admin1", "admin2"}) {
    const auto stored = store_.Value("Device1", secret);
    ASSERT_TRUE(stored.has_value()) << secret;
    EXPECT_THAT(*stored, Not(HasSubstr(kPassword))) << secret << " is kept protected";
  }

  const Ran started = RunProgram(TAPIHOST_CLI, {"--provider", "registered", "--open", "all"});
  EXPECT_EQ(started.exitCode, 0) << started.output;
  EXPECT_THAT(started.output, HasSubstr("Alice"));
  EXPECT_THAT(started.output, HasSubstr("Bob"));

  // One instance only: the UI finds itself in TAPI's list, and nothing changes.
  const Ran second = AddProvider(ConfigureAndPressOk());
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_EQ(store_.Text("Providers", "ProviderFileName1"), std::nullopt);
  EXPECT_EQ(store_.DWord(kProviderKey, "DeviceCount"), 1u);

  const Ran removed = RunProgram(TAPIHOST_CLI, {"remove-provider", "1"});
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_EQ(store_.Text("Providers", "ProviderFileName0"), std::nullopt);
  EXPECT_FALSE(store_.HasKey(kProviderKey));
}

TEST_F(AddProviderTest, CancelLeavesNoProvider) {
  const Ran added = AddProvider("set 1009 127.0.0.1; click 2");
  EXPECT_EQ(added.exitCode, 1) << added.output;
  EXPECT_EQ(store_.Text("Providers", "ProviderFileName0"), std::nullopt);
  EXPECT_FALSE(store_.HasKey(kProviderKey));
  const Ran listed = RunProgram(TAPIHOST_CLI, {"list-providers"});
  EXPECT_EQ(listed.output, "");
}

}  // namespace
