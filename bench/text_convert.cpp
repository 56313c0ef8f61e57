// The platform's text conversions over 16 MiB, the size of the largest input the text fuzz target
// is given: random bytes (UTF-8 that mixes ASCII, valid sequences and malformed bytes at random)
// and ASCII letters, read as narrow text and, byte pairs, as UTF-16.
//
// The bare program beside each conversion moves the same units with a plain loop: a byte widened
// to a unit, or a unit narrowed to a byte, into a buffer allocated the same way. It is the floor
// of any conversion of that text. Both are timed in turns by the thread's CPU clock, so that both
// figures of the ratio see the same load: counters MiB_per_s (of input), bare_MiB_per_s, ratio.
// Arg 0: random bytes, 1: ASCII letters.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "platform/text.h"
#include "stack_bench.h"

namespace {

constexpr size_t kInputBytes = size_t{16} << 20;

struct Input {
  std::string narrow;
  std::u16string wide;  // the same bytes, in pairs
  std::string utf8;     // wide in UTF-8: the letters' pairs are three bytes each
};

Input MakeInput(bool ascii) {
  constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::mt19937 random(21);
  Input in;
  in.narrow.resize(kInputBytes);
  for (char& c : in.narrow) c = ascii ? kLetters[random() % kLetters.size()] : static_cast<char>(random());
  in.wide.resize(in.narrow.size() / 2);
  std::memcpy(in.wide.data(), in.narrow.data(), in.wide.size() * sizeof(char16_t));
  in.utf8 = platform::WideToUtf8(in.wide);
  return in;
}

const Input& InputOf(bool ascii) {
  static const Input inputs[2] = {MakeInput(false), MakeInput(true)};
  return inputs[ascii ? 1 : 0];
}

// The floors: every byte widened to a unit, every unit narrowed to a byte.
size_t BareWidenOf(const std::string& text) {
  std::u16string out(text.size(), u'\0');
  for (size_t i = 0; i < text.size(); ++i) out[i] = static_cast<unsigned char>(text[i]);
  benchmark::DoNotOptimize(out.data());
  return out.size();
}

size_t BareWiden(const Input& in) { return BareWidenOf(in.narrow); }

size_t BareWidenUtf8(const Input& in) { return BareWidenOf(in.utf8); }

size_t BareNarrow(const Input& in) {
  std::string out(in.wide.size(), '\0');
  for (size_t i = 0; i < in.wide.size(); ++i) out[i] = static_cast<char>(in.wide[i]);
  benchmark::DoNotOptimize(out.data());
  return out.size();
}

size_t Utf8ToWide(const Input& in) { return platform::Utf8ToWide(in.narrow).size(); }

size_t Utf8SizeQuery(const Input& in) {
  return static_cast<size_t>(platform::MultiByteToWideChar(CP_UTF8, 0, in.narrow.data(),
                                                           static_cast<int>(in.narrow.size()), nullptr, 0));
}

size_t Utf8OfUnitsToWide(const Input& in) { return platform::Utf8ToWide(in.utf8).size(); }

size_t Utf8SizeOfUnits(const Input& in) {
  return static_cast<size_t>(platform::WideCharToMultiByte(CP_UTF8, 0, in.wide.data(), static_cast<int>(in.wide.size()),
                                                           nullptr, 0, nullptr, nullptr));
}

size_t WideToUtf8(const Input& in) { return platform::WideToUtf8(in.wide).size(); }

size_t AnsiToWide(const Input& in) { return platform::AnsiToWide(in.narrow).size(); }

size_t WideToAnsi(const Input& in) { return platform::WideToAnsi(in.wide).size(); }

size_t ToUpper(const Input& in) { return platform::ToUpper(in.wide).size(); }

using Program = size_t (*)(const Input&);

double Timed(Program program, const Input& in) {
  const double start = ThreadSeconds();
  benchmark::DoNotOptimize(program(in));
  return ThreadSeconds() - start;
}

enum class Text { kNarrow, kWide, kUtf8OfWide };

size_t BytesOf(const Input& in, Text text) {
  switch (text) {
    case Text::kNarrow: return in.narrow.size();
    case Text::kWide: return in.wide.size() * sizeof(char16_t);
    case Text::kUtf8OfWide: return in.utf8.size();
  }
  return 0;
}

// The conversion and its floor in turns; rates in MiB of input a second.
template <Program kConversion, Program kBare, Text kInput>
void Beside(benchmark::State& state) {
  const Input& in = InputOf(state.range(0) != 0);
  const double mib = static_cast<double>(BytesOf(in, kInput)) / (1 << 20);
  double seconds = 0;
  double bareSeconds = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    seconds += Timed(kConversion, in);
    bareSeconds += Timed(kBare, in);
    ++rounds;
  }
  const double rate = seconds > 0 ? rounds * mib / seconds : 0;
  const double bareRate = bareSeconds > 0 ? rounds * mib / bareSeconds : 0;
  state.counters["MiB_per_s"] = rate;
  state.counters["bare_MiB_per_s"] = bareRate;
  state.counters["ratio"] = bareRate > 0 ? rate / bareRate : 0;
}

BENCHMARK(Beside<Utf8ToWide, BareWiden, Text::kNarrow>)->Name("Utf8ToWideBesideWiden")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Beside<Utf8OfUnitsToWide, BareWidenUtf8, Text::kUtf8OfWide>)->Name("Utf8OfUnitsToWideBesideWiden")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Beside<Utf8SizeQuery, BareWiden, Text::kNarrow>)->Name("Utf8SizeQueryBesideWiden")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Beside<Utf8SizeOfUnits, BareNarrow, Text::kWide>)->Name("Utf8SizeOfUnitsBesideNarrow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Beside<WideToUtf8, BareNarrow, Text::kWide>)->Name("WideToUtf8BesideNarrow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Beside<AnsiToWide, BareWiden, Text::kNarrow>)->Name("AnsiToWideBesideWiden")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Beside<WideToAnsi, BareNarrow, Text::kWide>)->Name("WideToAnsiBesideNarrow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(Beside<ToUpper, BareNarrow, Text::kWide>)->Name("ToUpperBesideNarrow")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
