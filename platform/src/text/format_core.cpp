// The formatting core: parses one conversion at a time and renders it with the Windows
// conventions (see platform/format.h).
#include "format_core.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string_view>

#include "platform/diag.h"
#include "platform/format.h"
#include "platform/text.h"
#include "transcode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform::format_detail {

namespace {

enum class SizePrefix { None, Char, Short, Long, LongLong, Pointer, Int32, Wide, LongDouble };

struct Spec {
  bool left = false, plus = false, space = false, alt = false, zero = false;
  int width = 0;
  int precision = -1;  // none
  SizePrefix size = SizePrefix::None;
  char conv = 0;
};

unsigned IntegerBits(SizePrefix size) {
  switch (size) {
    case SizePrefix::Char: return 8;
    case SizePrefix::Short: return 16;
    case SizePrefix::LongLong: return 64;
    case SizePrefix::Pointer: return sizeof(void*) * 8;
    default: return 32;  // none, l, I32: the Windows long is 32 bits
  }
}

// The digits of v in base 8, 10 or 16, written backwards so that they end at `end`; returns
// where they start. Each base has its own loop: a division by a variable base costs tens of
// cycles a digit.
template <class Ch>
Ch* DigitsBefore(Ch* end, uint64_t v, unsigned base, bool upper) {
  switch (base) {
    case 16: {
      const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
      do *--end = static_cast<Ch>(set[v & 0xF]);
      while (v >>= 4);
      break;
    }
    case 8:
      do *--end = static_cast<Ch>('0' + (v & 7));
      while (v >>= 3);
      break;
    default:
      do *--end = static_cast<Ch>('0' + v % 10);
      while (v /= 10);
      break;
  }
  return end;
}

// A pointer is every one of its hex digits, upper case, leading zeros included.
constexpr size_t kPointerDigits = sizeof(void*) * 2;
static_assert(kPointerDigits == 16);

#if defined(__SSE2__)
// All sixteen digits in a few vector steps: an event line has five pointers, mostly small handles,
// and finding the first digit and filling the zeros before it one wide unit at a time cost most
// of its formatting.
inline __m128i PointerDigitBytes(uint64_t v) {
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(__builtin_bswap64(v)));  // the top byte first
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi64(bytes, 4), nibble);
  const __m128i digits = _mm_unpacklo_epi8(high, _mm_and_si128(bytes, nibble));  // a byte's high digit first
  const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9)), _mm_set1_epi8('A' - '0' - 10));
  return _mm_add_epi8(_mm_add_epi8(digits, _mm_set1_epi8('0')), letters);
}
inline void PointerDigits(uint64_t v, char (&out)[kPointerDigits]) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), PointerDigitBytes(v));
}
inline void PointerDigits(uint64_t v, char16_t (&out)[kPointerDigits]) {
  const __m128i ascii = PointerDigitBytes(v);
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_unpacklo_epi8(ascii, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), _mm_unpackhi_epi8(ascii, zero));
}
#else
template <class Ch>
void PointerDigits(uint64_t v, Ch (&out)[kPointerDigits]) {
  for (size_t i = kPointerDigits; i-- > 0; v >>= 4) out[i] = static_cast<Ch>("0123456789ABCDEF"[v & 0xF]);
}
#endif

