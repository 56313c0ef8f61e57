// The crash-dump writer: dumps of real crashes (read back with gdb), their names and access, the
// limit of five, the first-call rule, refused files and memory kept out of dumps.
//
// The writer's state is process-wide and set once, so every scenario runs in a child process.
#include "crash_handler.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "crash_test_support.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/files.h"

namespace fs = std::filesystem;

// Crashing functions with names gdb must show in the back trace. The sanitizers must not catch
// the faults first: the machine has to.
#define CRASHER extern "C" __attribute__((noinline, no_sanitize("address", "undefined")))
CRASHER void BrenmoorCrashByNullWrite() {
  volatile int* volatile target = nullptr;  // read at run time: the compiler cannot see the fault coming
  *target = 1;
}
CRASHER void BrenmoorCrashByAbort() { std::abort(); }
CRASHER void BrenmoorCrashByDivision() {  // the compiler would turn 1 / x into a comparison
  asm volatile("movl $1, %%eax\n\txorl %%edx, %%edx\n\txorl %%ecx, %%ecx\n\tdivl %%ecx" ::: "eax", "ecx", "edx");
}
CRASHER void BrenmoorCrashByTrap() { __builtin_trap(); }
// The installing thread's stack overflow: the handler runs on its alternate stack.
volatile int g_recursionLimit = -1;  // never reached
CRASHER int BrenmoorRecurse(int depth) {
  if (depth == g_recursionLimit) return 0;
  volatile char frame[256];
  frame[0] = static_cast<char>(depth);
  return BrenmoorRecurse(depth + 1) + frame[0];
}
CRASHER void BrenmoorCrashByStackOverflow() { BrenmoorRecurse(0); }
// A worker thread's crash: its own stack (no alternate one) runs the handler.
CRASHER void BrenmoorWorkerBody() {
  BrenmoorCrashByNullWrite();
  asm volatile("");  // not a tail call: this frame must stay on the stack
}
void BrenmoorCrashInWorkerThread() { std::thread(BrenmoorWorkerBody).join(); }

namespace {

using crashtest::ChildOutcome;
using crashtest::FilesIn;
using crashtest::ReadFile;
using crashtest::RunInChild;
using crashtest::Unshift;

CrashHandler::Settings ZorSettings() { return {"zor", "c:\\dumps", "c:\\dumps\\", "09-5993"}; }

// The names a dump numbered n may have when made between the two times.
std::vector<std::string> NamesBetween(const SYSTEMTIME& before, const SYSTEMTIME& after, int n) {
  return {CrashHandler::DumpFileName(ZorSettings(), before, n), CrashHandler::DumpFileName(ZorSettings(), after, n)};
}

SYSTEMTIME Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return st;
}

void InstallZor() { CrashHandler("zor", "c:\\dumps", "c:\\dumps\\", "09-5993"); }

// A filter call as a crash would make it, from the calling thread's own state.
LONG CallFilter() {
  CONTEXT context;
  RtlCaptureContext(&context);
  EXCEPTION_RECORD record{};
  record.ExceptionCode = EXCEPTION_ACCESS_VIOLATION;
  EXCEPTION_POINTERS pointers{&record, &context};
  return CrashHandler::crashDumpFilter(&pointers);
}

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += static_cast<char>(c);
  return out;
}

std::string Join(const std::vector<std::u16string>& lines) {
  std::string out;
  for (const auto& line : lines) out += Narrow(line) + "\n";
  return out;
}

std::string RunCommand(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

bool GdbAvailable() { return std::system("gdb --version > /dev/null 2>&1") == 0; }

class CrashDump : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(m_dumps); }
  brenmoor_testing::TempRoot m_root;
  fs::path m_dumps = fs::path(m_root.path()) / "c" / "dumps";
};

// ---- real crashes -------------------------------------------------------------------------

struct CrashCase {
  const char* name;
  void (*crash)();
  int signal;
  const char* function;  // expected in gdb's back trace
  const char* caller;    // expected further down
  const char* gdbSignal;  // read back by gdb; null: gdb is not asked (it takes seconds)
};

class CrashDumpOfSignal : public CrashDump, public ::testing::WithParamInterface<CrashCase> {};

