// Internal: UTF-8 to UTF-16 without a branch on the kind of each byte.
//
// Text from outside mixes ASCII, valid sequences and malformed bytes in any order; a decoder that
// branches on each byte's kind mispredicts about every other byte of such text, and one that
// decodes a sequence at a time waits for each sequence's end before it can look at the next.
// Here ASCII is widened sixteen bytes at once, runs of three-byte sequences (text outside the
// Latin scripts) are checked and decoded two at a time, and any other sixteen bytes are
// classified at once (utf8_lanes.h) and each lane's units computed in vector lanes.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "utf8_lanes.h"

namespace platform::text_detail {

constexpr char16_t kReplacement = u'\uFFFD';

// What a UTF-8 lead byte starts: how many continuation bytes follow, and the range the first of
// them must fall in (narrower than 80-BF where the shortest form, the surrogates or U+10FFFF
// forbid). `more` is 0 for a byte that stands alone, an ASCII character or a malformed byte.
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

inline bool IsUtf8Lead(unsigned char b) { return kUtf8Leads[b].more != 0; }

// Decodes the sequence whose lead is at p into out. A malformed sequence (bad continuation,
// overlong, surrogate, above U+10FFFF, cut short by the end) becomes one U+FFFD for its longest
// valid prefix, the way current decoders resynchronise: the byte that broke it is read again as
// the start of what follows. Returns where the next sequence starts.
inline const unsigned char* DecodeUtf8Sequence(const unsigned char* p, const unsigned char* end, char16_t*& out,
                                               bool& clean) {
  const Utf8Lead lead = kUtf8Leads[*p];
  char32_t cp = *p++ & (0x3F >> lead.more);
  bool ok = p != end && *p >= lead.lo && *p <= lead.hi;
  if (ok) cp = (cp << 6) | (*p++ & 0x3F);
  for (int k = 1; ok && k < lead.more; ++k) {
    ok = p != end && (*p & 0xC0) == 0x80;
    if (ok) cp = (cp << 6) | (*p++ & 0x3F);
  }
  if (!ok) {
    *out++ = kReplacement;
    clean = false;
  } else if (cp >= 0x10000) {
    cp -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (cp >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    *out++ = static_cast<char16_t>(cp);
  }
  return p;
}

// Two valid three-byte sequences at p (eight bytes readable there) into out[0] and out[1]; false,
// with nothing written, when the six bytes are anything else. Text outside the Latin scripts is
// mostly such runs: two sequences checked and decoded by arithmetic on one load.
inline bool DecodeTwoOfThree(const unsigned char* p, char16_t* out) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);  // little-endian: p[0] lowest
  if ((w & 0xC0C0F0C0C0F0) != 0x8080E08080E0) return false;
  const uint32_t first = uint32_t(w & 0x0F) << 12 | uint32_t(w >> 2 & 0x0FC0) | uint32_t(w >> 16 & 0x3F);
  const uint32_t second = uint32_t(w >> 24 & 0x0F) << 12 | uint32_t(w >> 26 & 0x0FC0) | uint32_t(w >> 40 & 0x3F);
  // Neither overlong (below U+0800) nor a surrogate.
  const auto valid = [](uint32_t cp) -> uint32_t { return cp >= 0x800 && cp - 0xD800 >= 0x800; };
  if (!(valid(first) & valid(second))) return false;
  out[0] = static_cast<char16_t>(first);
  out[1] = static_cast<char16_t>(second);
  return true;
}

// The units of sixteen bytes whose lanes are known, as each lane would start them: the first
// unit in 16-bit lanes (two halves of eight), and the second, the low half of a pair. A lane
// that is not a whole sequence or ASCII gets U+FFFD; a taken lane gets what it gets, unused.
struct Utf8Units {
  __m128i first[2];
  __m128i second[2];
};

inline Utf8Units UnitsOf(const unsigned char* p, const Utf8Lanes& lanes) {
  const auto load = [p](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)); };
  const auto units = [](int u) { return _mm_set1_epi16(static_cast<short>(u)); };
  const auto select = [](__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
  };
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes[4] = {load(0), load(1), load(2), load(3)};
  Utf8Units out;
  for (int half = 0; half < 2; ++half) {
    const auto widen = [half, zero](__m128i v) {
      return half ? _mm_unpackhi_epi8(v, zero) : _mm_unpacklo_epi8(v, zero);
    };
    const auto widenMask = [half](__m128i m) { return half ? _mm_unpackhi_epi8(m, m) : _mm_unpacklo_epi8(m, m); };
    const __m128i w0 = widen(bytes[0]);
    const __m128i x1 = _mm_and_si128(widen(bytes[1]), units(0x3F));
    const __m128i w2 = widen(bytes[2]);
    const __m128i x2 = _mm_and_si128(w2, units(0x3F));
    const __m128i x3 = _mm_and_si128(widen(bytes[3]), units(0x3F));
    const __m128i two = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w0, 6), units(0x7C0)), x1);
    const __m128i three = _mm_or_si128(_mm_slli_epi16(w0, 12), _mm_or_si128(_mm_slli_epi16(x1, 6), x2));
    // A code point above U+FFFF: 0xD800 + ((cp - 0x10000) >> 10), then 0xDC00 + its low ten bits.
    const __m128i top = _mm_or_si128(_mm_slli_epi16(x1, 2), _mm_and_si128(_mm_srli_epi16(w2, 4), units(3)));
    const __m128i above = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w0, 8), units(0x700)), top);
    __m128i first = select(widenMask(lanes.high), units(kReplacement), w0);
    first = select(widenMask(lanes.two), two, first);
    first = select(widenMask(lanes.three), three, first);
    out.first[half] = select(widenMask(lanes.four), _mm_add_epi16(units(0xD7C0), above), first);
    const __m128i low = _mm_or_si128(_mm_and_si128(_mm_slli_epi16(w2, 6), units(0x3C0)), x3);
    out.second[half] = _mm_or_si128(units(0xDC00), low);
  }
  return out;
}

