// Simple case mapping of the BMP and case-insensitive comparison.
#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/text.h"
#include "transcode.h"

namespace platform {

namespace {

struct CaseRange {
  char16_t first;
  char16_t last;
  int32_t delta;
  uint8_t stride;
};

#include "case_table.inc"

template <size_t N>
WCHAR MapByRanges(const CaseRange (&ranges)[N], WCHAR c) {
  // The ranges are sorted and disjoint: the candidate is the last one starting at or before c.
  auto it = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                             [](WCHAR v, const CaseRange& r) { return v < r.first; });
  if (it == std::begin(ranges)) return c;
  const CaseRange& r = *(it - 1);
  if (c > r.last || (c - r.first) % r.stride != 0) return c;
  return static_cast<WCHAR>(c + r.delta);
}

// The ranges expanded once into pages of 256 characters, each character's difference to its
// mapping: mapping a character is two loads and an add, with no branch on what it is (text of
// mixed scripts would mispredict one). Pages where every character maps to itself share one
// page of zeros.
class CaseTable {
 public:
  template <size_t N>
  explicit CaseTable(const CaseRange (&ranges)[N]) {
    for (unsigned page = 0; page < kPages; ++page) {
      Page deltas{};
      bool identity = true;
      for (unsigned low = 0; low < kPageSize; ++low) {
        const auto c = static_cast<WCHAR>(page * kPageSize + low);
        deltas[low] = static_cast<uint16_t>(MapByRanges(ranges, c) - c);  // modulo 2^16, as the add
        identity = identity && deltas[low] == 0;
      }
      if (identity) {
        pages_[page] = &kIdentity;
      } else {
        owned_.push_back(std::make_unique<Page>(deltas));
        pages_[page] = owned_.back().get();
      }
    }
  }

  WCHAR Map(WCHAR c) const { return static_cast<WCHAR>(c + (*pages_[c / kPageSize])[c % kPageSize]); }

 private:
  static constexpr unsigned kPageSize = 256;
  static constexpr unsigned kPages = 0x10000 / kPageSize;
  using Page = std::array<uint16_t, kPageSize>;
  static constexpr Page kIdentity{};
  std::array<const Page*, kPages> pages_;
  std::vector<std::unique_ptr<const Page>> owned_;
};

// Windows passes a single character in the low word of the pointer argument.
bool IsCharacterArgument(const WCHAR* s) { return reinterpret_cast<uintptr_t>(s) <= 0xFFFF; }

template <class Map>
LPWSTR MapInPlace(LPWSTR s, Map map) {
  if (IsCharacterArgument(s))
    return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(map(static_cast<WCHAR>(reinterpret_cast<uintptr_t>(s)))));
  for (WCHAR* p = s; *p; ++p) *p = map(*p);
  return s;
}

template <class Map>
std::u16string MapString(std::u16string_view s, Map map) {
  std::u16string out(s);
  for (auto& c : out) c = map(c);
  return out;
}

// The tables are built on first use; a text looks them up once, then maps each character
// inline: the exported one-character forms are calls the shared library cannot inline.
const CaseTable& UpperTable() {
  static const CaseTable upper(kUpperRanges);
  return upper;
}

const CaseTable& LowerTable() {
  static const CaseTable lower(kLowerRanges);
  return lower;
}

// Where a and b first differ at or after `from`, or n. Texts compared without case are mostly the
// same unit for unit: eight units are compared at once.
size_t SameUnits(const WCHAR* a, const WCHAR* b, size_t from, size_t n) {
  size_t i = from;
  for (; n - i >= 8; i += 8) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
    const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
    const unsigned differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y))) ^ 0xFFFF;
    if (differ != 0) return i + static_cast<unsigned>(__builtin_ctz(differ)) / 2;
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

WCHAR ToUpper(WCHAR c) { return UpperTable().Map(c); }
WCHAR ToLower(WCHAR c) { return LowerTable().Map(c); }

// The string forms start on a cache line of their own: their mapping loop ran at half the speed
// (the same instructions, 48 bytes further on) when an unrelated change moved the code before
// it, so where the loop falls no longer depends on that code.
__attribute__((aligned(64))) std::u16string ToUpper(std::u16string_view s) {
  const CaseTable& table = UpperTable();
  return MapString(s, [&](WCHAR c) { return table.Map(c); });
}

__attribute__((aligned(64))) std::u16string ToLower(std::u16string_view s) {
  const CaseTable& table = LowerTable();
  return MapString(s, [&](WCHAR c) { return table.Map(c); });
}

LPWSTR CharUpperW(LPWSTR s) { return MapInPlace(s, [](WCHAR c) { return ToUpper(c); }); }
LPWSTR CharLowerW(LPWSTR s) { return MapInPlace(s, [](WCHAR c) { return ToLower(c); }); }

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const CaseTable& upper = UpperTable();
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = SameUnits(a.data(), b.data(), 0, n); i < n; i = SameUnits(a.data(), b.data(), i + 1, n)) {
    WCHAR x = upper.Map(a[i]), y = upper.Map(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

int lstrcmpiW(LPCWSTR a, LPCWSTR b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  return CompareNoCase(a, b);
}

int lstrcmpiA(LPCSTR a, LPCSTR b) {
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  for (;; ++a, ++b) {
    WCHAR x = ToUpper(text_detail::Cp1252ToUnit(static_cast<unsigned char>(*a)));
    WCHAR y = ToUpper(text_detail::Cp1252ToUnit(static_cast<unsigned char>(*b)));
    if (x != y) return x < y ? -1 : 1;
    if (!*a) return 0;
  }
}

}  // namespace platform
