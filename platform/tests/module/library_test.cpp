// LoadLibrary, GetProcAddress, FreeLibrary and GetModuleHandle(Ex) against the probe library.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/diag.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/text.h"
#include "probe_library.h"

// POSIX leaves it to the program to declare this; runLoadHost copies the child's environment from
// it.
extern char** environ;

namespace {

using namespace module_test;

// Holds one LoadLibrary reference to the probe for the length of a test. Further references that a
// test takes are its own to free.
class ProbeModule : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = LoadLibraryA(kProbePath.c_str());
    ASSERT_NE(probe_, nullptr) << "error " << GetLastError();
  }
  void TearDown() override {
    // TearDown also runs after a failed assertion in SetUp, when probe_ is still null.
    if (probe_) FreeLibrary(probe_);
  }

  HMODULE probe_ = nullptr;
};

// ---- GetProcAddress ---------------------------------------------------------------------

struct Lookup {
  const char* name;
  bool found;
};

TEST_F(ProbeModule, GetProcAddressFindsExactlyTheModulesOwnExports) {
  const Lookup lookups[] = {
      {"ProbeValue", true},
      {"_ProbeMultiply$8", true},
      {"_ProbeMultiply@8", true},   // the stdcall name, exported with '$'
      {"ProbeMultiply", false},     // the decorated export's C name is not exported
      {"_ProbeMultiply@4", false},  // the decoration is part of the name
      {"NoSuchExport", false},
      {"", false},
      {"malloc", false},        // defined by a library the probe imports, not by the probe
      {"LoadLibraryW", false},  // imported by the probe
  };
  for (const Lookup& lookup : lookups) {
    SCOPED_TRACE(lookup.name);
    // Clears what the previous lookup left, so that a failing one has to set ERROR_PROC_NOT_FOUND
    // itself.
    SetLastError(0);
    FARPROC proc = GetProcAddress(probe_, lookup.name);
    EXPECT_EQ(proc != nullptr, lookup.found);
    if (!lookup.found) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    }
  }
}

TEST_F(ProbeModule, DecoratedNameLeadsToTheDecoratedFunction) {
  auto multiply = Export<ProbeMultiplyFn>(probe_, "_ProbeMultiply@8");
  ASSERT_NE(multiply, nullptr);
  // Calling through the pointer shows that the '@' spelling reached the right function. The 8 in
  // the name is the stdcall count of argument bytes, two ints of 4.
  EXPECT_EQ(multiply(6, 7), 42);
  EXPECT_EQ(Export<ProbeValueFn>(probe_, "ProbeValue")(), 42);
}

