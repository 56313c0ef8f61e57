// Simple case mapping of the BMP and case-insensitive comparison.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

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

// The ranges expanded once into pages of 256 characters, so that mapping a character is two
// loads instead of a search; a page where every character maps to itself is not kept.
class CaseTable {
 public:
  template <size_t N>
  explicit CaseTable(const CaseRange (&ranges)[N]) {
    for (unsigned page = 0; page < kPages; ++page) {
      Page mapped;
      bool identity = true;
      for (unsigned low = 0; low < kPageSize; ++low) {
        const auto c = static_cast<WCHAR>(page * kPageSize + low);
        mapped[low] = MapByRanges(ranges, c);
        identity = identity && mapped[low] == c;
      }
      if (!identity) pages_[page] = std::make_unique<Page>(mapped);
    }
  }

  WCHAR Map(WCHAR c) const {
    const Page* page = pages_[c / kPageSize].get();
    return page ? (*page)[c % kPageSize] : c;
  }

 private:
  static constexpr unsigned kPageSize = 256;
  static constexpr unsigned kPages = 0x10000 / kPageSize;
  using Page = std::array<WCHAR, kPageSize>;
  std::array<std::unique_ptr<const Page>, kPages> pages_;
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

inline WCHAR Upper(const CaseTable& table, WCHAR c) {
  if (c < 0x80) return (c >= u'a' && c <= u'z') ? static_cast<WCHAR>(c - 32) : c;
  return table.Map(c);
}

inline WCHAR Lower(const CaseTable& table, WCHAR c) {
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? static_cast<WCHAR>(c + 32) : c;
  return table.Map(c);
}

}  // namespace

WCHAR ToUpper(WCHAR c) { return Upper(UpperTable(), c); }
WCHAR ToLower(WCHAR c) { return Lower(LowerTable(), c); }

std::u16string ToUpper(std::u16string_view s) {
  const CaseTable& table = UpperTable();
  return MapString(s, [&](WCHAR c) { return Upper(table, c); });
}

std::u16string ToLower(std::u16string_view s) {
  const CaseTable& table = LowerTable();
  return MapString(s, [&](WCHAR c) { return Lower(table, c); });
}

LPWSTR CharUpperW(LPWSTR s) { return MapInPlace(s, [](WCHAR c) { return ToUpper(c); }); }
LPWSTR CharLowerW(LPWSTR s) { return MapInPlace(s, [](WCHAR c) { return ToLower(c); }); }

int CompareNoCase(std::u16string_view a, std::u16string_view b) {
  const CaseTable& upper = UpperTable();
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    WCHAR x = Upper(upper, a[i]), y = Upper(upper, b[i]);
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
