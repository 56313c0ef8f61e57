// msihost as a person runs it: the package's files copied into the installation folder, the
// custom actions run in a session, their log and result printed; with the fake UI library in the
// place of the real one. The registry store is read afterwards with sqlite3, as README.md shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "brenmoor_testing/temp_root.h"
#include "brenmoor_testing/registry_store.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using brenmoor_testing::Ran;
using brenmoor_testing::RunProgram;
using brenmoor_testing::StoredValues;

// Runs the msihost program as a child process and judges it by its exit code, its printed log and
// the registry store it leaves behind. Each test gets a fresh fixture, with its own root and
// store, but several runs inside one test share them, so an uninstall or a repair acts on what the
// earlier install stored.
class MsiHostTest : public ::testing::Test {
 protected:
  void SetUp() override { ::setenv("FAKEUI_LOG", (root_.path() + "/fakeui.log").c_str(), 1); }
  void TearDown() override { ::unsetenv("FAKEUI_LOG"); }

  // Takes the arguments by value because an install gets the fake UI library appended; other
  // commands pass unchanged. The list must not be empty, since front() is read unconditionally.
  Ran MsiHost(std::vector<std::string> args) {
    if (args.front() == "install") {
      args.push_back("--ui");
      args.push_back(FAKE_UI_PATH);
    }
    return RunProgram(MSIHOST_PATH, args);
  }

  // Must stay declared before store_, which is initialized from its path.
  brenmoor_testing::TempRoot root_;
  const StoredValues store_{root_.path()};
};

TEST_F(MsiHostTest, InstallRegistersTheProviderAndUninstallRemovesIt) {
  Ran ran = MsiHost({"install", "--dir", "C:\\zor\\"});
  EXPECT_EQ(ran.exitCode, 0) << ran.output;
  // The new provider's id, 0x1 here, is the same one expected in ProviderID0 and in the
  // lineRemoveProvider call of the uninstall below.
  EXPECT_THAT(ran.output, HasSubstr("  log: installZor: lineAddProvider(C:\\zor\\brenmoor.zor): retcode=0x0 new provider=0x1\n"));
  EXPECT_THAT(ran.output, HasSubstr("installZor: 0\nno reboot requested\n"));
  for (const char* file : {"brenmoor.zor", "brenmoorUI.DLL", "TAPI32.DLL"})
    EXPECT_TRUE(fs::exists(root_.path() + "/c/zor/" + file)) << file;
  EXPECT_EQ(store_.Text("Providers", "ProviderFileName0"), "C:\\zor\\brenmoor.zor");
  EXPECT_EQ(store_.DWord("Providers", "ProviderID0"), 1u);
  EXPECT_EQ(store_.DWord("morvaselkin PBX ZOR", "installedProvider"), 1u);
  EXPECT_EQ(store_.Text("morvaselkin PBX ZOR", "installedBuild"), "09-5993");
  EXPECT_EQ(store_.Text("morvaselkin PBX ZOR", "installedToPath"), "C:\\zor\\");
  EXPECT_TRUE(store_.HasKey("lineGUIDs"));

  // What README.md shows a person.
  const Ran listed = RunProgram("sh", {"-c", "sqlite3 -readonly \"$BRENMOOR_ROOT/registry.db\" < " REGISTRY_SQL});
  EXPECT_THAT(listed.output, HasSubstr("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\"
                                       "Providers|ProviderFileName0|1|C:\\zor\\brenmoor.zor\n"));
  // The columns are key, value name, registry type and data; type 4 is a DWORD, whose value 1
  // shows as its little-endian bytes 01000000.
  EXPECT_THAT(listed.output,
              HasSubstr("HKEY_LOCAL_MACHINE\\Software\\morvaselkin\\morvaselkin PBX ZOR|installedProvider|4|01000000\n"));

  ran = MsiHost({"uninstall"});
  EXPECT_EQ(ran.exitCode, 0) << ran.output;
  EXPECT_THAT(ran.output, HasSubstr("  log: uninstallZor: lineRemoveProvider(0x1): 0x0\n"));
  EXPECT_EQ(store_.Text("Providers", "ProviderFileName0"), std::nullopt);
  // Uninstalling leaves the value in place as 0, unlike a refused install, after which it is
  // absent.
  EXPECT_EQ(store_.DWord("morvaselkin PBX ZOR", "installedProvider"), 0u);
}

// A repair from another folder rewrites TAPI's entry and asks for a reboot, as far as the session
// lets it.
TEST_F(MsiHostTest, ARepairFromAnotherFolderAsksForAReboot) {
  struct Case {
    const char* flag;
    const char* log;
    const char* reboot;
  };
  const Case cases[] = {
      {nullptr, "  log: reboot initiated\n", "reboot requested at the end of the installation\n"},
      {"--deny", "  log: reboot - access denied\n", "no reboot requested\n"},
      {"--bad-handle", "  log: reboot - invalid handle\n", "no reboot requested\n"},
  };
  ASSERT_EQ(MsiHost({"install", "--dir", "C:\\zor\\"}).exitCode, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.log);
    std::vector<std::string> args = {"install", "--dir", "C:\\zor2\\"};
    if (c.flag) args.push_back(c.flag);
    const Ran ran = MsiHost(args);
    EXPECT_EQ(ran.exitCode, 0) << ran.output;
    // One joined string, so the reboot line must directly follow the path line in the log.
    EXPECT_THAT(ran.output, HasSubstr("  log: unequal paths - updating tapi registry\n" + std::string(c.log)));
    EXPECT_THAT(ran.output, HasSubstr(c.reboot));
    EXPECT_EQ(store_.Text("Providers", "ProviderFileName0"), "C:\\zor2\\brenmoor.zor");
    EXPECT_EQ(MsiHost({"install", "--dir", "C:\\zor\\"}).exitCode, 0);  // back for the next case
  }
  const Ran ran = MsiHost({"install", "--dir", "C:\\ZOR\\\\"});
  EXPECT_THAT(ran.output, Not(HasSubstr("unequal paths")));
  EXPECT_THAT(ran.output, HasSubstr("no reboot requested\n"));
}

TEST_F(MsiHostTest, ARefusedDialogFailsTheInstallationAndRecordsNothing) {
  ::setenv("FAKEUI_INSTALL", "0x80000048", 1);
  const Ran ran = MsiHost({"install", "--dir", "C:\\zor\\"});
  ::unsetenv("FAKEUI_INSTALL");
  EXPECT_EQ(ran.exitCode, 1) << ran.output;
  // The action's own result, 1603, is printed, while the process exits with 1.
  EXPECT_THAT(ran.output, HasSubstr("  log: installZor: new provider not installed - aborting install\ninstallZor: 1603\n"));
  EXPECT_EQ(store_.Text("Providers", "ProviderFileName0"), std::nullopt);
  EXPECT_EQ(store_.DWord("morvaselkin PBX ZOR", "installedProvider"), std::nullopt);
}

TEST_F(MsiHostTest, ABadCommandLineIsRefused) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"repair"}, {"install"}, {"uninstall", "--dir"}, {"uninstall", "--deny", "--bad-handle"}}) {
    // Calls the program directly, because MsiHost would add the UI arguments to the bare install.
    // Exit code 2 separates a bad command line from a failed action's 1.
    const Ran ran = RunProgram(MSIHOST_PATH, args);
    EXPECT_EQ(ran.exitCode, 2) << ran.output;
    EXPECT_THAT(ran.output, HasSubstr("usage: msihost"));
  }
}

}  // namespace