TEST_F(ProbeModule, GetProcAddressRefusesOrdinalsAndHandlesThatAreNoModule) {
  // In the Win32 convention a name pointer with a value below 0x10000 is an ordinal. It has to be
  // recognised before anything reads it as a string, since address 1 cannot be read.
  EXPECT_EQ(GetProcAddress(probe_, reinterpret_cast<LPCSTR>(1)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  int onTheStack = 0;
  // One is an address in no module, the other lies 16 bytes past a real handle: a handle must
  // match exactly, being near one is not enough.
  const HMODULE notModules[] = {reinterpret_cast<HMODULE>(&onTheStack),
                                reinterpret_cast<HMODULE>(reinterpret_cast<char*>(probe_) + 16)};
  for (HMODULE notModule : notModules) {
    EXPECT_EQ(GetProcAddress(notModule, "ProbeValue"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  }
}

// ---- where a bare name is looked up -----------------------------------------------------

TEST_F(ProbeModule, BareNameIsFoundInTheCallersFolder) {
  // The test program lies in the probe's folder.
  HMODULE byName = LoadLibraryW(u"module_probe.zor");
  // The file is loaded already, so the same handle comes back instead of a second module.
  EXPECT_EQ(byName, probe_);
  // This load took a reference besides the fixture's, which TearDown gives back.
  if (byName) FreeLibrary(byName);
}

TEST(LoadLibrary, BareNameIsNotLookedUpOnTheSystemSearchPath) {
  // RTLD_NOLOAD succeeds only for a library already in the process. So libc is known to be there
  // under this name, and the null below comes from LoadLibrary's own rule, not from a missing
  // library.
  ASSERT_NE(::dlopen("libc.so.6", RTLD_LAZY | RTLD_NOLOAD), nullptr) << "the linker itself finds it by that name";
  SetLastError(0);
  EXPECT_EQ(LoadLibraryA("libc.so.6"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(LoadLibrary, BareNameFromALibraryIsLookedUpInThatLibrarysFolder) {
  brenmoor_testing::TempRoot root;
  const std::filesystem::path folder = std::filesystem::path(root.path()) / "plugins";
  HMODULE host = LoadLibraryA(CopyProbe(folder, "host_probe.zor").c_str());
  ASSERT_NE(host, nullptr);
  CopyProbe(folder, "sibling.zor");

  // The same name is tried from two callers. Here the caller is the test program, whose folder
  // holds no sibling.zor; below it is the host library, which lies next to it.
  EXPECT_EQ(LoadLibraryW(u"sibling.zor"), nullptr) << "not in the test program's folder";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));

  // The exported function makes the LoadLibraryW call from inside the host, so the folder searched
  // is "plugins".
  HMODULE sibling = Export<ProbeLoadLibraryFn>(host, "ProbeLoadLibrary")(u"sibling.zor");
  ASSERT_NE(sibling, nullptr);
  // Both are copies of the same probe, but under different paths, and so must be modules of their
  // own.
  EXPECT_NE(sibling, host);
  EXPECT_EQ(platform::ModulePath(sibling), (folder / "sibling.zor").string());
  FreeLibrary(sibling);
  FreeLibrary(host);
}

TEST(LoadLibrary, NameThatIsNoLoadableLibraryFails) {
  brenmoor_testing::TempRoot root;
  const std::string notALibrary = root.path() + "/text.zor";
  std::ofstream(notALibrary) << "not a library";
  struct Case {
    std::u16string name;
    DWORD error;
    bool reasonTold;  // only a file that is there but does not load is worth a line
  };
  // The first two name nothing that exists, the third is a file with the wrong content, and the
  // empty name is a bad argument rather than a missing module.
  const Case cases[] = {
      {u"no_such_library.zor", ERROR_MOD_NOT_FOUND, false},
      {u"c:\\no\\such\\library.zor", ERROR_MOD_NOT_FOUND, false},
      {platform::Utf8ToWide(notALibrary), ERROR_MOD_NOT_FOUND, true},
      {u"", ERROR_INVALID_PARAMETER, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::WideToUtf8(c.name));
    // Entries of the previous case would otherwise count as the reason told for this one.
    platform::ClearDebugOutput();
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(c.name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(!platform::DebugOutputEntries().empty(), c.reasonTold);
  }
}

// A run of testlib/load_host.cpp in a process of its own, with LD_LIBRARY_PATH set from the start.
struct HostRun {
  // Stays -1 if the host did not start, was killed at the deadline or ended by a signal. Real exit
  // codes are 0 to 255, so the two cannot be confused.
  int exitCode = -1;
  std::string output;
};

// Starts the host with the given arguments, sends its standard output to outputFile, waits for its
// end and returns the exit code with the first line of output. Starting failures and a timeout are
// also reported as test failures.
HostRun runLoadHost(std::vector<std::string> args, const std::string& libraryPath, const std::string& outputFile) {
  args.insert(args.begin(), kLoadHostPath);
  std::vector<char*> argv;
  // posix_spawn takes null-terminated arrays of char pointers. They point into the strings of
  // args, so the program name is inserted first: a later insert could move the strings and leave
  // the pointers dangling. The same holds for env and envp.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::vector<std::string> env{"LD_LIBRARY_PATH=" + libraryPath};
  // The inherited LD_LIBRARY_PATH is left out, so that the child sees one entry, the one given
  // here. 16 is the length of "LD_LIBRARY_PATH=" with its equals sign.
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).substr(0, 16) != "LD_LIBRARY_PATH=") env.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The cases share one output file; O_TRUNC keeps the text of an earlier run from being read as
  // that of this one.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  int spawned = posix_spawn(&pid, kLoadHostPath.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  HostRun run;
  // posix_spawn returns the error number itself, 0 meaning success. After a failure there is no
  // child to wait for.
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << kLoadHostPath;
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // With WNOHANG, waitpid gives 0 while the child still runs, so the loop can watch the deadline
  // between polls. A blocking wait would hang the test along with the host.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "load host did not end";
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream out(outputFile);
  // Takes the first line without its newline; an empty file leaves output empty.
  std::getline(out, run.output);
  return run;
}

// A separate process is needed because the dynamic linker reads LD_LIBRARY_PATH at program start;
// setting it in the running test would not change the search.
TEST(LoadLibrary, BareNameIsNotLookedUpOnTheLibraryPath) {
  brenmoor_testing::TempRoot root;
  const std::filesystem::path elsewhere = std::filesystem::path(root.path()) / "elsewhere";
  CopyProbe(elsewhere, "elsewhere.zor");
  const std::string output = root.path() + "/host.out";

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* output;
  };
  // The first case proves that the folder is reachable through the variable. Without it, the
  // failure of the second could just as well mean a wrong path.
  const Case cases[] = {
      {{"--dlopen", "elsewhere.zor"}, 0, ""},  // the linker's own search finds it there
      {{"elsewhere.zor"}, 2, "126"},           // LoadLibrary does not: ERROR_MOD_NOT_FOUND
      {{"module_probe.zor"}, 0, ""},           // the host's own folder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    HostRun run = runLoadHost(c.args, elsewhere.string(), output);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    // A successful run is judged by its exit code alone; the text counts only where an error
    // number is expected.
    if (c.exitCode != 0) {
      EXPECT_EQ(run.output, c.output);
    }
  }
}

// ---- the module's own handle ------------------------------------------------------------

int mainProgramMarker() { return 7; }

TEST_F(ProbeModule, AnyAddressInsideTheModuleLeadsToItsHandle) {
  const void* addresses[] = {
      reinterpret_cast<const void*>(GetProcAddress(probe_, "ProbeValue")),
      reinterpret_cast<const void*>(GetProcAddress(probe_, "_ProbeMultiply@8")),
      probe_,
      reinterpret_cast<const char*>(probe_) + 1,
  };
  for (const void* address : addresses) {
    HMODULE found = nullptr;
    // With FROM_ADDRESS the name parameter carries an address, not a string. UNCHANGED_REFCOUNT
    // means no reference is taken, so the loop has nothing to free.
    EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                   static_cast<LPCWSTR>(address), &found));
    EXPECT_EQ(found, probe_);
  }
  EXPECT_EQ(Export<ProbeOwnModuleFn>(probe_, "ProbeOwnModule")(), probe_) << "as the library finds itself";
}

TEST(ModuleHandle, MainProgramIsTheNullModule) {
  // The marker function is part of the test program, so its address leads to the main program's
  // handle. The null name must give that same handle through both GetModuleHandleW and
  // GetModuleHandleExW.
  HMODULE fromAddress = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&mainProgramMarker), &fromAddress));
  EXPECT_EQ(GetModuleHandleW(nullptr), fromAddress);
  HMODULE unnamed = nullptr;
  EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, nullptr, &unnamed));
  EXPECT_EQ(unnamed, fromAddress);
  // The kernel's link to the running executable gives the expected path independently of the
  // platform code.
  EXPECT_EQ(platform::ModulePath(nullptr), std::filesystem::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(platform::ModulePath(fromAddress), platform::ModulePath(nullptr));
}

