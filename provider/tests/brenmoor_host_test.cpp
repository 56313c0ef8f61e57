// brenmoor.zor as TAPI's service process sees it: exactly the exports of its list, version
// negotiation, start and shut-down, refusal of handles and ids it never gave out, and its trace
// file written by the trace logger's own thread.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "platform/format.h"
#include "platform/module.h"
#include "platform/tspi.h"
#include "tapihost/host.h"

namespace {

using tapihost::Host;
using tapihost::HostOptions;
using Module = tapihost::ProviderModule;

// Loads the built provider library through a host and reaches it by exported name, as TAPI would.
// Each test gets its own temporary root and host from the fixture, then either just loads the
// library, for exports that answer before any initialisation, or starts it, calls exports directly
// and shuts it down. Version ranges and refusals are tables, each walked by one test. The last
// test follows trace lines from the calling thread to the file under the temporary root, which it
// reads only after the shut-down.
constexpr DWORD kProviderId = 1;

// The names of the version script's global list ("name;" or "\"name\";").
std::vector<std::string> ListedExports() {
  std::ifstream in(BRENMOOR_EXPORTS_MAP);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t begin = text.find("global:");
  const size_t end = text.find("local:");
  EXPECT_NE(begin, std::string::npos);
  EXPECT_NE(end, std::string::npos);
  // The 7 is the length of "global:", so the cut runs from just after that label up to "local:".
  // With the labels at 10 and 50 it takes 33 characters from 17, the last at 49.
  const std::string globals = text.substr(begin + 7, end - begin - 7);
  std::vector<std::string> names;
  // The quotes stay outside the group, so both spellings yield the bare name. Anything word-like
  // before a semicolon matches, so a comment inside the global list that holds "word;" would count
  // as an export.
  static const std::regex entry(R"re("?([A-Za-z_$@0-9]+)"?\s*;)re");
  for (std::sregex_iterator it(globals.begin(), globals.end(), entry), last; it != last; ++it)
    names.push_back((*it)[1]);
  // The export test compares whole vectors, so order matters. Duplicates are kept and would show
  // up in the count.
  std::sort(names.begin(), names.end());
  return names;
}

HostOptions ProviderOptions() {
  HostOptions options;
  options.providerPath = BRENMOOR_PROVIDER_PATH;
  // The tests that call init and shut-down themselves pass this same id, so they address the
  // provider the host set up.
  options.permanentProviderId = kProviderId;
  return options;
}

class BrenmoorHost : public ::testing::Test {
 protected:
  // Returns a value, so it can't use a fatal assertion: a missing export is recorded as a failure
  // and null still comes back. Callers must check the pointer before calling it.
  template <class Fn>
  Fn* Export(const char* name) {
    Fn* fn = host_.Module().Find<Fn>(name);
    EXPECT_NE(fn, nullptr) << name;
    return fn;
  }

