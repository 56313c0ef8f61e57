#include "stack_test_host.h"

#include <cstdarg>
#include <cstdio>

#include "idebug.h"
#include "kernel.h"
#include "kernel_level.h"
#include "kernel_trace.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "plkernel.h"
#include "trace_format.h"

namespace sdk_testing {

namespace {

uint32_t g_clock_ms = 0;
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

void CaptureReport(const char* file, uint32_t line, bool fatal, const char* text) {
  g_reports.push_back({file, line, fatal, text});
}

}  // namespace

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

}  // namespace sdk_testing
