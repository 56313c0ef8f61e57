// Internal: UTF-16 to UTF-8 and to Windows-1252, a block at a time into memory the caller sized.
//
// Each code point is stored whole (four bytes for UTF-8, of which its length is kept) rather
// than handed out a byte at a time. Eight units are looked at together: written as themselves
// (ASCII for UTF-8; Latin-1 but the C1 controls, or the fallback, for 1252), encoded in vector
// lanes (eight of three bytes each), or classified at once (Utf16LanesOf: whether a unit ends a
// pair depends only on the unit before it) and written a lane at a time without a branch on
// their widths. Only the last few units of a block go a code point at a time.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "transcode.h"

namespace platform::text_detail {

// Where a block of units may end: not between the two halves of a pair, so that a text fed in
// blocks encodes as it would whole. At least one unit is taken while any is left.
inline const char16_t* BlockEnd(const char16_t* p, const char16_t* end, size_t block) {
  if (static_cast<size_t>(end - p) <= block) return end;
  const char16_t* stop = p + block;
  return IsHighSurrogate(stop[-1]) && block > 1 ? stop - 1 : stop;
}

// Narrows the run of units at p that 1252 and UTF-8 write as themselves, eight at a time, into
// out; returns how many it took. `plain(units)` marks the 16-bit lanes that qualify.
template <class Plain>
size_t NarrowPlainRun(const char16_t* p, const char16_t* end, char* out, Plain plain) {
  size_t taken = 0;
  while (end - p - taken >= 8) {
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + taken));
    if (_mm_movemask_epi8(plain(units)) != 0xFFFF) break;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + taken), _mm_packus_epi16(units, units));
    taken += 8;
  }
  return taken;
}

// ASCII: what UTF-8 writes as itself.
inline __m128i AsciiLanes(__m128i units) {
  const __m128i above = _mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFF80)));
  return _mm_cmpeq_epi16(above, _mm_setzero_si128());
}

inline size_t NarrowAsciiRun(const char16_t* p, const char16_t* end, char* out) {
  return NarrowPlainRun(p, end, out, AsciiLanes);
}

// A surrogate at p: the code point of the pair it begins, or 0 when it is unpaired.
inline char32_t PairAt(const char16_t* p, const char16_t* end) {
  if (!IsHighSurrogate(*p) || end - p < 2 || !IsLowSurrogate(p[1])) return 0;
  return 0x10000 + ((char32_t(p[0]) - 0xD800) << 10) + (char32_t(p[1]) - 0xDC00);
}

inline bool IsSurrogate(uint32_t c) { return c - 0xD800 < 0x800; }

// The 16-bit lanes that hold a surrogate, and those below `limit` (at least 1).
inline __m128i SurrogateLanes(__m128i units) {
  return _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xF800))),
                         _mm_set1_epi16(static_cast<short>(0xD800)));
}

inline __m128i LanesBelow(__m128i units, uint16_t limit) {
  return _mm_cmpeq_epi16(_mm_subs_epu16(units, _mm_set1_epi16(static_cast<short>(limit - 1))), _mm_setzero_si128());
}

// The 16-bit lanes whose unit, masked by 0xFC00, is `half` (0xD800 high, 0xDC00 low).
inline __m128i HalfLanes(__m128i units, uint16_t half) {
  return _mm_cmpeq_epi16(_mm_and_si128(units, _mm_set1_epi16(static_cast<short>(0xFC00))),
                         _mm_set1_epi16(static_cast<short>(half)));
}

// Whether a pair begins among eight `units`; `next` points at the unit after the first of them.
inline bool BeginsPair(__m128i units, const char16_t* next) {
  const __m128i after = _mm_loadu_si128(reinterpret_cast<const __m128i*>(next));
  return _mm_movemask_epi8(_mm_and_si128(HalfLanes(units, 0xD800), HalfLanes(after, 0xDC00))) != 0;
}

// The UTF-8 bytes of eight units that are not surrogates, in 16-bit lanes: 3 less one for a
// unit below 0x800 and one more below 0x80 (the compares give -1).
inline __m128i Utf8WidthsBesideSurrogates(__m128i units) {
  return _mm_add_epi16(_mm_set1_epi16(3), _mm_add_epi16(LanesBelow(units, 0x80), LanesBelow(units, 0x800)));
}

