// One trace line of the H.323 stack end to end: trace_printf of an 80-character line (i, u, x,
// s and a directives) through the global debug object to a tracer that writes it with the
// trace file logger's FileLogger (thread column, time prefix, flushed per line), beside the
// bare program: snprintf of the same text, fwrite and fflush. Both are timed in turns within
// one benchmark (the thread's CPU clock plus the flushes' system time, as wall time), so that
// the ratio sees the same load; ratio = stack lines per second / bare lines per second (goal
// at least 0.8).
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "file_logger.h"
#include "kernel_trace.h"
#include "pkernel_debug.h"
#include "stack_bench.h"
#include "trace_format.h"
#include "tracer.h"

namespace {

constexpr int kBatch = 2000;

const uint32_t kAddress = address_of(192, 168, 17, 201);

constexpr const char* kStackFormat = "h225 call %i via %a port %u ref %x user %s connected";

void stack_line(uint32_t i) { trace_printf(kStackFormat, -42, kAddress, 1720u, i, "alice-201"); }

int stack_text(char* buffer, int size, uint32_t i) {
  return str_nprintf(buffer, size, kStackFormat, -42, kAddress, 1720u, i, "alice-201");
}

int bare_text(char* buffer, int size, uint32_t i) {
  return std::snprintf(buffer, size,
                       "h225 call %d via %u.%u.%u.%u port %u ref %x user %s connected", -42, 192u,
                       168u, 17u, 201u, 1720u, i, "alice-201");
}

// The trace file logger's tracer part, without the module around it.
class file_tracer : public tracer, public FileLogger {
 public:
  explicit file_tracer(const char* name) : FileLogger(name, 0, 0, false, true) {}
  void trace(uint32_t time, const char* text, int, bool continuation) override {
    write_line(time, text, continuation);
  }
  void set_trace(bool on) override { FileLogger::set_trace(on); }
};

int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Wall time of one batch of lines, line(i) for i from seed on.
template <class Line>
int64_t time_batch(uint32_t seed, Line line) {
  const int64_t start = now_ns();
  for (int i = 0; i < kBatch; ++i) line(seed + static_cast<uint32_t>(i));
  return now_ns() - start;
}

void TraceLineBesideBare(benchmark::State& state) {
  const std::string dir = "/tmp/bench-stack-trace-" + std::to_string(getpid());
  const std::string stack_file = dir + ".stack", bare_file = dir + ".bare";
  pkernel_debug* debug = pkernel_debug::global();
  if (debug == nullptr) debug = pkernel_debug::create(0, nullptr);
  file_tracer logger(stack_file.c_str());
  debug->add_tracer(&logger);
  FILE* bare = std::fopen(bare_file.c_str(), "w");
  char text[256], ours[256];
  const int length = bare_text(text, sizeof text, 0x12345678);
  stack_text(ours, sizeof ours, 0x12345678);
  if (length != 80 || std::strcmp(text, ours) != 0) {
    state.SkipWithError(
        (std::string("not the same 80 characters: ") + text + " | " + ours).c_str());
  }
  int64_t stack_ns = 0, bare_ns = 0;
  uint32_t seed = 0x10000000;  // eight hex digits: every line has 80 characters
  for (auto _ : state) {
    stack_ns += time_batch(seed, stack_line);
    bare_ns += time_batch(seed, [&](uint32_t i) {
      const int n = bare_text(text, sizeof text, i);
      std::fwrite(text, 1, static_cast<size_t>(n), bare);
      std::fputc('\n', bare);
      std::fflush(bare);
    });
    seed += kBatch;
  }
  debug->remove_tracer(&logger);
  std::fclose(bare);
  std::remove(stack_file.c_str());
  std::remove(bare_file.c_str());
  const double lines = static_cast<double>(state.iterations()) * kBatch;
  const double stack_rate = stack_ns > 0 ? lines * 1e9 / static_cast<double>(stack_ns) : 0;
  const double bare_rate = bare_ns > 0 ? lines * 1e9 / static_cast<double>(bare_ns) : 0;
  state.counters["stack_lines_s"] = stack_rate;
  state.counters["bare_lines_s"] = bare_rate;
  state.counters["ratio"] = bare_rate > 0 ? stack_rate / bare_rate : 0;
}
BENCHMARK(TraceLineBesideBare)->UseRealTime();

}  // namespace

namespace {

// Where the stack's time goes: the debug object alone (a tracer that writes nothing), beside
// snprintf alone.
class null_tracer : public tracer {
 public:
  void trace(uint32_t, const char* text, int, bool) override { benchmark::DoNotOptimize(text); }
  void set_trace(bool) override {}
};

void DebugObjectBesideSnprintf(benchmark::State& state) {
  pkernel_debug* debug = pkernel_debug::global();
  if (debug == nullptr) debug = pkernel_debug::create(0, nullptr);
  null_tracer sink;
  debug->add_tracer(&sink);
  char text[256];
  int64_t stack_ns = 0, bare_ns = 0;
  uint32_t seed = 0x10000000;
  for (auto _ : state) {
    stack_ns += time_batch(seed, stack_line);
    bare_ns += time_batch(
        seed, [&](uint32_t i) { benchmark::DoNotOptimize(bare_text(text, sizeof text, i)); });
    seed += kBatch;
  }
  debug->remove_tracer(&sink);
  const double lines = static_cast<double>(state.iterations()) * kBatch;
  state.counters["stack_ns"] = static_cast<double>(stack_ns) / lines;
  state.counters["snprintf_ns"] = static_cast<double>(bare_ns) / lines;
}
BENCHMARK(DebugObjectBesideSnprintf)->UseRealTime();

}  // namespace
