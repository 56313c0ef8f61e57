/*
 * Builds printf-like text in a caller's buffer: literal runs are copied, and each directive is
 * parsed into a trace_directive that selects its formatter. All output goes through one
 * trace_output, which counts the bytes used. A piece that does not fit ends the formatting and
 * leaves what came before in place, while the 16-bit text and URL directives cut theirs instead.
 * The formatters draw from one shared argument list, so each must take exactly the arguments its
 * directive stands for, or later ones shift. trace_format adds no terminator; str_vnprintf keeps a
 * place for it.
 */
#include "trace_format.h"

#include <cstdint>
#include <cstring>

#include "trace_output.h"

bool trace_output::put(const char* text, int n) {
  char* at = reserve(n);
  if (at == nullptr) return false;
  std::memcpy(at, text, static_cast<size_t>(n));
  return true;
}

bool trace_output::fill(char c, int n) {
  char* at = reserve(n);
  if (at == nullptr) return false;
  std::memset(at, c, static_cast<size_t>(n));
  return true;
}

char* trace_output::reserve(int n) {
  // A refused request leaves the count unchanged. A granted one is counted at once, so the caller
  // must fill all n bytes.
  if (n < 0 || n > room()) return nullptr;
  char* at = out_ + used_;
  used_ += n;
  return at;
}

// Unlike put, writes the part that fits and does not tell the caller about the rest.
void trace_output::cut(const char* text, int n) {
  const int fitting = n < room() ? n : room();
  if (fitting > 0) put(text, fitting);
}

bool put_field(trace_output& out, const trace_directive& d, const char* prefix, int prefix_size,
               int zeros, const char* text, int size) {
  const int pad = d.width - (prefix_size + zeros + size);
  // Zeros go between prefix and digits, blanks outside both: -42 in width 6 has a pad of 3 and
  // gives "-00042" or "   -42". Left alignment overrides the zero flag.
  const bool zero_fill = d.zero && !d.left;
  if (pad > 0 && !d.left && !zero_fill && !out.fill(' ', pad)) return false;
  if (prefix_size > 0 && !out.put(prefix, prefix_size)) return false;
  if (pad > 0 && zero_fill && !out.fill('0', pad)) return false;
  if (zeros > 0 && !out.fill('0', zeros)) return false;
  if (size > 0 && !out.put(text, size)) return false;
  return pad <= 0 || !d.left || out.fill(' ', pad);
}

