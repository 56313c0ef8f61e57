// The formatter and text conversions on the trace path: a typical trace line through each front,
// with the C library's narrow snprintf as a yardstick.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "platform/format.h"
#include "platform/text.h"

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

}  // namespace
