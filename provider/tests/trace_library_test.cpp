// The optional trace library "QXTSPTRC.DLL" is taken only from the provider's own folder: a
// library of that name on the loader's search path (CMake runs these cases with one there) or
// in the working folder is never loaded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "brenmoor_testing/temp_root.h"
#include "platform/module.h"
#include "tapihost/provider_module.h"

namespace {

namespace fs = std::filesystem;

class TraceLibrary : public ::testing::Test {
 protected:
  // A copy of the provider in its own folder, optionally with the trace library beside it.
  std::string InstallProvider(bool withTraceLibrary) {
    const fs::path folder = fs::path(root_.path()) / "provider";
    fs::create_directories(folder);
    fs::copy_file(BRENMOOR_PROVIDER_PATH, folder / "brenmoor.zor");
    if (withTraceLibrary) fs::copy_file(BRENMOOR_TRACE_LIBRARY_PATH, folder / "QXTSPTRC.DLL");
    return (folder / "brenmoor.zor").string();
  }

  std::unique_ptr<tapihost::ProviderModule> Load(const std::string& path) {
    std::string error;
    auto module = tapihost::ProviderModule::Load(path, &error);
    EXPECT_TRUE(module) << error;
    return module;
  }

  brenmoor_testing::TempRoot root_;
};

TEST_F(TraceLibrary, LoadedFromTheProviderFolder) {
  auto provider = Load(InstallProvider(true));
  ASSERT_TRUE(provider);
  HMODULE trace = GetModuleHandleW(u"QXTSPTRC.DLL");
  ASSERT_NE(trace, nullptr);
  EXPECT_EQ(fs::path(platform::ModulePath(trace)), fs::path(root_.path()) / "provider" / "QXTSPTRC.DLL");
  auto initCount = reinterpret_cast<int (*)()>(GetProcAddress(trace, "TestTrace_InitCount"));
  auto initModule = reinterpret_cast<HINSTANCE (*)()>(GetProcAddress(trace, "TestTrace_InitModule"));
  ASSERT_TRUE(initCount && initModule);
  EXPECT_EQ(initCount(), 1);
  EXPECT_EQ(initModule(), provider->handle());
}

TEST_F(TraceLibrary, NeverTakenFromASearchPath) {
  const fs::path elsewhere = fs::path(root_.path()) / "elsewhere";
  fs::create_directories(elsewhere);
  fs::copy_file(BRENMOOR_TRACE_LIBRARY_PATH, elsewhere / "QXTSPTRC.DLL");
  const fs::path previous = fs::current_path();
  fs::current_path(elsewhere);
  auto provider = Load(InstallProvider(false));
  fs::current_path(previous);
  ASSERT_TRUE(provider);
  EXPECT_EQ(GetModuleHandleW(u"QXTSPTRC.DLL"), nullptr);
}

}  // namespace
