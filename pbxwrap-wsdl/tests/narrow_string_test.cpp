#include "narrow_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "pbx.h"

namespace {

struct NarrowCase {
  const char* name;
  std::u16string wide;
  std::string narrow;
};

// The low byte of every character, never a code-page conversion: U+20AC (the euro sign, 0x80
// in the ANSI code page) becomes 0xAC, and U+0141 becomes 'A'.
const NarrowCase kNarrowCases[] = {
    {"ascii", u"<user cn=\"a\"/>", "<user cn=\"a\"/>"},
    {"latin-1", u"caf\u00E9\u00FF", "caf\xE9\xFF"},
    {"above 0xFF", u"\u0141\u20AC\uFF21", "\x41\xAC\x21"},
    {"empty", u"", ""},
};

TEST(NarrowString, KeepsTheLowByteOfEveryCharacter) {
  for (const NarrowCase& c : kNarrowCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NarrowString(std::u16string_view(c.wide)).str(), c.narrow);
    EXPECT_EQ(NarrowString(c.wide.c_str()).str(), c.narrow);
    NarrowTextBuffer buffer(c.wide);
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), c.narrow);
    EXPECT_EQ(buffer.data()[buffer.size()], '\0');
  }
}

TEST(NarrowString, NullTextsGiveEmptyStrings) {
  EXPECT_STREQ(NarrowString(static_cast<const char*>(nullptr)).c_str(), "");
  EXPECT_STREQ(NarrowString(static_cast<const WCHAR*>(nullptr)).c_str(), "");
  EXPECT_STREQ(NarrowString().c_str(), "");
  NarrowTextBuffer buffer(static_cast<const WCHAR*>(nullptr));
  EXPECT_EQ(buffer.size(), 0u);
  ASSERT_NE(buffer.data(), nullptr);
  EXPECT_EQ(buffer.data()[0], '\0');
}

TEST(NarrowString, ToWideTakesEveryByteAsUnsigned) {
  // 0x80 widens to U+0080, not to the euro sign of the ANSI code page; 0xFF stays 0xFF (a signed
  // char would give 0xFFFF).
  const NarrowString text("\x41\x80\xE9\xFF");
  EXPECT_EQ(text.toWide(), std::u16string(u"\u0041\u0080\u00E9\u00FF"));
  EXPECT_EQ(NarrowString::toWide(std::string_view("a\0b", 3)), std::u16string(u"a\0b", 3));

  std::u16string all;  // every Latin-1 character survives the round trip
  for (char16_t c = 1; c <= 0xFF; ++c) all += c;
  EXPECT_EQ(NarrowString(std::u16string_view(all)).toWide(), all);
}

TEST(NarrowString, WideTextStopsAtItsTerminatorAndViewsKeepTheirLength) {
  const WCHAR withNul[] = u"ab\0cd";
  EXPECT_EQ(NarrowString(withNul).str(), "ab");
  EXPECT_EQ(NarrowString(std::u16string_view(withNul, 5)).size(), 5u);
}

TEST(NarrowTextBuffer, IsAWritableCopy) {
  const std::u16string source = u"<a/>";
  NarrowTextBuffer buffer(source);
  buffer.data()[1] = 'b';  // the XML tree writes terminators into its input
  EXPECT_STREQ(buffer.data(), "<b/>");
  EXPECT_EQ(source, u"<a/>");
}

// The record defaults other parts rely on: a fresh user record reads as the end of an initial
// user list (empty cn, state 2, active), and a fresh call record has no parties.
TEST(PBXRecords, StartWithTheirDefaults) {
  const PBXUserInfo user;
  EXPECT_TRUE(user.active);
  EXPECT_EQ(user.state, 2);
  EXPECT_EQ(user.channel, 0);
  EXPECT_EQ(user.alert, 0);
  EXPECT_TRUE(user.cn.empty() && user.guid.empty() && user.type.empty() && user.e164.empty() &&
              user.h323.empty() && user.dn.empty());

  const PBXCallInfo call;
  EXPECT_EQ(call.user, 0);
  EXPECT_EQ(call.call, 0);
  EXPECT_FALSE(call.active);
  EXPECT_EQ(call.sigs + call.dir + call.calls, 0);
  EXPECT_TRUE(call.msg.empty() && call.conf.empty());
  for (const PBXCallParty* party : {&call.peer, &call.leg2, &call.ct}) {
    EXPECT_FALSE(party->present);
    EXPECT_TRUE(party->cn.empty() && party->e164.empty() && party->h323.empty() && party->dn.empty());
  }
}

}  // namespace
