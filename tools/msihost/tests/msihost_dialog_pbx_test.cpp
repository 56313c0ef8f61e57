// The installation as a person makes it, with the real UI library: msihost runs installZor, TAPI's
// provider management brings up the configuration dialog (scripted: host, account, password,
// Verify against the test PBX, a user, OK), and afterwards the TAPI host starts the registered
// provider from exactly what the dialog stored, and the provider lists the PBX's users.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "provider_setup_fixture.h"

namespace {

using ::testing::HasSubstr;
using brenmoor_testing::Ran;
using brenmoor_testing::RunProgram;

using MsiHostDialogTest = brenmoor_testing::ProviderSetupTest;

TEST_F(MsiHostDialogTest, InstallConfiguresTheProviderThatTheHostThenStarts) {
  ::setenv("BRENMOOR_UI_SCRIPT", ConfigureAndPressOk().c_str(), 1);
  const Ran installed = RunProgram(MSIHOST_PATH, {"install", "--dir", "C:\\zor\\"});
  ASSERT_EQ(installed.exitCode, 0) << installed.output;
  EXPECT_THAT(installed.output, HasSubstr("  log: installZor: new provider installed\n"));
  EXPECT_THAT(installed.output, ::testing::Not(HasSubstr(kPassword)));

  EXPECT_EQ(store_.Text("Providers", "ProviderFileName0"), "C:\\zor\\brenmoor.zor");
  EXPECT_EQ(store_.DWord("morvaselkin PBX ZOR", "installedProvider"), 1u);
  EXPECT_EQ(store_.Text("morvaselkin PBX ZOR", "installedBuild"), "09-5993");
  EXPECT_TRUE(store_.HasKey("lineGUIDs"));
  EXPECT_THAT(store_.Text("Telephony", "Device1"), ::testing::Optional(HasSubstr("PBX TAPI Service Provider")));
  const std::string providerKey = "morvaselkin\u00ae PBX TAPI Service Provider";
  EXPECT_EQ(store_.DWord(providerKey, "UsesZORLib3"), 1u);
  EXPECT_EQ(store_.DWord(providerKey, "UseZorUI"), 1u);
  EXPECT_EQ(store_.DWord(providerKey, "DeviceCount"), 1u);
  EXPECT_EQ(store_.Text("Device1", "FQDN"), "127.0.0.1");
  EXPECT_EQ(store_.Text("Device1", "User"), "Alice");
  EXPECT_TRUE(store_.Value("Device1", "Data0").has_value());

  ::unsetenv("BRENMOOR_UI_SCRIPT");
  const Ran started = RunProgram(TAPIHOST_CLI, {"--provider", "registered", "--open", "all"});
  EXPECT_EQ(started.exitCode, 0) << started.output;
  EXPECT_THAT(started.output, HasSubstr("Alice"));
  EXPECT_THAT(started.output, HasSubstr("Bob"));

  // The UI finds its provider in TAPI's list and refuses a second instance; nothing changes.
  const Ran second = RunProgram(TAPIHOST_CLI, {"add-provider", "C:\\zor\\brenmoor.zor"});
  EXPECT_EQ(second.exitCode, 1) << second.output;
  EXPECT_EQ(store_.Text("Providers", "ProviderFileName1"), std::nullopt);
  EXPECT_EQ(store_.DWord(providerKey, "DeviceCount"), 1u);

  const Ran removed = RunProgram(MSIHOST_PATH, {"uninstall"});
  EXPECT_EQ(removed.exitCode, 0) << removed.output;
  EXPECT_EQ(store_.Text("Providers", "ProviderFileName0"), std::nullopt);
  EXPECT_EQ(store_.DWord("morvaselkin PBX ZOR", "installedProvider"), 0u);
  EXPECT_FALSE(store_.HasKey(providerKey));
}

}  // namespace
