// Internal: the code-point walkers behind every narrow/wide conversion. Each walker hands its
// output units to a sink one at a time, so one walk can count (for a size query) or write.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>

namespace platform::text_detail {

constexpr char16_t kReplacement = u'\uFFFD';

// 0x80-0x9F as Windows maps them; the five bytes 1252 leaves undefined map to the C1 controls
// of the same value so that every byte survives a round trip.
inline constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};
inline constexpr char16_t kCp1252HighMax = *std::max_element(std::begin(kCp1252High), std::end(kCp1252High));

// The two maps below are inline lookups in tables: called for every unit of a text, they must
// be neither a call into the shared library each (which its position-independent code would
// make of them) nor a search or a branch that text of mixed characters mispredicts.

inline constexpr auto kCp1252Units = [] {
  std::array<char16_t, 256> units{};
  for (unsigned byte = 0; byte < 256; ++byte)
    units[byte] = byte >= 0x80 && byte <= 0x9F ? kCp1252High[byte - 0x80] : char16_t(byte);
  return units;
}();

// Windows-1252 byte -> UTF-16 unit (total: every byte has one).
inline char16_t Cp1252ToUnit(unsigned char byte) { return kCp1252Units[byte]; }

// The byte of every code point up to the last one 1252 maps (0: none).
inline constexpr auto kCp1252Bytes = [] {
  std::array<unsigned char, kCp1252HighMax + 1> bytes{};
  for (unsigned cp = 1; cp <= 0xFF; ++cp)
    if (cp < 0x80 || cp >= 0xA0) bytes[cp] = static_cast<unsigned char>(cp);
  for (unsigned i = 0; i < 32; ++i) bytes[kCp1252High[i]] = static_cast<unsigned char>(0x80 + i);
  return bytes;
}();

// Code point -> Windows-1252 byte, or -1 when 1252 has no form for it.
inline int CodePointToCp1252(char32_t cp) {
  if (cp == 0) return 0;
  if (cp > kCp1252HighMax || kCp1252Bytes[cp] == 0) return -1;
  return kCp1252Bytes[cp];
}

inline bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Walks UTF-16 by code point: f(cp, valid); an unpaired surrogate comes as (unit, false).
// f is called from one place, so that it is inlined into the loop.
template <class F>
void ForEachCodePoint(std::u16string_view text, F&& f) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    char32_t cp = u;
    bool valid = !IsHighSurrogate(u) && !IsLowSurrogate(u);
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[++i]) - 0xDC00);
      valid = true;
    }
    f(cp, valid);
  }
}

// What a UTF-8 lead byte starts: how many continuation bytes follow, and the range the first of
// them must fall in (narrower than 80-BF where the shortest form, the surrogates or U+10FFFF
// forbid). `more` is 0 for a byte that stands alone, an ASCII character or a malformed byte.
// One load replaces the cascade of range tests that random bytes mispredict.
struct Utf8Lead {
  uint8_t more;
  uint8_t lo;
  uint8_t hi;
};

inline constexpr auto kUtf8Leads = [] {
  std::array<Utf8Lead, 256> leads{};
  for (unsigned b = 0xC2; b <= 0xDF; ++b) leads[b] = {1, 0x80, 0xBF};
  for (unsigned b = 0xE0; b <= 0xEF; ++b) leads[b] = {2, 0x80, 0xBF};
  for (unsigned b = 0xF0; b <= 0xF4; ++b) leads[b] = {3, 0x80, 0xBF};
  leads[0xE0].lo = 0xA0;  // overlong
  leads[0xED].hi = 0x9F;  // surrogates
  leads[0xF0].lo = 0x90;  // overlong
  leads[0xF4].hi = 0x8F;  // above U+10FFFF
  return leads;
}();

// Eight bytes at once while they are ASCII, the bulk of real text; returns where that stopped.
template <class Put>
const unsigned char* PutAsciiRun(const unsigned char* p, const unsigned char* end, Put& put) {
  while (end - p >= 8) {
    uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & 0x8080808080808080u) break;
    for (int k = 0; k < 8; ++k) put(char16_t(p[k]));
    p += 8;
  }
  return p;
}

// Decodes UTF-8 into UTF-16 units. A malformed sequence (bad lead, bad continuation, overlong,
// surrogate, above U+10FFFF, truncated) becomes one U+FFFD for its longest valid prefix, the
// way current decoders resynchronise. Returns false when anything was malformed; `strict` stops
// there (the caller refuses the text, so the rest need not be read).
template <class Put>
bool DecodeUtf8(std::string_view text, Put&& put, bool strict = false) {
  bool clean = true;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char b = *p++;
    const Utf8Lead lead = kUtf8Leads[b];
    if (lead.more == 0) {
      // Random bytes are half one, half the other: the choice is a select, and the test for
      // an ASCII run that follows, a well-predicted miss.
      const bool malformed = b >= 0x80;
      if (strict && malformed) return false;
      clean &= !malformed;
      put(malformed ? kReplacement : char16_t(b));
      p = PutAsciiRun(p, end, put);
      continue;
    }
    char32_t cp = b & (0x3F >> lead.more);
    bool ok = p != end && *p >= lead.lo && *p <= lead.hi;
    if (ok) cp = (cp << 6) | (*p++ & 0x3F);
    for (int k = 1; ok && k < lead.more; ++k) {
      ok = p != end && (*p & 0xC0) == 0x80;
      if (ok) cp = (cp << 6) | (*p++ & 0x3F);
    }
    if (!ok) {
      if (strict) return false;
      put(kReplacement);
      clean = false;
    } else if (cp >= 0x10000) {
      cp -= 0x10000;
      put(char16_t(0xD800 + (cp >> 10)));
      put(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      put(char16_t(cp));
    }
  }
  return clean;
}

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes '?'. Returns false when one did.
template <class Put>
bool EncodeUtf8(std::u16string_view text, Put&& put) {
  bool clean = true;
  ForEachCodePoint(text, [&](char32_t cp, bool valid) {
    if (!valid) {
      put('?');
      clean = false;
    } else if (cp < 0x80) {
      put(char(cp));
    } else if (cp < 0x800) {
      put(char(0xC0 | (cp >> 6)));
      put(char(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      put(char(0xE0 | (cp >> 12)));
      put(char(0x80 | ((cp >> 6) & 0x3F)));
      put(char(0x80 | (cp & 0x3F)));
    } else {
      put(char(0xF0 | (cp >> 18)));
      put(char(0x80 | ((cp >> 12) & 0x3F)));
      put(char(0x80 | ((cp >> 6) & 0x3F)));
      put(char(0x80 | (cp & 0x3F)));
    }
  });
  return clean;
}

// Encodes UTF-16 as Windows-1252; a code point with no 1252 form (or an unpaired surrogate)
// becomes `fallback`. Returns false when any did.
template <class Put>
bool EncodeCp1252(std::u16string_view text, char fallback, Put&& put) {
  bool clean = true;
  ForEachCodePoint(text, [&](char32_t cp, bool valid) {
    int b = valid ? CodePointToCp1252(cp) : -1;
    if (b < 0) {
      put(fallback);
      clean = false;
    } else {
      put(char(b));
    }
  });
  return clean;
}

}  // namespace platform::text_detail
