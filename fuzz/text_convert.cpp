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

// An allocation of exactly the units a check asks for, so that the address sanitizer sees a
// write past them. Consecutive checks of one text often need the same size (a strict and a lax
// conversion of valid text, Windows-1252 and UTF-8 of ASCII): the allocation is then used again
// rather than a fresh one of up to 32 MiB faulted in page by page. One is held at a time.
class ExactBuffer {
 public:
  template <class Unit>
  Unit* Of(int count) {
    const size_t bytes = static_cast<size_t>(count) * sizeof(Unit);
    if (bytes != bytes_) {
      storage_.reset();  // before the next one: two of them need not be held at once
      storage_.reset(new unsigned char[bytes]);  // aligned for any unit
      bytes_ = bytes;
    }
    return reinterpret_cast<Unit*>(storage_.get());
  }

 private:
  std::unique_ptr<unsigned char[]> storage_;
  size_t bytes_ = 0;
};

// Each returns the size the query gave: 0 when the text was refused.
//
// Both conversions write into one allocation of `needed` units: the exact one from its start,
// the one a unit too small from its second unit, so that its room ends where the allocation
// ends. An overrun of that unit still writes past the allocation, where the address sanitizer
// sees it, and the second conversion touches no page the first did not (a second allocation
// of 16 MiB is faulted in again page by page).
template <class Unit, class Convert>
int CheckSizes(ExactBuffer& buffer, Convert convert) {
  const int needed = convert(nullptr, 0);
  if (needed == 0) return 0;
  Unit* units = buffer.Of<Unit>(needed);
  Require(convert(units, needed) == needed, "the size a query gives is the size written");
  // A destination of 0 would be a size query.
  if (needed > 1) Require(convert(units + 1, needed - 1) == 0, "a buffer a unit too small is refused");
  return needed;
}

int NarrowToWide(ExactBuffer& buffer, UINT codePage, DWORD flags, std::string_view text) {
  const int length = static_cast<int>(text.size());
  return CheckSizes<WCHAR>(buffer, [&](WCHAR* out, int room) {
    return platform::MultiByteToWideChar(codePage, flags, text.data(), length, out, room);
  });
}

int WideToNarrow(ExactBuffer& buffer, UINT codePage, DWORD flags, std::u16string_view text) {
  const int length = static_cast<int>(text.size());
  return CheckSizes<char>(buffer, [&](char* out, int room) {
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

  bool validUtf8 = false;
  bool validUtf16 = false;
  {
    // The checks that need the same sizes one after another: UTF-16 of ASCII is as long in
    // Windows-1252 as in UTF-8, and a strict conversion of valid text is as long as a lax one.
    ExactBuffer buffer;
    for (UINT codePage : {CP_ACP, CP_UTF8}) NarrowToWide(buffer, codePage, 0, narrow);
    validUtf8 = NarrowToWide(buffer, CP_UTF8, platform::MB_ERR_INVALID_CHARS, narrow) != 0;
    for (UINT codePage : {CP_ACP, CP_UTF8}) WideToNarrow(buffer, codePage, 0, wide);
    validUtf16 = WideToNarrow(buffer, CP_UTF8, platform::WC_ERR_INVALID_CHARS, wide) != 0;
  }
  RoundTrips(narrow, wide, validUtf8, validUtf16);
  CaseMapping(wide);
  return 0;
}