// What each of eight units is in UTF-8, in 16-bit lanes (all ones where true). Whether a unit is
// the low half of a pair depends only on the unit before it, so no lane waits for another: a
// high half whose next unit is a low half writes the pair's four bytes, and the low half none.
struct Utf16Lanes {
  __m128i units;
  __m128i next;        // the unit after each
  __m128i highOfPair;  // begins a pair
  __m128i lowOfPair;   // ends a pair (its bytes are the high half's)
  __m128i alone;       // a surrogate that is not half of a pair: '?'
  __m128i widths;      // the bytes each lane writes, 0 to 4
};

// Reads the nine units at p; `lowOfPair` says whether the unit at p ends a pair begun before it
// (lane 0; zero where p starts a text or follows a whole code point).
inline Utf16Lanes Utf16LanesOf(const char16_t* p, __m128i lowOfPair) {
  Utf16Lanes lanes;
  lanes.units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  lanes.next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  lanes.highOfPair = _mm_and_si128(HalfLanes(lanes.units, 0xD800), HalfLanes(lanes.next, 0xDC00));
  lanes.lowOfPair = _mm_or_si128(lowOfPair, _mm_slli_si128(lanes.highOfPair, 2));
  lanes.alone = _mm_andnot_si128(_mm_or_si128(lanes.highOfPair, lanes.lowOfPair), SurrogateLanes(lanes.units));
  // A surrogate, at 3 as any unit from U+0800, gains 1 as a pair's high half, loses 3 as its low
  // half, 2 alone.
  __m128i widths = _mm_sub_epi16(Utf8WidthsBesideSurrogates(lanes.units), lanes.highOfPair);
  widths = _mm_add_epi16(widths, _mm_and_si128(lanes.lowOfPair, _mm_set1_epi16(-3)));
  lanes.widths = _mm_add_epi16(widths, _mm_and_si128(lanes.alone, _mm_set1_epi16(-2)));
  return lanes;
}

// The three UTF-8 bytes of each of four units (U+0800 to U+FFFF) in 32-bit lanes, first byte
// lowest; then each two of them side by side in a 64-bit lane, six bytes of eight.
inline __m128i ThreeBytesOfEach(__m128i units32) {
  const __m128i lead = _mm_or_si128(_mm_srli_epi32(units32, 12), _mm_set1_epi32(0x8080E0));
  const __m128i middle = _mm_and_si128(_mm_slli_epi32(units32, 2), _mm_set1_epi32(0x3F00));
  const __m128i last = _mm_and_si128(_mm_slli_epi32(units32, 16), _mm_set1_epi32(0x3F0000));
  const __m128i each = _mm_or_si128(lead, _mm_or_si128(middle, last));
  const __m128i first = _mm_and_si128(each, _mm_set_epi32(0, -1, 0, -1));
  return _mm_or_si128(first, _mm_slli_epi64(_mm_srli_epi64(each, 32), 24));
}

// Eight units at p that are all of three bytes and none a surrogate, as 24 bytes at out (which
// has room for two more); false, with nothing written, when any is not.
inline bool EncodeEightOfThree(const char16_t* p, char* out) {
  const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if (_mm_movemask_epi8(_mm_or_si128(SurrogateLanes(units), LanesBelow(units, 0x800))) != 0) return false;
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = ThreeBytesOfEach(_mm_unpacklo_epi16(units, zero));
  const __m128i high = ThreeBytesOfEach(_mm_unpackhi_epi16(units, zero));
  // Each store keeps six bytes; the next one writes over the two beyond them.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 6), _mm_srli_si128(low, 8));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12), high);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 18), _mm_srli_si128(high, 8));
  return true;
}

// The UTF-8 bytes of a code point, first byte lowest: four of them for a pair.
inline uint32_t Utf8BytesOfPair(char32_t cp) {
  return (0xF0 | cp >> 18) | (0x80 | ((cp >> 12) & 0x3F)) << 8 | (0x80 | ((cp >> 6) & 0x3F)) << 16 |
         (0x80 | (cp & 0x3F)) << 24;
}