TEST_P(CrashDumpOfSignal, WritesAnOwnerOnlyCoreNamedByTheRuleThatGdbReads) {
  const CrashCase c = GetParam();
  const SYSTEMTIME before = Now();
  ChildOutcome outcome = RunInChild([&] {
    InstallZor();
    c.crash();
    return std::string("survived");
  });
  const SYSTEMTIME after = Now();
  ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status << ", report " << outcome.report;
  EXPECT_EQ(WTERMSIG(outcome.status), c.signal);  // the default action ended it

  const std::vector<fs::path> files = FilesIn(m_dumps);
  ASSERT_EQ(files.size(), 1u);
  const std::vector<std::string> names = NamesBetween(before, after, 1);
  EXPECT_TRUE(files[0].filename() == names[0] || files[0].filename() == names[1]) << files[0];
  struct stat st {};
  ASSERT_EQ(::stat(files[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string header = ReadFile(files[0], 18);
  ASSERT_EQ(header.substr(0, 4), "\x7f" "ELF");
  EXPECT_EQ(header[16], 4);  // ET_CORE

  if (!c.gdbSignal) return;
  if (!GdbAvailable()) GTEST_SKIP() << "gdb is not installed";
  const std::string exe = fs::read_symlink("/proc/self/exe");
  const std::string bt = RunCommand("timeout 60 gdb -nx -batch -ex 'bt 60' '" + exe + "' '" + files[0].string() + "' 2>&1");
  EXPECT_NE(bt.find(std::string("terminated with signal ") + c.gdbSignal), std::string::npos) << bt;
  EXPECT_NE(bt.find(c.function), std::string::npos) << bt;
  EXPECT_NE(bt.find(c.caller), std::string::npos) << "the caller's frames are there too\n" << bt;
}

INSTANTIATE_TEST_SUITE_P(
    Signals, CrashDumpOfSignal,
    ::testing::Values(
        CrashCase{"NullWrite", BrenmoorCrashByNullWrite, SIGSEGV, "BrenmoorCrashByNullWrite", "CrashDumpOfSignal",
                  "SIGSEGV"},
        // through the C library's frames
        CrashCase{"Abort", BrenmoorCrashByAbort, SIGABRT, "BrenmoorCrashByAbort", "CrashDumpOfSignal", "SIGABRT"},
        CrashCase{"InWorkerThread", BrenmoorCrashInWorkerThread, SIGSEGV, "BrenmoorCrashByNullWrite",
                  "BrenmoorWorkerBody", "SIGSEGV"},
        CrashCase{"StackOverflow", BrenmoorCrashByStackOverflow, SIGSEGV, "BrenmoorRecurse", "BrenmoorRecurse",
                  "SIGSEGV"},
        CrashCase{"Division", BrenmoorCrashByDivision, SIGFPE, "BrenmoorCrashByDivision", nullptr, nullptr},
        CrashCase{"Trap", BrenmoorCrashByTrap, SIGILL, "BrenmoorCrashByTrap", nullptr, nullptr}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

// ---- the limit of five ----------------------------------------------------------------------

TEST_F(CrashDump, AtMostFiveDumpsAProcessThenTheFilterEndsTheProcess) {
  const SYSTEMTIME before = Now();
  ChildOutcome outcome = RunInChild([] {
    InstallZor();
    std::string results;
    for (int i = 0; i < 6; ++i) {
      platform::ClearDebugOutput();
      results += std::to_string(CallFilter()) + " ";
    }
    return results + "\n" + Join(platform::DebugOutputEntries());  // the sixth call's messages
  });
  const SYSTEMTIME after = Now();
  ASSERT_TRUE(WIFEXITED(outcome.status));
  const std::string results = outcome.report.substr(0, outcome.report.find('\n'));
  EXPECT_EQ(results, "0 0 0 0 0 1 ");

  const std::vector<fs::path> files = FilesIn(m_dumps);
  ASSERT_EQ(files.size(), 5u);
  for (int n = 1; n <= 5; ++n) {
    const std::vector<std::string> names = NamesBetween(before, after, n);
    EXPECT_TRUE(fs::exists(m_dumps / names[0]) || fs::exists(m_dumps / names[1])) << "dump " << n;
  }
  const std::string sixth = outcome.report.substr(outcome.report.find('\n') + 1);
  EXPECT_NE(sixth.find("**** Unhandled exception in ZOR, creating a dump file\n"
                       "will not create more than 5 .dmp files from a single process\n"
                       "Failed to create dump file 'c:\\dumps\\zor09-5993-"),
            std::string::npos)
      << sixth;
  EXPECT_NE(sixth.find("#6.dmp' (error: "), std::string::npos) << sixth;
}

// ---- the first call's texts -----------------------------------------------------------------

struct FirstCallCase {
  const char* name;
  std::array<const char*, 4> first;
  CrashHandler::Settings expected;
};

class CrashHandlerFirstCall : public ::testing::TestWithParam<FirstCallCase> {};

TEST_P(CrashHandlerFirstCall, StoresCopiesOfTheFirstTextsAndIgnoresLaterCalls) {
  const FirstCallCase c = GetParam();
  ChildOutcome outcome = RunInChild([&] {
    std::string report = CrashHandler::CurrentSettings() ? "set before" : "";
    // The texts are copied: the caller's buffers may change or go.
    std::array<std::string, 4> buffers;
    std::array<const char*, 4> texts = c.first;
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i]) texts[i] = (buffers[i] = texts[i]).c_str();
    CrashHandler handler;
    CrashHandler& returned = handler.installCrashHandler(texts[0], texts[1], texts[2], texts[3]);
    if (&returned != &handler) report += "returned another object;";
    for (std::string& buffer : buffers) buffer.assign(buffer.size(), 'x');
    CrashHandler("other", "c:\\other", "c:\\other\\", "99-9999");
    const CrashHandler::Settings* s = CrashHandler::CurrentSettings();
    if (!s) return report + "nothing stored";
    return report + s->applicationName + "|" + s->dumpFolder + "|" + s->debugHelpFolder + "|" + s->buildTag;
  });
  ASSERT_TRUE(WIFEXITED(outcome.status));
  const CrashHandler::Settings& e = c.expected;
  EXPECT_EQ(outcome.report, e.applicationName + "|" + e.dumpFolder + "|" + e.debugHelpFolder + "|" + e.buildTag);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CrashHandlerFirstCall,
    ::testing::Values(
        FirstCallCase{"Given", {"zor", "c:\\inst", "c:\\inst\\", "09-5993"}, {"zor", "c:\\inst", "c:\\inst\\", "09-5993"}},
        FirstCallCase{"AllNull", {nullptr, nullptr, nullptr, nullptr}, {"Application", "c:\\", "", "00-0000"}},
        FirstCallCase{"SomeNull", {"zor", nullptr, "", nullptr}, {"zor", "c:\\", "", "00-0000"}}),
    [](const ::testing::TestParamInfo<FirstCallCase>& info) { return std::string(info.param.name); });

// ---- files that cannot be created -----------------------------------------------------------

TEST_F(CrashDump, NeverOverwritesAnExistingDumpNorWritesIntoAMissingFolder) {
  struct Case {
    const char* what;
    bool removeFolder;
    int error;
  } cases[] = {{"existing file", false, 80}, {"missing folder", true, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(m_dumps);
    fs::create_directories(m_dumps);
    // The dump of this minute and of the next one are there already (from an earlier process).
    SYSTEMTIME st = Now();
    std::vector<std::string> taken = {CrashHandler::DumpFileName(ZorSettings(), st, 1)};
    SYSTEMTIME next = st;
    if (++next.wMinute == 60) next.wMinute = 0, ++next.wHour;
    taken.push_back(CrashHandler::DumpFileName(ZorSettings(), next, 1));
    for (const std::string& name : taken) std::ofstream(m_dumps / name) << "earlier dump";
    if (c.removeFolder) fs::remove_all(m_dumps);

    ChildOutcome outcome = RunInChild([] {
      InstallZor();
      platform::ClearDebugOutput();
      const LONG result = CallFilter();
      return std::to_string(result) + "\n" + Join(platform::DebugOutputEntries());
    });
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(outcome.report.substr(0, 2), "0\n");
    EXPECT_NE(outcome.report.find("Failed to create dump file 'c:\\dumps\\zor09-5993-"), std::string::npos)
        << outcome.report;
    EXPECT_NE(outcome.report.find("#1.dmp' (error: " + std::to_string(c.error) + ")"), std::string::npos)
        << outcome.report;
    if (!c.removeFolder) {
      for (const std::string& name : taken) EXPECT_EQ(ReadFile(m_dumps / name), "earlier dump");
      EXPECT_EQ(FilesIn(m_dumps).size(), 2u);
    }
  }
}

// ---- secrets --------------------------------------------------------------------------------

// A password kept in memory excluded from dumps is not in the dump; one in ordinary memory is
// (which shows that the search would find it).
// (The passwords are spelled shifted by one, see Unshift.)
TEST_F(CrashDump, MemoryExcludedFromDumpsNeverReachesADump) {
  static const char kKept[] = "Lfqu.Pvu.Qbttxpse.8g4b:2";         // Kept-Out-Password-7f3a91
  static const char kPlain[] = "Psejobsz.Ifbq.Qbttxpse.3d92f5";  // Ordinary-Heap-Password-2c81e4
  ChildOutcome outcome = RunInChild([] {
    InstallZor();
    Unshift(kKept, static_cast<char*>(AllocateExcludedFromDumps(sizeof kKept)));
    Unshift(kPlain, new char[sizeof kPlain]);
    BrenmoorCrashByNullWrite();
    return std::string();
  });
  ASSERT_TRUE(WIFSIGNALED(outcome.status));
  const std::vector<fs::path> files = FilesIn(m_dumps);
  ASSERT_EQ(files.size(), 1u);
  const std::string dump = ReadFile(files[0]);
  char kept[sizeof kKept], plain[sizeof kPlain];
  Unshift(kKept, kept);
  Unshift(kPlain, plain);
  EXPECT_NE(dump.find(plain), std::string::npos);
  EXPECT_EQ(dump.find(kept), std::string::npos);
}

}  // namespace
