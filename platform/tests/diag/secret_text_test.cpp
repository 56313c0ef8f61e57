// Secret texts: kept outside the string object (short texts too), wiped when cleared or cut,
// and turned into UTF-8 in place.
#include "platform/secret_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SecretText, ShortTextsLiveOutsideTheObjectAndAreWiped) {
  SecretText secret;
  secret.Assign(u"pw");
  const char16_t* chars = secret.c_str();
  const auto* object = reinterpret_cast<const BYTE*>(&secret);
  const auto* text = reinterpret_cast<const BYTE*>(chars);
  EXPECT_TRUE(text < object || text >= object + sizeof secret);
  secret.Wipe();
  EXPECT_TRUE(secret.empty());
  EXPECT_EQ(chars[0], u'\0');
  EXPECT_EQ(chars[1], u'\0');
}

// What a C interface wrote past the length it reports does not stay behind the cut.
TEST(SecretText, CuttingABufferWipesWhatItLeavesOut) {
  SecretBytes secret;
  char* buffer = secret.Buffer(8);
  std::char_traits<char>::copy(buffer, "abcdefgh", 8);
  secret.Truncate(3);
  EXPECT_EQ(secret.View(), "abc");
  for (size_t i = 3; i < 8; ++i) EXPECT_EQ(buffer[i], '\0') << i;
}

TEST(SecretText, Utf8FormIsMadeInPlace) {
  struct Case {
    std::u16string wide;
    std::string utf8;
  } cases[] = {
      {u"", ""},
      {u"open sesame", "open sesame"},
      {u"P\u00e4ss\u20ac", "P\xc3\xa4ss\xe2\x82\xac"},
      {u"\U0001F511", "\xf0\x9f\x94\x91"},  // a surrogate pair: 4 bytes from 2 units
  };
  SecretBytes out;
  for (const Case& c : cases) {
    AssignUtf8(out, c.wide);
    EXPECT_EQ(out.View(), c.utf8);
  }
}

}  // namespace
