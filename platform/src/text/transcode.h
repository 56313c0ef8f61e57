// Internal: the Windows-1252 tables and the UTF-16 code-point walker that the conversions and
// the formatter share. EncodeCp1252 hands its output to a sink a byte at a time, for the
// formatter's short texts; WidenCp1252 widens whole texts, and the other block forms are in
// utf16_encoders.h and utf8_decoder.h.
#pragma once

#include <emmintrin.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace platform::text_detail {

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

// Windows-1252 [p, p + count) into out. Only 0x80-0x9F are not their own unit: sixteen bytes
// are widened at once, and those of them in 0x80-0x9F then written again from the table.
inline void WidenCp1252(const unsigned char* p, size_t count, char16_t* out) {
  const __m128i zero = _mm_setzero_si128();
  const unsigned char* end = p + count;
  while (end - p >= 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    // 0x80-0x9F, shifted to 0x00-0x1F, are the bytes below 0x20 once 0x80 is taken from each.
    const __m128i shifted = _mm_sub_epi8(bytes, _mm_set1_epi8(-128));
    const __m128i c1 = _mm_cmpeq_epi8(_mm_subs_epu8(shifted, _mm_set1_epi8(0x1F)), zero);
    for (unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(c1)); lanes != 0; lanes &= lanes - 1) {
      const unsigned k = static_cast<unsigned>(__builtin_ctz(lanes));
      out[k] = Cp1252ToUnit(p[k]);
    }
    p += 16;
    out += 16;
  }
  for (; p != end; ++p) *out++ = Cp1252ToUnit(*p);
}

// The byte of every code point up to the last one 1252 maps (0: none).
inline constexpr auto kCp1252Bytes = [] {
  std::array<unsigned char, kCp1252HighMax + 1> bytes{};
  for (unsigned cp = 1; cp <= 0xFF; ++cp)
    if (cp < 0x80 || cp >= 0xA0) bytes[cp] = static_cast<unsigned char>(cp);
  for (unsigned i = 0; i < 32; ++i) bytes[kCp1252High[i]] = static_cast<unsigned char>(0x80 + i);
  return bytes;
}();

// Code point -> Windows-1252 byte, or -1 when 1252 has no form for it.
constexpr int CodePointToCp1252(char32_t cp) {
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