// Where the units of a block wait to be written a lane at a time. It holds decoded text: the
// decoder clears it before it returns.
struct Utf8Scatter {
  alignas(16) uint32_t both[16];  // first unit low, second high
  alignas(16) uint8_t counts[16];
};

// Writes the units the sixteen lanes at p start to out, which has room for a unit for each of the
// 19 bytes read there and for the one a pair handed on before them; returns the end of what it
// kept. A lane after the first taken or pair lane stores both of its units and moves on by its
// count, 0 to 2, with no branch on what the bytes are.
inline char16_t* WriteLanes(const unsigned char* p, const Utf8Lanes& lanes, char16_t* out, Utf8Scatter& scatter) {
  const Utf8Units units = UnitsOf(p, lanes);
  // Every lane up to the first that is taken or a pair is one unit: all sixteen are stored at
  // once, and those from that lane on are written again a lane at a time.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), units.first[0]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), units.first[1]);
  const unsigned irregular = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(lanes.taken, lanes.four)));
  if (irregular == 0) return out + 16;
  auto* both = reinterpret_cast<__m128i*>(scatter.both);
  for (int half = 0; half < 2; ++half) {
    _mm_store_si128(both + 2 * half, _mm_unpacklo_epi16(units.first[half], units.second[half]));
    _mm_store_si128(both + 2 * half + 1, _mm_unpackhi_epi16(units.first[half], units.second[half]));
  }
  _mm_store_si128(reinterpret_cast<__m128i*>(scatter.counts), UnitsOfLanes(lanes));
  const int first = __builtin_ctz(irregular);
  out += first;
  for (int k = first; k < 16; ++k) {
    std::memcpy(out, &scatter.both[k], sizeof scatter.both[k]);
    out += scatter.counts[k];
  }
  return out;
}

// Decodes [p, end) into out, which has room for a unit a byte; clears `clean` when anything was
// malformed. Returns the end of what it wrote. Nothing waits for the end of the sequence before:
// random bytes (a sequence at about every fifth) cost no branch a sequence.
inline char16_t* DecodeUtf8(const unsigned char* p, const unsigned char* end, char16_t* out, bool& clean) {
  const __m128i zero = _mm_setzero_si128();
  __m128i malformed = zero;
  __m128i spill = zero;
  Utf8Scatter scatter;
  // Sixteen bytes, and the three after them that a sequence of the last one may take.
  while (end - p >= 19) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (_mm_movemask_epi8(bytes) == 0) {
      // None of them is taken (those are continuations), and none starts a sequence.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(bytes, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(bytes, zero));
      p += 16;
      out += 16;
      spill = zero;
      continue;
    }
    // A taken byte is a continuation, never the lead this looks for: spill is zero here.
    if (DecodeTwoOfThree(p, out)) {
      p += 6;
      out += 2;
      continue;
    }
    const Utf8Lanes lanes = Utf8LanesOf(p, spill);
    malformed = _mm_or_si128(malformed, MalformedLanes(lanes));
    out = WriteLanes(p, lanes, out, scatter);
    spill = lanes.spill;
    p += 16;
  }
  explicit_bzero(&scatter, sizeof scatter);
  bool ok = _mm_movemask_epi8(malformed) == 0;
  p += TakenBytes(spill);
  while (p != end) {
    if (IsUtf8Lead(*p)) {
      p = DecodeUtf8Sequence(p, end, out, ok);
      continue;
    }
    const bool broken = *p >= 0x80;
    ok &= !broken;
    *out++ = broken ? kReplacement : char16_t(*p);
    ++p;
  }
  clean &= ok;
  return out;
}

// Where a block of UTF-8 may end so that it decodes as it would in the whole text: not after a
// lead whose sequence could go on past it. A sequence is at most four bytes, so only a lead among
// the last three can be cut; the block ends before it (what was open before that lead, the lead
// breaks, as the end of the block does). At least one byte is taken while any is left.
inline const unsigned char* BlockEnd(const unsigned char* p, const unsigned char* end, size_t block) {
  if (static_cast<size_t>(end - p) <= block) return end;
  const unsigned char* stop = p + block;
  for (const unsigned char* q = stop - 1; q >= stop - 3 && q > p; --q)
    if (IsUtf8Lead(*q)) return q;
  return stop;
}

}  // namespace platform::text_detail
