// Internal: which bytes of UTF-8 start an output unit, sixteen bytes at once, and the count of
// units that follows from it.
//
// A malformed sequence becomes one U+FFFD for its longest valid prefix, and a lead byte can
// never be taken by the sequence before it (it is not a continuation). So whether byte i is
// taken by a sequence depends only on the three bytes before it: the lead at i-1, i-2 or i-3
// and how far its own valid prefix reaches. Every other byte starts a unit (ASCII, a sequence,
// or a U+FFFD), and a whole four-byte sequence adds a second (the pair). Nothing waits for where
// the previous sequence ended: sixteen bytes are classified at once, and a sequence that runs
// past them hands the bytes it takes to the next sixteen.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace platform::text_detail {

// What each of sixteen bytes is, in 8-bit lanes (all ones where true).
struct Utf8Lanes {
  __m128i high;     // 0x80 or above
  __m128i taken;    // taken by a sequence that starts before it: no unit of its own
  __m128i two;      // starts a whole two-byte sequence
  __m128i three;    // ... three-byte
  __m128i four;     // ... four-byte: its code point is a pair
  __m128i spill;    // lanes 0-2: the bytes after these sixteen that their sequences take
};

// Reads the 19 bytes at p. `spill` is what the sixteen bytes before p handed on (zero at the
// start of a text and after a whole sequence).
inline Utf8Lanes Utf8LanesOf(const unsigned char* p, __m128i spill) {
  const auto load = [p](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
  const auto bytes = [](int b) { return _mm_set1_epi8(static_cast<char>(b)); };
  const __m128i b0 = load(0);
  const __m128i b1 = load(1);
  // Signed compares: 0x80-0xBF are -128 to -65, the leads C2-F4 -62 to -12.
  const __m128i lead = _mm_and_si128(_mm_cmpgt_epi8(b0, bytes(0xC1)), _mm_cmplt_epi8(b0, bytes(0xF5)));
  const __m128i longer = _mm_cmpgt_epi8(b0, bytes(0xDF));  // E0 and above: three or four bytes
  const __m128i four = _mm_cmpgt_epi8(b0, bytes(0xEF));
  const auto is = [&](int b) { return _mm_cmpeq_epi8(b0, bytes(b)); };
  // The range of the byte after a lead: 80-BF, narrowed where the shortest form (E0, F0), the
  // surrogates (ED) or U+10FFFF (F4) forbid; tested as (b1 - low) <= width, unsigned.
  const __m128i low = _mm_or_si128(bytes(0x80), _mm_or_si128(_mm_and_si128(is(0xE0), bytes(0x20)),
                                                             _mm_and_si128(is(0xF0), bytes(0x10))));
  const __m128i narrowed = _mm_or_si128(_mm_and_si128(_mm_or_si128(is(0xE0), is(0xED)), bytes(0x20)),
                                        _mm_or_si128(_mm_and_si128(is(0xF0), bytes(0x10)),
                                                     _mm_and_si128(is(0xF4), bytes(0x30))));
  const __m128i width = _mm_sub_epi8(bytes(0x3F), narrowed);
  const __m128i zero = _mm_setzero_si128();
  const __m128i second = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_sub_epi8(b1, low), width), zero);
  const auto continuation = [&](__m128i b) { return _mm_cmplt_epi8(b, bytes(0xC0)); };
  // t1: a lead and its second byte; t2: and a third; t3: and a fourth.
  const __m128i t1 = _mm_and_si128(lead, second);
  const __m128i t2 = _mm_and_si128(_mm_and_si128(t1, longer), continuation(load(2)));
  const __m128i t3 = _mm_and_si128(_mm_and_si128(t2, four), continuation(load(3)));
  Utf8Lanes lanes;
  lanes.high = _mm_cmplt_epi8(b0, zero);
  lanes.taken = _mm_or_si128(_mm_or_si128(spill, _mm_slli_si128(t1, 1)),
                             _mm_or_si128(_mm_slli_si128(t2, 2), _mm_slli_si128(t3, 3)));
  lanes.two = _mm_andnot_si128(longer, t1);
  lanes.three = _mm_andnot_si128(four, t2);
  lanes.four = t3;
  lanes.spill = _mm_or_si128(_mm_srli_si128(t1, 15), _mm_or_si128(_mm_srli_si128(t2, 14), _mm_srli_si128(t3, 13)));
  return lanes;
}

// The lanes that start a U+FFFD: a byte above 0x7F that is neither taken nor a whole sequence.
inline __m128i MalformedLanes(const Utf8Lanes& lanes) {
  const __m128i whole = _mm_or_si128(lanes.two, _mm_or_si128(lanes.three, lanes.four));
  return _mm_andnot_si128(_mm_or_si128(lanes.taken, whole), lanes.high);
}

// The units each lane starts, as bytes: 0 when taken, 2 for a pair, 1 otherwise.
inline __m128i UnitsOfLanes(const Utf8Lanes& lanes) {
  return _mm_sub_epi8(_mm_andnot_si128(lanes.taken, _mm_set1_epi8(1)), lanes.four);
}

// How many bytes at the start of a block the previous block's sequences took (their lanes are
// the first ones, one after another).
inline size_t TakenBytes(__m128i spill) {
  return static_cast<size_t>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(spill))));
}

// The UTF-16 length of UTF-8 [p, end) as the decoder writes it, counted without decoding.
// Clears `clean` when anything is malformed; a strict count stops there, its count then of no use.
inline size_t CountUtf8(const unsigned char* p, const unsigned char* end, bool strict, bool& clean) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sums = zero;  // units, in the two 64-bit lanes of the byte sums
  __m128i malformed = zero;
  __m128i spill = zero;
  size_t ascii = 0;
  const auto add = [&](const Utf8Lanes& lanes, __m128i inText) {
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(UnitsOfLanes(lanes), inText), zero));
    malformed = _mm_or_si128(malformed, _mm_and_si128(MalformedLanes(lanes), inText));
    spill = lanes.spill;
  };
  const __m128i all = _mm_set1_epi8(-1);
  while (end - p >= 19) {
    if (_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) == 0) {
      ascii += 16;  // no byte of it can be taken: those are continuations
      spill = zero;
    } else {
      add(Utf8LanesOf(p, spill), all);
      if (strict && _mm_movemask_epi8(malformed) != 0) break;
    }
    p += 16;
  }
  if (p != end && end - p < 19) {
    // The last bytes from a copy whose zeros end every sequence as the end of the text does;
    // the copy may hold a secret and is cleared.
    alignas(16) unsigned char last[48] = {};
    const size_t left = static_cast<size_t>(end - p);
    std::memcpy(last, p, left);
    for (size_t at = 0; at < left; at += 16) {
      alignas(16) unsigned char inText[16];
      for (size_t k = 0; k < 16; ++k) inText[k] = at + k < left ? 0xFF : 0;
      add(Utf8LanesOf(last + at, spill), _mm_load_si128(reinterpret_cast<const __m128i*>(inText)));
    }
    explicit_bzero(last, sizeof last);
  }
  if (_mm_movemask_epi8(malformed) != 0) clean = false;
  alignas(16) uint64_t halves[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(halves), sums);
  return ascii + halves[0] + halves[1];
}

}  // namespace platform::text_detail
