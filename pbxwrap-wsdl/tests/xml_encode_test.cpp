// Building and writing the XML tree, and the tree that owns its texts.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "xml_encode_buf.h"
#include "xml_io.h"

namespace {

// Passed as the parent to say that the new element is the root. It is the same value that a
// refused addition returns, so a failed result used as a parent means the document, which is
// refused once a root exists.
constexpr uint16_t kDoc = xml_io::kNone;

// Entries are numbered in document order, so a new one can be added only to an element that is
// still open at the end of the tree. Adding c to the root at index 3 closes a and b, and later
// additions to them are refused. The length of an element counts the entries below it: 4 for the
// root, 1 for a.
TEST(XmlBuild, AppendsOnlyInDocumentOrder) {
  xml_io tree;
  EXPECT_EQ(tree.add_tag(kDoc, "r"), 0);
  EXPECT_EQ(tree.add_tag(kDoc, "second"), xml_io::kNone) << "one root";
  EXPECT_EQ(tree.add_tag(0, "a"), 1);
  EXPECT_EQ(tree.add_tag(1, "b"), 2);
  EXPECT_EQ(tree.add_tag(0, "c"), 3) << "closes a and b";
  EXPECT_EQ(tree.add_tag(1, "late"), xml_io::kNone) << "a is closed";
  EXPECT_EQ(tree.add_tag(2, "late"), xml_io::kNone) << "b is closed";
  EXPECT_EQ(tree.add_content(3, "t"), 4);
  EXPECT_EQ(tree.add_tag(4, "x"), xml_io::kNone) << "a text takes no children";
  EXPECT_EQ(tree.add(xml_io::kAttribute, 3, "k"), xml_io::kNone) << "attributes come in pairs";
  EXPECT_EQ(tree.count(), 5);
  EXPECT_EQ(tree.get_length(0), 4u);
  EXPECT_EQ(tree.get_length(1), 1u);
  EXPECT_EQ(tree.get_parent(4), 3);
  EXPECT_EQ(tree.encode(), "<r><a><b/></a><c>t</c></r>");
}

// Refused additions leave the tree as it was.
struct Refusal {
  const char* name;
  uint16_t (*add)(xml_io& tree, uint16_t element);
};

// One character more than the longest text the tree takes, which is 4095.
const std::string kTooLong(4096, 'x');
// An array and not a std::string, because building a string from the literal would stop at the
// inner zero. The length 5 passed in the table covers that zero and both letters behind it.
const char kWithNul[] = "ab\0cd";

const Refusal kRefusals[] = {
    {"EmptyName", [](xml_io& t, uint16_t e) { return t.add_tag(e, ""); }},
    {"NullName", [](xml_io& t, uint16_t e) { return t.add_tag(e, nullptr); }},
    {"NameWithBlank", [](xml_io& t, uint16_t e) { return t.add_tag(e, "a b"); }},
    {"NameWithMarkup", [](xml_io& t, uint16_t e) { return t.add_tag(e, "a><b"); }},
    {"NameStartingWithDigit", [](xml_io& t, uint16_t e) { return t.add_tag(e, "1a"); }},
    {"AttributeNameWithQuote", [](xml_io& t, uint16_t e) { return t.add_attrib(e, "a\"", "v"); }},
    {"ValueTooLong", [](xml_io& t, uint16_t e) { return t.add_attrib(e, "v", kTooLong.c_str()); }},
    {"ContentTooLong", [](xml_io& t, uint16_t e) { return t.add_content(e, kTooLong.c_str()); }},
    {"ExplicitLengthTooLong",
     [](xml_io& t, uint16_t e) { return t.add_content(e, kTooLong.c_str(), 4096); }},
    {"TerminatorInsideLength", [](xml_io& t, uint16_t e) { return t.add_content(e, kWithNul, 5); }},
    {"ControlCharacter", [](xml_io& t, uint16_t e) { return t.add_attrib(e, "v", "a\x01"); }},
    {"NullTextWithLength", [](xml_io& t, uint16_t e) { return t.add_content(e, nullptr, 3); }},
    {"UnknownKind", [](xml_io& t, uint16_t e) { return t.add(7, e, "x"); }},
    {"ParentOutsideTree", [](xml_io& t, uint16_t) { return t.add_tag(100, "x"); }},
};

// Makes GoogleTest print the case name instead of the bytes of the function pointer.
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class XmlBuildRefusal : public testing::TestWithParam<Refusal> {};

// The element handed over is the last one added and still open, so a refusal comes from the bad
// argument and not from the position. The count is checked next to the encoded text to catch half
// an attribute pair, such as a good name whose value was too long.
TEST_P(XmlBuildRefusal, LeavesTreeUnchanged) {
  xml_io tree;
  const uint16_t root = tree.add_tag(kDoc, "r");
  const uint16_t element = tree.add_tag(root, "e");
  const std::string before = tree.encode();
  EXPECT_EQ(GetParam().add(tree, element), xml_io::kNone);
  EXPECT_EQ(tree.count(), 2);
  EXPECT_EQ(tree.encode(), before);
}

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, XmlBuildRefusal, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// The limits from the accepted side: 4095 characters fit, an explicit length of 3 cuts abcdef to
// abc, and a null text without a length counts as an empty value. The refusal table shows that
// null with a length is an error.
TEST(XmlBuild, LongestTextAndExplicitLengthsAreKept) {
  const std::string longest(4095, 'y');
  xml_io tree;
  const uint16_t root = tree.add_tag(kDoc, "r");
  EXPECT_NE(tree.add_attrib(root, "v", "abcdef", 3), xml_io::kNone);
  EXPECT_NE(tree.add_attrib(root, "empty", nullptr), xml_io::kNone);
  EXPECT_NE(tree.add_content(root, longest.c_str()), xml_io::kNone);
  EXPECT_EQ(tree.encode(), "<r v=\"abc\" empty=\"\">" + longest + "</r>");
}

// The root and 510 children fill 511 of the 512 entries. An attribute needs two entries, name and
// value, so it is refused as a whole, while a text takes one and gets the last index, 511.
TEST(XmlBuild, FullTreeRefusesMore) {
  xml_io tree;
  const uint16_t root = tree.add_tag(kDoc, "r");
  uint16_t last = root;
  for (int i = 0; i < 510; ++i) last = tree.add_tag(root, "e");
  ASSERT_EQ(tree.count(), 511);
  EXPECT_EQ(tree.add_attrib(last, "a", "1"), xml_io::kNone) << "no room for the pair";
  EXPECT_EQ(tree.count(), 511);
  EXPECT_EQ(tree.add_content(last, "t"), 511);
  EXPECT_EQ(tree.add_tag(root, "e"), xml_io::kNone);
  EXPECT_EQ(tree.count(), xml_io::kCapacity);
  EXPECT_EQ(tree.get_length(root), 511u);
}

// The rules of the add methods also hold for a replacement: a blank is refused in an element name
// and 4096 characters are refused in a value. For a value, get_length gives the number of
// characters, here 5 for newer, where for an element it counts the entries below.
TEST(XmlBuild, SetTextAndMark) {
  xml_io tree;
  const uint16_t root = tree.add_tag(kDoc, "r");
  const uint16_t value = tree.add_attrib(root, "k", "old");
  EXPECT_EQ(tree.set_text(value, "newer"), value);
  EXPECT_EQ(tree.get_length(value), 5u);
  EXPECT_EQ(tree.set_text(root, "s"), root);
  EXPECT_EQ(tree.set_text(root, "no name"), xml_io::kNone);
  EXPECT_EQ(tree.set_text(value, std::string(4096, 'x').c_str()), xml_io::kNone);
  EXPECT_EQ(tree.set_text(tree.count(), "x"), xml_io::kNone);
  EXPECT_EQ(tree.encode(), "<s k=\"newer\"/>");

  EXPECT_FALSE(tree.is_marked(value));
  // The mark is kept apart from the text, so a marked entry can still be read.
  tree.mark(value);
  EXPECT_TRUE(tree.is_marked(value));
  EXPECT_STREQ(tree.get_text(value), "newer") << "marking keeps the entry";
}

TEST(XmlEncode, WritesWithoutWhiteSpaceAndEscapesValues) {
  xml_io tree;
  const uint16_t a = tree.add_tag(kDoc, "a");
  tree.add_attrib(a, "k", "a<b");
  const uint16_t c = tree.add_tag(a, "c");
  tree.add_content(c, "t");
  EXPECT_EQ(tree.encode(), "<a k=\"a&lt;b\"><c>t</c></a>");
}

// Every value goes out escaped and comes back unchanged through decode.
struct EscapeCase {
  const char* text;
  const char* inAttribute;
  const char* inContent;
};

// Double quote, tab, line feed and carriage return are written as references in an attribute and
// stay as they are in content. A text that already looks like a reference gets its ampersand
// escaped, so it comes back as typed and not as the character it names. Bytes above 127 pass
// through one by one, without being checked as UTF-8.
const EscapeCase kEscapeCases[] = {
    {"plain", "plain", "plain"},
    {"a<b>c", "a&lt;b&gt;c", "a&lt;b&gt;c"},
    {"\"q\" & 'a'", "&#34;q&#34; &#38; 'a'", "\"q\" &#38; 'a'"},
    {"t\tn\nr\r.", "t&#9;n&#10;r&#13;.", "t\tn\nr\r."},
    {"&#65;&lt;", "&#38;#65;&#38;lt;", "&#38;#65;&#38;lt;"},
    {"\xE9\xFF", "\xE9\xFF", "\xE9\xFF"},
    {"]]>", "]]&gt;", "]]&gt;"},
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class XmlEscape : public testing::TestWithParam<EscapeCase> {};

// Content with a bare carriage return must also come back unchanged, so decode has to leave line
// ends as they are.
TEST_P(XmlEscape, EscapesAndDecodesBack) {
  const EscapeCase& c = GetParam();
  xml_io built;
  const uint16_t root = built.add_tag(kDoc, "e");
  built.add_attrib(root, "v", c.text);
  built.add_content(root, c.text);
  std::string text = built.encode();
  EXPECT_EQ(text, std::string("<e v=\"") + c.inAttribute + "\">" + c.inContent + "</e>");

  // xml_io gets a writable pointer and no length, so the copy needs a terminating zero of its own.
  // The buffer is declared before the decoded tree and thus outlives it.
  std::vector<char> buffer(text.begin(), text.end());
  buffer.push_back('\0');
  xml_io decoded(buffer.data());
  ASSERT_TRUE(decoded.decode()) << text;
  EXPECT_STREQ(decoded.get_attrib(0, "v"), c.text);
  EXPECT_STREQ(decoded.get_text(decoded.get_first(xml_io::kRaw, 0)), c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlEscape, testing::ValuesIn(kEscapeCases));

// The tree has the entries show 0, user 1, cn and its value 2 and 3, cd 4, type and its value 5
// and 6. The tests write it as a whole or start from one of these indexes.
class XmlWriters : public testing::Test {
 protected:
  void SetUp() override {
    const uint16_t root = tree_.add_tag(kDoc, "show");
    user_ = tree_.add_tag(root, "user");
    tree_.add_attrib(user_, "cn", "al&x");
    cd_ = tree_.add_tag(user_, "cd");
    tree_.add_attrib(cd_, "type", "cfu");
  }

  xml_io tree_;
  uint16_t user_ = 0;
  uint16_t cd_ = 0;
  const std::string whole_ = "<show><user cn=\"al&#38;x\"><cd type=\"cfu\"/></user></show>";
  const std::string cd_text_ = "<cd type=\"cfu\"/>";
};

// The string writers add to what is already in the string. An index past the end returns false and
// leaves the string alone, and an empty tree adds nothing.
TEST_F(XmlWriters, StringWritersAppend) {
  std::string out = ">";
  tree_.encode(out);
  EXPECT_EQ(out, ">" + whole_);
  EXPECT_TRUE(tree_.encode_from(cd_, out));
  EXPECT_EQ(out, ">" + whole_ + cd_text_);
  EXPECT_FALSE(tree_.encode_from(tree_.count(), out));
  EXPECT_EQ(out, ">" + whole_ + cd_text_);

  std::string attribute;
  // The entry after user is its first attribute. Written by itself it keeps the blank in front, as
  // it would stand inside a tag.
  ASSERT_TRUE(tree_.encode_from(user_ + 1, attribute));
  EXPECT_EQ(attribute, " cn=\"al&#38;x\"");
  xml_io empty;
  std::string untouched = "x";
  empty.encode(untouched);
  EXPECT_EQ(untouched, "x");
}

TEST_F(XmlWriters, BufferWriterStopsAtItsEnd) {
  // The text has 56 characters, so 57 bytes are needed with the terminator.
  const size_t needed = whole_.size() + 1;
  // Exact-size heap buffers: a write past the end shows under ASan.
  auto exact = std::make_unique<char[]>(needed);
  char* cursor = exact.get();
  ASSERT_TRUE(tree_.encode_element(0, cursor, exact.get() + needed));
  EXPECT_EQ(std::string(exact.get()), whole_);
  // The cursor ends on the terminator and not behind it, so a following write continues the same
  // string.
  EXPECT_EQ(cursor, exact.get() + whole_.size());
  EXPECT_EQ(*cursor, '\0');

  // The first size lacks just the byte for the terminator and the last has room for nothing else.
  // In both cases the write must fail, put the cursor back and leave an empty string.
  for (size_t size : {needed - 1, size_t{10}, size_t{1}}) {
    auto small = std::make_unique<char[]>(size);
    // Filled with z so that the zero checked at the start is known to come from the writer.
    std::memset(small.get(), 'z', size);
    char* start = small.get();
    cursor = start;
    EXPECT_FALSE(tree_.encode_element(0, cursor, start + size)) << size;
    EXPECT_EQ(cursor, start);
    EXPECT_EQ(start[0], '\0');
  }
  // With no buffer there is not even room for the terminator, so the writer must return false
  // without touching memory.
  char* none = nullptr;
  EXPECT_FALSE(tree_.encode_element(0, none, nullptr));
}

// The cursor from one write starts the next, which joins the two subtrees into one string. They
// use 32 of the 64 bytes, so the whole tree with its 57 does not fit. The failed write has to
// restore the terminator at the cursor, or the text before it would run on into a partial one.
TEST_F(XmlWriters, BufferWriterCursorChainsSubtrees) {
  char buffer[64];
  char* cursor = buffer;
  ASSERT_TRUE(tree_.encode_element(cd_, cursor, buffer + sizeof buffer));
  ASSERT_TRUE(tree_.encode_element(cd_, cursor, buffer + sizeof buffer));
  EXPECT_EQ(std::string(buffer), cd_text_ + cd_text_);
  EXPECT_FALSE(tree_.encode_element(0, cursor, buffer + sizeof buffer)) << "does not fit";
  EXPECT_EQ(std::string(buffer), cd_text_ + cd_text_);
}

class XmlCopy : public testing::Test {
 protected:
  // get_next_tag continues after the entry it is given, which is how the second cd of the user is
  // reached.
  void SetUp() override {
    ASSERT_TRUE(reply_.decode());
    const uint16_t user = reply_.get_tag(0, "user");
    cfb_ = reply_.get_tag(user, "cd");
    cfu_ = reply_.get_next_tag(user, "cd", cfb_);
  }

  // Must stay declared above reply_, which is built on its data pointer. The values use single
  // quotes, while the writer puts out double quotes, so an expected string shows that the copy was
  // written anew.
  std::string text_ =
      "<show><user cn='bo'><cd type='cfb'><ep e164='200' h323=''/>"
      "<src type='do'><ep e164='0'/></src></cd><cd type='cfu'><ep e164='1&amp;2'/></cd>"
      "</user></show>";
  xml_io reply_{text_.data()};
  uint16_t cfb_ = 0;
  uint16_t cfu_ = 0;
};

// Copied entries get new indexes in the command, so looking up src, its parent and its ep there
// proves that the links were moved along. The length of the root must also grow by the whole copy:
// it equals the count without the root itself.
TEST_F(XmlCopy, CopiesAnElementOfADecodedReplyIntoACommand) {
  xml_io command;
  const uint16_t user = command.add_tag(command.add_tag(kDoc, "del-attrib"), "user");
  command.add_attrib(user, "cn", "bo");
  const uint16_t cd = command.add_copy(user, reply_, cfb_);
  ASSERT_NE(cd, xml_io::kNone);
  EXPECT_EQ(command.encode(),
            "<del-attrib><user cn=\"bo\"><cd type=\"cfb\"><ep e164=\"200\" h323=\"\"/>"
            "<src type=\"do\"><ep e164=\"0\"/></src></cd></user></del-attrib>");
  const uint16_t src = command.get_tag(cd, "src");
  EXPECT_EQ(command.get_parent(src), cd);
  EXPECT_STREQ(command.get_attrib(command.get_tag(src, "ep"), "e164"), "0");
  EXPECT_EQ(command.get_length(0), command.count() - 1u);
  EXPECT_NE(command.add_tag(user, "next"), xml_io::kNone) << "the copy is closed like any child";
}

TEST_F(XmlCopy, CopiesAnAttributeWithItsValue) {
  xml_io command;
  const uint16_t cd = command.add_tag(kDoc, "cd");
  // get_attrib_index gives the index of the value. The attribute itself is the entry before it,
  // and that is the one add_copy wants.
  const uint16_t type = reply_.get_attrib_index(cfu_, "type") - 1;
  EXPECT_EQ(command.add_copy(cd, reply_, type), 1);
  // The element is added after the attribute, since attributes must precede the children of their
  // element. Its value was decoded from 1&amp;2 and is escaped afresh on output.
  EXPECT_NE(command.add_copy(cd, reply_, reply_.get_tag(cfu_, "ep")), xml_io::kNone);
  EXPECT_EQ(command.encode(), "<cd type=\"cfu\"><ep e164=\"1&#38;2\"/></cd>");
}

// A copy obeys the same rules as a single addition: the index must lie inside the source, a lone
// value cannot stand under an element, and there is one root. The count of 1 shows that nothing
// was left behind.
TEST_F(XmlCopy, RefusesWhatCannotBeAppended) {
  xml_io command;
  const uint16_t root = command.add_tag(kDoc, "r");
  EXPECT_EQ(command.add_copy(root, reply_, reply_.get_attrib_index(cfu_, "type")), xml_io::kNone)
      << "a value without its attribute";
  EXPECT_EQ(command.add_copy(root, reply_, reply_.count()), xml_io::kNone);
  EXPECT_EQ(command.add_copy(kDoc, reply_, cfb_), xml_io::kNone) << "a second root";
  EXPECT_EQ(command.count(), 1);
}

// The subtree takes 14 entries: cd itself and the 13 below it, with two for each attribute. With
// 13 free entries nothing at all may be copied, and with 14 the tree ends exactly full.
TEST_F(XmlCopy, CopiesOnlyWhenTheWholeSubtreeFits) {
  const size_t needed = reply_.get_length(cfb_) + 1;
  for (size_t room : {needed - 1, needed}) {
    xml_io command;
    const uint16_t root = command.add_tag(kDoc, "r");
    while (static_cast<size_t>(xml_io::kCapacity - command.count()) > room) command.add_tag(root, "e");
    const uint16_t before = command.count();
    const bool copied = command.add_copy(root, reply_, cfb_) != xml_io::kNone;
    EXPECT_EQ(copied, room == needed) << room;
    EXPECT_EQ(command.count(), copied ? xml_io::kCapacity : before);
  }
}

// The temporary strings are gone at the end of each statement, so the tree depends on the pointers
// that copy returns. The loop makes 300 more copies after the first two. A short std::string often
// keeps its characters inside the object itself, so moving it would invalidate the pointer.
TEST(XmlEncodeBuf, OwnsCopiesOfTemporaries) {
  xmlEncodeBuf tree;
  const uint16_t root = tree.add_tag(kDoc, tree.copy(std::string("show")));
  const uint16_t user = tree.add_tag(root, tree.copy(std::string("user")));
  // Many short texts: the copies must not move as the list of owned texts grows.
  for (int i = 0; i < 100; ++i) {
    const uint16_t cd = tree.add_tag(user, tree.copy(std::string("cd")));
    tree.add_attrib(cd, tree.copy(std::string("n")), tree.copy(std::to_string(i)));
  }
  // Encoded after the last copy, so an early text that had moved would show up as garbage here.
  const std::string text = tree.encode();
  EXPECT_EQ(text.rfind("<show><user><cd n=\"0\"/><cd n=\"1\"/>", 0), 0u);
  EXPECT_NE(text.find("<cd n=\"99\"/></user></show>"), std::string::npos);
}

// Keeps the low byte of each character: U+00E9 becomes E9, but U+0141 becomes 41, which is the
// letter A. Characters above U+00FF are thus changed and not refused. A null pointer gives an
// empty text in both the wide and the narrow form.
TEST(XmlEncodeBuf, NarrowsWideTextsByLowByte) {
  xmlEncodeBuf tree;
  EXPECT_STREQ(tree.copy_wide(u"G\u00e9\u0141x"), "G\xE9\x41x");
  EXPECT_STREQ(tree.copy_wide(static_cast<const WCHAR*>(nullptr)), "");
  EXPECT_STREQ(tree.copy(static_cast<const char*>(nullptr)), "");

  const uint16_t root = tree.add_tag(kDoc, "show");
  const uint16_t user = tree.add_tag(root, "user");
  // Narrowing does no escaping. The quotes and angle brackets are stored as they are and escaped
  // when the tree is written.
  tree.add_attrib(user, "cn", tree.copy_wide(std::u16string(u"Al \"x\" <y>")));
  EXPECT_EQ(tree.encode(), "<show><user cn=\"Al &#34;x&#34; &lt;y&gt;\"/></show>");
}

}  // namespace
