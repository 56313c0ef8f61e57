#include "../src/line_admin.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One decode answers both questions asked of a reply: whether the PBX refused, and what its
// elements are. A reply taken again must show only the new text.
TEST(AdminReply, DecodesOnceAndTellsARefusal) {
  struct Case {
    const char* name;
    std::string text;
    bool decoded;
    bool refusal;
    const char* userCn;  // the cn of show/user, or null
  };
  const Case cases[] = {
      {"show user", "<show><user cn=\"anna\" guid=\"00ff\"><cd type=\"cfu\" e164=\"12\"/></user></show>", true, false,
       "anna"},
      {"in-band refusal", "<error msg=\"no such user\"/>", true, true, nullptr},
      {"refusal element not at the top", "<show><error/></show>", true, false, nullptr},
      {"escaped text", "<show><user cn=\"a&amp;b\"/></show>", true, false, "a&b"},
      {"not XML", "user anna not found", false, false, nullptr},
      {"empty", "", false, false, nullptr},
  };
  lineadmin::AdminReply reply;  // reused: every case follows another
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reply.Assign(c.text);
    EXPECT_EQ(reply.Text(), c.text);  // the text stays as sent; the decode works on a copy
    EXPECT_EQ(reply.Decoded(), c.decoded);
    EXPECT_EQ(reply.IsRefusal(), c.refusal);
    EXPECT_EQ(lineadmin::IsRefusal(c.text), c.refusal);
    if (c.userCn == nullptr) continue;
    const xml_io& tree = reply.Tree();
    const uint16_t user = tree.get_tag(tree.get_tag(xml_io::kNone, "show"), "user");
    ASSERT_NE(user, xml_io::kNone);
    ASSERT_NE(tree.get_attrib(user, "cn"), nullptr);
    EXPECT_STREQ(tree.get_attrib(user, "cn"), c.userCn);
  }
  reply.Clear();
  EXPECT_TRUE(reply.Text().empty());
  EXPECT_FALSE(reply.Decoded());
  EXPECT_FALSE(reply.IsRefusal());
}

}  // namespace
