// Provider management in the stand-in for TAPI's library: lineAddProviderW, lineConfigProvider,
// lineRemoveProvider and lineGetProviderList, with the test provider and a fake UI library
// copied into a provider folder below the test's root, as a package would place them; and the
// host's commands over the same management.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/files.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/tapi.h"
#include "platform/tspi.h"
#include "tapi32/provider_list.h"
#include "tapihost/cli.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tapi32::ProviderList;
using tapi32::RegisteredProvider;

constexpr DWORD kApi = 0x00020000;
constexpr const char16_t* kProvider = u"c:\\prov\\testprovider.zor";

// The variables the fake UI and the test provider read, cleared around each case.
const char* const kVariables[] = {"FAKEUI_LOG",     "FAKEUI_INSTALL",  "FAKEUI_CONFIG",
                                  "FAKEUI_REMOVE", "FAKEUI_ASK_LINE", "TESTPROVIDER_UI"};

// Each case has its own root with the provider and the fake UI side by side, and calls the library
// through entry points looked up by name. What the UI was asked is read from its log; what was
// recorded is read from the registry.
class ProviderManagementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment belongs to the whole process, so a value left by an earlier case would steer
    // this one.
    for (const char* name : kVariables) ::unsetenv(name);
    Copy(TEST_PROVIDER_PATH, "c/prov/testprovider.zor");
    Copy(FAKE_UI_PATH, "c/prov/fakeui.DLL");
    ::setenv("FAKEUI_LOG", (root_.path() + "/fakeui.log").c_str(), 1);
    module_ = LoadLibraryW(platform::ToWindowsPath(TAPI32_LIBRARY_PATH).c_str());
    // A failure here skips the test body but not TearDown, which is why TearDown checks module_
    // for null.
    ASSERT_NE(module_, nullptr);
    add_ = Find<PFN_lineAddProviderW>("lineAddProviderW");
    config_ = Find<PFN_lineConfigProvider>("lineConfigProvider");
    remove_ = Find<PFN_lineRemoveProvider>("lineRemoveProvider");
    list_ = Find<PFN_lineGetProviderList>("lineGetProviderList");
  }
  void TearDown() override {
    for (const char* name : kVariables) ::unsetenv(name);
    if (module_ != nullptr) FreeLibrary(module_);
  }

  template <class Fn>
  Fn Find(const char* name) {
    // A missing export is recorded as a failure and returned as null. The pointer is good while
    // module_ stays loaded, so it must not be used after TearDown.
    auto fn = reinterpret_cast<Fn>(GetProcAddress(module_, name));
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  // The relative path starts with the drive's letter: c/prov below the root is what the tests call
  // c:\prov.
  void Copy(const std::string& from, const std::string& relative) {
    const fs::path to = fs::path(root_.path()) / relative;
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  }

  // Gives the log's lines from the start of the case, so later expectations repeat the earlier
  // calls. Without a log the result is empty, which is how a test sees that the UI was not asked.
  std::vector<std::string> UiCalls() const {
    std::ifstream log(root_.path() + "/fakeui.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
  }

  DWORD Add(LONG expected, const char16_t* file = kProvider) {
    // Starts at 0, so a failed add that leaves the id alone returns 0.
    DWORD id = 0;
    EXPECT_EQ(add_(file, nullptr, &id), expected);
    return id;
  }

  // A value of the Providers key, as TAPI's own readers see it.
  static std::optional<DWORD> ProvidersValue(const char16_t* name) {
    // Goes to the registry directly instead of through ProviderList, so a mistake shared by that
    // class's reading and writing would still show. A missing key, a missing value and another
    // type all give nullopt.
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, tapi32::PROVIDERS_KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    DWORD type = 0, value = 0, size = sizeof(value);
    const LONG result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_DWORD) return {};
    return value;
  }

  brenmoor_testing::TempRoot root_;
  HMODULE module_ = nullptr;
  PFN_lineAddProviderW add_ = nullptr;
  PFN_lineConfigProvider config_ = nullptr;
  PFN_lineRemoveProvider remove_ = nullptr;
  PFN_lineGetProviderList list_ = nullptr;
};

