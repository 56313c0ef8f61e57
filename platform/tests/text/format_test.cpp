/*
 * Checks printf-style formatting in wide and narrow text, with %s and %S swapping meaning between
 * the two. Two tables hold rows of a format, its arguments and the expected text; each row becomes
 * a set of closures that a parameterized test runs through four entry points, so they are held to
 * one answer. The later tests cover what a table cannot: strings and views passed as objects,
 * buffers that end mid-line, output of hundreds or thousands of units, and misuse. The misuse
 * tests swap the process-wide assertion handler for one that records messages, and put the old one
 * back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "platform/diag.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

using namespace std::string_literals;

// Every row runs through the typed front and through each va_list front; all must agree.
template <class Ch>
struct FormatCase {
  // Becomes the last part of the test's name, so it must be unique within its table and hold
  // nothing but letters, digits and underscores, as GoogleTest requires.
  const char* name;
  std::basic_string<Ch> expected;
  // Closures rather than finished strings: formatting happens inside the running test, where a
  // failure is tied to its row, not while the table is built.
  std::function<std::basic_string<Ch>()> typed;
  // In order: VFormat, the bounded _snprintf family, wsprintf. A failure prints the index, so
  // "va_list front 1" is the bounded one.
  std::vector<std::function<std::basic_string<Ch>()>> variadic;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter; without it a row
// would be shown as a dump of its raw bytes.
template <class Ch>
void PrintTo(const FormatCase<Ch>& c, std::ostream* os) {
  *os << c.name;
}

// Builds a real va_list from ordinary arguments. The default promotions apply on the way: a char,
// char16_t or short arrives as an int, so the length modifier in the format is what narrows it
// again.
std::u16string ViaVFormat(const char16_t* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::u16string s = platform::VFormatW(fmt, ap);
  va_end(ap);
  return s;
}

std::string ViaVFormat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string s = platform::VFormatA(fmt, ap);
  va_end(ap);
  return s;
}

// Makes one wide row. Arguments are taken by value, so a literal decays to a pointer, and the
// closures copy them; pointed-to text must therefore outlive the table, as literals do.
template <class... A>
FormatCase<char16_t> W(const char* name, const char16_t* fmt, std::u16string expected, A... args) {
  return {name, std::move(expected), [=] { return platform::FormatW(fmt, args...); },
          {[=] { return ViaVFormat(fmt, args...); },
           [=] {
             // The expected text must fit in 256 units. A longer one gives a negative result and
             // the marker text, which fails the comparison instead of reading a buffer with no
             // terminator.
             WCHAR buf[256];
             int n = _snwprintf(buf, 256, fmt, args...);
             return n < 0 ? u"<overflow>"s : std::u16string(buf, static_cast<size_t>(n));
           },
           [=] {
             // wsprintf takes no size, so the buffer must hold the most it can write, terminator
             // included.
             WCHAR buf[platform::WSPRINTF_MAX];
             int n = wsprintfW(buf, fmt, args...);
             return std::u16string(buf, static_cast<size_t>(n));
           }}};
}

// The narrow twin of W: here %s takes char text and %S takes char16_t text, and narrow characters
// are Windows-1252 bytes.
template <class... A>
FormatCase<char> N(const char* name, const char* fmt, std::string expected, A... args) {
  return {name, std::move(expected), [=] { return platform::FormatA(fmt, args...); },
          {[=] { return ViaVFormat(fmt, args...); },
           [=] {
             char buf[256];
             int n = _snprintf(buf, 256, fmt, args...);
             return n < 0 ? "<overflow>"s : std::string(buf, static_cast<size_t>(n));
           },
           [=] {
             char buf[platform::WSPRINTF_MAX];
             int n = wsprintfA(buf, fmt, args...);
             return std::string(buf, static_cast<size_t>(n));
           }}};
}

// Typed null pointers: the typed front tells wide from narrow by the argument's type, and a bare
// nullptr would carry neither.
const char16_t* kNullWide = nullptr;
const char* kNullNarrow = nullptr;
// Printed but not dereferenced. Its value is fixed so that the sixteen digits of %p are known in
// advance.
void* const kPointer = reinterpret_cast<void*>(uintptr_t{0x1234ABCD});

// Several rows sit on either side of a 64-character field. %#.62x of 0xab gives "0x", 60 zeros and
// "ab", 64 in all; %#.63x gives 65. In %070d of -42 the sign counts towards the width: 1 + 67
// zeros + 2 digits = 70. A literal such as "\xE9" "cted" is split because a hex escape would
// otherwise swallow the "c" after it.
std::vector<FormatCase<char16_t>> WideCases() {
  return {
      W("s_is_wide", u"[%s]", u"[abc]", u"abc"),
      W("S_is_narrow", u"[%S]", u"[caf\u00E9]", "caf\xE9"),
      W("ls_and_ws_are_wide", u"%ls%ws", u"ab", u"a", u"b"),
      W("hs_is_narrow", u"%hs", u"\u20AC", "\x80"),
      W("null_wide_string", u"%s", u"(null)", kNullWide),
      W("null_narrow_string", u"%S", u"(null)", kNullNarrow),
      W("width_right_aligns", u"[%5s]", u"[   ab]", u"ab"),
      W("minus_left_aligns", u"[%-5s]", u"[ab   ]", u"ab"),
      W("zero_pads_text", u"[%05s]", u"[000ab]", u"ab"),
      W("precision_cuts_text", u"[%.2s]", u"[ab]", u"abcdef"),
      W("precision_cuts_narrow_text", u"[%.3S]", u"[abc]", "abcdef"),
      W("star_precision", u"[%.*s]", u"[abc]", 3, u"abcdef"),
      W("star_width", u"[%*s]", u"[   a]", 4, u"a"),
      W("negative_star_width_left_aligns", u"[%*s]", u"[a   ]", -4, u"a"),
      W("d", u"%d %i", u"-42 7", -42, 7),
      W("zero_flag", u"[%05d]", u"[-0042]", -42),
      W("zero_flag_ignored_with_precision", u"[%06.3d]", u"[   007]", 7),
      W("minus_beats_zero", u"[%-05d]", u"[42   ]", 42),
      W("plus_and_space", u"%+d % d %+d", u"+5  5 -5", 5, 5, -5),
      W("precision_zero_of_zero", u"[%.0d]", u"[]", 0),
      W("x_negative_is_32_bit", u"%x", u"ffffffff", -1),
      W("X_negative_is_32_bit", u"%X", u"FFFFFF01", -255),
      W("lx_is_32_bit", u"%lx", u"ffffffff", LONG{-1}),
      W("alternate_hex_and_octal", u"%#x %#X %#o %#x", u"0xff 0XFF 010 0", 255, 255, 8, 0),
      W("zero_padded_hex", u"%08X", u"0000BEEF", 0xBEEF),
      W("ld_is_32_bit", u"%ld", u"-5", LONG{-5}),
      W("lu_is_32_bit", u"%lu", u"4294967295", LONG{-1}),
      W("u_of_negative", u"%u", u"4294967295", -1),
      W("hd_is_16_bit", u"%hd %hu", u"-2 65535", short{-2}, static_cast<unsigned short>(65535)),
      W("I64d", u"%I64d", u"-9000000000", int64_t{-9000000000}),
      W("I64u_max", u"%I64u", u"18446744073709551615", UINT64_MAX),
      W("ll_and_I64_hex", u"%llx %I64X", u"123456789 ABCDEF012", uint64_t{0x123456789}, uint64_t{0xABCDEF012}),
      W("I_is_pointer_sized", u"%Iu", u"1099511627776", size_t{1} << 40),
      W("I32", u"%I32d", u"-3", -3),
      W("p_is_upper_zero_padded", u"%p", u"000000001234ABCD", kPointer),
      W("p_of_null", u"[%p]", u"[0000000000000000]", static_cast<void*>(nullptr)),
      W("p_uses_every_digit", u"%p", u"FEDCBA9876543210", reinterpret_cast<void*>(uintptr_t{0xFEDCBA9876543210})),
      W("p_in_a_field", u"[%20p|%-18p]", u"[    000000001234ABCD|000000001234ABCD  ]", kPointer, kPointer),
      W("c_is_wide", u"%c%c", u"A\u00E4", u'A', u'\u00E4'),
      W("C_is_narrow", u"%C%C", u"x\u00E9", 'x', '\xE9'),
      W("lc_and_hc", u"%lc%hc", u"\u20AC\u20AC", u'\u20AC', '\x80'),
      W("char_width", u"[%3c]", u"[  x]", u'x'),
      W("percent", u"100%%", u"100%"),
      W("fixed", u"[%5.1f]", u"[  3.1]", 3.14159),
      W("exponent", u"%e", u"1.234568e+04", 12345.678),
      W("general", u"%g %G", u"0.0001 1E+20", 0.0001, 1e20),
      W("fixed_left", u"[%-8.2f]", u"[2.50    ]", 2.5),
      W("mixed", u"%s=%d (%S)", u"line=3 (idle)", u"line", 3, "idle"),
      W("trace_line", u"%s: call %08lX state %S (%d ms)", u"line 12: call 0000BEEF state conn\u00E9cted (250 ms)",
        u"line 12", 0xBEEFu, "conn\xE9" "cted", 250),
      W("literal_only", u"a literal run, no conversion", u"a literal run, no conversion"),
      W("empty_format", u"", u""),
      W("conversions_back_to_back", u"%d%x%s%%%S", u"7ffab%c", 7, 0xff, u"ab", "c"),
      W("octal", u"%o %#o %#o %#.3o", u"10 0 010 010", 8, 0, 8, 8),
      W("signed_flags_on_unsigned_are_ignored", u"%+u % x", u"5 a", 5u, 10),
      W("alternate_hex_zero_padded", u"[%#08x]", u"[0x0000ff]", 255),
      W("alternate_hex_left", u"[%-#8X]", u"[0XFF    ]", 255),
      W("width_below_the_field", u"[%2d]", u"[12345]", 12345),
      W("precision_and_width", u"[%8.5d]", u"[  -00042]", -42),
      W("zero_flag_fills_the_field_buffer", u"[%#.62x]", u"[0x" + std::u16string(60, u'0') + u"ab]", 0xab),
      W("zero_flag_past_the_field_buffer", u"[%#.63x]", u"[0x" + std::u16string(61, u'0') + u"ab]", 0xab),
      W("zero_width_past_the_field_buffer", u"[%070d]", u"[-" + std::u16string(67, u'0') + u"42]", -42),
      W("wide_width_left", u"[%-70d]", u"[42" + std::u16string(68, u' ') + u"]", 42),
      W("null_with_precision", u"[%.3s|%8S]", u"[(nu|  (null)]", kNullWide, kNullNarrow),
      W("zero_pads_narrow_text", u"[%05S]", u"[000ab]", "ab"),
      W("precision_stops_wide_text", u"[%-6.4s]", u"[abcd  ]", u"abcdef"),
  };
}

// Wide arguments are converted to Windows-1252 here: the euro sign becomes the byte 0x80, and a
// character with no form there becomes '?'. LONG is 32 bits, so -7 under %lu is 4294967296 - 7 =
// 4294967289.
std::vector<FormatCase<char>> NarrowCases() {
  return {
      N("s_is_narrow", "[%s]", "[abc]", "abc"),
      N("S_is_wide", "[%S]", "[caf\xE9]", u"caf\u00E9"),
      N("S_euro_to_1252", "%S", "\x80", u"\u20AC"),
      N("S_without_1252_form", "%S", "a?b", u"a\u4E2Db"),
      N("ls_is_wide", "%ls", "ab", u"ab"),
      N("hs_is_narrow", "%hs", "ab", "ab"),
      N("null_narrow_string", "%s", "(null)", kNullNarrow),
      N("null_wide_string", "%S", "(null)", kNullWide),
      N("width_of_wide_text_counts_characters", "[%4S]", "[  \xE4\xF6]", u"\u00E4\u00F6"),
      N("precision", "[%-6.2s]", "[ab    ]", "abcdef"),
      N("c_and_C", "%c%C", "a\x80", 'a', u'\u20AC'),
      N("x_negative_is_32_bit", "%x %lX", "ffffffff FFFFFFFE", -1, LONG{-2}),
      N("ld_lu", "%ld %lu", "-7 4294967289", LONG{-7}, LONG{-7}),
      N("I64d", "%I64d", "-9000000000", int64_t{-9000000000}),
      N("p", "%p", "000000001234ABCD", kPointer),
      N("p_uses_every_digit", "%p|%p", "FEDCBA9876543210|0000000000000000",
        reinterpret_cast<void*>(uintptr_t{0xFEDCBA9876543210}), static_cast<void*>(nullptr)),
      N("star_width", "[%*d]", "[  42]", 4, 42),
      N("percent", "%%d", "%d"),
      N("fixed", "%.3f", "0.125", 0.125),
      N("trace_line", "%s: call %08lX state %S (%d ms)", "line 12: call 0000BEEF state conn\xE9" "cted (250 ms)",
        "line 12", 0xBEEFu, u"conn\u00E9cted", 250),
      N("literal_only", "a literal run, no conversion", "a literal run, no conversion"),
      N("octal_and_flags", "%#o|%+d|% d|%-4x|", "017|+3| 3|1f  |", 15, 3, 3, 31),
      N("zero_flag_past_the_field_buffer", "[%#.63x]", "[0x" + std::string(61, '0') + "ab]", 0xab),
  };
}

// Brings both widths to char, so failures print as readable text. The conversion writes '?' for an
// unpaired surrogate, so two wide strings differing only there would compare equal; no row expects
// one.
template <class Ch>
std::string Printable(const std::basic_string<Ch>& s) {
  if constexpr (std::is_same_v<Ch, char>) return s;
  else return platform::WideToUtf8(s);
}

// Uses EXPECT rather than ASSERT, so one front that disagrees does not hide the results of the
// others.
template <class Ch>
void CheckAllFronts(const FormatCase<Ch>& c) {
  EXPECT_EQ(Printable(c.typed()), Printable(c.expected)) << "typed front";
  for (size_t i = 0; i < c.variadic.size(); ++i)
    EXPECT_EQ(Printable(c.variadic[i]()), Printable(c.expected)) << "va_list front " << i;
}

// One fixture for each width, since a parameterized fixture has a single parameter type.
class WideFormat : public testing::TestWithParam<FormatCase<char16_t>> {};
TEST_P(WideFormat, AllFrontsAgree) { CheckAllFronts(GetParam()); }
// Full names read like Table/WideFormat.AllFrontsAgree/s_is_wide, so a single row can be picked
// with a filter.
INSTANTIATE_TEST_SUITE_P(Table, WideFormat, testing::ValuesIn(WideCases()),
                         [](const auto& info) { return std::string(info.param.name); });

class NarrowFormat : public testing::TestWithParam<FormatCase<char>> {};
TEST_P(NarrowFormat, AllFrontsAgree) { CheckAllFronts(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, NarrowFormat, testing::ValuesIn(NarrowCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FormatTyped, TakesStandardStringsAndViews) {
  std::u16string wide = u"wide";
  std::string narrow = "narrow";
  // The view covers 3 units of a 6-unit literal with no NUL after them: a formatter that looked
  // for a terminator would print "abcdef" instead of "abc".
  std::u16string_view notTerminated = std::u16string_view(u"abcdef").substr(0, 3);
  EXPECT_EQ(platform::FormatW(u"%s|%S|%s|%.2s", wide, narrow, notTerminated, notTerminated), u"wide|narrow|abc|ab");
  EXPECT_EQ(platform::FormatA("%s|%S", std::string_view("nv"), std::u16string_view(u"wv")), "nv|wv");
  EXPECT_EQ(platform::FormatW(u"%s", nullptr), u"(null)");
}

// Pieces of every length up to well past a few dozen bytes, in both widths: each unit in its place.
TEST(FormatTyped, CopiesPiecesOfEveryShortLength) {
  for (size_t length = 0; length <= 40; ++length) {
    SCOPED_TRACE(length);
    std::string narrow;
    // Letters cycle through the alphabet, so a unit that is dropped, repeated or swapped with its
    // neighbour changes the text, which a run of one letter would not show.
    for (size_t i = 0; i < length; ++i) narrow += static_cast<char>('a' + i % 26);
    // Widening unit by unit is right because the text is plain ASCII.
    const std::u16string wide(narrow.begin(), narrow.end());
    // The piece passes through three paths in one call: as a literal run of the format, as text of
    // the output's own width, and as text converted from the other width. At length 0 the result
    // is "<>|".
    EXPECT_EQ(platform::FormatA(("<" + narrow + ">%s|%S").c_str(), narrow, wide), "<" + narrow + ">" + narrow + "|" + narrow);
    EXPECT_EQ(platform::FormatW((u"<" + wide + u">%s|%S").c_str(), wide, narrow), u"<" + wide + u">" + wide + u"|" + wide);
  }
}

// Runs of pad units (spaces before and after a field, zeros before its digits) of every length up
// to well past a few dozen bytes, in both widths.
TEST(FormatTyped, PadsRunsOfEveryShortLength) {
  // Starts at 1 because width - 1 is unsigned and would wrap at 0.
  for (size_t width = 1; width <= 40; ++width) {
    SCOPED_TRACE(width);
    const std::string w = std::to_string(width);
    const std::string spaces(width - 1, ' '), zeros(width - 1, '0');
    // For width 3 this is "[  7|007|7  ]": pad before the field, zeros before the digit, pad after
    // the field.
    const std::string expected = "[" + spaces + "7|" + zeros + "7|7" + spaces + "]";
    EXPECT_EQ(platform::FormatA(("[%" + w + "d|%0" + w + "d|%-" + w + "d]").c_str(), 7, 7, 7), expected);
    const std::u16string wideFormat = platform::Utf8ToWide("[%" + w + "d|%0" + w + "d|%-" + w + "d]");
    EXPECT_EQ(platform::FormatW(wideFormat.c_str(), 7, 7, 7), platform::Utf8ToWide(expected));
  }
}

TEST(FormatTyped, PrecisionNeverReadsPastItsBound) {
  const char16_t unterminated[3] = {u'a', u'b', u'c'};  // no NUL: %.3s must stop at 3
  // The cast passes a plain pointer in place of an array of known size, so the precision is the
  // sole bound on the read.
  EXPECT_EQ(platform::FormatW(u"%.3s", static_cast<const char16_t*>(unterminated)), u"abc");
}

// Mistakes in the typed front raise an assertion (caught here) instead of reading garbage.
class FormatAssertions : public testing::Test {
 protected:
  void SetUp() override {
    // The list outlives each test, so messages left by an earlier one must go before the new
    // handler starts recording.
    messages().clear();
    previous_ = platform::SetAssertionHandler(&Capture);
  }
  // The handler is shared by the whole process: left in place, it would swallow the assertions of
  // tests that run later.
  void TearDown() override { platform::SetAssertionHandler(previous_); }

  // Static because the handler is a plain function pointer with no object to reach; the
  // function-local variable is built on first use.
  static std::vector<std::string>& messages() {
    static std::vector<std::string> m;
    return m;
  }

 private:
  // Returns normally, so formatting carries on after the report and the tests can also check what
  // was printed.
  static void Capture(const char*, int, const char* expr, const char* message) {
    messages().push_back(std::string(expr) + ": " + (message ? message : ""));
  }
  platform::AssertionHandler previous_ = nullptr;
};

// A conversion that cannot take its argument is copied to the output as written, and that argument
// is still consumed: in "%S|%d" with wide text and 4, the 4 still reaches %d. %n differs, printing
// nothing.
TEST_F(FormatAssertions, MismatchedArgumentsAreReportedAndPrintedAsWritten) {
  int value = 0;
  struct Case {
    const char* name;
    // Run later, inside the loop, so that the messages counted are those of this case alone.
    std::function<std::u16string()> run;
    std::u16string output;
  } cases[] = {
      {"int for %s", [] { return platform::FormatW(u"[%s]", 5); }, u"[%s]"},
      {"narrow text for wide %s", [] { return platform::FormatW(u"[%s]", "narrow"); }, u"[%s]"},
      {"wide text for wide %S", [] { return platform::FormatW(u"[%S]", u"wide"); }, u"[%S]"},
      {"text for %d", [] { return platform::FormatW(u"[%d]", u"text"); }, u"[%d]"},
      {"double for %d", [] { return platform::FormatW(u"[%d]", 1.5); }, u"[%d]"},
      {"int for %f", [] { return platform::FormatW(u"[%f]", 1); }, u"[%f]"},
      {"64-bit value for %d", [] { return platform::FormatW(u"[%d]", int64_t{1} << 40); }, u"[%d]"},
      {"pointer for %x", [&] { return platform::FormatW(u"[%x]", &value); }, u"[%x]"},
      {"missing argument", [] { return platform::FormatW(u"%d,%d", 1); }, u"1,%d"},
      {"extra argument", [] { return platform::FormatW(u"%d", 1, 2); }, u"1"},
      {"unknown conversion", [] { return platform::FormatW(u"[%y]"); }, u"[%y]"},
      {"format ends in a conversion", [] { return platform::FormatW(u"50%"); }, u"50%"},
      {"%n refused", [&] { return platform::FormatW(u"[%n]", &value); }, u"[]"},
      {"nullptr for %d", [] { return platform::FormatW(u"[%d]", nullptr); }, u"[%d]"},
      {"wide text for narrow %S, then a match", [] { return platform::FormatW(u"%S|%d", u"w", 4); }, u"%S|4"},
      {"16 bits wanted", [] { return platform::FormatW(u"[%hx]", 0x12345); }, u"[%hx]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    messages().clear();
    EXPECT_EQ(platform::WideToUtf8(c.run()), platform::WideToUtf8(c.output));
    // Exactly one: zero would mean the mistake passed unnoticed, two that one mistake was reported
    // twice.
    EXPECT_EQ(messages().size(), 1u);
  }
  // The cases for %x and %n were handed the address of this variable; still being 0 shows that
  // neither wrote through it.
  EXPECT_EQ(value, 0);
}

// After the first missing argument every later conversion misses its own too: one report, not
// one for each of a long format's conversions.
TEST_F(FormatAssertions, MissingArgumentsAreReportedOncePerFormat) {
  EXPECT_EQ(platform::FormatA("%d %s %x|%d", 1), "1 %s %x|%d");
  ASSERT_EQ(messages().size(), 1u);
  // Arguments are numbered from 1, so the missing text for %s is argument 2.
  EXPECT_NE(messages()[0].find("argument 2 is missing (the format wants narrow text)"), std::string::npos)
      << messages()[0];

  // Of the four calls that follow, the first lacks an argument, the second is correct, the third
  // has one too many and the fourth lacks both: 1 + 0 + 1 + 1 = 3 reports. The correct call in
  // between shows that no state carries over from one format to the next.
  messages().clear();
  EXPECT_EQ(platform::FormatW(u"%d %d", 1), u"1 %d");
  EXPECT_EQ(platform::FormatW(u"%d", 2), u"2");
  EXPECT_EQ(platform::FormatW(u"%d", 3, 4), u"3");  // each format is checked on its own
  EXPECT_EQ(platform::FormatW(u"%d|%d"), u"%d|%d");
  EXPECT_EQ(messages().size(), 3u);
}

TEST_F(FormatAssertions, MismatchNamesTheArgumentAndWhatWasWanted) {
  // Argument 1 matches %d and goes unreported, so the single message must be about the second.
  platform::FormatA("%d %s", 1, 2);
  ASSERT_EQ(messages().size(), 1u);
  EXPECT_NE(messages()[0].find("argument 2 is an integer, the format wants narrow text"), std::string::npos)
      << messages()[0];
}

// _snprintf's contract: -1 and no terminator when the text does not fit, no terminator when it
// fits exactly, the length with a NUL otherwise; a null buffer of size 0 asks for the length.
TEST(SnPrintf, SignalsOverflowWithoutTerminating) {
  struct Case {
    size_t count;
    int result;
    // Rows holding a NUL need the s suffix: built from a plain literal, the string would end at
    // "hello" and lose the last three units.
    std::string buffer;  // the 8 units after the call, '#' untouched
  } cases[] = {
      {8, 5, "hello\0##"s},
      {6, 5, "hello\0##"s},
      {5, 5, "hello###"},
      {3, -1, "hel#####"},
      {0, -1, "########"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count);
    char narrow[8];
    std::fill(std::begin(narrow), std::end(narrow), '#');
    EXPECT_EQ(_snprintf(narrow, c.count, "%s%c", "hell", 'o'), c.result);
    // The length is given because the buffer may hold a NUL inside it or no terminator at all.
    EXPECT_EQ(std::string(narrow, 8), c.buffer);

    WCHAR wide[8];
    std::fill(std::begin(wide), std::end(wide), u'#');
    EXPECT_EQ(_snwprintf(wide, c.count, u"%s%c", u"hell", u'o'), c.result);
    EXPECT_EQ(platform::WideToAnsi(std::u16string_view(wide, 8)), c.buffer);
  }
  // With no buffer to write to, the result is the full length: 5 digits here, 3 converted
  // characters below.
  EXPECT_EQ(_snwprintf(nullptr, 0, u"%d", 12345), 5);
  EXPECT_EQ(_snprintf(nullptr, 0, "%S", u"abc"), 3);
}

// Every piece of a line (literal run, padding, number, text) may be where the buffer ends.
TEST(SnPrintf, CutsAtAnyUnitOfTheLine) {
  // 31 units long. At count 31 the text fits exactly, the result is 31 and no NUL follows; at 32
  // there is room for the NUL; below 31 the result is -1.
  const std::u16string full = u"call 0000BEEF [   ab] line (-7)";
  for (size_t count = 0; count <= full.size() + 1; ++count) {
    SCOPED_TRACE(count);
    // Two units longer than the text, so the unit after the kept part can be inspected even at the
    // largest count.
    std::vector<WCHAR> wide(full.size() + 2, u'#');
    const int n = _snwprintf(wide.data(), count, u"call %08lX [%5s] %s (%d)", 0xBEEFu, u"ab", u"line", -7);
    EXPECT_EQ(n, count < full.size() ? -1 : static_cast<int>(full.size()));
    const size_t kept = std::min(count, full.size());
    EXPECT_EQ(std::u16string(wide.data(), kept), full.substr(0, kept));
    // Shows where writing stopped: a NUL when there was room for one, otherwise the filler.
    EXPECT_EQ(wide[kept], count > full.size() ? u'\0' : u'#');
  }
}

TEST(WsPrintf, StopsAt1024CharactersIncludingTheNul) {
  std::u16string longWide(2000, u'w');
  // Larger than the limit, so that a write past it lands in memory the test owns and shows up as a
  // lost '#'.
  std::vector<WCHAR> wide(1100, u'#');
  EXPECT_EQ(wsprintfW(wide.data(), u"%s", longWide.c_str()), platform::WSPRINTF_MAX - 1);
  EXPECT_EQ(wide[platform::WSPRINTF_MAX - 1], u'\0');
  EXPECT_EQ(wide[platform::WSPRINTF_MAX], u'#');

  std::string longNarrow(2000, 'n');
  std::vector<char> narrow(1100, '#');
  // The 'x' counts towards the limit too, so one fewer 'n' is kept than if the text stood alone.
  EXPECT_EQ(wsprintfA(narrow.data(), "x%s", longNarrow.c_str()), platform::WSPRINTF_MAX - 1);
  EXPECT_EQ(narrow[platform::WSPRINTF_MAX - 1], '\0');
  EXPECT_EQ(narrow[0], 'x');
}

// Lines longer than the formatter's working window, through each front that grows a string.
TEST(FormatLong, OutputPastTheWorkingWindowIsWhole) {
  const std::u16string run(300, u'r');
  const std::u16string longFormat = run + u"|%d|%S|%s|%.*s";
  const std::string narrowText(700, 'n');
  const std::u16string wideText(600, u'w');
  // 300 + 4 + 700 + 1 + 600 + 4 = 1609 units. The literal run, the converted text and the wide
  // text are each hundreds of units long, so each kind of piece is tried at length.
  const std::u16string expected = run + u"|42|" + std::u16string(700, u'n') + u"|" + wideText + u"|www";

  EXPECT_EQ(platform::FormatW(longFormat, 42, narrowText, wideText, 3, wideText), expected);
  EXPECT_EQ(ViaVFormat(longFormat.c_str(), 42, narrowText.c_str(), wideText.c_str(), 3, wideText.c_str()), expected);

  // The trace logger formats behind its stamp, in a buffer it keeps.
  std::u16string line = u"12:00:00 1a 0026: ";
  // The star precision takes an entry of its own, ahead of the text it limits, so five entries
  // serve four conversions.
  const platform::format_detail::Arg args[] = {
      platform::format_detail::MakeArg(42), platform::format_detail::MakeArg(narrowText),
      platform::format_detail::MakeArg(wideText), platform::format_detail::MakeArg(3),
      platform::format_detail::MakeArg(wideText)};
  // Appends to the line: the stamp already there must survive the growth of the string.
  platform::format_detail::AppendFormatArgs(line, longFormat, args, std::size(args));
  EXPECT_EQ(line, u"12:00:00 1a 0026: " + expected);

  std::string narrowRun(300, 'r');
  EXPECT_EQ(platform::FormatA(narrowRun + "%s%5d", narrowText, 1), narrowRun + narrowText + "    1");
  std::vector<WCHAR> bounded(2000, u'#');
  // The cut falls inside the converted text: 304 units come before it, so 96 of its 700 fit in
  // 400. Although the whole does not fit, all 400 must be filled.
  EXPECT_EQ(_snwprintf(bounded.data(), 400, longFormat.c_str(), 42, narrowText.c_str(), wideText.c_str(), 3,
                       wideText.c_str()),
            -1);
  EXPECT_EQ(std::u16string(bounded.data(), 400), expected.substr(0, 400));
  EXPECT_EQ(bounded[400], u'#');
}

TEST(VFormat, LongOutputGrowsPastAnyInitialBuffer) {
  std::string big(5000, 'b');
  // Text and number are both long, so the output has to keep growing across two separate
  // conversions.
  std::u16string out = ViaVFormat(u"<%S>%.1f", big.c_str(), 1e300);
  ASSERT_EQ(out.size(), 5002u + 303u);  // 1e300 with one decimal has 301 digits, '.', '0'
  EXPECT_EQ(out.substr(0, 3), u"<bb");
  // The ends and the length are checked, not the digits between, which depend on the exact binary
  // value of the double nearest to 1e300.
  EXPECT_EQ(out.substr(out.size() - 2), u".0");
}

}  // namespace
