// Passwords in traced texts: commands, answers and SOAP bodies show "<passwordhidden>".
#include <gtest/gtest.h>

#include <string>

#include "password_mask.h"
#include "platform/text.h"

namespace {

struct MaskCase {
  const char* text;
  const char* shown;
};

const MaskCase kCases[] = {
    // the login command of a line, raw and as a SOAP body carries it (escaped)
    {"<client cn=\"alice\">mod cmd PHONEAPP0 register /h323 alice /gk-pwd s%20cret /session 5</client>",
     "<client cn=\"alice\">mod cmd PHONEAPP0 register /h323 alice /gk-pwd <passwordhidden> /session 5</client>"},
    {"&lt;client cn=&quot;a&quot;&gt;mod cmd PHONEAPP0 register /gk-pwd s3cret&lt;/client&gt;",
     "&lt;client cn=&quot;a&quot;&gt;mod cmd PHONEAPP0 register /gk-pwd <passwordhidden>&lt;/client&gt;"},
    // attributes, both quotes, escaped quotes, any case
    {"<user cn=\"bob\" pwd=\"hunter2\" e164=\"202\"/>", "<user cn=\"bob\" pwd=\"<passwordhidden>\" e164=\"202\"/>"},
    {"<user Password = 'x y z'/>", "<user Password = '<passwordhidden>'/>"},
    {"<x GK-PW=\"s\"/><PASSWD>abc</PASSWD>", "<x GK-PW=\"<passwordhidden>\"/><PASSWD><passwordhidden></PASSWD>"},
    {"&lt;user gk-pw=&quot;abc&quot;/&gt;", "&lt;user gk-pw=&quot;<passwordhidden>&quot;/&gt;"},
    // element content, raw and escaped
    {"<login><passwd>abc</passwd></login>", "<login><passwd><passwordhidden></passwd></login>"},
    {"&lt;password&gt;abc&lt;/password&gt;", "&lt;password&gt;<passwordhidden>&lt;/password&gt;"},
    // a value the text cut off is hidden to the end
    {"<user pwd=\"abcdef", "<user pwd=\"<passwordhidden>"},
    // nothing to hide: the word in prose, names that only contain it, empty elements
    {"wrong password for user", "wrong password for user"},
    {"<user pwdhint=\"birthday\" cn=\"pwd\"/>", "<user pwdhint=\"birthday\" cn=\"pwd\"/>"},
    {"<pwd/><show/>", "<pwd/><show/>"},
    {"", ""},
    // names at the very start and end of the text, and right behind a hidden value
    {"pwd=\"a\"", "pwd=\"<passwordhidden>\""},
    {"<a pwd=\"x\"pw=\"y\"/>", "<a pwd=\"<passwordhidden>\"pw=\"<passwordhidden>\"/>"},
    {"<user cn=\"c\" pwd", "<user cn=\"c\" pwd"},
    // a character above ASCII ends a name: "pw" behind it is a name of its own
    {"<a \xc5\xafpw=\"s\"/>", "<a \xc5\xafpw=\"<passwordhidden>\"/>"},
};

TEST(PasswordMask, HidesEveryFormAPasswordTakes) {
  for (const MaskCase& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pbxsoap::HidePasswords(std::string_view(c.text)), c.shown);
    EXPECT_EQ(pbxsoap::HidePasswords(platform::Utf8ToWide(c.text)), platform::Utf8ToWide(c.shown));
  }
}

// The pass looks at names by their last letter: each form of the table above behind and ahead
// of texts full of names that end in the same letters (and of names that only contain a form),
// at every offset up to past a few blocks of characters, is hidden alike.
TEST(PasswordMask, FindsEveryFormAmongNamesEndingInTheSameLetters) {
  const std::string decoys[] = {
      "",
      "<word d=\"w\">sword</word> ",
      "<x:Wd D='dw' d_w=\"1\"/>",
      "<a pwdx=\"1\" xpwdy='2' pw_d=\"3\"/>",
      "&lt;cmd&gt;old d&lt;/cmd&gt; /opw /pwds ",
  };
  for (const MaskCase& c : kCases) {
    if (*c.text == '\0' || std::string_view(c.text).find("pwd=\"abcdef") != std::string_view::npos) continue;
    for (const std::string& before : decoys) {
      for (const std::string& after : decoys) {
        for (size_t pad = 0; pad < 40; pad += 3) {
          const std::string lead = std::string(pad, ' ') + before;
          const std::string text = lead + c.text + " " + after;
          const std::string shown = lead + c.shown + " " + after;
          SCOPED_TRACE(text);
          EXPECT_EQ(pbxsoap::HidePasswords(std::string_view(text)), shown);
          EXPECT_EQ(pbxsoap::HidePasswords(platform::Utf8ToWide(text)), platform::Utf8ToWide(shown));
        }
      }
    }
  }
}

}  // namespace