// Where the literal run from p ends: the next '%' or the format's end.
inline const char* NextPercent(const char* p) { return p + std::strcspn(p, "%"); }
#if defined(__SSE2__)
// Two bits a unit of the aligned block: the bytes of the units that are '%' or the end. The block
// may reach a few units before the text or after its end (never into another page): harmless,
// but outside the text for the sanitizers, which are told so.
__attribute__((no_sanitize("address", "thread"))) inline unsigned PercentOrEnd(const __m128i* block) {
  const __m128i units = _mm_load_si128(block);
  const __m128i percent = _mm_cmpeq_epi16(units, _mm_set1_epi16(static_cast<short>(u'%')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(percent, _mm_cmpeq_epi16(units, _mm_setzero_si128()))));
}
// Eight units a compare: a trace line's literal text is most of its length, and a unit at a time
// cost about a sixth of an event line's instructions. The loads are aligned to 16 bytes, so none
// reaches into a page the text does not.
inline const char16_t* NextPercent(const char16_t* p) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(p);
  const __m128i* block = reinterpret_cast<const __m128i*>(address & ~uintptr_t{15});
  unsigned found = PercentOrEnd(block) & (~0u << (address & 15));  // the units before p do not count
  while (found == 0) found = PercentOrEnd(++block);
  return reinterpret_cast<const char16_t*>(reinterpret_cast<const char*>(block) + __builtin_ctz(found));
}
#else
inline const char16_t* NextPercent(const char16_t* p) {
  // Only a unit with no bit outside those of '%' (0x25) can be '%' or the end: one test passes
  // over letters, digits and most punctuation.
  constexpr char16_t kOtherBits = static_cast<char16_t>(~u'%');
  const auto ends = [](char16_t c) { return (c & kOtherBits) == 0 && (c == u'%' || c == 0); };
  // Four units a round: each is read only when the one before it was not the end.
  for (;; p += 4) {
    if (ends(p[0])) return p;
    if (ends(p[1])) return p + 1;
    if (ends(p[2])) return p + 2;
    if (ends(p[3])) return p + 3;
  }
}
#endif

template <class Ch, class Source>
class Engine {
 public:
  static constexpr bool kWide = std::is_same_v<Ch, char16_t>;

  Engine(Source& args, Sink<Ch>& out) : args_(args), out_(out) {}

  void Run(const Ch* p) {
    for (;;) {
      const Ch* run = p;
      p = NextPercent(p);
      out_.Append(run, static_cast<size_t>(p - run));
      if (!*p) return;
      p = Conversion(p);
    }
  }

 private:
  // Renders the conversion starting at '%'; returns where the text goes on.
  const Ch* Conversion(const Ch* start) {
    Spec s;
    const Ch* p = ParseSpec(start + 1, s);
    if (*p == 0) {
      Unknown(start, p, "format ends inside a conversion");
      return p;
    }
    s.conv = static_cast<char>(*p < 0x80 ? *p : '?');
    const Ch* next = p + 1;
    switch (*p) {
      case Ch('d'): case Ch('i'): Integer(s, start, next, 10, true); break;
      case Ch('u'): Integer(s, start, next, 10, false); break;
      case Ch('o'): Integer(s, start, next, 8, false); break;
      case Ch('x'): case Ch('X'): Integer(s, start, next, 16, false); break;
      case Ch('c'): case Ch('C'): Character(s, start, next); break;
      case Ch('s'): case Ch('S'): Text(s, start, next); break;
      case Ch('p'): Pointer(s, start, next); break;
      case Ch('f'): case Ch('F'): case Ch('e'): case Ch('E'):
      case Ch('g'): case Ch('G'): case Ch('a'): case Ch('A'): Real(s, start, next); break;
      case Ch('%'): out_.Put(Ch('%')); break;
      case Ch('n'): {
        // Writing through an argument is how format-string attacks work: refused.
        uint64_t ignored;
        args_.NextPointer(ignored);
        ReportAssertion(__FILE__, __LINE__, "conversion != 'n'", "%n is not supported");
        break;
      }
      default: Unknown(start, next, "unknown conversion"); break;
    }
    return next;
  }

