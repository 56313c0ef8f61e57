/*
 * Drives the kernel from a test on a clock that moves only when the host moves it. The constructor
 * installs that clock and the capture hooks and creates the levels; init() then starts the kernel,
 * and ticks are made on the calling thread by run_ticks or on a helper thread by run_accelerated.
 * Both move the clock before the kernel's tick. What is captured lies in globals of this file,
 * because the hooks are plain functions with no object to write to.
 */
#include "stack_test_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "idebug.h"
#include "kernel.h"
#include "kernel_level.h"
#include "kernel_trace.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "modman.h"
#include "mutex.h"
#include "packet.h"
#include "pkernel_debug.h"
#include "plkernel.h"
#include "trace_format.h"
#include "recording_module.h"
#include "recording_tracer.h"
#include "text_helpers.h"

namespace sdk_testing {

namespace {

// Moved by the accelerated ticks' thread while tests read it.
std::atomic<uint32_t> g_clock_ms{0};
bool g_echo_trace = false;
std::vector<std::string> g_trace_lines;
std::vector<Report> g_reports;

uint32_t InjectedClock() { return g_clock_ms; }

void CaptureTrace(const char* format, va_list args) {
  char line[2048];
  str_vnprintf(line, sizeof line, format, args);
  g_trace_lines.emplace_back(line);
  if (g_echo_trace) std::fprintf(stderr, "%s\n", line);
}

// The host's capture as the debug object's first tracer.
class CaptureTracer : public tracer {
 public:
  // The text is taken by its length, not up to a terminating zero.
  void trace(uint32_t, const char* text, int length, bool) override {
    std::lock_guard<std::mutex> hold(guard);
    g_trace_lines.emplace_back(text, static_cast<size_t>(length));
    if (g_echo_trace) std::fprintf(stderr, "%.*s\n", length, text);
  }
  void set_trace(bool) override {}
  std::mutex guard;
};

void CaptureReport(const char* file, uint32_t line, bool fatal, const char* text) {
  g_reports.push_back({file, line, fatal, text});
}

}  // namespace

std::string TakeText(packet* p) {
  std::string text(static_cast<size_t>(p->length), '\0');
  p->look_head(text.data(), p->length);
  delete p;
  return text;
}

StackTestHost& StackTestHost::instance() {
  static StackTestHost host;
  return host;
}

StackTestHost::StackTestHost() {
  pl_set_tick_source(InjectedClock);
  set_trace_writer(CaptureTrace);
  set_error_hook(CaptureReport);
  platform::KeepDebugOutputEntries(true);
  for (int i = 0; i < LEVELS; ++i) levels_[i] = new kernel_level(1u << i, BUDGET_MS);
}

void StackTestHost::init() { kernel().init(); }

void StackTestHost::tick(int count) { run_ticks(count, true); }

void StackTestHost::busy_tick(int count) { run_ticks(count, false); }

void StackTestHost::run_ticks(int count, bool reach_idle) {
  Kernel& k = kernel();
  for (int i = 0; i < count; ++i) {
    g_clock_ms += TICK_MS;
    k.tick();
    // Skipped for a busy tick; the level times are cleared either way.
    if (reach_idle) k.idle();
    k.clear_level_times();
  }
}

void StackTestHost::spend_ms(uint32_t ms) { g_clock_ms += ms; }

uint32_t StackTestHost::now_ms() const { return g_clock_ms; }

const std::vector<std::string>& StackTestHost::trace_lines() const { return g_trace_lines; }

const std::vector<Report>& StackTestHost::reports() const { return g_reports; }

std::vector<std::string> StackTestHost::debug_output() const {
  std::vector<std::string> lines;
  for (const auto& entry : platform::DebugOutputEntries()) {
    lines.push_back(platform::WideToUtf8(entry));
  }
  return lines;
}

void StackTestHost::clear_captures() {
  g_trace_lines.clear();
  g_reports.clear();
  platform::ClearDebugOutput();
}

void StackTestHost::echo_trace(bool on) { g_echo_trace = on; }

void StackTestHost::start_lines(const char* text) {
  RecordingModuleClass::instance();
  V323Oreda::Mutex& lock = kernel().mutex();
  // split_args gets a writable copy, and the words it finds point into it, so the copy must live
  // until start_module has returned.
  std::string copy(text);
  char* line = copy.data();
  int left = static_cast<int>(copy.size());
  while (left > 0) {
    char* words[64];
    int count = 64;
    // count goes in as the room in words and comes back as the number found: "start recorder a 2"
    // gives 4, of which start_module gets the 3 after "start".
    const int used = split_args(line, left, count, words, false, false);
    if (count >= 2 && std::strcmp(words[0], "start") == 0) {
      lock.enter(__FILE__, __LINE__);
      modman::instance().start_module(count - 1, words + 1);
      lock.leave();
    }
    // With nothing consumed the loop would not advance.
    if (used <= 0) break;
    line += used;
    left -= used;
  }
}

pkernel_debug& StackTestHost::debug() {
  static CaptureTracer capture;
  // A debug object made elsewhere is returned as it is; the capture is added only to one created
  // here.
  if (pkernel_debug* existing = pkernel_debug::global()) return *existing;
  pkernel_debug* created = pkernel_debug::create(0, nullptr);
  created->add_tracer(&capture);
  return *created;
}

bool StackTestHost::run_accelerated(const std::function<bool()>& done, uint32_t max_protocol_ms) {
  std::atomic<bool> reached{false};
  std::thread ticker([&] {
    Kernel& k = kernel();
    V323Oreda::Mutex& lock = k.mutex();
    // The limit is rounded up to whole ticks, and done() is first asked after a tick: 50 ms allows
    // 3 ticks, 0 allows none and gives false.
    for (uint32_t spent = 0; spent < max_protocol_ms; spent += TICK_MS) {
      g_clock_ms += TICK_MS;
      k.timer_tick(false);
      lock.enter(__FILE__, __LINE__);
      const bool finished = done();
      lock.leave();
      if (finished) {
        reached = true;
        return;
      }
    }
  });
  // The caller must not hold the kernel mutex here: it waits for a thread that needs it.
  ticker.join();
  return reached;
}

}  // namespace sdk_testing
