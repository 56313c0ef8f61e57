// String<N,sized>: typed cases over every instance the system uses, then the cases of one kind.
#include "tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/diag.h"
#include "platform/text.h"

namespace {

// Gives the captured debug output one element per entry, so a test comparing the whole list
// catches extra reports as well as missing ones.
std::vector<std::string> DebugLines() {
  std::vector<std::string> lines;
  for (const auto& entry : platform::DebugOutputEntries()) lines.push_back(platform::WideToUtf8(entry));
  return lines;
}

// Has to match the text in String::too_long() word for word, plus the newline each captured entry
// ends with. n is the capacity, not the length of the refused value.
std::string TooLongLine(int n, bool sized) {
  return (sized ? "assignement to (sized String) too long (max " : "assignement to (C-String) truncated too long (max ") +
         std::to_string(n) + ") - nulled\n";
}

template <typename S>
class EveryString : public ::testing::Test {
 protected:
  // The captured output outlives a single test, so lines left by an earlier one would break the
  // exact list comparisons.
  void SetUp() override { platform::ClearDebugOutput(); }
};

template <typename S>
struct Kind;
// Partial specialization recovers N and sized from the type, since String offers neither as a
// compile-time constant.
template <int N, int sized>
struct Kind<String<N, sized>> {
  static constexpr int n = N;
  static constexpr bool is_sized = sized != 0;
};

using Instances = ::testing::Types<String<3, 1>, String<4, 1>, String<5, 1>, String<14, 0>, String<16, 1>,
                                   String<19, 0>, String<32, 0>, String<50, 0>, String<64, 0>,
                                   String<128, 0>, String<135, 1>, String<512, 0>>;
TYPED_TEST_SUITE(EveryString, Instances);

TYPED_TEST(EveryString, KeepsNCharactersAndNullsNPlusOneWithItsLine) {
  constexpr int n = Kind<TypeParam>::n;
  const std::string full(n, 'k');
  TypeParam kept(full.c_str());
  EXPECT_TRUE(kept.defined());
  EXPECT_TRUE(kept.equals(full.c_str()));
  EXPECT_EQ(std::string(kept.data()), full);
  EXPECT_TRUE(DebugLines().empty());

  // One past the capacity is the shortest text refused: with n = 3, "oooo" measures 4 and the
  // value becomes null instead of "ooo".
  const std::string over(n + 1, 'o');
  TypeParam nulled(over.c_str());
  EXPECT_FALSE(nulled.defined());
  EXPECT_EQ(nulled.data(), nullptr);
  // assign() builds a temporary String and copies it over the old value, so the temporary's
  // constructor makes the second of the two reports expected below.
  kept.assign(over.c_str());
  EXPECT_EQ(kept.data(), nullptr);
  const std::string line = TooLongLine(n, Kind<TypeParam>::is_sized);
  EXPECT_EQ(DebugLines(), (std::vector<std::string>{line, line}));
}

TYPED_TEST(EveryString, PrepareWithinTheCapacityOnly) {
  constexpr int n = Kind<TypeParam>::n;
  TypeParam s;
  // A refused prepare() returns before touching the flags, so the String is still undefined
  // afterwards.
  EXPECT_EQ(s.prepare(n + 1), nullptr);
  EXPECT_FALSE(s.defined());
  char* room = s.prepare(n);
  ASSERT_NE(room, nullptr);
  // prepare() has already put the terminating zero at room[n], so exactly n characters may be
  // written.
  for (int i = 0; i < n; ++i) room[i] = 'p';
  EXPECT_TRUE(s.defined());
  EXPECT_EQ(s.dim(), n);
  EXPECT_EQ(std::string(s.cdata()), std::string(n, 'p'));
}

TYPED_TEST(EveryString, AppendStartsFromEmptyAndDropsWhatDoesNotFit) {
  constexpr int n = Kind<TypeParam>::n;
  TypeParam s;
  char* end = s.append('x');
  EXPECT_TRUE(s.defined());
  EXPECT_EQ(end, s.data() + 1);
  // With 'x' already stored only n - 1 of these fit: for n = 3 the result is "xyy", and the loss
  // is not reported.
  const std::string rest(n + 5, 'y');
  end = s.append(rest.c_str());
  EXPECT_EQ(end, s.data() + n);
  EXPECT_EQ(std::string(s.data()), "x" + std::string(n - 1, 'y'));
  EXPECT_TRUE(DebugLines().empty());
}

// Names for instances used inside the test macros, whose arguments cannot hold a comma.
using Text14 = String<14, 0>;
using Text32 = String<32, 0>;
using Text64 = String<64, 0>;
using Octets3 = String<3, 1>;
using Octets4 = String<4, 1>;

TEST(StringDump, BothKinds) {
  String<32, 0> text("ab");
  EXPECT_STREQ(text.dump().text(), "C-string[dim=32,len=2](ab)");
  // The leading 2 is the length. 0x80 lies outside 32 to 126 and prints as '.', while 0x41 prints
  // as 'A'.
  const unsigned char octets[] = {2, 0x80, 0x41};
  String<3, 1> sized(octets);
  EXPECT_STREQ(sized.dump().text(), "sized-string[dim=3,len=2](80.|41A)");
  EXPECT_STREQ(Text64().dump().text(), "C-string[dim=64,len=0]()");
  const unsigned char edges[] = {3, 0x00, 0x7F, 0x20};
  EXPECT_STREQ(Octets4(edges).dump().text(), "sized-string[dim=4,len=3](00.|7F.|20 )");
  // at most 511 characters
  EXPECT_EQ(std::string(String<512, 0>(std::string(512, 'z').c_str()).dump().text()).size(), 511u);
}

TEST(StringStates, NoneEmptyUndefinedAndNull) {
  platform::ClearDebugOutput();
  // The cast chooses the text constructor; a bare nullptr would fit both pointer overloads equally
  // well.
  String<32, 0> none(static_cast<const char*>(nullptr));
  EXPECT_FALSE(none.defined());
  EXPECT_EQ(none.data(), nullptr);  // null: none, without a report
  String<32, 0> empty("");
  EXPECT_TRUE(empty.defined());
  EXPECT_TRUE(DebugLines().empty());

  String<32, 0> undefined;
  // equals() reads the buffer directly and leaves the String undefined, so it has to come before
  // data(), which reports and stores "<undef>".
  EXPECT_TRUE(undefined.equals(""));  // content only
  EXPECT_STREQ(undefined.data(), "<undef>");
  EXPECT_EQ(DebugLines(), std::vector<std::string>{"try to access undefined String of size 32\n"});

  platform::ClearDebugOutput();
  String<3, 1> small;
  // Seven characters do not fit in three, so the failed store adds its own line after the report
  // of the undefined access.
  EXPECT_EQ(small.data(), nullptr);  // "<undef>" does not fit
  EXPECT_EQ(DebugLines(), (std::vector<std::string>{"try to access undefined String of size 3\n",
                                                    TooLongLine(3, true)}));
  String<32, 0> zero(0);
  EXPECT_FALSE(zero.defined());
  EXPECT_TRUE(zero.undefined());
}

TEST(StringCompare, ByContentInTheOtherStringsKind) {
  const unsigned char ab_octets[] = {2, 'a', 'b'};
  String<16, 1> sized(ab_octets);
  String<32, 0> text("ab");
  EXPECT_TRUE(sized.equals("ab"));
  // The caller passes its own buffer to the other String, as octets if the caller is sized and as
  // text if not.
  EXPECT_TRUE(sized.equals(text));
  EXPECT_TRUE(text.equals(sized));
  EXPECT_TRUE(text.equals(ab_octets));
  EXPECT_TRUE(Text32("Ab").differs("ab"));
  EXPECT_FALSE(Text32("Ab").equals(text));
  // an octet string with a zero octet is the shorter text before it in the C kind
  const unsigned char with_zero[] = {3, 'a', 0, 'b'};
  EXPECT_STREQ(Text14(with_zero).data(), "a");
  EXPECT_TRUE(Octets4(with_zero).equals(with_zero));
  EXPECT_FALSE(Octets4(with_zero).equals("a"));
}

TEST(StringAppend, TwelvePlusThreeInFourteenKeepsTwo) {
  platform::ClearDebugOutput();
  String<14, 0> s("abcdefghijkl");
  // Twelve characters leave room for two, so "xy" is kept and 'z' is dropped.
  s.append("xyz");
  EXPECT_STREQ(s.data(), "abcdefghijklxy");
  String<14, 0> other("12");
  String<14, 0> target;
  target.append(other);
  const unsigned char octets[] = {2, '3', '4'};
  target.append(octets);
  // A zero character makes an empty text, so nothing is added and "1234" stays.
  target.append('\0');
  EXPECT_STREQ(target.data(), "1234");
  EXPECT_TRUE(DebugLines().empty());
}

// A class of the client code that keeps its own dump: the base operations change its value
// and flags, never its class.
class Cause : public String<3, 1> {
 public:
  printBuffer dump() const override {
    printBuffer own;
    format_buffer(own.buffer, "cause");
    return own;
  }
};

TEST(StringAssign, ThroughTheBaseKeepsTheClass) {
  Cause cause;
  baseString& base = cause;
  const unsigned char octets[] = {1, 0x90};
  // The copy behind assign() carries over the flags and buffer but not the dynamic type, so dump()
  // still reaches the override in Cause.
  base.assign(octets);
  EXPECT_TRUE(base.defined());
  EXPECT_TRUE(base.equals(octets));
  EXPECT_STREQ(base.dump().text(), "cause");
  base.assign(0);
  EXPECT_FALSE(base.defined());
}

TEST(StringDeathTest, AssigningAnythingButZeroEnds) {
  String<32, 0> s("x");
  // The check sits in the int constructor, which assign(int) runs to build its temporary.
  EXPECT_DEATH(s.assign(1), "must assign 0 only to String<>");
  EXPECT_DEATH(Octets3(2), "assertion <i==0> failed: must assign 0 only to String<>");
}

}  // namespace