  const Ch* ParseSpec(const Ch* p, Spec& s) {
    // Every flag sorts at or before '0': most conversions have none and pass with one test.
    for (; *p <= Ch('0'); ++p) {
      if (*p == Ch('-')) s.left = true;
      else if (*p == Ch('+')) s.plus = true;
      else if (*p == Ch(' ')) s.space = true;
      else if (*p == Ch('#')) s.alt = true;
      else if (*p == Ch('0')) s.zero = true;
      else break;
    }
    if (*p == Ch('*')) {
      ++p;
      int w = StarArgument();
      if (w < 0) s.left = true;
      s.width = w < 0 ? -w : w;
    } else {
      p = ParseNumber(p, s.width);
    }
    if (*p == Ch('.')) {
      ++p;
      if (*p == Ch('*')) {
        ++p;
        int prec = StarArgument();
        s.precision = prec < 0 ? -1 : prec;
      } else {
        s.precision = 0;
        p = ParseNumber(p, s.precision);
      }
    }
    return ParseSize(p, s.size);
  }

  static const Ch* ParseNumber(const Ch* p, int& value) {
    for (; *p >= Ch('0') && *p <= Ch('9'); ++p)
      value = std::min(value * 10 + static_cast<int>(*p - Ch('0')), 1 << 20);
    return p;
  }

  static const Ch* ParseSize(const Ch* p, SizePrefix& size) {
    switch (*p) {
      case Ch('h'):
        if (p[1] == Ch('h')) return size = SizePrefix::Char, p + 2;
        return size = SizePrefix::Short, p + 1;
      case Ch('l'):
        if (p[1] == Ch('l')) return size = SizePrefix::LongLong, p + 2;
        return size = SizePrefix::Long, p + 1;
      case Ch('I'):
        if (p[1] == Ch('6') && p[2] == Ch('4')) return size = SizePrefix::LongLong, p + 3;
        if (p[1] == Ch('3') && p[2] == Ch('2')) return size = SizePrefix::Int32, p + 3;
        return size = SizePrefix::Pointer, p + 1;
      case Ch('j'): return size = SizePrefix::LongLong, p + 1;
      case Ch('z'): case Ch('t'): return size = SizePrefix::Pointer, p + 1;
      case Ch('w'): return size = SizePrefix::Wide, p + 1;
      case Ch('L'): return size = SizePrefix::LongDouble, p + 1;
      default: return p;
    }
  }

  int StarArgument() {
    uint64_t v = 0;
    if (!args_.NextInteger(32, true, v)) return 0;
    return std::clamp(static_cast<int>(static_cast<int64_t>(v)), -(1 << 20), 1 << 20);
  }

  // Text and characters: %s/%c are the format's own width, %S/%C the other, l/w and h explicit.
  bool WantsWide(const Spec& s) const {
    if (s.size == SizePrefix::Long || s.size == SizePrefix::Wide) return true;
    if (s.size == SizePrefix::Short) return false;
    bool lower = s.conv == 's' || s.conv == 'c';
    return lower == kWide;
  }

  template <class Body>
  void Padded(const Spec& s, size_t length, Ch pad, Body body) {
    size_t width = static_cast<size_t>(s.width);
    size_t fill = width > length ? width - length : 0;
    if (!s.left) out_.Fill(pad, fill);
    body();
    if (s.left) out_.Fill(Ch(' '), fill);
  }

  Ch PadChar(const Spec& s) const { return s.zero && !s.left ? Ch('0') : Ch(' '); }