// The same file may be added twice and gets an entry and an id for each add.
TEST_F(ProviderManagementTest, AddRecordsTheProviderWhenItsUiInstallsIt) {
  EXPECT_EQ(Add(0), 1u);
  EXPECT_EQ(Add(0), 2u);
  EXPECT_THAT(UiCalls(), ElementsAre("install 1", "install 2"));
  EXPECT_THAT(ProviderList::Read(), ElementsAre(RegisteredProvider{1, kProvider}, RegisteredProvider{2, kProvider}));
  // The number in the value's name is the position counted from 0, not the id: the second entry,
  // with id 2, is ProviderID1.
  EXPECT_EQ(ProvidersValue(u"ProviderID1"), 2u);
  EXPECT_EQ(ProvidersValue(u"NumProviders"), 2u);
  EXPECT_EQ(ProvidersValue(u"NextProviderID"), 3u);
}

// Every way an add can fail leaves the list as it was; the UI is asked only when it was found in
// the provider's own folder.
TEST_F(ProviderManagementTest, AFailedAddRecordsNothing) {
  // A null uiAnswer or uiName leaves its variable unset for that row.
  struct Case {
    const char* name;
    const char* uiAnswer;            // FAKEUI_INSTALL
    const char* uiName;              // TESTPROVIDER_UI
    const char16_t* file;
    LONG expected;
    std::vector<std::string> calls;  // of the UI
  };
  // A real library in another folder, so the row that names it fails because of the folder and not
  // because the file is nowhere.
  Copy(FAKE_UI_PATH, "c/elsewhere/otherui.DLL");
  const Case cases[] = {
      {"UI refuses", "0x80000048", nullptr, kProvider, LINEERR_OPERATIONFAILED, {"install 1"}},
      {"second instance", "0x80000056", nullptr, kProvider, LINEERR_NOMULTIPLEINSTANCE, {"install 1"}},
      {"UI outside the provider's folder", nullptr, "c:\\elsewhere\\otherui.DLL", kProvider, LINEERR_OPERATIONFAILED, {}},
      {"UI missing", nullptr, ".\\missing.DLL", kProvider, LINEERR_OPERATIONFAILED, {}},
      {"no such provider", nullptr, nullptr, u"c:\\prov\\none.zor", LINEERR_INVALPARAM, {}},
      {"empty file name", nullptr, nullptr, u"", LINEERR_INVALPARAM, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log would otherwise add up over the rows and the expected calls would not match.
    fs::remove(root_.path() + "/fakeui.log");
    c.uiAnswer ? ::setenv("FAKEUI_INSTALL", c.uiAnswer, 1) : ::unsetenv("FAKEUI_INSTALL");
    c.uiName ? ::setenv("TESTPROVIDER_UI", c.uiName, 1) : ::unsetenv("TESTPROVIDER_UI");
    EXPECT_EQ(Add(c.expected, c.file), 0u);
    // The second row expects "install 1" again, so a refused add uses up no id.
    EXPECT_EQ(UiCalls(), c.calls);
    EXPECT_THAT(ProviderList::Read(), ::testing::IsEmpty());
    // The value must be absent, not 0: a failed add does not write the count at all.
    EXPECT_EQ(ProvidersValue(u"NumProviders"), std::nullopt);
  }
}

// The provider names its UI library by a path; only the file name counts, taken from the
// provider's folder.
TEST_F(ProviderManagementTest, TheUiIsTakenFromTheProvidersFolderWhateverFolderTheProviderNames) {
  ::setenv("TESTPROVIDER_UI", "c:\\elsewhere\\fakeui.DLL", 1);
  // This case puts nothing into c:\elsewhere, so success means that c:\prov\fakeui.DLL was the
  // library taken.
  EXPECT_EQ(Add(0), 1u);
  EXPECT_THAT(UiCalls(), ElementsAre("install 1"));
}

// The UI's generic dialog data reaches the provider's TSPI_providerGenericDialogData, which
// answers a line's provider id (here the test provider's lines 10 and 11, provider 77).
TEST_F(ProviderManagementTest, TheUiCallbackForwardsDialogDataToTheProvider) {
  // The provider is loaded and initialised by the test itself, because it must have lines before
  // it can answer for one.
  HMODULE provider = LoadLibraryW(kProvider);
  ASSERT_NE(provider, nullptr);
  auto init = reinterpret_cast<decltype(TSPI_providerInit)*>(GetProcAddress(provider, "TSPI_providerInit"));
  auto shutdown = reinterpret_cast<decltype(TSPI_providerShutdown)*>(GetProcAddress(provider, "TSPI_providerShutdown"));
  DWORD options = 0;
  ASSERT_EQ(init(0x00020000, 77, 10, 0, 2, 0, [](DRV_REQUESTID, LONG) {}, &options), 0);
  ::setenv("FAKEUI_ASK_LINE", "11", 1);
  EXPECT_EQ(Add(0), 1u);
  ::setenv("FAKEUI_ASK_LINE", "12", 1);
  EXPECT_EQ(config_(nullptr, 1), 0);
  // Line 12 is none of the provider's: its answer, and the block unchanged.
  EXPECT_THAT(UiCalls(),
              ElementsAre("dialogdata 0 ab110302 4d", "install 1", "dialogdata 80000002 ab110301 c", "config 1"));
  // Shut down with the id given to init, and before FreeLibrary, since both function pointers lead
  // into that library.
  shutdown(0x00020000, 77);
  FreeLibrary(provider);
}

TEST_F(ProviderManagementTest, ConfigAsksTheUiOfARegisteredProviderOnly) {
  EXPECT_EQ(config_(nullptr, 1), LINEERR_INVALPARAM);
  EXPECT_EQ(Add(0), 1u);
  // An id that is not on the list fails before the UI is reached, so the log below has no "config
  // 2".
  EXPECT_EQ(config_(nullptr, 2), LINEERR_INVALPARAM);
  EXPECT_EQ(config_(nullptr, 1), 0);
  ::setenv("FAKEUI_CONFIG", "0x80000048", 1);
  // The UI logs the call even when it refuses, which gives the second "config 1".
  EXPECT_EQ(config_(nullptr, 1), LINEERR_OPERATIONFAILED);
  EXPECT_THAT(UiCalls(), ElementsAre("install 1", "config 1", "config 1"));
}

TEST_F(ProviderManagementTest, RemoveAsksTheUiThenTheEntryGoesAndTheRestMoveUp) {
  // The same file spelled another way, so the middle entry differs from its neighbours by name as
  // well as by id.
  const std::u16string second = u"c:\\prov\\second\\..\\testprovider.zor";
  EXPECT_EQ(Add(0), 1u);
  EXPECT_EQ(Add(0, second.c_str()), 2u);
  EXPECT_EQ(Add(0), 3u);
  EXPECT_EQ(remove_(4, nullptr), LINEERR_INVALPARAM);

  ::setenv("FAKEUI_REMOVE", "0x80000048", 1);
  // A refusal by the UI stops the removal, and the three entries stay.
  EXPECT_EQ(remove_(2, nullptr), LINEERR_OPERATIONFAILED);
  EXPECT_EQ(ProviderList::Read().size(), 3u);

  ::unsetenv("FAKEUI_REMOVE");
  EXPECT_EQ(remove_(2, nullptr), 0);
  EXPECT_THAT(ProviderList::Read(), ElementsAre(RegisteredProvider{1, kProvider}, RegisteredProvider{3, kProvider}));
  // Id 3 has moved from position 2 to position 1. The position changes, the id does not, and the
  // old last value is deleted.
  EXPECT_EQ(ProvidersValue(u"ProviderID1"), 3u);
  EXPECT_EQ(ProvidersValue(u"ProviderID2"), std::nullopt);
  EXPECT_EQ(ProvidersValue(u"NumProviders"), 2u);
  // "remove 2" is there twice, once refused and once carried out; the unknown id 4 never reached
  // the UI.
  EXPECT_THAT(UiCalls(), ElementsAre("install 1", "install 2", "install 3", "remove 2", "remove 2"));
  // Ids are never given twice.
  EXPECT_EQ(Add(0), 4u);
}

// A provider whose file is gone has nobody to ask: its entry goes.
TEST_F(ProviderManagementTest, RemoveOfAProviderWhoseFileIsGoneTakesItOffTheList) {
  EXPECT_EQ(Add(0), 1u);
  fs::remove(root_.path() + "/c/prov/testprovider.zor");
  EXPECT_EQ(remove_(1, nullptr), 0);
  EXPECT_THAT(ProviderList::Read(), ::testing::IsEmpty());
  // The UI library still lies in the folder, yet there is no "remove 1": without the provider
  // nothing names its UI.
  EXPECT_THAT(UiCalls(), ElementsAre("install 1"));
}

TEST_F(ProviderManagementTest, TheListGivesIdsAndAnsiNamesAtTheirOffsetsByTapisSizeRules) {
  EXPECT_EQ(Add(0), 1u);
  EXPECT_EQ(Add(0, u"c:\\prov\\..\\prov\\testprovider.zor"), 2u);
  // Names come back as they were given, so the second keeps its "..".
  const std::string names[] = {"c:\\prov\\testprovider.zor", "c:\\prov\\..\\prov\\testprovider.zor"};
  // The fixed part, two entries and both names with their NULs: 24 + 2 * 12 + 25 + 33 = 106 bytes.
  const DWORD needed = sizeof(LINEPROVIDERLIST) + 2 * sizeof(LINEPROVIDERENTRY) + names[0].size() + 1 + names[1].size() + 1;

  // DWORD elements give the structure the alignment it needs.
  std::vector<DWORD> small(sizeof(LINEPROVIDERLIST) / 4, 0);
  auto* brief = reinterpret_cast<LINEPROVIDERLIST*>(small.data());
  brief->dwTotalSize = sizeof(LINEPROVIDERLIST);
  // Room for exactly the fixed part is enough for success; dwNeededSize then tells how much the
  // whole list takes.
  ASSERT_EQ(list_(kApi, brief), 0);
  EXPECT_EQ(brief->dwTotalSize, sizeof(LINEPROVIDERLIST));
  EXPECT_EQ(brief->dwNeededSize, needed);
  EXPECT_EQ(brief->dwUsedSize, sizeof(LINEPROVIDERLIST));

  // 106 / 4 + 2 makes 28 DWORDs, or 112 bytes, a little more than needed. The filler keeps a field
  // that was not written from passing as zero.
  std::vector<DWORD> buffer(needed / 4 + 2, 0xCCCCCCCCu);
  auto* list = reinterpret_cast<LINEPROVIDERLIST*>(buffer.data());
  list->dwTotalSize = static_cast<DWORD>(buffer.size() * 4);
  ASSERT_EQ(list_(kApi, list), 0);
  EXPECT_EQ(list->dwNeededSize, needed);
  // Used is the 106 bytes of the list, not the 112 offered.
  EXPECT_EQ(list->dwUsedSize, needed);
  ASSERT_EQ(list->dwNumProviders, 2u);
  EXPECT_EQ(list->dwProviderListSize, 2 * sizeof(LINEPROVIDERENTRY));
  ASSERT_EQ(list->dwProviderListOffset, sizeof(LINEPROVIDERLIST));
  const char* base = reinterpret_cast<const char*>(list);
  const auto* entries = reinterpret_cast<const LINEPROVIDERENTRY*>(base + list->dwProviderListOffset);
  for (DWORD i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].dwPermanentProviderID, i + 1);
    ASSERT_EQ(entries[i].dwProviderFilenameSize, names[i].size() + 1);
    // Checked with ASSERT because the next line reads a string at this offset.
    ASSERT_LE(entries[i].dwProviderFilenameOffset + entries[i].dwProviderFilenameSize, list->dwUsedSize);
    EXPECT_EQ(std::string(base + entries[i].dwProviderFilenameOffset), names[i]);
  }
  // The first name follows the table directly, at 24 + 24 = 48.
  EXPECT_EQ(entries[0].dwProviderFilenameOffset, sizeof(LINEPROVIDERLIST) + 2 * sizeof(LINEPROVIDERENTRY));

  // One byte below the fixed part is an error, not a shortened answer.
  brief->dwTotalSize = sizeof(LINEPROVIDERLIST) - 1;
  EXPECT_EQ(list_(kApi, brief), LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(list_(0x00000100, list), LINEERR_INCOMPATIBLEAPIVERSION);
  EXPECT_EQ(list_(kApi, nullptr), LINEERR_INVALPOINTER);
}

