// The H.323 stack's formatter on its trace path: one stack trace line (an event name with an
// address, a port, a length, a context and a serial's name) and one line of integers with
// widths and flags, each through str_nprintf, beside glibc's snprintf writing the same bytes.
// The two are timed in turns within one benchmark (the thread's CPU clock), so that the ratio
// sees the same load; read ratio = stack / libc (below 1.0: the stack's is faster).
#include <benchmark/benchmark.h>

#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "stack_bench.h"
#include "trace_format.h"

namespace {

constexpr int kBatch = 1000;

int64_t thread_cpu_ns() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000000000ll + t.tv_nsec;
}

const uint32_t kAddress = address_of(192, 168, 17, 201);
const char* const kSerial = "H225-CALL";

int stack_event_line(char* buffer, int size, uint32_t length) {
  return str_nprintf(buffer, size, "SOCKET-RECV-RESULT %a:%u len=%i ctx=%x %s", kAddress, 1720u,
                     length, 0x3fa0u, kSerial);
}

int libc_event_line(char* buffer, int size, uint32_t length) {
  return std::snprintf(buffer, size, "SOCKET-RECV-RESULT %u.%u.%u.%u:%u len=%d ctx=%x %s", 192u,
                       168u, 17u, 201u, 1720u, static_cast<int>(length), 0x3fa0u, kSerial);
}

int stack_number_line(char* buffer, int size, uint32_t value) {
  return str_nprintf(buffer, size, "tick %08x level %2i budget %-5u used %+i of %.3i", value, 3,
                     500u, -7, static_cast<int>(value & 0xff));
}

int libc_number_line(char* buffer, int size, uint32_t value) {
  return std::snprintf(buffer, size, "tick %08x level %2d budget %-5u used %+d of %.3d", value, 3,
                       500u, -7, static_cast<int>(value & 0xff));
}

using line_function = int (*)(char*, int, uint32_t);

int64_t time_batch(line_function line, char* buffer, uint32_t seed) {
  const int64_t start = thread_cpu_ns();
  for (int i = 0; i < kBatch; ++i) {
    benchmark::DoNotOptimize(line(buffer, 256, seed + static_cast<uint32_t>(i)));
    benchmark::ClobberMemory();
  }
  return thread_cpu_ns() - start;
}

// Arg 0: the event line; 1: the number line.
void StackBesideLibc(benchmark::State& state) {
  const bool numbers = state.range(0) != 0;
  const line_function stack = numbers ? stack_number_line : stack_event_line;
  const line_function libc = numbers ? libc_number_line : libc_event_line;
  char ours[256], theirs[256];
  stack(ours, sizeof ours, 1460);
  libc(theirs, sizeof theirs, 1460);
  if (std::strcmp(ours, theirs) != 0) {
    state.SkipWithError((std::string("texts differ: ") + ours + " | " + theirs).c_str());
    return;
  }
  int64_t stack_ns = 0, libc_ns = 0;
  uint32_t seed = 1;
  for (auto _ : state) {
    stack_ns += time_batch(stack, ours, seed);
    libc_ns += time_batch(libc, theirs, seed);
    seed += kBatch;
  }
  const double lines = static_cast<double>(state.iterations()) * kBatch;
  state.counters["stack_ns"] = static_cast<double>(stack_ns) / lines;
  state.counters["libc_ns"] = static_cast<double>(libc_ns) / lines;
  state.counters["ratio"] = libc_ns > 0 ? static_cast<double>(stack_ns) / libc_ns : 0;
}
BENCHMARK(StackBesideLibc)->Arg(0)->Arg(1);

}  // namespace