  void Integer(const Spec& s, const Ch* start, const Ch* end, unsigned base, bool isSigned) {
    uint64_t v = 0;
    if (!args_.NextInteger(IntegerBits(s.size), isSigned, v)) return Literal(start, end);
    bool negative = isSigned && static_cast<int64_t>(v) < 0;
    uint64_t magnitude = negative ? 0 - v : v;
    Ch field[kFieldUnits];
    Ch* const fieldEnd = field + kFieldUnits;
    // No digits for 0 with precision 0.
    Ch* digits = magnitude == 0 && s.precision == 0 ? fieldEnd : DigitsBefore(fieldEnd, magnitude, base, s.conv == 'X');
    const size_t n = static_cast<size_t>(fieldEnd - digits);

    Ch prefix[2];
    size_t np = 0;
    if (negative) prefix[np++] = Ch('-');
    else if (isSigned && s.plus) prefix[np++] = Ch('+');
    else if (isSigned && s.space) prefix[np++] = Ch(' ');
    if (s.alt && base == 16 && magnitude != 0) prefix[np++] = Ch('0'), prefix[np++] = static_cast<Ch>(s.conv);

    size_t zeros = s.precision > static_cast<int>(n) ? static_cast<size_t>(s.precision) - n : 0;
    if (s.alt && base == 8 && zeros == 0 && (n == 0 || digits[0] != Ch('0'))) zeros = 1;
    if (s.zero && !s.left && s.precision < 0 && static_cast<size_t>(s.width) > np + n + zeros)
      zeros = static_cast<size_t>(s.width) - np - n;
    IntegerField(s, field, digits, n, {prefix, np}, zeros);
  }

  // Writes the field of an integer whose n digits end the buffer `field` at `digits`: the sign
  // or 0x, the zeros and the digits are gathered in front of the digits and appended in one
  // piece, unless the zeros do not fit there (a width or precision of dozens).
  void IntegerField(const Spec& s, Ch* field, Ch* digits, size_t n, std::basic_string_view<Ch> prefix, size_t zeros) {
    const size_t np = prefix.size();
    const size_t length = np + zeros + n;
    if (zeros + np <= static_cast<size_t>(digits - field)) {
      Ch* first = digits - zeros - np;
      std::char_traits<Ch>::assign(first + np, zeros, Ch('0'));
      std::char_traits<Ch>::copy(first, prefix.data(), np);
      return Padded(s, length, Ch(' '), [&] { out_.Append(first, length); });
    }
    Ch* const sign = digits - np;
    std::char_traits<Ch>::copy(sign, prefix.data(), np);
    Padded(s, length, Ch(' '), [&] {
      out_.Append(sign, np);
      out_.Fill(Ch('0'), zeros);
      out_.Append(digits, n);
    });
  }

  void Pointer(const Spec& s, const Ch* start, const Ch* end) {
    uint64_t v = 0;
    if (!args_.NextPointer(v)) return Literal(start, end);
    Ch digits[kPointerDigits];
    PointerDigits(v, digits);
    Padded(s, std::size(digits), Ch(' '), [&] { out_.Append(digits, std::size(digits)); });
  }

  void Character(const Spec& s, const Ch* start, const Ch* end) {
    bool wide = WantsWide(s);
    uint64_t v = 0;
    if (!args_.NextInteger(wide ? 16 : 8, false, v)) return Literal(start, end);
    Ch c;
    if constexpr (kWide) {
      c = wide ? static_cast<Ch>(v) : text_detail::Cp1252ToUnit(static_cast<unsigned char>(v));
    } else {
      int b = wide ? text_detail::CodePointToCp1252(static_cast<char32_t>(v)) : static_cast<int>(v);
      c = static_cast<Ch>(b < 0 ? '?' : b);
    }
    Padded(s, 1, PadChar(s), [&] { out_.Put(c); });
  }

  void Text(const Spec& s, const Ch* start, const Ch* end) {
    bool wide = WantsWide(s);
    TextArg t{};
    if (!args_.NextText(wide, t)) return Literal(start, end);
    if (!t.ptr) {
      static constexpr char kNull[] = "(null)";
      size_t n = std::min<size_t>(6, s.precision < 0 ? 6 : static_cast<size_t>(s.precision));
      return Padded(s, n, PadChar(s), [&] { out_.AppendAscii(kNull, n); });
    }
    if (wide)
      WriteText(s, static_cast<const char16_t*>(t.ptr), t.length);
    else
      WriteText(s, static_cast<const char*>(t.ptr), t.length);
  }

