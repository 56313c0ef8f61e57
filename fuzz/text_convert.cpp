// Fuzz target: the platform's text conversions (Windows-1252, UTF-8 and UTF-16 both ways, the
// Win32 forms with their size queries) and the case mapping and comparison built on them.
//
// The input is read as narrow text and, byte pairs, as UTF-16. What a conversion promises is
// checked: a text that converts without loss comes back unchanged, the size a query gives is the
// size the conversion then writes, and a buffer one unit too small is refused, not overrun.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/text.h"

namespace {

using platform::CP_ACP;
using platform::CP_UTF8;

// A broken promise is a finding: it is named, then the target fails as a crash would.
void Require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

template <class T>
std::unique_ptr<T[]> Exact(int count) {
  return std::unique_ptr<T[]>(new T[count > 0 ? count : 1]);
}

// Each returns the size the query gave: 0 when the text was refused.
//
// Both conversions write into one allocation of `needed` units: the exact one from its start,
// the one a unit too small from its second unit, so that its room ends where the allocation
// ends. An overrun of that unit still writes past the allocation, where the address sanitizer
// sees it, and the second conversion touches no page the first did not (a second allocation
// of 16 MiB is faulted in again page by page).
template <class Unit, class Convert>
int CheckSizes(Convert convert) {
  const int needed = convert(nullptr, 0);
  if (needed == 0) return 0;
  const auto units = Exact<Unit>(needed);
  Require(convert(units.get(), needed) == needed, "the size a query gives is the size written");
  // A destination of 0 would be a size query.
  if (needed > 1) Require(convert(units.get() + 1, needed - 1) == 0, "a buffer a unit too small is refused");
  return needed;
}

int NarrowToWide(UINT codePage, DWORD flags, std::string_view text) {
  const int length = static_cast<int>(text.size());
  return CheckSizes<WCHAR>([&](WCHAR* out, int room) {
    return platform::MultiByteToWideChar(codePage, flags, text.data(), length, out, room);
  });
}

int WideToNarrow(UINT codePage, DWORD flags, std::u16string_view text) {
  const int length = static_cast<int>(text.size());
  return CheckSizes<char>([&](char* out, int room) {
    return platform::WideCharToMultiByte(codePage, flags, text.data(), length, out, room, nullptr, nullptr);
  });
}

// validUtf8 and validUtf16: whether the strict conversions took the texts.
void RoundTrips(std::string_view narrow, std::u16string_view wide, bool validUtf8, bool validUtf16) {
  bool lossy = true;
  Require(platform::WideToAnsi(platform::AnsiToWide(narrow), &lossy) == narrow && !lossy, "Windows-1252 comes back unchanged");

  {
    const std::u16string fromUtf8 = platform::Utf8ToWide(narrow);
    if (validUtf8) Require(platform::WideToUtf8(fromUtf8) == narrow, "valid UTF-8 comes back unchanged");
  }

  std::string utf8;
  platform::WideToUtf8(wide, utf8);
  if (validUtf16) Require(platform::Utf8ToWide(utf8) == wide, "valid UTF-16 comes back unchanged");
}

int Sign(int value) { return (value > 0) - (value < 0); }

void CaseMapping(std::u16string_view wide) {
  const std::u16string upper = platform::ToUpper(wide);
  const std::u16string lower = platform::ToLower(wide);
  Require(upper.size() == wide.size() && lower.size() == wide.size(), "case mapping keeps the length");
  Require(platform::EqualsNoCase(wide, wide), "a text equals itself without case");
  Require(Sign(platform::CompareNoCase(upper, lower)) == -Sign(platform::CompareNoCase(lower, upper)), "comparison without case is antisymmetric");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view narrow(reinterpret_cast<const char*>(data), size);
  std::u16string wide(size / 2, u'\0');
  // An empty input may come as a null pointer, which memcpy must not be given even for nothing.
  if (!wide.empty()) std::memcpy(wide.data(), data, wide.size() * sizeof(char16_t));

  for (UINT codePage : {CP_ACP, CP_UTF8}) {
    NarrowToWide(codePage, 0, narrow);
    WideToNarrow(codePage, 0, wide);
  }
  const bool validUtf8 = NarrowToWide(CP_UTF8, platform::MB_ERR_INVALID_CHARS, narrow) != 0;
  const bool validUtf16 = WideToNarrow(CP_UTF8, platform::WC_ERR_INVALID_CHARS, wide) != 0;
  RoundTrips(narrow, wide, validUtf8, validUtf16);
  CaseMapping(wide);
  return 0;
}
