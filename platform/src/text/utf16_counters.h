// Internal: the size of UTF-16 text once encoded, counted without encoding it.
//
// A Win32 size query only needs the count, and encoding the text into a scratch block to count
// what was written costs as much as the conversion itself. Eight units are weighed at once (a
// UTF-8 length of 1 + (unit >= 0x80) + (unit >= 0x800), surrogates by whether they pair); the
// last few are counted a unit at a time, pairs whole.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "utf16_encoders.h"

namespace platform::text_detail {

struct Utf16Sizes {
  size_t utf8Bytes = 0;   // an unpaired surrogate as its '?'
  size_t codePoints = 0;  // a pair as one: the bytes of Windows-1252
  bool paired = true;     // no surrogate was unpaired
};

// Adds the units from p up to at least `stop` (one more when a pair straddles it) to `sizes`.
inline const char16_t* CountUnits(const char16_t* p, const char16_t* stop, const char16_t* end, Utf16Sizes& sizes) {
  while (p < stop) {
    const uint32_t c = *p;
    ++sizes.codePoints;
    if (__builtin_expect(IsSurrogate(c), 0)) {
      const bool pair = PairAt(p, end) != 0;
      sizes.paired &= pair;
      sizes.utf8Bytes += pair ? 4 : 1;
      p += pair ? 2 : 1;
      continue;
    }
    sizes.utf8Bytes += 1 + (c >= 0x80) + (c >= 0x800);
    ++p;
  }
  return p;
}

// Each 16-bit lane of the weights gains at most 4 a round: they are summed before they overflow.
constexpr size_t kRoundsPerSum = 0xFFFF / 4;

inline size_t SumLanes(__m128i weights) {
  // Widened to 32 bits first: a lane may hold up to 0xFFFF, which the signed multiply-add would
  // read as -1.
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_add_epi32(_mm_unpacklo_epi16(weights, zero), _mm_unpackhi_epi16(weights, zero));
  alignas(16) uint32_t sums[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(sums), wide);
  return size_t{sums[0]} + sums[1] + sums[2] + sums[3];
}

// The sizes of UTF-16 [p, end) in UTF-8 and in Windows-1252. Eight units are weighed at once,
// surrogates with them: a high half whose next unit is a low half weighs the pair's four bytes
// and the low half nothing, any other surrogate the one byte of its '?'. Whether a unit is the
// low half of a pair depends only on the unit before it, so the lanes need no walk; the pair
// across the last lane is handed to the next eight.
inline Utf16Sizes CountUtf16(const char16_t* p, const char16_t* end) {
  Utf16Sizes sizes;
  const __m128i zero = _mm_setzero_si128();
  __m128i weights = zero;
  __m128i codePoints = zero;
  __m128i unpaired = zero;
  __m128i lowOfPair = zero;  // lane 0: the unit at p ends a pair that began before it
  size_t rounds = 0;
  const auto sum = [&] {
    sizes.utf8Bytes += SumLanes(weights);
    sizes.codePoints += SumLanes(codePoints);
    weights = codePoints = zero;
    rounds = 0;
  };
  const __m128i ones = _mm_set1_epi16(1);
  while (end - p >= 9) {
    // Eight without a surrogate (nor a pair's low half, which is one) weigh by width alone.
    const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(SurrogateLanes(units)) == 0) {
      weights = _mm_add_epi16(weights, Utf8WidthsBesideSurrogates(units));
      codePoints = _mm_add_epi16(codePoints, ones);
      lowOfPair = zero;
    } else {
      const Utf16Lanes lanes = Utf16LanesOf(p, lowOfPair);
      weights = _mm_add_epi16(weights, lanes.widths);
      codePoints = _mm_add_epi16(codePoints, _mm_add_epi16(ones, lanes.lowOfPair));
      unpaired = _mm_or_si128(unpaired, lanes.alone);
      lowOfPair = _mm_srli_si128(lanes.highOfPair, 14);
    }
    p += 8;
    if (++rounds == kRoundsPerSum) sum();
  }
  sum();
  sizes.paired = _mm_movemask_epi8(unpaired) == 0;
  if (_mm_movemask_epi8(lowOfPair) != 0) ++p;  // counted with its high half
  CountUnits(p, end, end, sizes);
  return sizes;
}

}  // namespace platform::text_detail
