// Costs of the sync layer's hot paths: critical sections, handle look-ups through SetEvent and
// waits, a cross-thread event hand-over, the tick count; and the frame's object lock, taken
// again by the thread that holds it (the call-record path takes it about a hundred times a
// record), beside a bare std::recursive_mutex.
#include <benchmark/benchmark.h>

#include <mutex>
#include <thread>

#include "objlock.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "stack_bench.h"
#include "tracelog.h"

namespace {

void CriticalSectionUncontended(benchmark::State& state) {
  CRITICAL_SECTION section;
  InitializeCriticalSection(&section);
  for (auto _ : state) {
    EnterCriticalSection(&section);
    LeaveCriticalSection(&section);
  }
  DeleteCriticalSection(&section);
}
BENCHMARK(CriticalSectionUncontended);

void CriticalSectionContended(benchmark::State& state) {
  static CRITICAL_SECTION section;
  static long counter;
  for (auto _ : state) {
    EnterCriticalSection(&section);
    benchmark::DoNotOptimize(++counter);
    LeaveCriticalSection(&section);
  }
}
BENCHMARK(CriticalSectionContended)->Threads(1)->Threads(4);

void SetEventAndTakeIt(benchmark::State& state) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  for (auto _ : state) {
    SetEvent(event);
    benchmark::DoNotOptimize(WaitForSingleObject(event, 0));
  }
  CloseHandle(event);
}
BENCHMARK(SetEventAndTakeIt);

void SetEventFromManyThreads(benchmark::State& state) {
  // Look-ups of one handle from several threads share the table's read lock.
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  for (auto _ : state) benchmark::DoNotOptimize(SetEvent(event));
}
BENCHMARK(SetEventFromManyThreads)->Threads(1)->Threads(4);

void EventPingPong(benchmark::State& state) {
  HANDLE ping = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE pong = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  std::thread partner([&] {
    while (WaitForSingleObject(ping, INFINITE) == WAIT_OBJECT_0) {
      if (!SetEvent(pong)) break;
    }
  });
  for (auto _ : state) {
    SetEvent(ping);
    WaitForSingleObject(pong, INFINITE);
  }
  CloseHandle(pong);  // the partner's next SetEvent fails and it leaves
  SetEvent(ping);
  partner.join();
  CloseHandle(ping);
}
BENCHMARK(EventPingPong)->UseRealTime();

// The installed provider's mask: TRC_LOCKS is off, as the lock path meets it in service.
constexpr DWORD kInstalledMask = 0x08B00483;
constexpr int kTakesPerBatch = 1000;

double ObjectLockTakes() {
  const double start = ThreadSeconds();
  for (int i = 0; i < kTakesPerBatch; ++i) {
    CObjectLockGuard inner(nullptr);
    benchmark::ClobberMemory();
  }
  return ThreadSeconds() - start;
}

double RecursiveMutexTakes(std::recursive_mutex& mutex) {
  const double start = ThreadSeconds();
  for (int i = 0; i < kTakesPerBatch; ++i) {
    std::lock_guard<std::recursive_mutex> inner(mutex);
    benchmark::ClobberMemory();
  }
  return ThreadSeconds() - start;
}

// A take and release of the object lock by the thread that already holds it, and the same on a
// std::recursive_mutex, in turns by the thread's CPU clock: ns per take of each and their ratio.
void ObjectLockNestedBesideRecursiveMutex(benchmark::State& state) {
  SetTraceLevel(kInstalledMask);
  CObjectLockGuard outer(nullptr);
  std::recursive_mutex mutex;
  std::lock_guard<std::recursive_mutex> outerMutex(mutex);
  double objectSeconds = 0, mutexSeconds = 0;
  for (auto _ : state) {
    objectSeconds += ObjectLockTakes();
    mutexSeconds += RecursiveMutexTakes(mutex);
  }
  const double takes = static_cast<double>(state.iterations()) * kTakesPerBatch;
  state.counters["object_ns"] = objectSeconds * 1e9 / takes;
  state.counters["mutex_ns"] = mutexSeconds * 1e9 / takes;
  state.counters["ratio"] = mutexSeconds > 0 ? objectSeconds / mutexSeconds : 0;
}
BENCHMARK(ObjectLockNestedBesideRecursiveMutex);

void TickCount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetTickCount());
}
BENCHMARK(TickCount);

}  // namespace
