/*
 * Checks text conversion between UTF-16 and the two narrow encodings, Windows-1252 and UTF-8. The
 * first half covers helpers that take and return whole strings and substitute what they cannot
 * convert: U+FFFD when decoding broken UTF-8, '?' when encoding. The second half drives the
 * Windows-style calls through tables that give the expected return value, last error and buffer
 * content. Those calls share the thread's last error, so it is cleared before each call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/text.h"

using namespace std::string_literals;

namespace {

// The size of 256 shows that a byte becomes exactly one unit. The text includes byte 0, so the
// length has to come from the string and not from a terminator.
TEST(Cp1252, EveryByteRoundTripsThroughUtf16) {
  std::string all;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::u16string wide = platform::AnsiToWide(all);
  ASSERT_EQ(wide.size(), 256u);
  // Starts true so that the check below proves the converter clears the flag, not merely that it
  // leaves it alone.
  bool lossy = true;
  EXPECT_EQ(platform::WideToAnsi(wide, &lossy), all);
  EXPECT_FALSE(lossy);
}

// In 0x80-0x9F most bytes stand for characters elsewhere in Unicode, such as 0x80 for U+20AC. The
// bytes to which 1252 assigns no character, such as 0x81, map to the control of the same value,
// which is what lets the full round trip succeed.
TEST(Cp1252, HighHalfMapsAsWindowsDoes) {
  struct Case {
    unsigned char byte;
    char16_t unit;
  } cases[] = {
      {0x41, u'A'},     {0x80, u'\u20AC'}, {0x81, u'\u0081'}, {0x8A, u'\u0160'}, {0x8D, u'\u008D'},
      {0x8F, u'\u008F'}, {0x90, u'\u0090'}, {0x92, u'\u2019'}, {0x99, u'\u2122'}, {0x9D, u'\u009D'},
      {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(platform::AnsiToWide(std::string(1, static_cast<char>(c.byte))), std::u16string(1, c.unit));
    EXPECT_EQ(platform::WideToAnsi(std::u16string(1, c.unit)), std::string(1, static_cast<char>(c.byte)));
  }
}

// U+0080 is lost although U+0081 is not: byte 0x80 already means the euro sign, so nothing is left
// to encode U+0080. Loss is counted by code point, so a surrogate pair yields one '?'.
TEST(Cp1252, CharacterWithoutFormBecomesQuestionMarkAndIsReported) {
  struct Case {
    std::u16string wide;
    std::string narrow;
  } cases[] = {
      {u"a\u4E2Db", "a?b"},
      {u"\u0080", "?"},                 // a C1 control that 1252 puts a letter on
      {u"x\U0001F600y", "x?y"},         // one code point, one '?'
      {u"\xD800z", "?z"},               // unpaired surrogate
  };
  for (const auto& c : cases) {
    bool lossy = false;
    EXPECT_EQ(platform::WideToAnsi(c.wide, &lossy), c.narrow);
    EXPECT_TRUE(lossy);
  }
}

// The cases sit on the length boundaries: U+FFFF is the last three-byte form, U+10000 the first of
// four bytes and U+10FFFF the last. For U+1F600, subtracting 0x10000 leaves 0xF600; its upper ten
// bits give 0xD83D and its lower ten give 0xDE00.
TEST(Utf8, DecodesAndEncodesValidText) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"", u""},
      {"A\xC3\xA9", u"A\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xEF\xBF\xBF", u"\uFFFF"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},  // surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xF0\x90\x80\x80", u"\U00010000"},
      {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", u"\u20AC\u20AC\u20AC"},  // 3 bytes for every unit
  };
  // The reused-buffer form starts from what the previous case left, a longer text first.
  std::string reused = "stale text longer than any case";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(platform::Utf8ToWide(c.utf8), c.utf16);
    EXPECT_EQ(platform::WideToUtf8(c.utf16), c.utf8);
    // This form has to replace the old content, not append to it. The first case is empty, so all
    // of the stale text must go.
    platform::WideToUtf8(c.utf16, reused);
    EXPECT_EQ(reused, c.utf8);
  }
}

// A view of no text may have no storage at all (a null pointer): nothing is read from it, not
// even the nothing a copy of zero bytes would read.
TEST(Utf8, ViewsWithoutStorageConvertToEmptyTexts) {
  const std::string_view narrow;
  const std::u16string_view wide;
  EXPECT_EQ(platform::Utf8ToWide(narrow), u"");
  EXPECT_EQ(platform::AnsiToWide(narrow), u"");
  EXPECT_EQ(platform::WideToUtf8(wide), "");
  EXPECT_EQ(platform::WideToAnsi(wide), "");
  EXPECT_EQ(platform::ToUpper(wide), u"");
}

// A sequence cut short yields one U+FFFD for the part that was valid so far: E2 82 gives one. A
// byte that cannot continue the sequence starts afresh, so E0 80 AF gives three, because 80 may
// not follow E0. The byte that breaks a sequence is not swallowed: the 'A' after F0 9F 98
// survives.
TEST(Utf8, MalformedInputBecomesReplacementPerBrokenSequence) {
  struct Case {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"lone continuation", "a\x80" "b", u"a\uFFFDb"},
      {"invalid lead", "\xFF", u"\uFFFD"},
      {"truncated at end", "\xE2\x82", u"\uFFFD"},
      {"truncated before ASCII", "\xF0\x9F\x98" "A", u"\uFFFDA"},
      {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"embedded NUL kept", "a\0b"s, u"a\0b"s},
      // ASCII is taken eight bytes at a time: what ends a run must still be read, at every offset.
      {"invalid lead inside an ASCII run", "abcdefg\xFFhijklmnop", u"abcdefg\uFFFDhijklmnop"},
      {"truncated after an ASCII run", "abcdefghij\xF0\x9F\x98", u"abcdefghij\uFFFD"},
      {"pair after an ASCII run", "abcdefgh\xF0\x9F\x98\x80i", u"abcdefgh\U0001F600i"},
      {"overlong four-byte", "\xF0\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"lead then lead", "\xC3\xC3\xA9", u"\uFFFD\u00E9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Checked in one direction only, since U+FFFD would encode to its own three bytes and not to
    // the broken input.
    EXPECT_EQ(platform::Utf8ToWide(c.utf8), c.utf16);
  }
}

TEST(Utf8, UnpairedSurrogatesEncodeAsQuestionMark) {
  // The literal is split because a hex escape runs on as long as hex digits follow and would take
  // in the 'b'.
  EXPECT_EQ(platform::WideToUtf8(u"a\xD800" u"b"), "a?b");
  EXPECT_EQ(platform::WideToUtf8(u"\xDC00\xD800"), "??");  // reversed pair
  EXPECT_EQ(platform::WideToUtf8(u"x\xD83D"), "x?");       // high surrogate at the end
}

// MultiByteToWideChar's size rules, into a sentinel-filled buffer of 8 units.
struct ToWideCase {
  const char* name;
  UINT codePage;
  DWORD flags;
  std::string src;
  int cbSrc;  // -1: NUL-terminated
  // 0 makes the call a size query, and the test then passes a null buffer as well.
  int cchDst;
  // Counts units, with the terminator included only when the source length is -1.
  int result;
  LONG error;            // when result is 0
  std::u16string written;  // what lands in the buffer
};

// In the mixed query, ten ASCII bytes, one two-byte character and one bad byte make 10 + 1 + 1 =
// 12 units out of 13 bytes. Two failures show an order: malformed input is reported even when the
// buffer is also too small, and a short 1252 copy returns 0 but still leaves "ab" behind.
TEST(MultiByteToWideChar, FollowsWindowsSizeRules) {
  const ToWideCase cases[] = {
      {"query counts the NUL", CP_ACP, 0, "abc", -1, 0, 4, 0, u""},
      {"query of explicit length", CP_ACP, 0, "abc", 3, 0, 3, 0, u""},
      {"terminated copy", CP_ACP, 0, "abc", -1, 8, 4, 0, u"abc\0"s},
      {"explicit length adds no NUL", CP_ACP, 0, "abc", 3, 8, 3, 0, u"abc"},
      {"exact fit", CP_ACP, 0, "abc", -1, 4, 4, 0, u"abc\0"s},
      {"one short", CP_ACP, 0, "abc", -1, 3, 0, ERROR_INSUFFICIENT_BUFFER, u""},
      {"1252 euro", 1252, 0, "\x80", 1, 8, 1, 0, u"\u20AC"},
      {"utf-8 three bytes is one unit", CP_UTF8, 0, "\xE2\x82\xAC", -1, 0, 2, 0, u""},
      {"utf-8 pair", CP_UTF8, 0, "\xF0\x9F\x98\x80", -1, 8, 3, 0, u"\U0001F600\0"s},
      {"utf-8 malformed replaced", CP_UTF8, 0, "\xFF", -1, 8, 2, 0, u"\uFFFD\0"s},
      {"utf-8 malformed refused", CP_UTF8, MB_ERR_INVALID_CHARS, "\xFF", -1, 8, 0, ERROR_NO_UNICODE_TRANSLATION, u""},
      {"utf-8 malformed after text refused", CP_UTF8, MB_ERR_INVALID_CHARS, "ab\xC3(cd", -1, 8, 0, ERROR_NO_UNICODE_TRANSLATION, u""},
      {"utf-8 cut at the end refused", CP_UTF8, MB_ERR_INVALID_CHARS, "ab\xE2\x82", 4, 0, 0, ERROR_NO_UNICODE_TRANSLATION, u""},
      {"utf-8 malformed after an ASCII run refused", CP_UTF8, MB_ERR_INVALID_CHARS, "abcdefghij\x80", -1, 0, 0, ERROR_NO_UNICODE_TRANSLATION, u""},
      {"utf-8 query of mixed text", CP_UTF8, 0, "abcdefghij\xC3\xA9\xFF", 13, 0, 12, 0, u""},
      {"1252 one short writes what fits", CP_ACP, 0, "abc", 3, 2, 0, ERROR_INSUFFICIENT_BUFFER, u"ab"},
      {"utf-8 malformed refused before the size", CP_UTF8, MB_ERR_INVALID_CHARS, "abcd\xFF", -1, 2, 0, ERROR_NO_UNICODE_TRANSLATION, u""},
      {"empty source", CP_ACP, 0, "", 0, 8, 0, ERROR_INVALID_PARAMETER, u""},
      {"unknown code page", 437, 0, "a", -1, 8, 0, ERROR_INVALID_PARAMETER, u""},
      {"unknown flag", CP_UTF8, MB_PRECOMPOSED, "a", -1, 8, 0, ERROR_INVALID_FLAGS, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One unit more than the largest size passed, so a sentinel remains to be checked even behind
    // a full buffer.
    std::u16string buf(9, u'#');
    platform::SetLastError(0);
    int r = platform::MultiByteToWideChar(c.codePage, c.flags, c.src.c_str(), c.cbSrc,
                                          c.cchDst ? buf.data() : nullptr, c.cchDst);
    EXPECT_EQ(r, c.result);
    // The last error has meaning only after a failure, so successful rows do not look at it.
    if (r == 0) {
      EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(c.error));
    }
    EXPECT_EQ(buf.substr(0, c.written.size()), c.written);
    // The unit after the text must still be the sentinel. In the exact-fit case four units are
    // written and `buf[4]` is checked.
    if (c.cchDst && r) {
      EXPECT_EQ(buf[c.written.size()], u'#') << "wrote past the converted text";
    }
  }
}

TEST(MultiByteToWideChar, NullSourceIsInvalidParameter) {
  WCHAR buf[4];
  platform::SetLastError(0);
  EXPECT_EQ(platform::MultiByteToWideChar(CP_ACP, 0, nullptr, -1, buf, 4), 0);
  EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Mirrors the table above with the units swapped: the source is counted in UTF-16 units, the
// destination and the result in bytes. A null `defaultChar` selects '?'.
struct ToNarrowCase {
  const char* name;
  UINT codePage;
  DWORD flags;
  std::u16string src;
  int cchSrc;
  int cbDst;
  const char* defaultChar;
  int result;
  LONG error;
  std::string written;
  BOOL usedDefault;
};

// "café" is four units and four 1252 bytes, so with its terminator the result is 5. In UTF-8 the
// euro sign takes three bytes, which gives 4 with the terminator.
TEST(WideCharToMultiByte, FollowsWindowsSizeRules) {
  const ToNarrowCase cases[] = {
      {"query counts the NUL", CP_ACP, 0, u"caf\u00E9", -1, 0, nullptr, 5, 0, "", FALSE},
      {"terminated copy", CP_ACP, 0, u"caf\u00E9", -1, 8, nullptr, 5, 0, "caf\xE9\0"s, FALSE},
      {"explicit length adds no NUL", CP_ACP, 0, u"ab", 2, 8, nullptr, 2, 0, "ab", FALSE},
      {"one short", CP_ACP, 0, u"abc", -1, 3, nullptr, 0, ERROR_INSUFFICIENT_BUFFER, "", FALSE},
      {"no 1252 form uses '?'", CP_ACP, 0, u"a\u4E2D", 2, 8, nullptr, 2, 0, "a?", TRUE},
      {"caller's default char", CP_ACP, 0, u"\u4E2D", 1, 8, "*", 1, 0, "*", TRUE},
      {"utf-8 sizes in bytes", CP_UTF8, 0, u"\u20AC", -1, 0, nullptr, 4, 0, "", FALSE},
      {"utf-8 pair", CP_UTF8, 0, u"\U0001F600", 2, 8, nullptr, 4, 0, "\xF0\x9F\x98\x80", FALSE},
      {"utf-8 lone surrogate refused", CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, 8, nullptr, 0,
       ERROR_NO_UNICODE_TRANSLATION, "", FALSE},
      {"utf-8 takes no default char", CP_UTF8, 0, u"a", 1, 8, "*", 0, ERROR_INVALID_PARAMETER, "", FALSE},
      {"empty source", CP_ACP, 0, u"", 0, 8, nullptr, 0, ERROR_INVALID_PARAMETER, "", FALSE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string buf(9, '#');
    // 7 is neither TRUE nor FALSE, so the comparison below fails if the call leaves the flag
    // unwritten.
    BOOL used = 7;
    platform::SetLastError(0);
    // The UTF-8 rows pass null for the flag because Windows refuses that argument for UTF-8, just
    // as it refuses a default character.
    int r = platform::WideCharToMultiByte(c.codePage, c.flags, c.src.c_str(), c.cchSrc,
                                          c.cbDst ? buf.data() : nullptr, c.cbDst, c.defaultChar,
                                          c.codePage == CP_UTF8 ? nullptr : &used);
    EXPECT_EQ(r, c.result);
    if (r == 0) {
      EXPECT_EQ(platform::GetLastError(), static_cast<DWORD>(c.error));
    }
    EXPECT_EQ(buf.substr(0, c.written.size()), c.written);
    if (c.cbDst && r) {
      EXPECT_EQ(buf[c.written.size()], '#') << "wrote past the converted text";
    }
    // The flag is compared only where it was passed and the call succeeded.
    if (c.codePage != CP_UTF8 && r) {
      EXPECT_EQ(used, c.usedDefault);
    }
  }
}

}  // namespace