  // Declared before the host so that the root exists while the host is built and outlives it,
  // since members are destroyed in reverse order.
  brenmoor_testing::TempRoot root_;
  Host host_{ProviderOptions()};
};

TEST(BrenmoorExports, ExactlyTheListedNames) {
  const std::vector<std::string> listed = ListedExports();
  // Pins the size as well, because a name dropped from both the list and the library would still
  // compare equal below.
  ASSERT_EQ(listed.size(), 60u);  // 57 TSPI functions and the three trace functions
  const auto exported = platform::ListExports(BRENMOOR_PROVIDER_PATH);
  ASSERT_TRUE(exported.has_value());
  EXPECT_EQ(*exported, listed);
}

TEST_F(BrenmoorHost, EveryListedNameResolves) {
  ASSERT_TRUE(host_.Load()) << host_.LoadError();
  // Taken by value because the loop rewrites the name. The void() type serves only the lookup;
  // none of these pointers is called.
  for (std::string name : ListedExports()) {
    EXPECT_NE(host_.Module().Find<void()>(name.c_str()), nullptr) << name;
    // TAPI's spelling of a decorated name finds it too.
    std::replace(name.begin(), name.end(), '$', '@');
    // A name ending in "$16" is now asked for with "@16"; one without a '$' is simply looked up a
    // second time.
    EXPECT_NE(host_.Module().Find<void()>(name.c_str()), nullptr) << name;
  }
  // The bodies TAPI must not reach stay inside.
  for (const char* hidden : {"TSPI_lineDial", "TSPI_phoneOpen", "TSPI_lineSetAgentGroup",
                             "TSPI_providerCreatePhoneDevice", "TSPI_lineSetMediaControl"})
    EXPECT_EQ(host_.Module().Find<void()>(hidden), nullptr) << hidden;
}

TEST_F(BrenmoorHost, StartsWithNoLinesAndShutsDown) {
  ASSERT_EQ(host_.Start(), 0) << host_.LoadError();
  EXPECT_EQ(host_.Version(), TAPI_CURRENT_VERSION);
  EXPECT_EQ(host_.NumLines(), 0u);
  EXPECT_EQ(host_.NumPhones(), 0u);
  EXPECT_EQ(host_.Shutdown(), 0);
  // Read after the shut-down so that rules broken while shutting down count too.
  EXPECT_THAT(host_.Violations(), ::testing::IsEmpty());
}

struct NegotiationCase {
  DWORD deviceId;
  DWORD low;
  DWORD high;
  LONG result;
  // Expected in the out parameter even when the result is an error.
  DWORD version;
};

TEST_F(BrenmoorHost, NegotiatesTheVersion) {
  // The rows pin a supported range of 0x00010003 to 0x00030000. On overlap the answer is the lower
  // of the caller's high and 0x00030000: a high of 0x00030001 gives 0x00030000, a high of
  // 0x00020005 gives 0x00020005. A range wholly below or above is refused, yet 0x00030000 is still
  // written.
  const NegotiationCase cases[] = {
      {0xFFFFFFFF, 0x00010004, 0x00030000, 0, 0x00030000},
      {0xFFFFFFFF, 0x00010003, 0x00030001, 0, 0x00030000},
      {0xFFFFFFFF, 0x00020000, 0x00020005, 0, 0x00020005},
      {0xFFFFFFFF, 0x00010003, 0x00010003, 0, 0x00010003},
      {0xFFFFFFFF, 0x00010000, 0x00010002, LINEERR_INCOMPATIBLEAPIVERSION, 0x00030000},
      {0xFFFFFFFF, 0x00030001, 0x00040000, LINEERR_INCOMPATIBLEAPIVERSION, 0x00030000},
      {0, 0x00010004, 0x00030000, LINEERR_BADDEVICEID, 0},  // no lines yet
  };
  // Loading is enough here: negotiation has to work before TSPI_providerInit is called.
  ASSERT_TRUE(host_.Load()) << host_.LoadError();
  auto* negotiate = Export<decltype(TSPI_lineNegotiateTSPIVersion)>("TSPI_lineNegotiateTSPIVersion");
  ASSERT_NE(negotiate, nullptr);
  for (const NegotiationCase& c : cases) {
    DWORD version = 0;
    EXPECT_EQ(negotiate(c.deviceId, c.low, c.high, &version), c.result) << std::hex << c.low << "-" << c.high;
    EXPECT_EQ(version, c.version) << std::hex << c.low << "-" << c.high;
  }
  EXPECT_EQ(negotiate(0xFFFFFFFF, 0x10004, 0x30000, nullptr), LINEERR_INVALPARAM);
}

TEST_F(BrenmoorHost, InitTwiceAndShutdownTwice) {
  ASSERT_EQ(host_.Start(), 0) << host_.LoadError();
  auto* init = Export<decltype(TSPI_providerInit)>("TSPI_providerInit");
  auto* shutdown = Export<decltype(TSPI_providerShutdown)>("TSPI_providerShutdown");
  ASSERT_TRUE(init && shutdown);
  DWORD options = 0;
  // The host's start already initialised the provider, so a second init must be refused and not
  // counted as another user.
  EXPECT_EQ(init(TAPI_CURRENT_VERSION, kProviderId, 0, 0, 0, 0, nullptr, &options), TAPIERR_DEVICEINUSE);
  EXPECT_EQ(host_.Shutdown(), 0);
  // A shut-down without a running provider still reports success. The pointer was fetched before
  // the host's shut-down, so the library must still be mapped here.
  EXPECT_EQ(shutdown(TAPI_CURRENT_VERSION, kProviderId), 0);
  // After the final exit the provider starts again.
  EXPECT_EQ(init(TAPI_CURRENT_VERSION, kProviderId, 0, 0, 0, 0, nullptr, &options), 0);
  EXPECT_EQ(options, 0u);
  // The init above bypassed the host, so the test has to end it itself.
  EXPECT_EQ(shutdown(TAPI_CURRENT_VERSION, kProviderId), 0);
}

// ---- handles and ids the provider never gave out -------------------------------------------

struct RefusalCase {
  const char* function;
  // Takes the module as an argument because the table is built before any library is loaded; each
  // export is looked up when its row runs.
  std::function<LONG(tapihost::ProviderModule&)> call;
  LONG expected;
};

// Made-up numbers with no object behind them: the provider has to recognise its own handles
// without dereferencing what it is given.
HDRVLINE ForeignLine() { return reinterpret_cast<HDRVLINE>(static_cast<uintptr_t>(0x7654320)); }
HDRVCALL ForeignCall() { return reinterpret_cast<HDRVCALL>(static_cast<uintptr_t>(0x7654324)); }

#define EXPORT_OF(m, fn) TAPIHOST_EXPORT(m, fn)

const RefusalCase kRefusals[] = {
    {"lineClose", [](Module& m) { return EXPORT_OF(m, TSPI_lineClose)(ForeignLine()); }, LINEERR_INVALLINEHANDLE},
    {"lineClose(null)", [](Module& m) { return EXPORT_OF(m, TSPI_lineClose)(nullptr); }, LINEERR_INVALLINEHANDLE},
    {"lineGetLineDevStatus", [](Module& m) { return EXPORT_OF(m, TSPI_lineGetLineDevStatus)(ForeignLine(), nullptr); },
     LINEERR_INVALLINEHANDLE},
    {"lineMakeCall",
     [](Module& m) {
       HDRVCALL hd = nullptr;
       // The 7 is a request id. An asynchronous TSPI function returns its request id when it
       // accepts the work, so an error code here means the request was refused at once.
       return EXPORT_OF(m, TSPI_lineMakeCall)(7, ForeignLine(), nullptr, &hd, u"201", 0, nullptr);
     },
     LINEERR_INVALLINEHANDLE},
    {"lineGetAddressStatus",
     [](Module& m) { return EXPORT_OF(m, TSPI_lineGetAddressStatus)(ForeignLine(), 0, nullptr); },
     LINEERR_INVALLINEHANDLE},
    {"lineForward",
     [](Module& m) {
       return EXPORT_OF(m, TSPI_lineForward)(7, ForeignLine(), 1, 0, nullptr, 0, nullptr, nullptr, nullptr);
     },
     LINEERR_INVALLINEHANDLE},
    {"lineGetCallHubTracking(null)", [](Module& m) { return EXPORT_OF(m, TSPI_lineGetCallHubTracking)(nullptr, nullptr); },
     LINEERR_BADDEVICEID},
    {"lineDrop", [](Module& m) { return EXPORT_OF(m, TSPI_lineDrop)(7, ForeignCall(), nullptr, 0); },
     LINEERR_INVALCALLHANDLE},
    {"lineHold", [](Module& m) { return EXPORT_OF(m, TSPI_lineHold)(7, ForeignCall()); }, LINEERR_INVALCALLHANDLE},
    {"lineAnswer", [](Module& m) { return EXPORT_OF(m, TSPI_lineAnswer)(7, ForeignCall(), nullptr, 0); },
     LINEERR_INVALCALLHANDLE},
    {"lineSwapHold", [](Module& m) { return EXPORT_OF(m, TSPI_lineSwapHold)(7, ForeignCall(), ForeignCall()); },
     LINEERR_INVALCALLHANDLE},
    {"lineCompleteTransfer",
     [](Module& m) {
       return EXPORT_OF(m, TSPI_lineCompleteTransfer)(7, ForeignCall(), ForeignCall(), nullptr, nullptr, 0);
     },
     LINEERR_INVALCALLHANDLE},
    {"lineCloseCall", [](Module& m) { return EXPORT_OF(m, TSPI_lineCloseCall)(ForeignCall()); }, LINEERR_INVALCALLHANDLE},
    {"lineGetCallInfo", [](Module& m) { return EXPORT_OF(m, TSPI_lineGetCallInfo)(ForeignCall(), nullptr); },
     LINEERR_INVALCALLHANDLE},
    {"lineGetDevCaps", [](Module& m) { return EXPORT_OF(m, TSPI_lineGetDevCaps)(3, TAPI_CURRENT_VERSION, 0, nullptr); },
     LINEERR_BADDEVICEID},
    {"lineOpen",
     [](Module& m) {
       // Starts non-null so that an out handle left untouched can be told from one set to null. In
       // the first case the row returns 0x7FFFFFFF, which can't equal the expected error.
       HDRVLINE hd = ForeignLine();
       LONG result = EXPORT_OF(m, TSPI_lineOpen)(3, nullptr, &hd, TAPI_CURRENT_VERSION, nullptr);
       return hd == nullptr ? result : LONG(0x7FFFFFFF);  // the out handle must say none
     },
     LINEERR_BADDEVICEID},
    {"lineGetAddressCaps",
     [](Module& m) { return EXPORT_OF(m, TSPI_lineGetAddressCaps)(3, 0, TAPI_CURRENT_VERSION, 0, nullptr); },
     LINEERR_BADDEVICEID},
    {"_TSPI_lineGetAgentCaps@16",
     [](Module& m) { return m.Find<decltype(TSPI_lineGetAgentCaps)>("_TSPI_lineGetAgentCaps@16")(0, 3, 0, nullptr); },
     LINEERR_BADDEVICEID},
    {"providerGenericDialogData(line)",
     [](Module& m) {
       DWORD block[2] = {0xAB110301, 0};
       return EXPORT_OF(m, TSPI_providerGenericDialogData)(3, TUISPIDLL_OBJECT_LINEID, block, sizeof(block));
     },
     LINEERR_BADDEVICEID},
    {"providerGenericDialogData(provider)",
     [](Module& m) {
       DWORD block[2] = {0xAB110301, 0};
       // The same block as in the line row, but the object type makes 99 a provider id. It differs
       // from kProviderId, and the expected error is the TAPIERR code, not the LINEERR one.
       return EXPORT_OF(m, TSPI_providerGenericDialogData)(99, TUISPIDLL_OBJECT_PROVIDERID, block, sizeof(block));
     },
     TAPIERR_INVALDEVICEID},
    {"providerConfig", [](Module& m) { return EXPORT_OF(m, TSPI_providerConfig)(nullptr, kProviderId); },
     LINEERR_OPERATIONUNAVAIL},
    {"providerInstall", [](Module& m) { return EXPORT_OF(m, TSPI_providerInstall)(nullptr, kProviderId); },
     LINEERR_OPERATIONUNAVAIL},
    {"providerRemove", [](Module& m) { return EXPORT_OF(m, TSPI_providerRemove)(nullptr, kProviderId); },
     LINEERR_OPERATIONUNAVAIL},
};

TEST_F(BrenmoorHost, RefusesHandlesAndIdsItNeverGaveOut) {
  ASSERT_EQ(host_.Start(), 0) << host_.LoadError();
  // All rows run against one started provider, so a refusal must leave it fit for the next row and
  // for a shut-down that returns 0.
  for (const RefusalCase& c : kRefusals) EXPECT_EQ(c.call(host_.Module()), c.expected) << c.function;
  EXPECT_EQ(host_.Shutdown(), 0);
}

// Without an install folder in the product key the UI library is looked for in ".".
TEST_F(BrenmoorHost, NamesItsUiLibrary) {
  ASSERT_TRUE(host_.Load()) << host_.LoadError();
  // Filled with '#' instead of zeros, so the comparison depends on the provider writing the
  // terminating null itself.
  std::vector<WCHAR> buffer(MAX_PATH, u'#');
  EXPECT_EQ(EXPORT_OF(host_.Module(), TSPI_providerUIIdentify)(buffer.data()), 0);
  EXPECT_EQ(std::u16string(buffer.data()), u".\\brenmoorUI.DLL");
}

// ---- the trace file -------------------------------------------------------------------------

// Everything the provider's hourly trace files hold (a run may cross the hour). With no install
// folder known they are written to "C:\".
std::string TraceFileText(const std::string& root) {
  std::vector<std::filesystem::path> files;
  std::error_code missing;
  // The "C:\" drive is the "c" folder under the root. With the error code passed in, a missing
  // folder gives an empty range, and so empty text, instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(root + "/c", missing))
    if (entry.path().filename().string().starts_with("zor-")) files.push_back(entry.path());
  // Directory order is unspecified; sorting by name puts the hours in sequence, which the order
  // check on the lines relies on.
  std::sort(files.begin(), files.end());
  std::string text;
  for (const auto& file : files) {
    std::ifstream in(file);
    text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return text;
}

bool HasThreadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    // A thread may end between the listing and the read; getline then fails and the entry is
    // skipped. Linux keeps only 15 characters of a thread name, so a longer one would never match.
    if (std::getline(comm, taskName) && taskName == name) return true;
  }
  return false;
}