// The three UTF-8 bytes of a code point from U+0800 to U+FFFF, first byte lowest.
inline uint32_t Utf8BytesOfThree(uint32_t c) {
  return (0xE0 | c >> 12) | (0x80 | ((c >> 6) & 0x3F)) << 8 | (0x80 | (c & 0x3F)) << 16;
}

// The UTF-8 bytes of four lanes in 32-bit lanes, first byte lowest, by what each is: `half` 0
// takes lanes 0-3 of the eight, 1 lanes 4-7. A lane that writes fewer than four bytes has
// others beyond them, written over by the next lane.
inline __m128i Utf8BytesOfLanes(const Utf16Lanes& lanes, int half) {
  const __m128i zero = _mm_setzero_si128();
  const auto widen = [half, zero](__m128i v) {
    return half ? _mm_unpackhi_epi16(v, zero) : _mm_unpacklo_epi16(v, zero);
  };
  const auto widenMask = [half](__m128i m) { return half ? _mm_unpackhi_epi16(m, m) : _mm_unpacklo_epi16(m, m); };
  const auto select = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  const auto bits = [](int b) { return _mm_set1_epi32(b); };
  const __m128i u = widen(lanes.units);
  const __m128i six = _mm_and_si128(u, bits(0x3F));
  const __m128i two = _mm_or_si128(bits(0x80C0), _mm_or_si128(_mm_srli_epi32(u, 6), _mm_slli_epi32(six, 8)));
  const __m128i three = _mm_or_si128(_mm_or_si128(bits(0x8080E0), _mm_srli_epi32(u, 12)),
                                     _mm_or_si128(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(u, 6), bits(0x3F)), 8),
                                                  _mm_slli_epi32(six, 16)));
  // The pair's code point: 0x10000 + (high - 0xD800) * 0x400 + (low - 0xDC00).
  const __m128i cp = _mm_add_epi32(bits(0x10000), _mm_or_si128(_mm_slli_epi32(_mm_and_si128(u, bits(0x3FF)), 10),
                                                                _mm_and_si128(widen(lanes.next), bits(0x3FF))));
  const __m128i four = _mm_or_si128(
      _mm_or_si128(bits(static_cast<int>(0x808080F0)), _mm_srli_epi32(cp, 18)),
      _mm_or_si128(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(cp, 12), bits(0x3F)), 8),
                   _mm_or_si128(_mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(cp, 6), bits(0x3F)), 16),
                                _mm_slli_epi32(_mm_and_si128(cp, bits(0x3F)), 24))));
  const __m128i width = widen(lanes.widths);
  __m128i bytes = select(_mm_cmpeq_epi32(width, bits(2)), two, three);
  bytes = select(_mm_cmpeq_epi32(width, bits(1)), u, bytes);
  bytes = select(widenMask(lanes.alone), bits('?'), bytes);
  return select(widenMask(lanes.highOfPair), four, bytes);
}

// Where the bytes of eight lanes wait to be written a lane at a time. It holds encoded text: the
// encoder clears it before it returns.
struct Utf8Scatter8 {
  alignas(16) uint32_t bytes[8];
  alignas(16) uint16_t widths[8];
};

// Writes the bytes of the eight lanes to out, a lane at a time with no branch on what the units
// are; returns the end of what it kept. Each lane stores four bytes.
inline char* WriteUtf16Lanes(const Utf16Lanes& lanes, char* out, Utf8Scatter8& scatter) {
  _mm_store_si128(reinterpret_cast<__m128i*>(scatter.bytes), Utf8BytesOfLanes(lanes, 0));
  _mm_store_si128(reinterpret_cast<__m128i*>(scatter.bytes + 4), Utf8BytesOfLanes(lanes, 1));
  _mm_store_si128(reinterpret_cast<__m128i*>(scatter.widths), lanes.widths);
  for (int k = 0; k < 8; ++k) {
    std::memcpy(out, &scatter.bytes[k], sizeof scatter.bytes[k]);
    out += scatter.widths[k];
  }
  return out;
}

