// installZor and uninstallZor as the package runs them: loaded by their decorated names, with a
// session of the installer stand-in, the test provider installed as C:\zor\brenmoor.zor and the
// fake UI library beside it. One table: what is there before, the action, its result, its
// debugger output (the texts the installer's log shows) and what the registry holds after.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "msi/msi.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tapi32/provider_list.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using tapi32::ProviderList;
using tapi32::RegisteredProvider;

using Action = UINT (*)(MSIHANDLE);
// The tests reach this key directly, not through the installer's own classes. The same path is
// spelled out in the expected "failed with 0x2" lines, so the two must change together.
constexpr const char16_t* kProductKey = u"Software\\morvaselkin\\morvaselkin PBX ZOR";
// Cleared before and after a case, so that neither the outer environment nor an earlier case
// decides how the fake UI answers.
const char* const kVariables[] = {"FAKEUI_LOG", "FAKEUI_INSTALL", "FAKEUI_CONFIG", "FAKEUI_REMOVE"};

// ---- the registry as the package and TAPI leave it -------------------------------------------

HKEY ProductKey() {
  HKEY key = nullptr;
  // Creates the key or opens the existing one, so the helpers below also work before anything was
  // installed. The caller closes the handle.
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return key;
}

void SetString(const char16_t* name, const std::u16string& value) {
  HKEY key = ProductKey();
  // The size is in bytes and includes the terminating zero: "C:\zor\" has 7 characters and is
  // stored as 16 bytes.
  RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * 2));
  RegCloseKey(key);
}

void SetDWord(const char16_t* name, DWORD value) {
  HKEY key = ProductKey();
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
  RegCloseKey(key);
}

std::optional<std::u16string> String(const char16_t* name) {
  HKEY key = ProductKey();
  WCHAR buffer[600] = {};
  // The last two bytes of the zeroed buffer are held back, so the text stays terminated even if
  // the stored value has no zero at its end.
  DWORD type = 0, size = sizeof(buffer) - 2;
  const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_SZ) return std::nullopt;
  return std::u16string(buffer);
}

// A missing value, or one of another type, gives nullopt, which keeps "never written" apart from a
// stored 0: a refused installation expects the first, an uninstallation the second.
std::optional<DWORD> DWord(const char16_t* name) {
  HKEY key = ProductKey();
  DWORD type = 0, value = 0, size = sizeof(value);
  const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || type != REG_DWORD) return std::nullopt;
  return value;
}

