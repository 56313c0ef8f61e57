#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "platform/text.h"

namespace {

TEST(CaseMapping, MapsLettersOfEachScriptBothWays) {
  struct Pair {
    const char* script;
    char16_t lower, upper;
  } pairs[] = {
      {"ASCII", u'q', u'Q'},
      {"Latin-1", u'\u00E4', u'\u00C4'},             // ä Ä
      {"Latin-1 y diaeresis", u'\u00FF', u'\u0178'},  // ÿ Ÿ, outside Latin-1 upward
      {"Latin Extended-A", u'\u0101', u'\u0100'},     // ā Ā
      {"Latin Extended-A odd", u'\u017E', u'\u017D'}, // ž Ž
      {"Latin Extended-B", u'\u01CE', u'\u01CD'},     // ǎ Ǎ
      {"Greek", u'\u03B1', u'\u0391'},                // α Α
      {"Greek omega", u'\u03C9', u'\u03A9'},
      {"Cyrillic", u'\u0434', u'\u0414'},             // д Д
      {"Cyrillic io", u'\u0451', u'\u0401'},          // ё Ё
      {"Armenian", u'\u0561', u'\u0531'},             // ա Ա
      {"Georgian", u'\u2D00', u'\u10A0'},
      {"circled", u'\u24D0', u'\u24B6'},              // ⓐ Ⓐ
      {"fullwidth", u'\uFF41', u'\uFF21'},            // ａ Ａ
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.script);
    EXPECT_EQ(platform::ToUpper(p.lower), p.upper);
    EXPECT_EQ(platform::ToLower(p.upper), p.lower);
    EXPECT_EQ(platform::ToUpper(p.upper), p.upper);
    EXPECT_EQ(platform::ToLower(p.lower), p.lower);
  }
}

TEST(CaseMapping, LeavesCharactersWithoutSimpleMappingAlone) {
  struct Case {
    const char* what;
    char16_t c, upper, lower;
  } cases[] = {
      {"sharp s has no one-letter capital", u'\u00DF', u'\u00DF', u'\u00DF'},
      {"final sigma upper-cases to sigma", u'\u03C2', u'\u03A3', u'\u03C2'},
      {"capital sigma lower-cases to medial sigma", u'\u03A3', u'\u03A3', u'\u03C3'},
      {"digit", u'7', u'7', u'7'},
      {"CJK", u'\u4E2D', u'\u4E2D', u'\u4E2D'},
      {"high surrogate", u'\xD801', u'\xD801', u'\xD801'},
      {"dotless i stays out of ASCII", u'\u0131', u'\u0131', u'\u0131'},
      {"long s stays out of ASCII", u'\u017F', u'\u017F', u'\u017F'},
      {"Kelvin sign stays out of ASCII", u'\u212A', u'\u212A', u'\u212A'},
      {"I with dot stays out of ASCII", u'\u0130', u'\u0130', u'\u0130'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(platform::ToUpper(c.c), c.upper);
    EXPECT_EQ(platform::ToLower(c.c), c.lower);
  }
}

// ASCII names must never compare equal to non-ASCII ones, and the ASCII fast path must agree
// with the table: no mapping crosses the ASCII boundary.
TEST(CaseMapping, NoMappingCrossesTheAsciiBoundary) {
  for (unsigned u = 0; u <= 0xFFFF; ++u) {
    auto c = static_cast<char16_t>(u);
    bool ascii = c < 0x80;
    ASSERT_EQ(platform::ToUpper(c) < 0x80, ascii) << std::hex << u;
    ASSERT_EQ(platform::ToLower(c) < 0x80, ascii) << std::hex << u;
  }
}

TEST(CaseMapping, StringsAndInPlaceForms) {
  EXPECT_EQ(platform::ToUpper(std::u16string_view(u"Stra\u00DFe \u00E4\u03C9")), u"STRA\u00DFE \u00C4\u03A9");
  EXPECT_EQ(platform::ToLower(std::u16string_view(u"\u041C\u041E\u0421\u041A\u0412\u0410")),
            u"\u043C\u043E\u0441\u043A\u0432\u0430");

  WCHAR buf[] = u"line \u00E9";
  EXPECT_EQ(CharUpperW(buf), buf);
  EXPECT_EQ(std::u16string(buf), u"LINE \u00C9");
  CharLowerW(buf);
  EXPECT_EQ(std::u16string(buf), u"line \u00E9");

  // Windows' single-character form: the character travels in the pointer's low word.
  auto* asPointer = reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(u'\u00E4'));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(CharUpperW(asPointer)), uintptr_t{u'\u00C4'});
}

int Sign(int v) { return (v > 0) - (v < 0); }

