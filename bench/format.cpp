// The formatter and text conversions on the trace path: a typical trace line through each front,
// with the C library's narrow snprintf as a yardstick; the text of a typical line and of a TAPI
// event line as the trace logger formats it, beside snprintf of the same bytes; a whole trace
// line through the logger to the hourly trace file, beside the bare snprintf and unbuffered write
// of the same bytes; and the same line when the logger thread writes the file, as under TAPI's
// host, also for a line of the PBX access library.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/text.h"
#include "pbx_trace.h"
#include "trace_file.h"
#include "tracelog.h"

namespace {

const char16_t* const kLine = u"line 12";
const char* const kState = "connected";

void TypedWide(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(platform::FormatW(u"%s: call %08lX state %S (%d ms)", kLine, 0x1234u, kState, 250));
}
BENCHMARK(TypedWide);

std::u16string ViaVFormat(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string s = platform::VFormatW(fmt, ap);
  va_end(ap);
  return s;
}

void VaListWide(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(ViaVFormat(u"%s: call %08lX state %S (%d ms)", kLine, 0x1234u, kState, 250));
}
BENCHMARK(VaListWide);

void BoundedWide(benchmark::State& state) {
  WCHAR buf[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(_snwprintf(buf, 256, u"%s: call %08lX state %S (%d ms)", kLine, 0x1234u, kState, 250));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BoundedWide);

void LibcNarrow(benchmark::State& state) {
  char buf[256];
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::snprintf(buf, 256, "%s: call %08X state %s (%d ms)", "line 12", 0x1234u, kState, 250));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(LibcNarrow);

// The text of a trace line as the trace logger formats it: appended to a buffer the thread
// keeps, so no allocation. Arg 0: the typical line above, or a TAPI event line as the poll
// worker writes many of (about 190 characters, seven conversions, most of them pointers).
// LibcNarrowLine is the floor beside it: the same bytes, narrow, by snprintf into a buffer.
constexpr const char16_t* kEventFormat =
    u"Send_TAPI_Event: <0x%p> Line=0x%p, Call=0x%p, Msg=0x%lx (%s), P1=0x%p, P2=0x%p, P3=0x%p\n";
const void* const kEventObject = reinterpret_cast<const void*>(uintptr_t{0x7F3A5C0012A0});

void AppendWideLine(benchmark::State& state) {
  namespace fd = platform::format_detail;
  const bool fEventLine = state.range(0) != 0;
  const fd::Arg typical[] = {fd::MakeArg(kLine), fd::MakeArg(0x1234u), fd::MakeArg(kState), fd::MakeArg(250)};
  const fd::Arg event[] = {fd::MakeArg(kEventObject),       fd::MakeArg(uintptr_t{0x7A100F7}),
                           fd::MakeArg(uintptr_t{0x7C103C1}), fd::MakeArg(DWORD{2}),
                           fd::MakeArg(u"Line_CallState"),  fd::MakeArg(uintptr_t{0x10}),
                           fd::MakeArg(uintptr_t{0}),       fd::MakeArg(uintptr_t{1})};
  std::u16string line;
  line.reserve(512);
  for (auto _ : state) {
    line.clear();
    if (fEventLine)
      fd::AppendFormatArgs(line, kEventFormat, event, std::size(event));
    else
      fd::AppendFormatArgs(line, u"%s: call %08lX state %S (%d ms)", typical, std::size(typical));
    benchmark::DoNotOptimize(line.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(AppendWideLine)->ArgName("event_line")->Arg(0)->Arg(1);

void LibcNarrowLine(benchmark::State& state) {
  const bool fEventLine = state.range(0) != 0;
  char buf[512];
  for (auto _ : state) {
    if (fEventLine)
      benchmark::DoNotOptimize(std::snprintf(
          buf, sizeof buf,
          "Send_TAPI_Event: <0x%016llX> Line=0x%016llX, Call=0x%016llX, Msg=0x%x (%s), P1=0x%016llX, P2=0x%016llX, "
          "P3=0x%016llX\n",
          static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(kEventObject)), 0x7A100F7ull, 0x7C103C1ull, 2u,
          "Line_CallState", 0x10ull, 0ull, 1ull));
    else
      benchmark::DoNotOptimize(
          std::snprintf(buf, sizeof buf, "%s: call %08X state %s (%d ms)", "line 12", 0x1234u, kState, 250));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(LibcNarrowLine)->ArgName("event_line")->Arg(0)->Arg(1);

void Utf8ToWide(benchmark::State& state) {
  std::string text(state.range(0), 'a');
  text += "\xC3\xA4\xE2\x82\xAC";
  for (auto _ : state) benchmark::DoNotOptimize(platform::Utf8ToWide(text));
}
BENCHMARK(Utf8ToWide)->Arg(16)->Arg(1024);

void CompareNoCase(benchmark::State& state) {
  std::u16string a = u"SOFTWARE\\Brenmoor\\Lines\\\u00C4nderung", b = u"software\\brenmoor\\lines\\\u00E4nderung";
  for (auto _ : state) benchmark::DoNotOptimize(platform::CompareNoCase(a, b));
}
BENCHMARK(CompareNoCase);

// ---- a trace line through the logger ------------------------------------------------------

// The provider's side as the provider core has it: TraceOut appends to the hourly trace file of
// the scratch folder $BRENMOOR_ROOT (a temporary one unless set), or drops the line when the
// file is off.
class FileLink : public ITraceProviderLink {
 public:
  FileLink() : m_file([](LPCWSTR name) { return std::u16string(u"c:\\trace\\") + name; }) {}
  void TraceOut(LPCWSTR pszLine) override {
    if (!m_fFileOn) return;
    SYSTEMTIME now;
    platform::GetLocalTimeToTheSecond(&now);
    m_file.Write(now, pszLine);
  }
  DWORD ReadDebugLevel(DWORD dwDefault) override { return dwDefault; }
  bool IsTapiServiceHost() override { return m_fHost; }
  bool m_fFileOn = true;
  bool m_fHost = false;  // lets TraceLineThreaded start the logger thread

 private:
  HourlyTraceFile m_file;
};

constexpr DWORD kInstalledMask = 0x08B00483;

FileLink& Linked() {
  static FileLink* link = [] {
    if (!std::getenv("BRENMOOR_ROOT")) {
      static char root[] = "/tmp/bench_format.XXXXXX";
      setenv("BRENMOOR_ROOT", mkdtemp(root), 1);
    }
    auto* l = new FileLink;
    SetTraceProviderLink(l);
    ActivateTraceLogger();
    SetTraceLevel(kInstalledMask);
    return l;
  }();
  return *link;
}

// Arg 0: trace file on or off. Arg 1: a debugger-output listener (that does nothing) is set.
// The provider core tells the logger whether its file is on, as it does when it reads the setting.
void TraceLine(benchmark::State& state) {
  Linked().m_fFileOn = state.range(0) != 0;
  SetTraceOutWanted(Linked().m_fFileOn);
  if (state.range(1)) platform::SetDebugOutputListener([](std::u16string_view) {});
  for (auto _ : state) DebugTrace(TRC_PBX, u"%s: call %08lX state %S (%d ms)", kLine, 0x1234u, kState, 250);
  platform::SetDebugOutputListener(nullptr);
  platform::ClearDebugOutput();
  SetTraceOutWanted(true);
}
BENCHMARK(TraceLine)->ArgNames({"file", "listener"})->Args({1, 0})->Args({0, 0})->Args({1, 1});

// A level outside the mask: the test alone.
void TraceLevelOff(benchmark::State& state) {
  Linked();
  for (auto _ : state) DebugTrace(TRC_LOCKS, u"%s: call %08lX state %S (%d ms)", kLine, 0x1234u, kState, 250);
}
BENCHMARK(TraceLevelOff);

// The bare floor of a trace line to the file: the same bytes by snprintf, written unbuffered.
void BareLineToFile(benchmark::State& state) {
  Linked();
  const std::string path = platform::ToNativePath(u"c:\\trace\\bare.log");
  platform::EnsureParentDirectory(path);
  FILE* file = std::fopen(path.c_str(), "a");
  std::setvbuf(file, nullptr, _IONBF, 0);
  char buf[256];
  for (auto _ : state) {
    const int n = std::snprintf(buf, sizeof buf, "%02u:%02u:%02u %03x %04d: %s: call %08X state %s (%d ms)\n", 20u,
                                41u, 7u, 0x1a2bu, 6699, "line 12", 0x1234u, kState, 250);
    std::fwrite(buf, 1, static_cast<size_t>(n), file);
  }
  std::fclose(file);
}
BENCHMARK(BareLineToFile);

// The logger thread writes the file, as under TAPI's host: what the line costs the thread that
// traces (CPU time is that thread's). Every kBurst lines the timing pauses until the logger
// thread has taken the queue, so that it never reaches its bound (a poll answer of 1,000 records
// writes about 20,000 lines at once). Registered last: the thread stays for the rest of the run.
template <class TraceOneLine>
void TimeLinesInBursts(benchmark::State& state, const TraceOneLine& traceOneLine) {
  constexpr int kBurst = 2000;
  FileLink& link = Linked();
  link.m_fFileOn = true;
  link.m_fHost = true;
  TraceLogger* logger = TraceLogger::Get();
  logger->StartThread();  // once; later calls find it running
  const auto drained = [logger] {
    while (logger->GetQueuedLineCount() != 0) std::this_thread::yield();
  };
  int n = 0;
  for (auto _ : state) {
    traceOneLine();
    if (++n == kBurst) {
      n = 0;
      state.PauseTiming();
      drained();
      state.ResumeTiming();
    }
  }
  drained();
}

// Arg 0: the typical line above, or a TAPI event line as the poll worker writes many of (about
// 190 characters, seven conversions, most of them pointers).
void TraceLineThreaded(benchmark::State& state) {
  int dummy = 0;
  const void* const pLine = &dummy;
  if (state.range(0) != 0) {
    TimeLinesInBursts(state, [pLine] {
      DebugTrace(TRC_PBX, u"Send_TAPI_Event: <0x%p> Line=0x%p, Call=0x%p, Msg=0x%lx (%s), P1=0x%p, P2=0x%p, P3=0x%p\n",
                 pLine, uintptr_t{0x7A100F7}, uintptr_t{0x7C103C1}, DWORD{2}, u"Line_CallState", uintptr_t{0x10},
                 uintptr_t{0}, uintptr_t{1});
    });
  } else {
    TimeLinesInBursts(state,
                      [] { DebugTrace(TRC_PBX, u"%s: call %08lX state %S (%d ms)", kLine, 0x1234u, kState, 250); });
  }
}
BENCHMARK(TraceLineThreaded)->ArgName("event_line")->Arg(0)->Arg(1);

// A line of the PBX access library as the poll worker writes about three a call record ("found No
// type ..."): through the library's trace output, installed as the provider installs it
// (DebugTraceVarArgs, its level test and the typed output), to the logger thread.
void PbxLibraryLineThreaded(benchmark::State& state) {
  pbxtrace::Install(DebugTraceVarArgs, kInstalledMask, IsTraceLevelEnabled, tracelog_detail::TraceArgs);
  const std::u16string type = u"e164", cn = u"Alice Example", e164 = u"+4930123456", h323 = u"alice";
  TimeLinesInBursts(state, [&] {
    pbxtrace::Trace(pbxtrace::kOperations, u"found No type %s: %s/%s/%s", type, cn, e164, h323);
  });
}
BENCHMARK(PbxLibraryLineThreaded);

// The poll worker's pace: between two lines it does a few microseconds of other work, so the
// logger thread keeps up, goes back to sleep and is woken by the next line (TraceLineThreaded's
// bursts find it busy and never wake it). TraceLineThreadedPaced is an event line and that work;
// PacedWorkAlone, the bare program beside it, the same work without the line: the difference is
// what a line costs the tracing thread, its wake-up of the logger thread included.
constexpr int kPaceSteps = 4000;  // about 3 us here

void PaceWork() {
  for (int i = 0; i < kPaceSteps; ++i) benchmark::DoNotOptimize(i);
}

void TraceLineThreadedPaced(benchmark::State& state) {
  int dummy = 0;
  const void* const pLine = &dummy;
  FileLink& link = Linked();
  link.m_fFileOn = true;
  link.m_fHost = true;
  TraceLogger::Get()->StartThread();
  for (auto _ : state) {
    PaceWork();
    DebugTrace(TRC_PBX, u"Send_TAPI_Event: <0x%p> Line=0x%p, Call=0x%p, Msg=0x%lx (%s), P1=0x%p, P2=0x%p, P3=0x%p\n",
               pLine, uintptr_t{0x7A100F7}, uintptr_t{0x7C103C1}, DWORD{2}, u"Line_CallState", uintptr_t{0x10},
               uintptr_t{0}, uintptr_t{1});
  }
  while (TraceLogger::Get()->GetQueuedLineCount() != 0) std::this_thread::yield();
}
BENCHMARK(TraceLineThreadedPaced);

void PacedWorkAlone(benchmark::State& state) {
  for (auto _ : state) PaceWork();
}
BENCHMARK(PacedWorkAlone);

}  // namespace