// UTF-16 [p, end) into out, which has room for 3 bytes a unit plus 3 (a store may touch up to
// three beyond what it keeps); an unpaired surrogate becomes '?' and clears `clean`.
// Returns the end of what it wrote.
inline char* EncodeUtf8Block(const char16_t* p, const char16_t* end, char* out, bool& clean) {
  bool paired = true;  // a local: the bytes written through out could alias the caller's flag
  __m128i alone = _mm_setzero_si128();
  Utf8Scatter8 scatter;
  while (p != end) {
    // Units of three bytes each are the bulk of text outside the Latin scripts: eight at a time.
    if (end - p >= 8 && EncodeEightOfThree(p, out)) {
      p += 8;
      out += 24;
      continue;
    }
    const uint32_t c = *p;
    if (c < 0x80) {
      // ASCII comes in runs: eight units at a time, or this one when fewer are left.
      const size_t ascii = NarrowAsciiRun(p, end, out);
      const size_t taken = ascii ? ascii : 1;
      out[0] = static_cast<char>(c);
      p += taken;
      out += taken;
      continue;
    }
    // Any other eight, widths and surrogates mixed: each lane's bytes at once.
    if (end - p >= 9) {
      const Utf16Lanes lanes = Utf16LanesOf(p, _mm_setzero_si128());
      alone = _mm_or_si128(alone, lanes.alone);
      out = WriteUtf16Lanes(lanes, out, scatter);
      // A pair begun in the last lane was written whole.
      p += 8 + (_mm_movemask_epi8(lanes.highOfPair) >> 15);
      continue;
    }
    if (__builtin_expect(IsSurrogate(c), 0)) {
      const char32_t cp = PairAt(p, end);
      paired &= cp != 0;
      const uint32_t bytes = cp ? Utf8BytesOfPair(cp) : '?';
      std::memcpy(out, &bytes, sizeof bytes);
      out += cp ? 4 : 1;
      p += cp ? 2 : 1;
      continue;
    }
    // Two bytes or three: both forms are built and one is chosen by a select.
    const uint32_t two = (0xC0 | c >> 6) | (0x80 | (c & 0x3F)) << 8;
    const uint32_t wide = c >= 0x800;
    const uint32_t bytes = wide ? Utf8BytesOfThree(c) : two;
    std::memcpy(out, &bytes, sizeof bytes);  // little-endian: the first byte lowest
    out += 2 + wide;
    ++p;
  }
  explicit_bzero(&scatter, sizeof scatter);
  clean &= paired && _mm_movemask_epi8(alone) == 0;
  return out;
}

// The Windows-1252 byte of every unit up to the last one it maps, -1 where it has none, and one
// -1 beyond them that stands for every unit above: a load, a select and no branch a unit.
inline constexpr auto kCp1252OfUnit = [] {
  std::array<int16_t, kCp1252HighMax + 2> bytes{};
  for (unsigned c = 0; c <= kCp1252HighMax; ++c) bytes[c] = static_cast<int16_t>(CodePointToCp1252(c));
  bytes[kCp1252HighMax + 1] = -1;
  return bytes;
}();

inline int Cp1252Byte(char16_t c) { return kCp1252OfUnit[c <= kCp1252HighMax ? c : kCp1252HighMax + 1]; }

// The units whose byte only the table knows: the C1 controls' range and the spans above Latin-1
// that hold the 27 units 1252 maps there. Every other unit is its own byte (up to U+00FF) or has
// none, so random units (one in eight of them between U+0100 and U+2122) seldom go to the table.
struct UnitSpan {
  char16_t first;
  char16_t last;
};

// Three spans: each is a compare more for every eight units, and the spans are so narrow that
// the units between them that have no byte (one in a hundred of random units) cost little.
inline constexpr UnitSpan kCp1252TableSpans[] = {{0x0080, 0x009F}, {0x0152, 0x02DC}, {0x2013, 0x2122}};

inline constexpr bool InCp1252TableSpan(char32_t c) {
  for (const UnitSpan& span : kCp1252TableSpans)
    if (c >= span.first && c <= span.last) return true;
  return false;
}