namespace {

// Decimal numbers of a format saturate far beyond any output limit.
int add_digit(int value, char digit) {
  // The largest value that still grows is 99999999, which gives at most 999999999, so an int
  // cannot overflow.
  return value < 100000000 ? value * 10 + (digit - '0') : value;
}

const char* read_number(const char* p, int& value) {
  value = 0;
  while (*p >= '0' && *p <= '9') value = add_digit(value, *p++);
  return p;
}

// Reads the flags, width, precision and length modifiers in any order up to the conversion
// letter; answers the position behind it, none when the format ends inside the directive.
const char* parse_directive(const char* p, trace_args& args, trace_directive& d) {
  int ells = 0;
  for (;; ++p) {
    switch (*p) {
      case 0:
        return nullptr;
      case ' ':
        // A plus wins over a blank in whichever order they come.
        if (d.sign != '+') d.sign = ' ';
        break;
      case '+':
        d.sign = '+';
        break;
      case '-':
        d.left = true;
        break;
      // Reached only for a zero outside a number: in "%10i" read_number has already taken the 0 as
      // part of the width.
      case '0':
        d.zero = true;
        break;
      case '#':
        d.alternate = true;
        d.is_signed = true;
        break;
      case '*': {
        const int width = va_arg(args.list, int);
        d.left = d.left || width < 0;
        // A negative width argument means left alignment by its magnitude. INT32_MIN has no
        // positive counterpart in an int, so the largest int stands in for it.
        d.width = width >= 0 ? width : (width == INT32_MIN ? INT32_MAX : -width);
        break;
      }
      case '.':
        if (p[1] == '*') {
          const int precision = va_arg(args.list, int);
          d.precision = precision >= 0 ? precision : -1;
          ++p;
        } else {
          // One step back, because the loop's own ++p moves on to the character behind the number.
          // No digits after the point give a precision of 0.
          p = read_number(p + 1, d.precision) - 1;
        }
        break;
      case 'l':
        // A single l changes nothing; a 64-bit argument needs two.
        if (++ells >= 2) d.length = 64;
        break;
      case 'h':
        d.length = 16;
        break;
      default:
        if (*p >= '1' && *p <= '9') {
          p = read_number(p, d.width) - 1;
          break;
        }
        d.letter = *p;
        // The signed decimal letter is i, because d belongs to the date directives.
        if (d.letter == 'i') d.is_signed = true;
        return p + 1;
    }
  }
}

// The magnitude and sign of an integer argument of the directive's width and signedness.
uint64_t integer_argument(const trace_directive& d, trace_args& args, bool& negative) {
  negative = false;
  if (d.letter == 'p') return reinterpret_cast<uintptr_t>(va_arg(args.list, void*));
  if (!d.is_signed) {
    if (d.length == 64) return va_arg(args.list, unsigned long long);
    const unsigned value = va_arg(args.list, unsigned);
    // A short arrives promoted to int, so it is read as one and then narrowed: 0x12345 becomes
    // 0x2345.
    return d.length == 16 ? static_cast<uint16_t>(value) : value;
  }
  int64_t value;
  if (d.length == 64) {
    value = va_arg(args.list, long long);
  } else {
    const int narrow = va_arg(args.list, int);
    value = d.length == 16 ? static_cast<int16_t>(narrow) : narrow;
  }
  negative = value < 0;
  // Negated as an unsigned number, since the smallest 64-bit value has no positive signed
  // counterpart and negating it directly would overflow.
  return negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

// Writes the digits backwards from end; answers where they start.
char* integer_digits(uint64_t value, bool hex, bool upper, char* end) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (hex) {
    // The test comes last so that 0 still yields one digit.
    do {
      *--end = digits[value & 0x0f];
      value >>= 4;
    } while (value != 0);
  } else {
    do {
      *--end = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
  }
  return end;
}

bool format_integer(trace_output& out, const trace_directive& d, trace_args& args) {
  bool negative;
  const uint64_t value = integer_argument(d, args, negative);
  const bool hex = d.letter != 'i' && d.letter != 'u';
  // A 64-bit value has at most 20 decimal digits; sign, prefix and padding are written separately.
  char scratch[24];
  char* end = scratch + sizeof scratch;
  const char* text = integer_digits(value, hex, d.letter == 'X', end);
  int size = static_cast<int>(end - text);
  if (d.precision == 0 && value == 0) size = 0;

  const char* prefix = "";
  int prefix_size = 0;
  // The minus takes the place of a "0x" prefix: with "%#x", 26 gives "0x1a" and -26 gives "-1a".
  if (negative) {
    prefix = "-";
    prefix_size = 1;
  } else if (d.letter == 'i' && d.sign != 0) {
    prefix = d.sign == '+' ? "+" : " ";
    prefix_size = 1;
  } else if (hex && d.alternate && value != 0) {
    prefix = d.letter == 'X' ? "0X" : "0x";
    prefix_size = 2;
  }
  const int zeros = d.precision > size ? d.precision - size : 0;
  trace_directive field = d;
  // A precision switches zero filling off: "%08.3i" of 5 gives five blanks and "005".
  field.zero = d.zero && !d.has_precision();
  return put_field(out, field, prefix, prefix_size, zeros, text, size);
}

bool format_text(trace_output& out, const trace_directive& d, trace_args& args) {
  const char* text = va_arg(args.list, const char*);
  if (text == nullptr) text = "(NULL)";
  // With a precision the search for the end stops there, so a text of at least that many bytes
  // needs no terminator.
  const size_t size =
      d.has_precision() ? strnlen(text, static_cast<size_t>(d.precision)) : std::strlen(text);
  return put_field(out, d, "", 0, 0, text, static_cast<int>(size));
}

bool format_directive(trace_output& out, const trace_directive& d, trace_args& args) {
  switch (d.letter) {
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'p':
      return format_integer(out, d, args);
    case 'c': {
      const char c = static_cast<char>(va_arg(args.list, int));
      return put_field(out, d, "", 0, 0, &c, 1);
    }
    case 's':
      return format_text(out, d, args);
    default:
      if (is_special(d.letter)) return format_special(out, d, args);
      // An unknown letter prints itself and takes no argument, which is also how "%%" gives a
      // percent sign.
      return put_field(out, d, "", 0, 0, &d.letter, 1);
  }
}

}  // namespace

int trace_format(char* out, int limit, const char* format, va_list args) {
  if (format == nullptr) return 0;
  trace_output output(out, limit);
  trace_args arguments;
  // Works on a copy, so the caller's list is not advanced. Inside the structure it can be passed
  // by reference, and each formatter continues where the last one stopped.
  va_copy(arguments.list, args);
  const char* p = format;
  for (;;) {
    const char* run = p;
    while (*p != 0 && *p != '%') ++p;
    // A run goes in whole or not at all: "abcdefg" with a limit of 5 yields nothing.
    if (p != run && !output.put(run, static_cast<int>(p - run))) break;
    if (*p == 0) break;
    trace_directive d;
    p = parse_directive(p + 1, arguments, d);
    if (p == nullptr || !format_directive(output, d, arguments)) break;
  }
  va_end(arguments.list);
  return output.used();
}

int str_vnprintf(char* buffer, int size, const char* format, va_list args) {
  if (size <= 0) return 0;
  const int length = trace_format(buffer, size - 1, format, args);
  // The length is what was written, not what the full text would have needed as with snprintf, so
  // it is a valid index here.
  buffer[length] = 0;
  return length;
}

int str_nprintf(char* buffer, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int length = str_vnprintf(buffer, size, format, args);
  va_end(args);
  return length;
}

int str_printf(char* buffer, const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The buffer's size is not passed in, so the caller must provide STR_PRINTF_LIMIT + 1 bytes.
  const int length = str_vnprintf(buffer, STR_PRINTF_LIMIT + 1, format, args);
  va_end(args);
  return length;
}

int str_vformat(char* buffer, const char* format, va_list args) {
  // No terminator is written; the text ends at the returned length.
  return trace_format(buffer, STR_PRINTF_LIMIT, format, args);
}
