// brenmoorUI.DLL through its exports, as TAPI calls it: installation with the dialog played by a
// script against the test PBX, the one-instance rule through TAPI's provider list, cancel,
// configuration and removal, and what each leaves in the registry store. One process per case:
// the library's application object lives as long as the library.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/diag.h"
#include "platform/dpapi.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/tspi.h"
#include "regprofile.h"
#include "testpbx/test_pbx.h"

namespace {

// Loads the built library and calls its TUISPI exports through GetProcAddress, then checks return
// codes, trace entries and registry values. Environment variables steer a run: one holds the
// dialog's script, others the provider list the library is given. A test first prepares the
// registry, then calls Load, because the devices are read at that point, and then Install, Config
// or Remove. Results are read back through a separate registry profile, so the checks do not rest
// on the library's own view of its data.
constexpr const WCHAR* kProviderKey = u"morvaselkin\u00AE PBX TAPI Service Provider";
constexpr char kHttpUser[] = "zor-admin";
constexpr char kHttpPassword[] = "Host-test-pw-3";

using TuispiFunction = LONG (*)(TUISPIDLLCALLBACK, HWND, DWORD);

int g_callbacks = 0;
LONG TSPIAPI TestCallback(DWORD_PTR, DWORD, LPVOID, DWORD) {
  ++g_callbacks;
  return 0;
}

// Counts trace entries, not occurrences: a text found twice in one entry adds 1.
size_t TraceCount(std::u16string_view text) {
  size_t count = 0;
  for (const std::u16string& entry : platform::DebugOutputEntries())
    if (entry.find(text) != std::u16string::npos) ++count;
  return count;
}

class ExportsTest : public ::testing::Test {
 protected:
  // Clears variables inherited from the shell, which would otherwise script the dialog or change
  // the provider list of a test that sets none.
  ExportsTest() {
    platform::ClearDebugOutput();
    ::unsetenv("BRENMOOR_UI_SCRIPT");
    ::unsetenv("BRENMOOR_TEST_PROVIDERS");
    ::unsetenv("BRENMOOR_TEST_PROVIDERS_BAD_OFFSET");
  }
  ~ExportsTest() override {
    // Runs before the members are destroyed, so the library is unloaded while its registry root
    // and the test PBX still exist.
    if (module_ != nullptr) FreeLibrary(module_);
  }

  // Loads the library (its application object reads the registry now).
  void Load() {
    module_ = LoadLibraryW(platform::ToWindowsPath(BRENMOOR_UI_LIBRARY).c_str());
    ASSERT_NE(module_, nullptr);
  }
  LONG Call(const char* name, DWORD dwProviderId) {
    auto fn = reinterpret_cast<TuispiFunction>(GetProcAddress(module_, name));
    EXPECT_NE(fn, nullptr) << name;
    // A missing export yields -1, which no test expects, instead of a call through a null pointer.
    return fn != nullptr ? fn(&TestCallback, nullptr, dwProviderId) : -1;
  }
  LONG Install(DWORD id) { return Call("TUISPI_providerInstall", id); }
  LONG Config(DWORD id) { return Call("TUISPI_providerConfig", id); }
  LONG Remove(DWORD id) { return Call("TUISPI_providerRemove", id); }

  static void Script(const std::string& steps) { ::setenv("BRENMOOR_UI_SCRIPT", steps.c_str(), 1); }

  void StartPbx() {
    testpbx::Config config;
    config.httpUser = kHttpUser;
    config.httpPassword = kHttpPassword;
    pbx_ = std::make_unique<testpbx::TestPbx>(config);
    pbx_->AddSampleUsers();
    ASSERT_TRUE(pbx_->Start());
  }
  // The dialog filled in as a person would, verified and closed with OK.
  std::string FullScript() const {
    // Needs StartPbx first, for the port. The order of steps counts: 1023 unlocks the port field
    // before 1012 is filled, and 1020 verifies before a user is picked, since the list answers
    // with a message until then.
    return "set 1009 127.0.0.1; click 1023; set 1012 " + std::to_string(pbx_->Port()) + "; set 1008 " + kHttpUser +
           "; set 1007 " + kHttpPassword + "; click 1020; expect-msg 119 OK; pick 1019 Bob; click 1";
  }