// Bytes the calling thread has written to files and pipes so far.
uint64_t BytesWrittenByThisThread() {
  // The path resolves to whichever thread opens it, so this must be called on the thread being
  // measured. "wchar:" counts bytes passed to write calls, whether or not they have reached the
  // disk.
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  ADD_FAILURE() << "no per-thread I/O counts in /proc/thread-self/io";
  return 0;
}

// Under TAPI's service process (which the host plays) the trace logger runs its own thread: the
// threads that trace only queue their lines, the logger thread writes them to the file, and the
// shut-down ends that thread only after every line queued before it is written. Needs the
// provider freshly loaded in this process, as CTest runs it: once a shut-down destroyed the
// logger, no other is made while the library stays mapped.
TEST_F(BrenmoorHost, TraceLinesReachTheFileThroughTheLoggerThread) {
  ASSERT_EQ(host_.Start(), 0) << host_.LoadError();
  EXPECT_TRUE(HasThreadNamed("DebugLogger"));
  auto* traceOut = host_.Module().Find<void(LPCWSTR)>("_TraceOutW@4");
  ASSERT_NE(traceOut, nullptr);

  constexpr int kLines = 2000;
  // Taken right before the loop so that only the trace calls lie between the two readings; reading
  // the counter writes nothing itself.
  const uint64_t written = BytesWrittenByThisThread();
  for (int i = 0; i < kLines; ++i) traceOut(platform::FormatW(u"queued line %d", i).c_str());
  EXPECT_EQ(BytesWrittenByThisThread(), written) << "the tracing thread wrote the file itself";
  EXPECT_EQ(host_.Shutdown(), 0);

  // Polls for up to ten seconds, so a thread still listed for a moment after the shut-down returns
  // doesn't fail the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (HasThreadNamed("DebugLogger") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(HasThreadNamed("DebugLogger")) << "the logger thread outlived the shut-down";

  std::istringstream text(TraceFileText(root_.path()));
  // Moves on only when the expected number turns up, and skips other trace lines. If the file held
  // 0, 1, 3, it would stop at 2, so reaching kLines proves that every line is there and in order.
  int next = 0;
  for (std::string line; std::getline(text, line);)
    if (line.ends_with(": queued line " + std::to_string(next))) ++next;
  EXPECT_EQ(next, kLines) << "lines lost or out of order";
}

}  // namespace