TEST(CompareNoCase, OrdersByUpperCaseForms) {
  struct Case {
    std::u16string a, b;
    int sign;
  } cases[] = {
      {u"", u"", 0},
      {u"abc", u"ABC", 0},
      {u"\u00E4pfel", u"\u00C4PFEL", 0},
      {u"\u039F\u0394\u039F\u03A3", u"\u03BF\u03B4\u03BF\u03C2", 0},  // ΟΔΟΣ οδος (final sigma)
      {u"\u03BF\u03B4\u03BF\u03C3", u"\u03BF\u03B4\u03BF\u03C2", 0},  // medial and final sigma
      {u"\u0416\u0443\u043A", u"\u0436\u0423\u041A", 0},              // Жук жУК
      {u"a", u"B", -1},
      {u"abc", u"abcd", -1},
      {u"_", u"a", 1},  // by upper case: 'A' (0x41) sorts before '_' (0x5F)
      {u"z", u"\u00E4", -1},
      {u"Stra\u00DFe", u"STRASSE", 1},
      {u"Line1", u"line2", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    EXPECT_EQ(Sign(platform::CompareNoCase(c.a, c.b)), c.sign);
    EXPECT_EQ(Sign(platform::CompareNoCase(c.b, c.a)), -c.sign);
    EXPECT_EQ(Sign(lstrcmpiW(c.a.c_str(), c.b.c_str())), c.sign);
    EXPECT_EQ(platform::EqualsNoCase(c.a, c.b), c.sign == 0);
  }
}

// Equal runs are skipped eight units at a time: the first difference must be found wherever it
// falls in a long text, and a difference of case alone passed over.
TEST(CompareNoCase, ADifferenceAtEveryOffsetOfALongText) {
  const std::u16string same(40, u'\u00E4');
  struct Case {
    char16_t unit;  // what the second text holds at the offset instead
    int sign;
  } cases[] = {{u'\u00C4', 0}, {u'\u00E5', -1}, {u'\u00C5', -1}, {u'a', 1}};
  for (const Case& c : cases) {
    for (size_t at = 0; at < same.size(); ++at) {
      SCOPED_TRACE(testing::Message() << "unit " << int(c.unit) << " at " << at);
      std::u16string other = same;
      other[at] = c.unit;
      ASSERT_EQ(Sign(platform::CompareNoCase(same, other)), c.sign);
      ASSERT_EQ(Sign(platform::CompareNoCase(other, same)), -c.sign);
      // A later difference of case alone changes nothing; a longer text sorts after.
      other += u'x';
      ASSERT_EQ(Sign(platform::CompareNoCase(same + u'X', other)), c.sign);
      ASSERT_EQ(Sign(platform::CompareNoCase(same, other)), c.sign == 0 ? -1 : c.sign);
    }
  }
}

TEST(CompareNoCase, NarrowFormReadsWindows1252) {
  EXPECT_EQ(lstrcmpiA("\xE4pfel", "\xC4PFEL"), 0);  // äpfel ÄPFEL
  EXPECT_EQ(lstrcmpiA("\x9A", "\x8A"), 0);          // š Š live in 0x80-0x9F
  EXPECT_LT(lstrcmpiA("abc", "ABCD"), 0);
  EXPECT_GT(lstrcmpiA("b", "A"), 0);
}

TEST(Lstr, NullsSortFirstAndCountZero) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenA(nullptr), 0);
  EXPECT_EQ(lstrcmpW(nullptr, nullptr), 0);
  EXPECT_LT(lstrcmpW(nullptr, u""), 0);
  EXPECT_GT(lstrcmpiW(u"", nullptr), 0);
  EXPECT_LT(lstrcmpW(u"a", u"b"), 0);
  EXPECT_LT(lstrcmpW(u"B", u"a"), 0);  // ordinal: case matters
  EXPECT_LT(lstrcmpW(u"ab", u"abc"), 0);
}

TEST(Lstr, CopiesTerminateWithinTheirBounds) {
  WCHAR buf[8];
  std::fill(std::begin(buf), std::end(buf), u'#');
  lstrcpynW(buf, u"abcdef", 4);
  EXPECT_EQ(std::u16string(buf), u"abc");
  EXPECT_EQ(buf[4], u'#');
  lstrcpynW(buf, u"ab", 8);
  EXPECT_EQ(std::u16string(buf), u"ab");
  lstrcatW(buf, u"cd");
  EXPECT_EQ(std::u16string(buf), u"abcd");
  lstrcpyW(buf, u"xyz");
  EXPECT_EQ(lstrlenW(buf), 3);
  EXPECT_EQ(platform::StrLen(buf), 3u);
}

// The length is found eight units at a time in aligned blocks: every length across a few
// blocks, starting at every unit of a block, with text (and stray zeros) on both sides.
TEST(Lstr, StrLenFindsTheFirstZeroWhereverTheTextLies) {
  alignas(16) WCHAR buf[64];
  for (size_t start = 0; start < 8; ++start) {
    for (size_t length = 0; start + length + 1 < std::size(buf); ++length) {
      std::fill(std::begin(buf), std::end(buf), u'\u2000');  // high bytes set: only a whole zero unit ends
      buf[start + length] = 0;
      if (start > 0) buf[start - 1] = 0;                    // a zero just before the text does not count
      if (start + length + 2 < std::size(buf)) buf[start + length + 2] = 0;
      EXPECT_EQ(platform::StrLen(buf + start), length) << "start " << start << ", length " << length;
    }
  }
  EXPECT_EQ(platform::StrLen(nullptr), 0u);
}

}  // namespace