TEST_F(ProbeModule, LoadedModuleIsFoundByFileNameIgnoringCaseOrByPath) {
  EXPECT_EQ(GetModuleHandleW(u"MODULE_probe.ZOR"), probe_);
  EXPECT_EQ(GetModuleHandleW(platform::Utf8ToWide(kProbePath).c_str()), probe_);
  EXPECT_EQ(GetModuleHandleW(u"module_probe"), nullptr) << "no extension is added";
  EXPECT_EQ(GetModuleHandleW(u"not_loaded.zor"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleHandle, AddressOutsideEveryModuleOrBadArgumentsAreRefused) {
  int onTheStack = 0;
  auto onTheHeap = std::make_unique<int>(0);
  for (const void* address : {static_cast<const void*>(&onTheStack), static_cast<const void*>(onTheHeap.get())}) {
    // Starts out non-null, so that the null check below proves that a refused call clears the
    // result.
    HMODULE found = reinterpret_cast<HMODULE>(&onTheStack);
    EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(address), &found));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(found, nullptr);
  }
  HMODULE found = nullptr;
  // Pinning and leaving the count unchanged contradict each other, and 0x8 is none of the three
  // flags Win32 defines (1, 2 and 4).
  const DWORD badFlags[] = {GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, 0x8};
  for (DWORD flags : badFlags) {
    EXPECT_FALSE(GetModuleHandleExW(flags, nullptr, &found));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  EXPECT_FALSE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, nullptr, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// ---- references -------------------------------------------------------------------------

// Each case uses a copy of its own so that no other reference keeps it loaded.
class ModuleReferences : public ::testing::Test {
 protected:
  // Copies the probe under the given name and loads the copy. The handle carries one reference,
  // which the test has to give back.
  HMODULE loadCopy(const std::string& name) {
    return LoadLibraryA(CopyProbe(std::filesystem::path(root_.path()) / "refs", name).c_str());
  }
  // GetModuleHandleW takes no reference, so asking does not itself keep the module loaded.
  static bool loaded(const char16_t* name) { return GetModuleHandleW(name) != nullptr; }

  brenmoor_testing::TempRoot root_;
};

TEST_F(ModuleReferences, ReferenceFromGetModuleHandleExKeepsTheModuleLoaded) {
  HMODULE module = loadCopy("counted.zor");
  ASSERT_NE(module, nullptr);
  HMODULE again = nullptr;
  // Without UNCHANGED_REFCOUNT the call adds a reference, making two: one from loadCopy, one held
  // by again.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(GetProcAddress(module, "ProbeValue")), &again));
  EXPECT_EQ(again, module);

  // From two references to one, where the module is still found, then to none, where it is gone
  // and a third FreeLibrary is refused.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(loaded(u"counted.zor")) << "the second reference holds it";
  EXPECT_TRUE(FreeLibrary(again));
  EXPECT_FALSE(loaded(u"counted.zor"));
  EXPECT_FALSE(FreeLibrary(module)) << "no reference is left";
}

TEST_F(ModuleReferences, PinnedModuleStaysLoaded) {
  HMODULE module = loadCopy("pinned.zor");
  ASSERT_NE(module, nullptr);
  HMODULE pinned = nullptr;
  // Pinning outlasts the release of the reference from loadCopy below. The copy stays loaded for
  // the rest of the process, so its name should not be reused by another test.
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, u"pinned.zor", &pinned));
  EXPECT_EQ(pinned, module);
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(loaded(u"pinned.zor"));
}

TEST_F(ModuleReferences, FreeLibraryRefusesHandlesWithoutAReference) {
  EXPECT_FALSE(FreeLibrary(nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  int onTheStack = 0;
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&onTheStack)));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  // Loaded as the test program's dependency, never by LoadLibrary.
  HMODULE platformLibrary = GetModuleHandleW(u"libbrenmoor_platform.so");
  ASSERT_NE(platformLibrary, nullptr);
  // Being found by name is not enough to be freed: no LoadLibrary reference exists that could be
  // given back, and the library must still be there afterwards.
  EXPECT_FALSE(FreeLibrary(platformLibrary));
  EXPECT_NE(GetModuleHandleW(u"libbrenmoor_platform.so"), nullptr);
}

}  // namespace
