// Internal: UTF-8 to UTF-16 without a branch on the kind of each byte.
//
// Text from outside mixes ASCII, valid sequences and malformed bytes in any order; a decoder that
// branches on each byte's kind mispredicts about every other byte of such text. Here sixteen
// bytes at a time are looked at together: every byte up to the first lead of a sequence stands
// alone (an ASCII character, or a malformed byte that becomes U+FFFD) and is widened with the
// others at once; only the sequences are decoded one by one, each without a branch on its bytes.
#pragma once

#include <emmintrin.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The same for a lead with at least four bytes from it to the end, without a branch: random
// bytes break a sequence about as often as not, and its length, its validity and whether it
// needs a pair are chosen by arithmetic on all four bytes at once.
inline const unsigned char* DecodeUtf8SequenceOf4(const unsigned char* p, char16_t*& out, bool& clean) {
  const Utf8Lead lead = kUtf8Leads[p[0]];
  const uint32_t more = lead.more;
  const uint32_t second = (p[1] - uint32_t{lead.lo}) <= uint32_t(lead.hi - lead.lo);
  const uint32_t third = second & (more >= 2) & ((p[2] & 0xC0) == 0x80);
  const uint32_t fourth = third & (more >= 3) & ((p[3] & 0xC0) == 0x80);
  const uint32_t taken = 1 + second + third + fourth;  // the longest valid prefix
  const uint32_t complete = taken == more + 1;
  const uint32_t all = (uint32_t(p[0]) & (0x3Fu >> more)) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 |
                       (p[3] & 0x3Fu);
  const uint32_t cp = all >> (6 * (3 - more));
  const uint32_t pair = complete & (cp >= 0x10000);
  const uint32_t single = complete ? cp : uint32_t{kReplacement};
  out[0] = static_cast<char16_t>(pair ? 0xD800 + ((cp - 0x10000) >> 10) : single);
  out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  out += 1 + pair;
  clean &= complete != 0;
  return p + taken;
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
  const auto valid = [](uint32_t cp) { return cp >= 0x800 && cp - 0xD800 >= 0x800; };
  if (!(valid(first) & valid(second))) return false;
  out[0] = static_cast<char16_t>(first);
  out[1] = static_cast<char16_t>(second);
  return true;
}

// Sixteen bytes at p, each standing alone: an ASCII character widened, anything above 0x7F (a
// continuation without its lead, or a byte no sequence starts with) as U+FFFD. Returns the byte
// masks of the bytes above 0x7F and of the leads among them.
inline void WidenAlone16(const unsigned char* p, char16_t* out, unsigned& high, unsigned& leads) {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i zero = _mm_setzero_si128();
  const __m128i above = _mm_cmplt_epi8(bytes, zero);  // signed: 0x80-0xFF
  // Leads are C2-F4, signed -62 to -12.
  const __m128i isLead = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(-11)));
  high = static_cast<unsigned>(_mm_movemask_epi8(above));
  leads = static_cast<unsigned>(_mm_movemask_epi8(isLead));
  const __m128i replacement = _mm_set1_epi16(static_cast<short>(kReplacement));
  const auto widen = [&](__m128i units, __m128i replaced) {
    return _mm_or_si128(_mm_andnot_si128(replaced, units), _mm_and_si128(replaced, replacement));
  };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   widen(_mm_unpacklo_epi8(bytes, zero), _mm_unpacklo_epi8(above, above)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8),
                   widen(_mm_unpackhi_epi8(bytes, zero), _mm_unpackhi_epi8(above, above)));
}

// Decodes [p, end) into out, which has room for a unit a byte; clears `clean` when anything was
// malformed. Returns the end of what it wrote. Each round widens the bytes that stand alone up to
// the next lead, sixteen at a time, then decodes the sequence that lead starts: whether a byte
// is a lead is never a branch of its own, which random bytes (a lead at every fifth) mispredict.
// Runs of three-byte sequences go two at a time. Neither ASCII nor random bytes nor a run of
// sequences costs a branch a byte.
inline char16_t* DecodeUtf8(const unsigned char* p, const unsigned char* end, char16_t* out, bool& clean) {
  bool ok = true;  // a local, kept in a register rather than written back a chunk at a time
  // Sixteen bytes to widen, and the four of a sequence whose lead is the last of them.
  while (end - p >= 19) {
    if (DecodeTwoOfThree(p, out)) {
      p += 6;
      out += 2;
      continue;
    }
    unsigned high;
    unsigned leads;
    WidenAlone16(p, out, high, leads);  // all sixteen are written; those before the first lead kept
    const unsigned alone = leads ? static_cast<unsigned>(__builtin_ctz(leads)) : 16;
    ok &= (high & ((1u << alone) - 1)) == 0;
    p += alone;
    out += alone;
    if (alone != 16) p = DecodeUtf8SequenceOf4(p, out, ok);
  }
  while (p != end) {
    if (IsUtf8Lead(*p)) {
      p = DecodeUtf8Sequence(p, end, out, ok);
      continue;
    }
    const bool malformed = *p >= 0x80;
    ok &= !malformed;
    *out++ = malformed ? kReplacement : char16_t(*p);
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