  // Length of a string argument, never reading past the precision: "%.*s" is how the system
  // prints buffers that are not terminated.
  template <class Src>
  static size_t SourceLength(const Src* p, size_t length, int precision) {
    if (precision < 0) {
      if (length != Arg::kNulTerminated) return length;
      if constexpr (std::is_same_v<Src, char16_t>) return StrLen(p);  // eight units a compare
      return std::char_traits<Src>::length(p);
    }
    size_t limit = static_cast<size_t>(precision);
    if (length != Arg::kNulTerminated) return std::min(length, limit);
    size_t n = 0;
    while (n < limit && p[n]) ++n;
    return n;
  }

  template <class Src>
  void WriteText(const Spec& s, const Src* p, size_t length) {
    std::basic_string_view<Src> src(p, SourceLength(p, length, s.precision));
    if constexpr (std::is_same_v<Src, Ch>) {
      Padded(s, src.size(), PadChar(s), [&] { out_.Append(src.data(), src.size()); });
    } else if constexpr (kWide) {
      Padded(s, src.size(), PadChar(s), [&] {
        out_.AppendMapped(src.data(), src.size(), [](char b) {
          // ASCII is the same unit in 1252 and UTF-16: only the upper half needs the table.
          const auto byte = static_cast<unsigned char>(b);
          return byte < 0x80 ? static_cast<Ch>(byte) : text_detail::Cp1252ToUnit(byte);
        });
      });
    } else {
      size_t n = 0;
      if (s.width > 0) text_detail::ForEachCodePoint(src, [&](char32_t, bool) { ++n; });
      Padded(s, n, PadChar(s), [&] { text_detail::EncodeCp1252(src, '?', [&](char c) { out_.Put(c); }); });
    }
  }

  void Real(const Spec& s, const Ch* start, const Ch* end) {
    double v = 0;
    if (!args_.NextReal(v)) return Literal(start, end);
    char spec[32];
    size_t k = 0;
    spec[k++] = '%';
    if (s.left) spec[k++] = '-';
    if (s.plus) spec[k++] = '+';
    if (s.space) spec[k++] = ' ';
    if (s.alt) spec[k++] = '#';
    if (s.zero) spec[k++] = '0';
    k += static_cast<size_t>(std::snprintf(spec + k, sizeof(spec) - k, "*.*%c", s.conv));
    char small[128];
    int n = std::snprintf(small, sizeof(small), spec, s.width, s.precision, v);
    if (n < 0) return Literal(start, end);
    if (static_cast<size_t>(n) < sizeof(small)) return out_.AppendAscii(small, static_cast<size_t>(n));
    std::string large(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(large.data(), large.size(), spec, s.width, s.precision, v);
    out_.AppendAscii(large.data(), static_cast<size_t>(n));
  }

  void Unknown(const Ch* start, const Ch* end, const char* why) {
    ReportAssertion(__FILE__, __LINE__, "conversion is known", why);
    Literal(start, end);
  }

  void Literal(const Ch* start, const Ch* end) { out_.Append(start, static_cast<size_t>(end - start)); }

  // Room for 22 octal digits of 64 bits, the sign or 0x, and the leading zeros of any usual
  // width or precision.
  static constexpr size_t kFieldUnits = 64;

  Source& args_;
  Sink<Ch>& out_;
};

}  // namespace

template <class Ch, class Source>
void FormatCore(const Ch* fmt, Source& args, Sink<Ch>& out) {
  if (!fmt) {
    ReportAssertion(__FILE__, __LINE__, "fmt != nullptr", "null format");
    return;
  }
  Engine<Ch, Source>(args, out).Run(fmt);
}

template void FormatCore<char>(const char*, ArraySource&, Sink<char>&);
template void FormatCore<char16_t>(const char16_t*, ArraySource&, Sink<char16_t>&);
template void FormatCore<char>(const char*, VaListSource&, Sink<char>&);
template void FormatCore<char16_t>(const char16_t*, VaListSource&, Sink<char16_t>&);

}  // namespace platform::format_detail