bool HasLineGuidsKey() {
  HKEY key = nullptr;
  const std::u16string path = std::u16string(kProductKey) + u"\\lineGUIDs";
  // Opened, not created as in ProductKey(): asking must not bring the key into being, or the check
  // that a refused installation leaves none would fail.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// ---- the cases ---------------------------------------------------------------------------

enum class Run { Install, Uninstall };
// What the action is given: a session that grants the reboot request, one that denies it, or a
// number that is not the handle of the open session.
enum class Handle { Session, DenyingSession, Unknown };

// Declared ahead because the functions in Case take the fixture, while the fixture is itself
// parameterized by Case.
class InstallActionsTest;

// One row of the table. An empty given or then is skipped; output is compared as a whole, so a
// missing, extra or reordered line fails the case.
struct Case {
  const char* name;
  std::function<void(InstallActionsTest&)> given;
  Run run;
  Handle handle;
  UINT result;
  std::vector<std::u16string> output;
  std::function<void(InstallActionsTest&)> then;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in its messages
// instead of the bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class InstallActionsTest : public ::testing::TestWithParam<Case> {
 protected:
  // The environment and the provider's files are prepared before the library is loaded. An ASSERT
  // that fails here keeps the test body from running, but TearDown still runs, which is why it
  // checks module_ for null.
  void SetUp() override {
    for (const char* name : kVariables) ::unsetenv(name);
    ::setenv("FAKEUI_LOG", (root_.path() + "/fakeui.log").c_str(), 1);
    InstallPackage("c/zor");
    module_ = LoadLibraryW(platform::ToWindowsPath(KELSWORTH_PATH).c_str());
    ASSERT_NE(module_, nullptr);
    install_ = reinterpret_cast<Action>(GetProcAddress(module_, "_installZor@4"));
    uninstall_ = reinterpret_cast<Action>(GetProcAddress(module_, "_uninstallZor@4"));
    ASSERT_NE(install_, nullptr);
    ASSERT_NE(uninstall_, nullptr);
  }
  void TearDown() override {
    for (const char* name : kVariables) ::unsetenv(name);
    if (module_ != nullptr) FreeLibrary(module_);
  }

 public:
  // The package's files in a folder below the root: the provider and its UI library.
  void InstallPackage(const std::string& folder) {
    const fs::path to = fs::path(root_.path()) / folder;
    fs::create_directories(to);
    // Overwriting lets a case fill a folder that already holds the package.
    fs::copy_file(TEST_PROVIDER_PATH, to / "brenmoor.zor", fs::copy_options::overwrite_existing);
    fs::copy_file(FAKE_UI_PATH, to / "fakeui.DLL", fs::copy_options::overwrite_existing);
  }

  // installZor as a first installation to C:\zor\ did it, its output forgotten.
  void Installed() {
    // Runs the real installZor instead of writing registry values by hand, so a repair or
    // uninstallation starts from just what an installation leaves: provider 1 in TAPI's list and
    // in the product key.
    SetString(u"installedToPath", u"C:\\zor\\");
    const MSIHANDLE session = msi::OpenSession(false);
    ASSERT_EQ(install_(session), 0u);
    msi::CloseSession(session);
    // Both records are emptied so that a case sees only its own action: a repair expects the UI
    // calls to be "config 1" alone, without the "install 1" of this preparation.
    platform::ClearDebugOutput();
    fs::remove(root_.path() + "/fakeui.log");
  }

  // In this class the name Run also means this method. Run::Install still finds the enumeration,
  // since a name before "::" is looked up among types and namespaces only.
  UINT Run(const Case& c) {
    // A session is opened even for Handle::Unknown, where the action gets 0x77 instead; the reboot
    // flag is then read from the session the action never saw.
    const MSIHANDLE session = msi::OpenSession(c.handle == Handle::DenyingSession);
    platform::ClearDebugOutput();
    const UINT result = (c.run == Run::Install ? install_ : uninstall_)(c.handle == Handle::Unknown ? 0x77 : session);
    // Asked before the session is closed, and kept for the checks in then.
    rebootRequested_ = msi::RebootRequested(session);
    msi::CloseSession(session);
    return result;
  }

  // The actions' own lines: TAPI's library explains its failures there too.
  static std::vector<std::u16string> Output() {
    std::vector<std::u16string> lines;
    // Only a line that begins with the prefix is dropped; one that has "TAPI32: " further in is
    // kept, because rfind from position 0 can match nowhere else.
    for (std::u16string& line : platform::DebugOutputEntries())
      if (line.rfind(u"TAPI32: ", 0) != 0) lines.push_back(std::move(line));
    return lines;
  }

  std::vector<std::string> UiCalls() const {
    // Without a log file the stream fails to open and the list stays empty, which is how a case
    // sees that the UI was not called.
    std::ifstream log(root_.path() + "/fakeui.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  // Public because the table's lambdas, which are outside the class, read it.
  bool rebootRequested_ = false;

 private:
  // GoogleTest builds a new fixture for each case, so the root, with the package's files and the
  // UI log in it, is not shared between cases.
  brenmoor_testing::TempRoot root_;
  HMODULE module_ = nullptr;
  Action install_ = nullptr;
  Action uninstall_ = nullptr;
};

TEST_P(InstallActionsTest, Case) {
  const Case& c = GetParam();
  if (c.given) c.given(*this);
  // A failed ASSERT inside Installed() returns from that function only, so the test has to stop
  // here itself; otherwise the action would run on a half-prepared installation.
  if (HasFatalFailure()) return;
  // The action has to run before Output() is read, as Run clears what the preparation wrote.
  EXPECT_EQ(Run(c), c.result);
  EXPECT_EQ(Output(), c.output);
  if (c.then) c.then(*this);
}

// 0x2 is Windows' code for a value that is not found. The line is expected wherever no provider is
// recorded, which sends installZor on to register one. It is defined above kCases because the
// table copies it during static initialization, which goes from top to bottom.
const std::u16string kNoProvider =
    u"RegKey: readValue(installedProvider@Software\\morvaselkin\\morvaselkin PBX ZOR): failed with 0x2";

// Given: the folder the package installed to.
std::function<void(InstallActionsTest&)> To(std::u16string path) {
  // The path is captured by value: the table keeps the function long after the argument of To is
  // gone.
  return [path](InstallActionsTest&) { SetString(u"installedToPath", path); };
}

// Given: an installation to C:\zor\, then the package's folder for this run.
std::function<void(InstallActionsTest&)> InstalledThenTo(std::u16string path, std::string folder = {}) {
  // Installed() itself sets the path to C:\zor\, so the path for this run must be written after
  // it. A folder is given only when the provider moves, so that the rewritten entry has a file
  // behind it.
  return [path, folder](InstallActionsTest& t) {
    t.Installed();
    if (!folder.empty()) t.InstallPackage(folder);
    SetString(u"installedToPath", path);
  };
}

std::function<void(InstallActionsTest&)> With(const char* variable, const char* value,
                                              std::function<void(InstallActionsTest&)> then) {
  return [=](InstallActionsTest& t) {
    // The variable is set after the inner preparation, so an installation made there still
    // succeeds and only the action under test meets the refusal.
    then(t);
    ::setenv(variable, value, 1);
  };
}

// Checks that TAPI's list and the product key agree. ElementsAre also demands that this is the
// only entry, so a repair that added a second provider would fail.
void ExpectRegistered(DWORD id, const std::u16string& file) {
  EXPECT_THAT(ProviderList::Read(), ElementsAre(RegisteredProvider{id, file}));
  EXPECT_EQ(DWord(u"installedProvider"), id);
}

// A row gives the name, the preparation, the action, the handle, the result, the output lines in
// order and the final checks.
const Case kCases[] = {
    {"FirstInstallation", To(u"C:\\zor\\"), Run::Install, Handle::Session, 0,
     {u"installZor", u"installing to:", u"C:\\zor\\", kNoProvider,
      u"installZor: lineAddProvider(C:\\zor\\brenmoor.zor): retcode=0x0 new provider=0x1",
      u"installZor: new provider installed", u"writeInstalledProvider: 0x1"},
     [](InstallActionsTest& t) {
       ExpectRegistered(1, u"C:\\zor\\brenmoor.zor");
       EXPECT_EQ(String(u"installedBuild"), u"09-5993");
       EXPECT_EQ(String(u"installedProduct"), u"morvaselkin PBX TAPI Service Provider");
       // RegisterProvider opens this subkey only after TAPI has accepted the provider, so its
       // presence marks a completed registration.
       EXPECT_TRUE(HasLineGuidsKey());
       EXPECT_THAT(t.UiCalls(), ElementsAre("install 1"));
     }},
    {"FolderWithoutItsBackslash", To(u"C:\\zor"), Run::Install, Handle::Session, 0,
     {u"installZor", u"installing to:", u"C:\\zor", kNoProvider,
      u"installZor: lineAddProvider(C:\\zor\\brenmoor.zor): retcode=0x0 new provider=0x1",
      u"installZor: new provider installed", u"writeInstalledProvider: 0x1"},
     [](InstallActionsTest&) { ExpectRegistered(1, u"C:\\zor\\brenmoor.zor"); }},
    {"NoInstallationPath", nullptr, Run::Install, Handle::Session, 1603,
     {u"installZor",
      u"RegKey: readValue(installedToPath@Software\\morvaselkin\\morvaselkin PBX ZOR): failed with 0x2",
      u"no installation path"},
     [](InstallActionsTest& t) {
       // The action gives up before it calls TAPI, so neither the list nor the UI log has anything
       // in it.
       EXPECT_THAT(ProviderList::Read(), ::testing::IsEmpty());
       EXPECT_THAT(t.UiCalls(), ::testing::IsEmpty());
     }},
    {"EmptyInstallationPath", To(u""), Run::Install, Handle::Session, 1603, {u"installZor", u"no installation path"},
     [](InstallActionsTest&) { EXPECT_THAT(ProviderList::Read(), ::testing::IsEmpty()); }},
    // 500 characters fit the 1024-byte buffer, but not with the file name after them.
    {"PathTooLongForTheFileName", To(u"C:\\" + std::u16string(496, u'a') + u"\\"), Run::Install, Handle::Session,
     1603,
     {u"installZor", u"installing to:", u"C:\\" + std::u16string(496, u'a') + u"\\",
      u"installZor: installation path too long for the provider's file name"},
     [](InstallActionsTest&) { EXPECT_THAT(ProviderList::Read(), ::testing::IsEmpty()); }},
    {"DialogRefused", With("FAKEUI_INSTALL", "0x80000048", To(u"C:\\zor\\")), Run::Install, Handle::Session, 1603,
     {u"installZor", u"installing to:", u"C:\\zor\\", kNoProvider,
      u"installZor: lineAddProvider(C:\\zor\\brenmoor.zor): retcode=0x80000048 new provider=0x0",
      u"installZor: new provider not installed - aborting install"},
     [](InstallActionsTest&) {
       EXPECT_THAT(ProviderList::Read(), ::testing::IsEmpty());
       // Not 0 but absent: installZor returns before writeInstalledProvider, so the value was
       // never written.
       EXPECT_EQ(DWord(u"installedProvider"), std::nullopt);
       EXPECT_FALSE(HasLineGuidsKey());
     }},
    {"RepairInTheSameFolder", InstalledThenTo(u"C:\\ZOR\\\\"), Run::Install, Handle::Session, 0,
     {u"installZor", u"installing to:", u"C:\\ZOR\\\\", u"getInstalledProvider: 0x1",
      u"installZor: provider already present - looks like repair/upgrade", u"found already installed provider @",
      u"C:\\zor\\brenmoor.zor", u"current install @", u"C:\\ZOR\\\\brenmoor.zor"},
     [](InstallActionsTest& t) {
       // The entry keeps its old spelling. PathsEqual takes "C:\ZOR\\brenmoor.zor" and
       // "C:\zor\brenmoor.zor" as the same file, so nothing is rewritten and no reboot is
       // requested.
       ExpectRegistered(1, u"C:\\zor\\brenmoor.zor");
       EXPECT_FALSE(t.rebootRequested_);
       EXPECT_THAT(t.UiCalls(), ElementsAre("config 1"));
     }},
    {"RepairInAnotherFolder", InstalledThenTo(u"C:\\zor2\\", "c/zor2"), Run::Install, Handle::Session, 0,
     {u"installZor", u"installing to:", u"C:\\zor2\\", u"getInstalledProvider: 0x1",
      u"installZor: provider already present - looks like repair/upgrade", u"found already installed provider @",
      u"C:\\zor\\brenmoor.zor", u"current install @", u"C:\\zor2\\brenmoor.zor",
      u"unequal paths - updating tapi registry", u"reboot initiated"},
     [](InstallActionsTest& t) {
       // Only the file name changes; the provider keeps id 1, so the record in the product key
       // remains right.
       ExpectRegistered(1, u"C:\\zor2\\brenmoor.zor");
       EXPECT_TRUE(t.rebootRequested_);
     }},
    {"RepairWithoutTheRightToReboot", InstalledThenTo(u"C:\\zor2\\", "c/zor2"), Run::Install, Handle::DenyingSession,
     0,
     {u"installZor", u"installing to:", u"C:\\zor2\\", u"getInstalledProvider: 0x1",
      u"installZor: provider already present - looks like repair/upgrade", u"found already installed provider @",
      u"C:\\zor\\brenmoor.zor", u"current install @", u"C:\\zor2\\brenmoor.zor",
      u"unequal paths - updating tapi registry", u"reboot - access denied"},
     [](InstallActionsTest& t) { ExpectRegistered(1, u"C:\\zor2\\brenmoor.zor"); }},
    {"RepairWithABadHandle", InstalledThenTo(u"C:\\zor2\\", "c/zor2"), Run::Install, Handle::Unknown, 0,
     {u"installZor", u"installing to:", u"C:\\zor2\\", u"getInstalledProvider: 0x1",
      u"installZor: provider already present - looks like repair/upgrade", u"found already installed provider @",
      u"C:\\zor\\brenmoor.zor", u"current install @", u"C:\\zor2\\brenmoor.zor",
      u"unequal paths - updating tapi registry", u"reboot - invalid handle"},
     [](InstallActionsTest& t) { ExpectRegistered(1, u"C:\\zor2\\brenmoor.zor"); }},
    {"RecordedProviderTapiNoLongerKnows",
     [](InstallActionsTest&) {
       // Installed() is left out on purpose of the case: the product key records provider 9 while
       // TAPI's list is empty. Configuring 9 then gives LINEERR_INVALPARAM, KeepInstalledProvider
       // answers 0, and a new registration replaces the 9 with 1.
       SetString(u"installedToPath", u"C:\\zor\\");
       SetDWord(u"installedProvider", 9);
     },
     Run::Install, Handle::Session, 0,
     {u"installZor", u"installing to:", u"C:\\zor\\", u"getInstalledProvider: 0x9",
      u"installZor: provider already present - looks like repair/upgrade", u"no installed provider found",
      u"installZor: previously installed provider invalid - ignored, installing new",
      u"installZor: lineAddProvider(C:\\zor\\brenmoor.zor): retcode=0x0 new provider=0x1",
      u"installZor: new provider installed", u"writeInstalledProvider: 0x1"},
     [](InstallActionsTest&) { ExpectRegistered(1, u"C:\\zor\\brenmoor.zor"); }},
    {"ConfigurationFailsOtherwise", With("FAKEUI_CONFIG", "0x80000048", InstalledThenTo(u"C:\\zor\\")), Run::Install,
     Handle::Session, 0,
     {u"installZor", u"installing to:", u"C:\\zor\\", u"getInstalledProvider: 0x1",
      u"installZor: provider already present - looks like repair/upgrade", u"found already installed provider @",
      u"C:\\zor\\brenmoor.zor", u"current install @", u"C:\\zor\\brenmoor.zor",
      u"installZor: failed to config installed provider - taken anyway"},
     [](InstallActionsTest& t) {
       // Of the configuration errors only LINEERR_INVALPARAM discards the recorded provider. With
       // this other code installZor still returns 0 and keeps id 1.
       ExpectRegistered(1, u"C:\\zor\\brenmoor.zor");
       EXPECT_THAT(t.UiCalls(), ElementsAre("config 1"));
     }},
    {"Uninstall", InstalledThenTo(u"C:\\zor\\"), Run::Uninstall, Handle::Session, 0,
     {u"uinstallZor", u"getInstalledProvider: 0x1", u"uninstallZor: lineRemoveProvider(0x1): 0x0",
      u"writeInstalledProvider: 0x0"},
     [](InstallActionsTest& t) {
       EXPECT_THAT(ProviderList::Read(), ::testing::IsEmpty());
       // The record is set to 0, not deleted; installZor and uninstallZor both treat 0 as no
       // provider.
       EXPECT_EQ(DWord(u"installedProvider"), 0u);
       EXPECT_THAT(t.UiCalls(), ElementsAre("remove 1"));
     }},
    {"UninstallRefusedByTapi", With("FAKEUI_REMOVE", "0x80000048", InstalledThenTo(u"C:\\zor\\")), Run::Uninstall,
     Handle::Session, 0,
     {u"uinstallZor", u"getInstalledProvider: 0x1", u"uninstallZor: lineRemoveProvider(0x1): 0x80000048"},
     [](InstallActionsTest&) { ExpectRegistered(1, u"C:\\zor\\brenmoor.zor"); }},
    {"UninstallWithoutARecord", nullptr, Run::Uninstall, Handle::Session, 0, {u"uinstallZor", kNoProvider},
     [](InstallActionsTest& t) { EXPECT_THAT(t.UiCalls(), ::testing::IsEmpty()); }},
};

// The case's name becomes part of the test's name, so names in the table must be unique and
// consist of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Actions, InstallActionsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Only the two actions are exported, under their decorated names.
TEST(Kelsworth, ExportsTheTwoActionsOnly) {
  // Optional makes the test fail as well when no export list could be obtained. ElementsAre fixes
  // the number and order of the names, so a further exported function would be noticed.
  EXPECT_THAT(platform::ListExports(KELSWORTH_PATH), ::testing::Optional(ElementsAre("_installZor$4", "_uninstallZor$4")));
}

}  // namespace
