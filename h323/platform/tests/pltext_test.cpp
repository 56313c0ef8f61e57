// Latin-1 collation, case-blind comparison and matching, IPv4 and hex parsing, bounded copies.
#include "pltext.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// Reduces a comparison result to -1, 0 or 1, so that the expected values below fix the direction
// of a result and not its size: 5 gives 1 - 0 = 1, and -5 gives 0 - 1 = -1.
int Sign(int value) { return (value > 0) - (value < 0); }

TEST(Latin1Tables, CollationIsAPermutationAndFoldsOnlyLetters) {
  // A set drops duplicates, so a size of 256 shows that no two codes share a weight; with a shared
  // weight, two different characters would collate as equal.
  const std::set<int> weights(pl_collation.begin(), pl_collation.end());
  EXPECT_EQ(weights.size(), 256u);
  for (int code = 0; code < 256; ++code) {
    // Capitals lie 0x20 below their small letters: 'a' 0x61 goes to 0x41, and 0xE4 to 0xC4. 0xF7
    // is the division sign in the middle of the letter range, so it must stay as it is.
    const bool lower_with_partner =
        (code >= 'a' && code <= 'z') || (code >= 0xE0 && code <= 0xFE && code != 0xF7);
    EXPECT_EQ(pl_upper[code], lower_with_partner ? code - 0x20 : code) << code;
    EXPECT_EQ(pl_collation_nocase[code], pl_collation[pl_upper[code]]) << code;
  }
  // sharp s and y with diaeresis have no partner and keep their own weight
  EXPECT_EQ(pl_collation_nocase[0xDF], pl_collation[0xDF]);
  EXPECT_EQ(pl_collation_nocase[0xFF], pl_collation[0xFF]);
}

TEST(Latin1Tables, LettersBeforeCaseAndAccentsBeforeTheNextLetter) {
  const char a[] = "a", A[] = "A", a_umlaut[] = "\xE4", b[] = "b";
  EXPECT_LT(pl_collate(a, A), 0);
  EXPECT_LT(pl_collate(A, a_umlaut), 0);
  EXPECT_LT(pl_collate(a_umlaut, b), 0);
  EXPECT_EQ(pl_collate_nocase(a, A), 0);
  // Folding removes case but not accents: 'a' and 'A' tie, while the umlaut still sorts between
  // them and 'b'.
  EXPECT_LT(pl_collate_nocase(A, a_umlaut), 0);
  EXPECT_LT(pl_collate_nocase(a_umlaut, b), 0);
  // digits with their superscripts, then letters, controls, punctuation, the other signs
  for (const char* ordered : {"1\xB9" "2", "9aZ", "z\x01", "\x9F !", "~\xA0", "\xA4$\xB5"}) {
    // Compares neighbours, so "9aZ" checks '9' before 'a' and 'a' before 'Z'. The loop looks one
    // character ahead, so each string needs at least one character.
    for (int i = 0; ordered[i + 1] != '\0'; ++i) {
      // Where char is signed, 0xB9 would be a negative index without the cast.
      EXPECT_LT(pl_collation[static_cast<uint8_t>(ordered[i])],
                pl_collation[static_cast<uint8_t>(ordered[i + 1])])
          << ordered << " at " << i;
    }
  }
}

