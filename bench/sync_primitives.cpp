// Costs of the sync layer's hot paths: critical sections, handle look-ups through SetEvent and
// waits, a cross-thread event hand-over, the tick count.
#include <benchmark/benchmark.h>

#include <thread>

#include "platform/clock.h"
#include "platform/sync.h"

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

void TickCount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(GetTickCount());
}
BENCHMARK(TickCount);

}  // namespace