// ---- the host's commands ------------------------------------------------------------------

int Command(std::initializer_list<const char*> args, std::string* out, std::string* err = nullptr) {
  // The command runs inside this process and so shares the test's environment and root. Both
  // output strings are replaced at each call, and error text is dropped when err is null.
  std::ostringstream o, e;
  const int code = tapihost::CliMain({args.begin(), args.end()}, o, e);
  *out = o.str();
  if (err) *err = e.str();
  return code;
}

TEST_F(ProviderManagementTest, TheHostsCommandsAddConfigureListAndRemove) {
  const std::string file = root_.path() + "/c/prov/testprovider.zor";
  std::string out, err;
  EXPECT_EQ(Command({"add-provider", file.c_str()}, &out), 0);
  EXPECT_EQ(out, "provider 1 added: c:\\prov\\testprovider.zor\n");
  // The drive letter keeps the case it was typed in, which tells the two entries apart in the
  // list.
  EXPECT_EQ(Command({"add-provider", "C:\\prov\\testprovider.zor"}, &out), 0);
  EXPECT_EQ(Command({"list-providers"}, &out), 0);
  EXPECT_EQ(out, "1  c:\\prov\\testprovider.zor\n2  C:\\prov\\testprovider.zor\n");
  EXPECT_EQ(Command({"config-provider", "2"}, &out), 0);
  // Exit code 1 means the request was understood and failed; 2, further down, means the arguments
  // were unusable.
  EXPECT_EQ(Command({"config-provider", "3"}, &out, &err), 1);
  EXPECT_THAT(err, HasSubstr("LINEERR_INVALPARAM"));
  EXPECT_EQ(Command({"remove-provider", "1"}, &out), 0);
  EXPECT_EQ(out, "provider 1 removed\n");
  EXPECT_THAT(UiCalls(), ElementsAre("install 1", "install 2", "config 2", "remove 1"));
  EXPECT_EQ(Command({"remove-provider", "x"}, &out, &err), 2);
  EXPECT_EQ(Command({"add-provider"}, &out, &err), 2);

  ::setenv("FAKEUI_INSTALL", "0x80000048", 1);
  EXPECT_EQ(Command({"add-provider", file.c_str()}, &out, &err), 1);
  EXPECT_THAT(err, HasSubstr("LINEERR_OPERATIONFAILED"));
  // Id 1 was removed and the last add was refused, so the second entry is left alone with its id
  // unchanged.
  EXPECT_THAT(ProviderList::Read(), ElementsAre(RegisteredProvider{2, u"C:\\prov\\testprovider.zor"}));
}

// `tapihost --provider registered` starts what add-provider registered, with its id.
TEST_F(ProviderManagementTest, TheHostStartsARegisteredProvider) {
  std::string out, err;
  // With an empty list the host has nothing to start and says so with code 1.
  EXPECT_EQ(Command({"--provider", "registered"}, &out, &err), 1);
  EXPECT_THAT(err, HasSubstr("no provider is registered"));
  EXPECT_EQ(Add(0), 1u);
  EXPECT_EQ(Command({"--provider", "registered", "--open", "all"}, &out, &err), 0) << err;
  EXPECT_THAT(out, HasSubstr(fs::path(root_.path() + "/c/prov/testprovider.zor").lexically_normal().string()));
  EXPECT_THAT(out, HasSubstr("no violations"));
  // Just id 1 is registered here, so asking for 2 fails although a provider is there.
  EXPECT_EQ(Command({"--provider", "registered", "--provider-id", "2"}, &out, &err), 1);
  EXPECT_THAT(err, HasSubstr("no registered provider 2"));
}

}  // namespace
