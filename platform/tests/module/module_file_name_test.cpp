// GetModuleFileName and the native folder of a module.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "probe_library.h"

namespace {

using namespace module_test;

// The platform's Windows form of a native path outside $BRENMOOR_ROOT: backslashes.
std::string windowsForm(std::string nativePath) {
  // Swaps the separators and adds no drive: "/build/probe.zor" becomes "\build\probe.zor".
  std::replace(nativePath.begin(), nativePath.end(), '/', '\\');
  return nativePath;
}

class ModuleFileName : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = LoadLibraryA(kProbePath.c_str());
    ASSERT_NE(probe_, nullptr);
  }
  void TearDown() override {
    if (probe_) FreeLibrary(probe_);
  }

  brenmoor_testing::TempRoot root_;  // keeps the build folder outside $BRENMOOR_ROOT
  HMODULE probe_ = nullptr;
};

TEST_F(ModuleFileName, IsTheWindowsFormOfTheModulesPath) {
  WCHAR wide[MAX_PATH];
  char narrow[MAX_PATH];
  const std::string expected = windowsForm(kProbePath);
  // The length returned does not count the terminating NUL.
  EXPECT_EQ(GetModuleFileNameW(probe_, wide, MAX_PATH), expected.size());
  EXPECT_EQ(platform::WideToUtf8(wide), expected);
  EXPECT_EQ(GetModuleFileNameA(probe_, narrow, MAX_PATH), expected.size());
  EXPECT_EQ(std::string(narrow), expected);

  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(GetModuleFileNameW(nullptr, wide, MAX_PATH), program.size());
  EXPECT_EQ(platform::WideToUtf8(wide), windowsForm(program));

  // Unlike GetModuleFileName, ModuleFolder gives the native form with forward slashes.
  EXPECT_EQ(platform::ModuleFolder(probe_), std::filesystem::path(kProbePath).parent_path().string());
}

// Runs the same size cases for the wide and the narrow function. Char cannot be deduced from the
// arguments, so the caller names it; getName is the function under test.
template <typename Char, typename GetName>
void checkTruncation(HMODULE module, GetName getName) {
  std::vector<Char> full(4096);
  const DWORD length = getName(module, full.data(), static_cast<DWORD>(full.size()));
  // Keeps the sizes 1 and 2 below real truncations and distinct from the size equal to the length.
  ASSERT_GT(length, 2u);
  const std::basic_string<Char> name(full.data(), length);

  struct Case {
    DWORD size;
    DWORD result;
    DWORD error;
    size_t copied;  // characters before the NUL
  };
  // For a name of 10 characters, size 10 gives 9 characters, a NUL, the result 10 and an error;
  // size 11 gives all 10, also with the result 10. The result alone does not tell the two apart,
  // so the error must be checked too.
  const Case cases[] = {
      {1, 1, ERROR_INSUFFICIENT_BUFFER, 0},
      {2, 2, ERROR_INSUFFICIENT_BUFFER, 1},
      {length, length, ERROR_INSUFFICIENT_BUFFER, length - 1},
      {length + 1, length, ERROR_SUCCESS, length},
      {length + 10, length, ERROR_SUCCESS, length},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<Char> buffer(c.size + 1, Char('#'));  // one guard beyond the size given
    // A value that none of the cases expects: success too must set the error, to ERROR_SUCCESS.
    SetLastError(0xDEAD);
    EXPECT_EQ(getName(module, buffer.data(), c.size), c.result);
    EXPECT_EQ(GetLastError(), c.error);
    // Reading the buffer up to its NUL checks the terminator along with the text; without one, the
    // '#' filling would show up in the string.
    EXPECT_EQ(std::basic_string<Char>(buffer.data()), name.substr(0, c.copied));
    EXPECT_EQ(buffer[c.size], Char('#')) << "written past the size given";
  }
  Char untouched = Char('#');
  // With size 0 there is no room even for the NUL, so nothing may be written.
  EXPECT_EQ(getName(module, &untouched, 0), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(untouched, Char('#'));
}

TEST_F(ModuleFileName, TooSmallBufferGetsTheStartOfTheNameAndItsSize) {
  {
    SCOPED_TRACE("wide");
    checkTruncation<WCHAR>(probe_, &GetModuleFileNameW);
  }
  {
    SCOPED_TRACE("narrow");
    checkTruncation<char>(probe_, &GetModuleFileNameA);
  }
}

// The TAPI host names itself like TAPI's service process; the program's real file and every
// library keep their own names.
TEST_F(ModuleFileName, TheMainProgramCanTakeAnotherFileNameInItsOwnFolder) {
  const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
  // The folder stays and the last part changes: "/b/t/prog" is expected as "\b\t\TAPISRV.EXE".
  const std::string renamed = windowsForm(std::filesystem::path(program).parent_path().string()) + "\\TAPISRV.EXE";
  // Asks for both forms and checks that they agree in length and text, so each use below covers
  // the wide and the narrow function.
  auto nameOf = [](HMODULE module) {
    WCHAR wide[MAX_PATH];
    char narrow[MAX_PATH];
    const DWORD wideLength = GetModuleFileNameW(module, wide, MAX_PATH);
    EXPECT_EQ(GetModuleFileNameA(module, narrow, MAX_PATH), wideLength);
    EXPECT_EQ(std::string(narrow), platform::WideToUtf8(wide));
    return platform::WideToUtf8(std::u16string(wide, wideLength));
  };

  ASSERT_TRUE(platform::SetProgramFileName(u"TAPISRV.EXE"));
  EXPECT_EQ(nameOf(nullptr), renamed);
  EXPECT_EQ(nameOf(GetModuleHandleW(nullptr)), renamed);
  EXPECT_EQ(nameOf(probe_), windowsForm(kProbePath));
  EXPECT_EQ(platform::ModulePath(nullptr), program) << "the file itself is still found by its own name";

  // A name with a folder, in either kind of slash, is refused and leaves the name set before in
  // force.
  for (const char16_t* withFolder : {u"c:\\x.exe", u"sub\\x.exe", u"sub/x.exe"}) {
    EXPECT_FALSE(platform::SetProgramFileName(withFolder));
    EXPECT_EQ(nameOf(nullptr), renamed);
  }

  // The empty name brings back the real one. The setting belongs to the whole process, so leaving
  // it would change what later tests see.
  ASSERT_TRUE(platform::SetProgramFileName(u""));
  EXPECT_EQ(nameOf(nullptr), windowsForm(program));
}

TEST_F(ModuleFileName, HandleThatIsNoModuleHasNone) {
  WCHAR name[MAX_PATH] = u"unchanged";
  // An address inside the module is good enough for GetModuleHandleEx with FROM_ADDRESS, but it is
  // not a handle, and the buffer must stay as it was.
  HMODULE inside = reinterpret_cast<HMODULE>(reinterpret_cast<char*>(probe_) + 1);
  EXPECT_EQ(GetModuleFileNameW(inside, name, MAX_PATH), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  EXPECT_EQ(std::u16string(name), u"unchanged");
  EXPECT_EQ(platform::ModulePath(inside), "");
  EXPECT_EQ(platform::ModuleFolder(inside), "");
}

}  // namespace