  // The telephony key's "Device<id>", when it is there.
  static std::optional<std::u16string> TelephonyEntry(DWORD id) {
    // Under the telephony key the number is the provider id, so id 5 is Device5; under the
    // provider's own key Device0 is a position whose value is the id. A value that is not REG_SZ
    // counts as absent.
    tsplib::ProfileKey key(tsplib::kTelephonyKey, tsplib::ProfileKey::Mode::Open);
    DWORD type = 0;
    std::vector<BYTE> data;
    if (!key || !key.Query(platform::FormatW(u"Device%ld", id).c_str(), type, data, 1024) || type != REG_SZ)
      return std::nullopt;
    return std::u16string(reinterpret_cast<const char16_t*>(data.data()));
  }
  static bool ProviderKeyExists() {
    HKEY hKey = nullptr;
    const std::u16string path = std::u16string(tsplib::kTelephonyKey) + u"\\" + kProviderKey;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return false;
    RegCloseKey(hKey);
    return true;
  }
  static bool HasValue(DWORD device, LPCWSTR name) {
    DWORD type = 0;
    std::vector<BYTE> data;
    return tsplib::ProfileKey(profile_.KeyPath(device), tsplib::ProfileKey::Mode::Open).Query(name, type, data, 4096);
  }

  brenmoor_testing::TempRoot root_;
  // Static because HasValue is. Device number 0 addresses the provider's own key, other numbers
  // the key of that device.
  static inline tsplib::RegistryProfile profile_{kProviderKey};
  HMODULE module_ = nullptr;
  std::unique_ptr<testpbx::TestPbx> pbx_;
};

TEST_F(ExportsTest, AnInstallWithTheDialogStoresTheProviderForTheProvidersReader) {
  StartPbx();
  Script(FullScript());
  ::setenv("BRENMOOR_TEST_PROVIDERS", "1=c:\\windows\\system32\\unimdm.tsp", 1);
  Load();
  ASSERT_EQ(Install(5), 0);
  EXPECT_EQ(TelephonyEntry(5), std::u16string(kProviderKey));
  EXPECT_EQ(profile_.GetDWord(0, u"UsesZORLib3"), 1u);
  EXPECT_EQ(profile_.GetDWord(0, u"UseZorUI"), 1u);
  EXPECT_EQ(profile_.GetDWord(0, u"DeviceCount"), 1u);
  EXPECT_EQ(profile_.GetDWord(0, u"Device0"), 5u);
  EXPECT_EQ(profile_.GetString(5, u"FQDN"), u"127.0.0.1");
  EXPECT_EQ(profile_.GetDWord(5, u"Port"), pbx_->Port());
  EXPECT_EQ(profile_.GetString(5, u"User"), u"Bob");
  // The script clicks no control button, so the fresh dialog's choice, 1028, is stored; the
  // template below is likewise the untouched default.
  EXPECT_EQ(profile_.GetDWord(5, u"ControlMode"), 1028u);
  EXPECT_EQ(profile_.GetString(5, u"LineTemplate"), u"morvaselkin\u00AE PBX - %c");
  EXPECT_EQ(profile_.GetDWord(5, u"Count"), 1u);
  for (LPCWSTR name : {u"admin1", u"admin2", u"Data0"}) EXPECT_TRUE(HasValue(5, name)) << platform::WideToUtf8(name);
  EXPECT_EQ(g_callbacks, 0) << "the application asks the provider nothing";
  EXPECT_EQ(TraceCount(platform::Utf8ToWide(kHttpPassword)), 0u) << "no password in any trace";
  EXPECT_EQ(TraceCount(u"config dialog successfull, saving data to registry"), 1u);
}

struct InstalledCase {
  const char* name;
  std::string providers;
  bool badOffset;
};

TEST_F(ExportsTest, ASecondInstanceOrAnUnreadableListIsRefusedWith125) {
  std::string many;
  // Twenty entries make the list longer than the first 240-byte request, so a match placed after
  // them is found only if the library asks again.
  for (int i = 1; i <= 20; ++i) many += std::to_string(i) + "=c:\\windows\\system32\\provider" + std::to_string(i) + ".tsp;";
  const InstalledCase cases[] = {
      {"installed, by its file name after the folder and in any case", "3=C:\\Windows\\System32\\BRENMOOR.ZOR", false},
      {"at the end of a list longer than 240 bytes", many + "21=c:\\zor\\brenmoor.zor", false},
      {"the list cannot be read", "fail", false},
      {"the list's entries lie outside the answer", "3=brenmoor.zor", true},
  };
  // The dialog must not open, so the script has no clicks, just the refusal's box.
  Script("expect-msg 125 OK");
  Load();
  for (const InstalledCase& c : cases) {
    platform::ClearDebugOutput();
    ::setenv("BRENMOOR_TEST_PROVIDERS", c.providers.c_str(), 1);
    // Set here and not cleared again, so the case that needs it has to stay last.
    if (c.badOffset) ::setenv("BRENMOOR_TEST_PROVIDERS_BAD_OFFSET", "1", 1);
    EXPECT_EQ(Install(6), LINEERR_OPERATIONFAILED) << c.name;
    EXPECT_EQ(TraceCount(u"script: message 125: Cannot install more than 1 instance of this ZOR!"), 1u) << c.name;
    EXPECT_EQ(TraceCount(u"installing further instance of ZOR with permpid 6 - rejected"), 1u) << c.name;
    EXPECT_FALSE(TelephonyEntry(6)) << c.name;
    EXPECT_FALSE(ProviderKeyExists()) << c.name;
  }
}

TEST_F(ExportsTest, ALongListIsAskedForAgainAtItsSize) {
  std::string many;
  for (int i = 1; i <= 20; ++i) many += std::to_string(i) + "=c:\\windows\\system32\\provider" + std::to_string(i) + ".tsp;";
  ::setenv("BRENMOOR_TEST_PROVIDERS", many.c_str(), 1);
  Script("click 2");
  Load();
  // The same code as a refusal, but here the dialog did open and the script cancelled it; the
  // trace of a first instance proves that the list let it through.
  EXPECT_EQ(Install(6), LINEERR_OPERATIONFAILED) << "cancelled";
  EXPECT_EQ(TraceCount(u"installing first instance of ZOR with permpid 6 "), 1u);
  EXPECT_EQ(TraceCount(u"test lineGetProviderList(240 bytes)"), 1u);
  EXPECT_EQ(TraceCount(u"test lineGetProviderList("), 2u) << "the second call at the size TAPI needed";
  // 955 is the full answer in bytes: a header of 24, 20 entries of 12, and the terminated paths, 9
  // of 34 and 11 of 35. That is 24 + 240 + 306 + 385.
  EXPECT_EQ(TraceCount(u"test lineGetProviderList(955 bytes)"), 1u);
}

TEST_F(ExportsTest, ACancelledInstallLeavesNoProviderKey) {
  Script("click 2");
  Load();
  EXPECT_EQ(Install(8), LINEERR_OPERATIONFAILED);
  EXPECT_TRUE(TraceCount(u"config dialog canceled") == 1);
  EXPECT_FALSE(TelephonyEntry(8));
  EXPECT_FALSE(ProviderKeyExists());
}

TEST_F(ExportsTest, RemovingOneOfThreeDevicesClosesTheGap) {
  // Positions 0, 1 and 2 hold 5, 7 and 9. Removing 7 must move 9 down to Device1 and delete
  // Device2, so that positions 0 to DeviceCount - 1 stay filled.
  const DWORD ids[] = {5, 7, 9};
  for (DWORD i = 0; i < 3; ++i) {
    profile_.SetDWord(0, platform::FormatW(u"Device%ld", i).c_str(), ids[i]);
    profile_.SetString(ids[i], u"FQDN", u"pbx");
  }
  profile_.SetDWord(0, u"DeviceCount", 3);
  // Removal also has to delete this entry, which is named after the id 7, not after its position.
  tsplib::ProfileKey(tsplib::kTelephonyKey, tsplib::ProfileKey::Mode::Create)
      .Set(u"Device7", REG_SZ, kProviderKey, static_cast<DWORD>((platform::StrLen(kProviderKey) + 1) * 2));
  Load();
  EXPECT_EQ(Remove(7), 0);
  EXPECT_EQ(profile_.GetDWord(0, u"DeviceCount"), 2u);
  EXPECT_EQ(profile_.GetDWord(0, u"Device0"), 5u);
  EXPECT_EQ(profile_.GetDWord(0, u"Device1"), 9u);
  EXPECT_FALSE(HasValue(0, u"Device2"));
  EXPECT_EQ(profile_.GetString(7, u"FQDN", u"gone"), u"gone") << "the device key of 7 went";
  EXPECT_EQ(profile_.GetString(9, u"FQDN"), u"pbx");
  EXPECT_FALSE(TelephonyEntry(7));
}

TEST_F(ExportsTest, RemovingAnUnlistedIdChangesNoIndexButIsAnsweredWith0) {
  const DWORD ids[] = {5, 7};
  for (DWORD i = 0; i < 2; ++i) profile_.SetDWord(0, platform::FormatW(u"Device%ld", i).c_str(), ids[i]);
  profile_.SetDWord(0, u"DeviceCount", 2);
  Load();
  EXPECT_EQ(Remove(4), 0) << "TAPI acts on the answer: it stays 0";
  EXPECT_EQ(profile_.GetDWord(0, u"DeviceCount"), 2u);
  EXPECT_EQ(profile_.GetDWord(0, u"Device1"), 7u);
  EXPECT_EQ(TraceCount(u"providerRemove: provider 4 is not among the 2 devices - index left as it is"), 1u);
  // 0x80000048 is LINEERR_OPERATIONFAILED; the failed delete is traced but does not become the
  // result.
  EXPECT_EQ(TraceCount(u"   removing provider 4 failed: 0x80000048"), 1u) << "no telephony entry to delete";
}

TEST_F(ExportsTest, RemovingTheOnlyDeviceDeletesTheProviderKey) {
  profile_.SetDWord(0, u"Device0", 5);
  profile_.SetDWord(0, u"DeviceCount", 1);
  profile_.SetDWord(0, u"UseZorUI", 1);
  profile_.SetString(5, u"FQDN", u"pbx");
  Load();
  EXPECT_EQ(Remove(5), 0);
  // The whole key goes, so UseZorUI, which belongs to no single device, must not survive the last
  // one.
  EXPECT_FALSE(ProviderKeyExists());
}

TEST_F(ExportsTest, ConfiguringWithoutLoadedDevicesDeletesOnlyUseZorUI) {
  profile_.SetDWord(0, u"UseZorUI", 2);  // not the UI's: nothing is loaded
  profile_.SetDWord(0, u"DeviceCount", 1);
  profile_.SetDWord(0, u"Device0", 5);
  profile_.SetString(5, u"FQDN", u"pbx");
  // Nothing is loaded, so the dialog opens without this device's settings: OK fails the check with
  // 106, and YES at 110 goes on regardless. The stored device must still come through untouched.
  Script("click 1; expect-msg 106 OK; expect-msg 110 YES");
  Load();
  EXPECT_EQ(Config(5), 0);
  EXPECT_FALSE(HasValue(0, u"UseZorUI"));
  EXPECT_EQ(profile_.GetDWord(0, u"DeviceCount"), 1u);
  EXPECT_EQ(profile_.GetString(5, u"FQDN"), u"pbx");
  EXPECT_EQ(TraceCount(u"configured provider 5"), 1u);
}

TEST_F(ExportsTest, ConfiguringAnInstalledDeviceShowsAndKeepsItsSettings) {
  StartPbx();
  Script(FullScript());
  Load();
  ASSERT_EQ(Install(5), 0);
  FreeLibrary(module_);  // loaded again, the library reads the devices this install saved
  // 1023 is checked because the PBX's port is not 80. The script then changes one setting, 1028 to
  // 1029, and OK verifies again, so the PBX must still be running.
  Script("expect 1009 127.0.0.1; expect 1019 Bob; expect-check 1023 1; expect 1007 " + std::string(kHttpPassword) +
         "; click 1029; click 1");
  module_ = nullptr;
  Load();
  EXPECT_EQ(Config(5), 0);
  EXPECT_EQ(TraceCount(u"script: line"), 0u) << "every step held";
  EXPECT_EQ(profile_.GetDWord(5, u"ControlMode"), 1029u);
}

TEST_F(ExportsTest, AFailedProtectionSavesNothingAndTheInstallFails) {
  // A machine key open to other users is refused: nothing can be protected.
  BYTE clear[] = {1, 2};
  DATA_BLOB in{2, clear}, out{0, nullptr};
  // Protecting something once creates the machine key file, which has to exist before its mode can
  // be changed.
  ASSERT_TRUE(platform::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
  platform::LocalFree(out.pbData);
  ASSERT_EQ(::chmod((root_.path() + "/machine.key").c_str(), 0644), 0);
  // No host is given, so verification fails and YES goes on to saving; there the password cannot
  // be protected, and a box with id 0 reports it.
  Script("set 1007 secret; click 1; expect-msg 106 OK; expect-msg 110 YES; expect-msg 0 OK");
  Load();
  EXPECT_EQ(Install(5), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(TraceCount(u"script: message 0: The account and password could not be protected"), 1u);
  EXPECT_FALSE(ProviderKeyExists());
}

TEST_F(ExportsTest, WithoutDisplayOrScriptTheOperationFailsAtOnce) {
  ::unsetenv("DISPLAY");
  ::unsetenv("WAYLAND_DISPLAY");
  // The constructor has already removed the script variable; with both display variables gone too,
  // the dialog has nowhere to appear.
  Load();
  EXPECT_EQ(Config(5), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(TraceCount(u"cannot show the configuration dialog: no display (DISPLAY is not set), and no script "
                       u"(BRENMOOR_UI_SCRIPT) is set"),
            1u);
  EXPECT_EQ(Install(5), LINEERR_OPERATIONFAILED);
  EXPECT_FALSE(ProviderKeyExists());
}

TEST_F(ExportsTest, TheLibraryExportsExactlyTheTUISPIFunctionsAndTheTraceLevel) {
  const auto names = platform::ListExports(BRENMOOR_UI_LIBRARY);
  ASSERT_TRUE(names);
  // Compared as a whole, so an additional export fails the test just as a missing one does.
  EXPECT_EQ(*names, (std::vector<std::string>{"TUISPI_providerConfig", "TUISPI_providerInstall",
                                              "TUISPI_providerRemove", "_GetTraceLevel$0"}));
  Load();
  auto getTraceLevel = reinterpret_cast<DWORD (*)()>(GetProcAddress(module_, "_GetTraceLevel@0"));
  ASSERT_NE(getTraceLevel, nullptr);
  EXPECT_EQ(getTraceLevel(), 0u);
}

}  // namespace
