// The stack's formatter: the documented edge cases of every directive as one table, the output
// limit, and the integer conversions against glibc over random flags, widths and precisions.
#include "trace_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <string>

namespace {

// Formats into a buffer of size (terminator included) and answers the text.
std::string formatted(int size, const char* format, ...) {
  // The 16 extra bytes are a guard: a '#' that is gone at position size gives away a write past
  // the limit.
  std::string buffer(static_cast<size_t>(size) + 16, '#');
  va_list args;
  va_start(args, format);
  const int length = str_vnprintf(buffer.data(), size, format, args);
  va_end(args);
  // The returned length counts the characters without the terminator, which must stand right
  // behind them.
  EXPECT_EQ(buffer[length], '\0');
  EXPECT_EQ(buffer[size], '#') << "written past the buffer";
  return buffer.substr(0, length);
}

// Formats with far more room than the rows need, so the output limit plays no part. The arguments
// go on through an ellipsis, so each must have the type its directive reads.
template <typename... Args>
std::string F(const char* format, Args... args) {
  return formatted(4096, format, args...);
}

// tm counts months from 0 and years from 1900, so 2 and 111 stand for March 2011.
const std::tm kMarch7 = [] {
  std::tm t{};
  t.tm_sec = 9;
  t.tm_min = 5;
  t.tm_hour = 14;
  t.tm_mday = 7;
  t.tm_mon = 2;
  t.tm_year = 111;
  return t;
}();

// Builds the value from its bytes in memory, so the first argument is printed first on any byte
// order.
uint32_t memory_order(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  const uint8_t bytes[4] = {a, b, c, d};
  uint32_t value;
  std::memcpy(&value, bytes, 4);
  return value;
}

const uint8_t kMac[6] = {0x00, 0x1A, 0x2b, 0xC3, 0xd4, 0xFF};
// The first byte is the length of the rest: here 5, one byte ahead of four digits. The next number
// has two bytes ahead of its digits and so a length of 6.
const uint8_t kNumberI[] = {5, 0x91, '4', '9', '3', '0'};
const uint8_t kNumberIR[] = {6, 0x11, 0x20, '4', '9', '3', '0'};
const uint8_t kNumberUnknownType[] = {3, 0xD1, '1', '2'};
const uint8_t kNumberEmpty[] = {0};
// Arcs are in base 128 with the top bit set on all but the last byte. The first byte, 42, is 1 *
// 40 + 2 and gives 1.2; 0x86 0x48 gives 6 * 128 + 72 = 840; 0xCE 0x3D gives 78 * 128 + 61 = 10045.
const uint8_t kOid[] = {5, 0x2A, 0x86, 0x48, 0xCE, 0x3D};
// The first arc is at most 2, so 100 splits into 2 and 100 - 80 = 20, not into 100 / 40.
const uint8_t kOidFirst100[] = {2, 100, 3};
// A sub-identifier of 35 bits, and one cut off by the length octet: no arc list holds them.
const uint8_t kOidOver32Bits[] = {6, 0x2A, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
// The last byte still has its top bit set, so the arc is unfinished where the length ends. Output
// then stops altogether, and even the literal "]" after the directive is missing.
const uint8_t kOidCutOff[] = {2, 0x2A, 0x86};
const uint8_t kBytes[] = {0x01, 0xAB, 0xFF, 0x41, 0x7E, 0x00, 0x20};
const char16_t kText16[] = u"a\u0100b";
const char16_t kUrl16[] = u"a b/c";

struct row {
  std::string got;
  std::string expected;
};

// Several letters differ from printf: d and D take a tm, a an address, n a party number, e and E a
// text to decode or encode. Only i, u, x and X print integers. H, S and U take their size from the
// precision or else the width, and with neither H and U print nothing.
TEST(TraceFormat, DirectivesAndTheirEdgeCases) {
  // Narrowing keeps the low bits: 70000 as h gives 70000 - 65536 = 4464, and 0x142 as a character
  // gives 0x42, "B". For a plain H the width counts hex digits, so 8 gives four bytes, while a
  // precision counts bytes. An escape is not split: "a/b" in three columns gives "a", in four
  // "a%2F".
  const row rows[] = {
      // Integers.
      {F("%i %u %x %X", -1, -1, -1, -1), "-1 4294967295 ffffffff FFFFFFFF"},
      {F("%#x %#x %#X %#x", 255, -1, 10, 0), "0xff -1 0XA 0"},
      {F("%#u", -5), "-5"},
      {F("%05i|%-5i|%.3i|%.0i|", -42, 7, 7, 0), "-0042|7    |007||"},
      {F("%lli %llu", 123456789012345ll, 18446744073709551615ull),
       "123456789012345 18446744073709551615"},
      {F("%li %lx", -3, 0xdeadbeefu), "-3 deadbeef"},
      {F("%hi %hu %hx", 70000, -1, 0x12345), "4464 65535 2345"},
      {F("% i|%+i|% +i|%+ i|% u|%+x", 5, 5, 5, 5, 5, 5), " 5|+5|+5|+5|5|5"},
      {F("%*i|%-*i|%.*i|%.*i", 4, 1, -4, 2, 3, 4, -1, 5), "   1|2   |004|5"},
      {F("%08.3i|%-08i", 12, 12), "     012|12      "},
      {F("%0-5i|%-05i", 3, 3), "3    |3    "},
      {F("%.i", 0), ""},
      // Pointers print whole.
      {F("%p", reinterpret_cast<void*>(0x123456789abcull)), "123456789abc"},
      {F("%#p", reinterpret_cast<void*>(0x10)), "0x10"},
      // Characters and texts.
      {F("%c%c|%3c|%-3c|", 'a', 0x142, 'b', 'c'), "aB|  b|c  |"},
      {F("%s|%.2s|%5s|%-5s|%s", "abc", "abc", "ab", "ab", static_cast<char*>(nullptr)),
       "abc|ab|   ab|ab   |(NULL)"},
      {F("% s|%+s", "x", "y"), "x|y"},
      // Dates, addresses, identifiers.
      {F("%d", &kMarch7), "07.03.2011-14:05:09"},
      {F("%D", &kMarch7), "20110307-140509"},
      {F("%.10d|%+D", &kMarch7, &kMarch7), "07.03.2011|+20110307-140509"},
      {F("%a", memory_order(192, 168, 1, 20)), "192.168.1.20"},
      {F("%16a|%-13a|", memory_order(10, 0, 0, 1), memory_order(10, 0, 0, 1)),
       "        10.0.0.1|10.0.0.1     |"},
      {F("%m", kMac), "00-1a-2b-c3-d4-ff"},
      {F("%I|%I|%I", memory_order('A', 'B', 'C', 0), 0, memory_order('W', 'X', 'Y', 'Z')),
       "ABC|*|WXYZ"},
      {F("% I", memory_order('A', 0, 0, 0)), " A"},
      // Party numbers.
      {F("%n|", kNumberI), "I4930|"},
      {F("%n|", kNumberIR), "IR4930|"},
      {F("%8n|", kNumberI), "I4930   |"},
      {F("%n|%4n|%3n|", kNumberUnknownType, static_cast<uint8_t*>(nullptr), kNumberEmpty),
       "12|    |   |"},
      // Object identifiers.
      {F("%o", kOid), "1.2.840.10045"},
      {F("%o", kOidFirst100), "2.20.3"},
      {F("[%o]", kOidOver32Bits), "["},
      {F("[%o]", kOidCutOff), "["},
      // Indentation and the literal character.
      {F("[%t][%t][%5t]", 3, -2, 0), "[   ][][]"},
      {F("%5%|%%|%-3%|%05%", 0), "    %|%|%  |0000%"},
      {F("%q%"), "q"},
      // Hex dumps.
      {F("%.3H|%8H|%H|%.0H|", kBytes, kBytes, kBytes, kBytes), "01abff|01abff41|||"},
      {F("%#.5H|", kBytes),
       "01 ab ff 41  7e " + std::string(53 - 16, ' ') + std::string("...A~") +
           std::string(11, ' ') + "|"},
      {F("%#.0H|", kBytes), "|"},
      // 16-bit texts and URL coding.
      {F("%S|%N|%.1S|%2S", kText16, kText16, u"xyz", u"xyz"), "a|a|x|xy"},
      {F("%S", static_cast<char16_t*>(nullptr)), "(NULL)"},
      {F("%.5U|%3U|%U|", kUrl16, kUrl16, kUrl16), "a+b%2Fc|a+b||"},
      {F("%e|%E", "a%41+b%zz", "a b/"), "aA b%zz|a+b%2F"},
      {F("%.3E|%3E|%4E|%E", "abcdef", "a/b", "a/b", static_cast<char*>(nullptr)),
       "abc|a|a%2F|(NULL)"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    // The texts were formatted while the table was built, so the row number is what leads back to
    // the directive.
    EXPECT_EQ(rows[i].got, rows[i].expected) << "row " << i;
  }
}

// Sixteen bytes take 48 columns, three gaps between groups of four and two blanks make 53, and 16
// text columns bring the line to 69. Bytes 0x1F and 0x80 are not printable and show as dots.
TEST(TraceFormat, DumpLineColumns) {
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) bytes[i] = static_cast<uint8_t>(0x30 + i);
  bytes[3] = 0x1F;
  bytes[4] = 0x80;
  const std::string line = F("%#H", bytes);
  ASSERT_EQ(line.size(), 69u);
  EXPECT_EQ(line,
            "30 31 32 1f  80 35 36 37  38 39 3a 3b  3c 3d 3e 3f   012..56789:;<=>?");
}

// Pieces that do not fit end the output whole; the cut directives fill the room.
TEST(TraceFormat, OutputLimit) {
  // A size of 10 leaves nine characters and the terminator. Literal text and %s are dropped whole
  // if too long, while S and E fill what is left: after "ab", S adds seven characters. Padding
  // goes out before the digits, so the second %5i leaves its four blanks behind. A lone % at the
  // end prints nothing.
  const row rows[] = {
      {formatted(10, "abcdefghijk"), ""},
      {formatted(10, "%s", "abcdefghijk"), ""},
      {formatted(10, "%S", u"abcdefghijk"), "abcdefghi"},
      {formatted(10, "ab%S", u"abcdefghijk"), "ababcdefg"},
      {formatted(10, "abc%10i", 5), "abc"},
      {formatted(10, "%5i%5i", 1, 2), "    1    "},  // the fill fits, the digit not
      {formatted(10, "%-3i%i", -1, 1234567), "-1 "},
      {formatted(10, "%E", "a b c d e f"), "a+b+c+d+e"},
      {formatted(10, "%E", "ab//"), "ab%2F%2F"},
      {formatted(10, "%#H", kBytes), ""},
      {formatted(10, "%8H%H", kBytes, kBytes), "01abff41"},
      {formatted(10, "%.5H", kBytes), ""},
      {formatted(10, "x%t", 100), "x"},
      {formatted(1, "abc"), ""},
      {formatted(10, "abc%"), "abc"},
      {formatted(10, "ab%-"), "ab"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    EXPECT_EQ(rows[i].got, rows[i].expected) << "row " << i;
  }
  // With size 0 there is no room even for the terminator, so the single byte must stay as it is.
  char untouched = '#';
  EXPECT_EQ(str_nprintf(&untouched, 0, "abc"), 0);
  EXPECT_EQ(untouched, '#');
}

// str_vformat writes no terminator, so the '#' behind "42" survives; str_printf adds one.
TEST(TraceFormat, UnterminatedAndLongForms) {
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // str_vformat takes a va_list, which only a function with an ellipsis can build.
  auto vformat = [&](const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = str_vformat(buffer, format, args);
    va_end(args);
    return n;
  };
  EXPECT_EQ(vformat("%i", 42), 2);
  EXPECT_EQ(std::string(buffer, 3), "42#");
  EXPECT_EQ(str_printf(buffer, "%s-%u", "a", 7u), 3);
  EXPECT_STREQ(buffer, "a-7");
}

// i, u, x and X with h, l, ll and no length, against glibc's snprintf. "l" is 32 bits here,
// so it is compared with glibc's conversion without it; "#" on a negative value (which this
// formatter prints signed) is left out.
TEST(TraceFormat, IntegersAgreeWithGlibc) {
  // The fixed seed makes each run test the same 20000 cases, so a failure can be repeated.
  std::mt19937_64 random(2411);
  const char conversions[] = {'i', 'u', 'x', 'X'};
  const char* lengths[] = {"", "h", "l", "ll"};
  const char flags[] = {'-', '+', ' ', '0', '#'};
  for (int round = 0; round < 20000; ++round) {
    const char conversion = conversions[random() % 4];
    const std::string length = lengths[random() % 4];
    uint64_t value = random();
    if (random() % 4 == 0) value = random() % 300;  // small values and 0 matter too
    // The sign is judged at the width the directive reads: 40000 is negative under h, where it
    // becomes -25536, but positive as 32 bits.
    const bool negative = (length == "ll" ? static_cast<int64_t>(value)
                           : length == "h" ? static_cast<int16_t>(value)
                                           : static_cast<int32_t>(value)) < 0;
    std::string flag_text;
    for (char flag : flags) {
      // Each flag is added in about one of three rounds. "#" is also kept away from i, for which C
      // leaves its effect undefined.
      if (random() % 3 == 0 && !(flag == '#' && (conversion == 'i' || negative))) {
        flag_text += flag;
      }
    }
    std::string spec = flag_text;
    // A width of 0 adds a "0" that is read as the zero flag, not as a width; both sides get the
    // same text and must agree on it.
    if (random() % 2) spec += std::to_string(random() % 25);
    if (random() % 2) spec += "." + std::to_string(random() % 25);
    const std::string ours = "%" + spec + length + conversion;
    const std::string glibc = "%" + spec + (length == "l" ? "" : length) + conversion;
    char expected[128];
    std::string got;
    // The argument's type has to match what each formatter fetches from its list: long long for
    // ll, int for the rest, with h narrowed by the formatter itself.
    if (length == "ll") {
      std::snprintf(expected, sizeof expected, glibc.c_str(), static_cast<long long>(value));
      got = F(ours.c_str(), static_cast<long long>(value));
    } else {
      std::snprintf(expected, sizeof expected, glibc.c_str(), static_cast<int>(value));
      got = F(ours.c_str(), static_cast<int>(value));
    }
    // Stops at the first mismatch, since one faulty flag could otherwise fill the log with
    // thousands of failures.
    ASSERT_EQ(got, expected) << ours << " of " << value;
  }
}

}  // namespace