TEST(Latin1Compare, WholeTextsAndPrefixes) {
  struct Case {
    const char* a;
    const char* b;
    int collate, collate_nocase, compare_nocase;
  };
  const Case cases[] = {
      {"a", "A", -1, 0, 0},      {"ab", "a", 1, 1, 1},       {"a", "ab", -1, -1, -1},
      {"abc", "abc", 0, 0, 0},   {"HeLLo", "hello", 1, 0, 0}, {"\xE4", "\xC4", -1, 0, 0},
      {"b", "\xE4", 1, 1, -1},  // the fold compares codes: 'B' 0x42 < 0xC4
      {"", "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sign(pl_collate(c.a, c.b)), c.collate) << c.a << " " << c.b;
    EXPECT_EQ(Sign(pl_collate_nocase(c.a, c.b)), c.collate_nocase) << c.a << " " << c.b;
    EXPECT_EQ(Sign(pl_compare_nocase(c.a, c.b)), c.compare_nocase) << c.a << " " << c.b;
  }
  // The two texts differ only at the third character, so a bound of 2 finds them equal and a bound
  // of 3 reaches the difference.
  EXPECT_EQ(pl_collate_n("abX", "abY", 2), 0);
  EXPECT_LT(pl_collate_n("abX", "abY", 3), 0);
  EXPECT_EQ(pl_collate_nocase_n("ABx", "abY", 2), 0);
  EXPECT_EQ(pl_compare_nocase_n("ab", "AB", 10), 0);  // stops where both texts end
}

TEST(Latin1Match, EqualityOrPrefixWithTheRest) {
  const char* rest = nullptr;
  const char text[] = "hello world";
  // Given a place for the rest, the first text need only be a prefix of the second, and the rest
  // starts at the first unmatched character, here the space at index 5. With a null pointer the
  // whole text has to match.
  EXPECT_TRUE(pl_match_nocase("HeLLo", text, &rest));
  EXPECT_EQ(rest, text + 5);
  EXPECT_FALSE(pl_match_nocase("HeLLo", text, nullptr));
  EXPECT_TRUE(pl_match_nocase("HELLO WORLD", text, nullptr));
  EXPECT_FALSE(pl_match_nocase("help", text, &rest));
  EXPECT_FALSE(pl_match_nocase("hello world!", text, &rest));

  char upper[5] = "....";
  // A count of 3 converts three characters and adds no terminator: the fourth dot survives, and
  // the string ends at the terminator from the initializer.
  pl_upper_copy(upper, "a\xE4\xF7z", 3);
  EXPECT_EQ(std::string(upper), "A\xC4\xF7.");
}

TEST(Latin1Parse, DottedIPv4) {
  const char* end = nullptr;
  const char text[] = "1.2.3.4:1720";
  // The end pointer stops at the colon, after the seven characters of the address, which leaves
  // the port to the caller.
  const auto address = pl_parse_ipv4(text, &end);
  EXPECT_EQ(address, (std::array<uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(end, text + 7);
  // low 8 bits of each number, missing dots skipped over
  EXPECT_EQ(pl_parse_ipv4("257.0.0 9", nullptr), (std::array<uint8_t, 4>{1, 0, 0, 9}));
}

TEST(Latin1Parse, HexPairsWithTheRestZeroed) {
  struct Case {
    const char* text;
    // Counts bytes to fill, not digits: with n = 2, "0aFf12" is read up to index 4.
    int n;
    int count;
    int stop;  // where end points
    std::array<uint8_t, 4> bytes;
  };
  // A digit without a partner yields no byte but is still passed over: in "0aFz" the pair 0a gives
  // 0x0A, F is dropped, and the end is index 3, at the z.
  const Case cases[] = {
      {"0aFz", 4, 1, 3, {0x0A, 0, 0, 0}},
      {"0aFf", 4, 2, 4, {0x0A, 0xFF, 0, 0}},
      {"0aFf12", 2, 2, 4, {0x0A, 0xFF, 0, 0}},
      {"0aF", 4, 1, 3, {0x0A, 0, 0, 0}},
      {"x1", 4, 0, 0, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 4> bytes;
    // The filler differs from zero, so a zero found afterwards must have been written by the call.
    bytes.fill(0xEE);
    const char* end = nullptr;
    EXPECT_EQ(pl_parse_hex(c.text, &end, bytes.data(), c.n), c.count) << c.text;
    EXPECT_EQ(end - c.text, c.stop) << c.text;
    for (int i = 0; i < c.n; ++i) EXPECT_EQ(bytes[i], c.bytes[i]) << c.text << " byte " << i;
  }
  EXPECT_EQ(pl_hex_value('7'), 7);
  EXPECT_EQ(pl_hex_value('c'), 12);
  EXPECT_EQ(pl_hex_value('C'), 12);
  EXPECT_EQ(pl_hex_value('g'), 255);
}

TEST(Latin1Copy, BoundedWithTerminator) {
  char destination[8];
  // The size includes the terminator, the returned length does not: 4 leaves room for "abc".
  EXPECT_EQ(pl_copy_text("abcdef", destination, 4), 3u);
  EXPECT_STREQ(destination, "abc");
  EXPECT_EQ(pl_copy_text("ab", destination, 8), 2u);
  EXPECT_STREQ(destination, "ab");
  EXPECT_EQ(pl_copy_text(nullptr, destination, 8), 0u);
  EXPECT_STREQ(destination, "");
  // With a size of 0 not even a terminator may be written, which the marker shows.
  destination[0] = 'x';
  EXPECT_EQ(pl_copy_text("abc", destination, 0), 0u);
  EXPECT_EQ(destination[0], 'x');
}

}  // namespace