static_assert(
    [] {
      for (char32_t c = 0x80; c <= kCp1252HighMax; ++c)  // above it none has a byte
        if (!InCp1252TableSpan(c) && CodePointToCp1252(c) != (c <= 0xFF ? static_cast<int>(c) : -1)) return false;
      return true;
    }(),
    "outside the table's spans a unit up to U+00FF is its own byte and one above has none");

// The lanes in the span at `index`: its bounds are template arguments, so that they are constants
// in the code rather than read from the table each time.
template <size_t index>
__m128i Cp1252TableSpanLanes(__m128i units) {
  constexpr UnitSpan span = kCp1252TableSpans[index];
  const __m128i from = _mm_sub_epi16(units, _mm_set1_epi16(static_cast<short>(span.first)));
  return LanesBelow(from, static_cast<uint16_t>(span.last - span.first + 1));
}

template <size_t... index>
__m128i Cp1252TableLanes(__m128i units, std::index_sequence<index...>) {
  return (Cp1252TableSpanLanes<index>(units) | ...);
}

inline __m128i Cp1252TableLanes(__m128i units) {
  return Cp1252TableLanes(units, std::make_index_sequence<std::size(kCp1252TableSpans)>());
}

// UTF-16 [p, end) into out, a byte a code point (room for a byte a unit); a code point with no
// 1252 form (or an unpaired surrogate) becomes `fallback` and clears `clean`.
inline char* EncodeCp1252Block(const char16_t* p, const char16_t* end, char fallback, char* out, bool& clean) {
  bool mapped = true;  // a local: the bytes written through out could alias the caller's flag
  const __m128i fallbacks = _mm_set1_epi16(static_cast<unsigned char>(fallback));
  while (p != end) {
    // Eight units none of which begins a pair are eight code points (an unpaired surrogate is
    // one, with no byte): narrowed at once, each as itself, or as the fallback where it is above
    // Latin-1 and outside the table's spans; those in the spans are then written again from
    // the table.
    if (end - p >= 9) {
      const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const __m128i surrogates = SurrogateLanes(units);
      // Text of a script 1252 has no letter for: eight fallbacks.
      if (_mm_movemask_epi8(_mm_or_si128(LanesBelow(units, kCp1252HighMax + 1), surrogates)) == 0) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(fallbacks, fallbacks));
        mapped = false;
        p += 8;
        out += 8;
        continue;
      }
      if (_mm_movemask_epi8(surrogates) == 0 || !BeginsPair(units, p + 1)) {
        const __m128i byTable = Cp1252TableLanes(units);
        const __m128i unmapped = _mm_andnot_si128(_mm_or_si128(byTable, LanesBelow(units, 0x100)), _mm_set1_epi16(-1));
        const __m128i bytes = _mm_or_si128(_mm_and_si128(unmapped, fallbacks), _mm_andnot_si128(unmapped, units));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
        mapped &= _mm_movemask_epi8(unmapped) == 0;
        const __m128i laneBits = _mm_packs_epi16(byTable, _mm_setzero_si128());
        for (unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(laneBits)); lanes != 0; lanes &= lanes - 1) {
          const unsigned k = static_cast<unsigned>(__builtin_ctz(lanes));
          const int b = Cp1252Byte(p[k]);
          mapped &= b >= 0;
          out[k] = b >= 0 ? static_cast<char>(b) : fallback;
        }
        p += 8;
        out += 8;
        continue;
      }
    }
    // Eight where a pair begins, or the last few, a code point at a time: a pair is one code
    // point above U+FFFF, one fallback for both halves.
    for (const char16_t* stop = end - p > 8 ? p + 8 : end; p < stop; ++p) {
      if (__builtin_expect(IsSurrogate(*p), 0) && PairAt(p, end)) ++p;
      const int b = Cp1252Byte(*p);
      mapped &= b >= 0;
      *out++ = b >= 0 ? static_cast<char>(b) : fallback;
    }
  }
  clean &= mapped;
  return out;
}

}  // namespace platform::text_detail
