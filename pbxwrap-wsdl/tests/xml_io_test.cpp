// Decoding and navigation of the XML tree.
#include "xml_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

namespace {

// An exact-size writable copy of a text, so that a read or write past it shows under ASan.
class Buffer {
 public:
  // The size plus one byte covers the terminating NUL, which c_str() guarantees. The decoder gets
  // no length, so that NUL is its end mark, and it is the last byte of the allocation: one step
  // beyond it is already outside.
  explicit Buffer(const std::string& text) : bytes_(new char[text.size() + 1]) {
    std::memcpy(bytes_.get(), text.c_str(), text.size() + 1);
  }
  char* data() { return bytes_.get(); }

 private:
  std::unique_ptr<char[]> bytes_;
};

// One token per entry: E[name]size, A[name], Q[value], R[text] or R(null). A text that is not
// terminated right after its length is marked with '~'.
std::string Dump(const xml_io& tree) {
  // Indexed by the kind value, so the order of the letters must match the values of element,
  // attribute name, attribute value and raw text. A reordered or added kind needs a change here.
  static const char* const kLetters = "EAQR";
  std::string out;
  for (uint16_t i = 0; i < tree.count(); ++i) {
    if (i != 0) out += ' ';
    const uint8_t kind = tree.get_kind(i);
    out += kLetters[kind];
    const char* text = tree.get_text(i);
    // A raw entry can exist without a text: an href whose id has not been seen yet leaves one. It
    // has to be caught before strlen and the string constructor, neither of which accepts null.
    if (text == nullptr) {
      out += "(null)";
      continue;
    }
    const bool named = kind == xml_io::kElement || kind == xml_io::kAttribute;
    // For an element get_length gives the number of entries below it, not the length of its name,
    // so names are measured up to their NUL. Values and raw texts use the stored length, which
    // lets the check below compare it with the real terminator.
    const size_t length = named ? std::strlen(text) : tree.get_length(i);
    out += '[' + std::string(text, length) + ']';
    // The size leaves out the element itself: <a x="1" y='2'/> gives E[a]4, a name and a value
    // entry for each of the two attributes.
    if (kind == xml_io::kElement) out += std::to_string(tree.get_length(i));
    // No expected dump contains '~', so a text whose NUL is missing or in the wrong place fails
    // the comparison even when its characters are right.
    if (!named && std::strlen(text) != length) out += '~';
  }
  return out;
}

// Two observations, the result of decode() and failed(), tell the three outcomes apart:
// true/false, false/true and false/false.
enum class Outcome {
  kOk,         // decode true
  kMalformed,  // decode false, error flag set
  kRejected,   // decode false without error: the first item is no element
};

// The name becomes part of the test's name, where googletest accepts letters, digits and
// underscores and wants no duplicates. The dump is null for the outcomes that have no tree to
// compare.
struct DecodeCase {
  const char* name;
  const char* input;
  Outcome outcome;
  const char* dump;  // checked for kOk
};

// Sizes in the dumps count whole subtrees. In ReferenceToEarlierId the element v has 3 entries
// below it (id, its value, the text) and w also has 3, because the href adds a raw entry with the
// text of the element it refers to. The root therefore has 4 + 4 = 8. With the two elements
// swapped the raw entry is still there, but null, since references are resolved only backwards.
const DecodeCase kDecodeCases[] = {
    {"EmptyElementTwoAttributes", "<a x=\"1\" y='2'/>", Outcome::kOk,
     "E[a]4 A[x] Q[1] A[y] Q[2]"},
    {"ContentKeepsTrailingBlanks", "<a>  word  </a>", Outcome::kOk, "E[a]1 R[word  ]"},
    {"MismatchedEndTag", "<a><b/></c>", Outcome::kMalformed, nullptr},
    {"EmptyEndTagClosesAny", "<a><b/></>", Outcome::kOk, "E[a]1 E[b]0"},
    {"EndTagMayEndInBlanks", "<a>t</a >", Outcome::kOk, "E[a]1 R[t]"},
    {"AttributeEntities", "<a v=\"&lt;&#65;&amp;\"/>", Outcome::kOk, "E[a]2 A[v] Q[<A&]"},
    {"QuotEntityIsAQuote", "<a v='&quot;'/>", Outcome::kOk, "E[a]2 A[v] Q[\"]"},
    {"AllNamedEntities", "<a v='&gt;&apos;&quot;&amp;&lt;'/>", Outcome::kOk,
     "E[a]2 A[v] Q[>'\"&<]"},
    {"HexAndDecimalReferences", "<a v='&#x41;&#x6a;&#233;&#9;&#0065;'/>", Outcome::kOk,
     "E[a]2 A[v] Q[Aj\xE9\tA]"},
    {"ReferenceBeyondEightBitsStays", "<a v='&#321;&#x141;'/>", Outcome::kOk,
     "E[a]2 A[v] Q[&#321;&#x141;]"},
    {"ReferenceToControlCharacterStays", "<a v='&#0;&#1;&#x1f;'/>", Outcome::kOk,
     "E[a]2 A[v] Q[&#0;&#1;&#x1f;]"},
    {"UnknownEntityStays", "<a v='&nbsp;&#;&#x;&#6a;'/>", Outcome::kOk,
     "E[a]2 A[v] Q[&nbsp;&#;&#x;&#6a;]"},
    {"AmpersandWithoutSemicolon", "<a v='a & b &lt;&amp'/>", Outcome::kOk,
     "E[a]2 A[v] Q[a & b <&amp]"},
    {"ContentEntities", "<a>x &lt; y &amp;&amp; z&#33;</a>", Outcome::kOk,
     "E[a]1 R[x < y && z!]"},
    {"ContentAroundChild", "<a>x&amp;y<b/>z&gt;</a>", Outcome::kOk,
     "E[a]3 R[x&y] E[b]0 R[z>]"},
    {"TextBeforeCommentIsTerminated", "<a>t<!-- c --><b/></a>", Outcome::kOk,
     "E[a]2 R[t] E[b]0"},
    {"EightBitBytesPass", "<a v='\xE9\xFF'>\x80</a>", Outcome::kOk,
     "E[a]3 A[v] Q[\xE9\xFF] R[\x80]"},
    {"CommentThenInstruction", "<!-- c --> <?xml version=\"1.0\"?>\n<a/>", Outcome::kOk,
     "E[a]0"},
    {"InstructionThenComment", "<?xml version=\"1.0\"?><!-- c --><a/>", Outcome::kMalformed,
     nullptr},
    {"ReferenceToEarlierId", "<r><v id='i'>abc</v><w href='#i'/></r>", Outcome::kOk,
     "E[r]8 E[v]3 A[id] Q[i] R[abc] E[w]3 A[href] Q[#i] R[abc]"},
    {"ReferenceBeforeIdStaysEmpty", "<r><w href='#i'/><v id='i'>abc</v></r>", Outcome::kOk,
     "E[r]8 E[w]3 A[href] Q[#i] R(null) E[v]3 A[id] Q[i] R[abc]"},
    {"MarkupInsideValues", "<a v='x>y</a>' w=\"it's\"/>", Outcome::kOk,
     "E[a]4 A[v] Q[x>y</a>] A[w] Q[it's]"},
    {"BlanksAroundEquals", "<a x = '1'\n/>", Outcome::kOk, "E[a]2 A[x] Q[1]"},
    {"WhatFollowsTheRootIsNotRead", "<a/><b", Outcome::kOk, "E[a]0"},
    {"EmptyText", "", Outcome::kMalformed, nullptr},
    {"OnlyBlanks", " \r\n\t", Outcome::kMalformed, nullptr},
    {"OnlyComment", "<!-- c -->", Outcome::kMalformed, nullptr},
    {"UnterminatedComment", "<!-- c <a/>", Outcome::kMalformed, nullptr},
    {"UnterminatedInstruction", "<?xml <a/>", Outcome::kMalformed, nullptr},
    {"TagWithoutClose", "<a x='1'", Outcome::kMalformed, nullptr},
    {"AttributeWithoutEquals", "<a x/>", Outcome::kMalformed, nullptr},
    {"AttributeWithoutQuotes", "<a x=1/>", Outcome::kMalformed, nullptr},
    {"UnterminatedValue", "<a x='1/>", Outcome::kMalformed, nullptr},
    {"AttributeGluedToValue", "<a x='1'y='2'/>", Outcome::kMalformed, nullptr},
    {"SlashInsideTag", "<a/b>", Outcome::kMalformed, nullptr},
    {"NameIsNoName", "<1a/>", Outcome::kMalformed, nullptr},
    {"AttributeNameIsNoName", "<a &x='1'/>", Outcome::kMalformed, nullptr},
    {"MissingEndTag", "<a><b/>", Outcome::kMalformed, nullptr},
    {"InnerEndTagMismatch", "<a><b></a>", Outcome::kMalformed, nullptr},
    {"TextEndsInsideElement", "<a>text", Outcome::kMalformed, nullptr},
    {"EndTagWithoutClose", "<a></a", Outcome::kMalformed, nullptr},
    {"TextFirst", "text<a/>", Outcome::kRejected, nullptr},
    {"EndTagFirst", "</a>", Outcome::kRejected, nullptr},
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// DecodeCase. Without it a failure would show the parameter as raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class XmlDecode : public testing::TestWithParam<DecodeCase> {};

TEST_P(XmlDecode, Decodes) {
  const DecodeCase& c = GetParam();
  Buffer buffer(c.input);
  xml_io tree(buffer.data());
  const bool decoded = tree.decode();
  EXPECT_EQ(decoded, c.outcome == Outcome::kOk);
  EXPECT_EQ(tree.failed(), c.outcome == Outcome::kMalformed);
  // The dump is null for the other outcomes, and comparing a std::string with a null pointer is
  // undefined.
  if (c.outcome == Outcome::kOk) {
    EXPECT_EQ(Dump(tree), c.dump);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlDecode, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlDecodeOnce, SecondDecodeAndMissingBufferFail) {
  Buffer buffer("<a/>");
  xml_io tree(buffer.data());
  // Asserted, since the refusal of the second call says something only if the first one succeeded.
  // The count afterwards shows that the refused call neither added nor removed entries.
  ASSERT_TRUE(tree.decode());
  EXPECT_FALSE(tree.decode());
  EXPECT_EQ(tree.count(), 1);

  xml_io empty;
  EXPECT_FALSE(empty.decode());
}

TEST(XmlDecodeOnce, CursorStopsBehindRoot) {
  Buffer buffer("<a><b/></a>tail");
  xml_io tree(buffer.data());
  ASSERT_TRUE(tree.decode());
  // The cursor stands directly after the root's end tag, so a caller can find out what follows the
  // document.
  EXPECT_STREQ(tree.cursor(), "tail");
}

// ---- limits: a document that needs more than the tree holds fails cleanly ----

std::string Repeat(const std::string& item, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += item;
  return out;
}

// Each element has its own id and takes 4 entries (v, id, its value, the text). 33 of them with
// the root make 133 entries, far below 512, so the case with 33 ids fails on the number of ids and
// not on the size of the tree.
std::string Ids(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "<v id='i" + std::to_string(i) + "'>t</v>";
  return out;
}

// The cases put the crossing at different kinds of entry. For example, the root, 510 elements and
// one more make 512, which leaves no room for the attribute pair of the last one. The root, 508
// elements and the three entries of e, href and '#x' also make 512, so there the raw entry for the
// referenced text is the 513th.
struct LimitCase {
  const char* name;
  std::string input;
  bool ok;
};

// 512 entries: the root and 511 more.
const LimitCase kLimitCases[] = {
    {"FullTree", "<r>" + Repeat("<e/>", 511) + "</r>", true},
    {"OneEntryTooMany", "<r>" + Repeat("<e/>", 512) + "</r>", false},
    {"AttributePairCrossesLimit", "<r>" + Repeat("<e/>", 510) + "<e a='1'/></r>", false},
    {"ReferenceTextCrossesLimit", "<r>" + Repeat("<e/>", 508) + "<e href='#x'/></r>", false},
    {"TextCrossesLimit", "<r>" + Repeat("<e/>", 511) + "t</r>", false},
    {"DeepNesting", Repeat("<e>", 600) + Repeat("</e>", 600), false},
    {"ThirtyTwoIds", "<r>" + Ids(32) + "</r>", true},
    {"ThirtyThreeIds", "<r>" + Ids(33) + "</r>", false},
    {"LongestValue", "<a v='" + std::string(4095, 'x') + "'/>", true},
    {"ValueTooLong", "<a v='" + std::string(4096, 'x') + "'/>", false},
    {"LongestContent", "<a>" + std::string(4095, 'x') + "</a>", true},
    {"ContentTooLong", "<a>" + std::string(4096, 'x') + "</a>", false},
    {"LengthCountsAfterEntities", "<a>" + Repeat("&amp;", 1000) + "</a>", true},
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class XmlDecodeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(XmlDecodeLimit, FailsCleanlyBeyondLimit) {
  const LimitCase& c = GetParam();
  Buffer buffer(c.input);
  xml_io tree(buffer.data());
  EXPECT_EQ(tree.decode(), c.ok);
  // Every failing case here is an error and none a rejection, so failed() must be the exact
  // opposite of the result.
  EXPECT_EQ(tree.failed(), !c.ok);
  // Checked after failures too: a decode that gives up must leave a count that is within the
  // capacity and can still be walked.
  EXPECT_LE(tree.count(), xml_io::kCapacity);
  // Whatever was decoded is a consistent tree: every subtree lies inside the entries.
  for (uint16_t i = 0; i < tree.count(); ++i) EXPECT_LE(tree.next_index(i), tree.count());
}

INSTANTIATE_TEST_SUITE_P(Cases, XmlDecodeLimit, testing::ValuesIn(kLimitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(XmlDecodeLimitValues, LongestTextsKeepTheirLength) {
  // The limit of 4095 applies to each text by itself and after entities are decoded: the content
  // takes 5000 characters in the source but only 1000 in the tree.
  Buffer buffer("<a v='" + std::string(4095, 'x') + "'>" + Repeat("&amp;", 1000) + "</a>");
  xml_io tree(buffer.data());
  ASSERT_TRUE(tree.decode());
  // The entries are 0 the element, 1 the attribute name, 2 its value and 3 the content.
  // get_attrib_index gives the value's entry, so the length is that of the value.
  EXPECT_EQ(tree.get_length(tree.get_attrib_index(0, "v")), 4095u);
  EXPECT_EQ(std::string(tree.get_text(3)), std::string(1000, '&'));
}

// ---- navigation over a decoded reply ----

class XmlNavigation : public testing::Test {
 protected:
  // A fatal failure in SetUp makes googletest skip the test body, so no test navigates a tree that
  // was not decoded.
  void SetUp() override { ASSERT_TRUE(tree_.decode()); }

  // Must be declared before tree_, whose initializer takes the pointer from it; members are
  // initialized in the order of declaration.
  Buffer buffer_{
      "<?xml version='1.0'?>"
      "<show><user cn='alice' guid='g-1' e164='201'>"
      "<cd type='cfu'><ep e164='123'/></cd>"
      "<note>n</note>"
      "<cd type='cfb'><ep e164='200'/><src type='dont'><ep e164='0'/></src></cd>"
      "</user></show>"};
  xml_io tree_{buffer_.data()};
};

TEST_F(XmlNavigation, FindsElementsAndAttributes) {
  // With kNone as parent the search runs over the top level, where the root is entry 0.
  const uint16_t show = tree_.get_tag(xml_io::kNone, "show");
  ASSERT_EQ(show, 0);
  const uint16_t user = tree_.get_tag(show, "user");
  ASSERT_NE(user, xml_io::kNone);
  EXPECT_STREQ(tree_.get_attrib(user, "guid"), "g-1");
  EXPECT_EQ(tree_.get_attrib(user, "h323"), nullptr);
  // 0 can mean "not found" here because entry 0 is the root element and so never an attribute
  // value.
  EXPECT_EQ(tree_.get_attrib_index(user, "h323"), 0);
  const uint16_t cn = tree_.get_attrib_index(user, "cn");
  EXPECT_STREQ(tree_.get_text(cn), "alice");
  // The parent of a value is the element, not the entry of the attribute's name.
  EXPECT_EQ(tree_.get_parent(cn), user);
  EXPECT_EQ(tree_.get_parent(show), xml_io::kNone);
  EXPECT_EQ(tree_.get_tag(show, "cd"), xml_io::kNone) << "only children are searched";
}

TEST_F(XmlNavigation, WalksSiblingsOverSubtrees) {
  const uint16_t user = tree_.get_tag(0, "user");
  std::string types;
  // Each step goes from one cd past its whole subtree to the next sibling of that name, so the
  // note in between is passed over.
  for (uint16_t cd = tree_.get_tag(user, "cd"); cd != xml_io::kNone;
       cd = tree_.get_next_tag(user, "cd", cd)) {
    types += tree_.get_attrib(cd, "type");
    types += ':';
    // The second cd holds another ep inside src, with e164 0. The expected 200 shows that only the
    // direct child is found.
    types += tree_.get_attrib(tree_.get_tag(cd, "ep"), "e164");
    types += ' ';
  }
  EXPECT_EQ(types, "cfu:123 cfb:200 ");

  std::string children;
  // Asking for elements leaves out the three attributes of user, which come before its children in
  // the entries.
  for (uint16_t e = tree_.get_first(xml_io::kElement, user); e != xml_io::kNone;
       e = tree_.get_next(xml_io::kElement, user, e)) {
    children += tree_.get_text(e);
    children += ' ';
  }
  EXPECT_EQ(children, "cd note cd ");

  const uint16_t note = tree_.get_tag(user, "note");
  EXPECT_EQ(tree_.get_first(xml_io::kRaw, note), note + 1);
  EXPECT_STREQ(tree_.get_text(note + 1), "n");
  EXPECT_EQ(tree_.get_first(xml_io::kAnyKind, user), user + 1) << "the first attribute";
}

TEST_F(XmlNavigation, RefusesArgumentsOutsideTheTree) {
  const uint16_t user = tree_.get_tag(0, "user");
  const uint16_t firstCd = tree_.get_tag(user, "cd");
  // The position to go on from must lie inside the parent's subtree; here the two are exchanged,
  // and user comes before firstCd.
  EXPECT_EQ(tree_.get_next(xml_io::kElement, firstCd, user), xml_io::kNone);
  EXPECT_EQ(tree_.get_next(xml_io::kAnyKind, user, tree_.count()), xml_io::kNone);
  // The entry after user is an attribute name, which has no children.
  EXPECT_EQ(tree_.get_first(xml_io::kAnyKind, user + 1), xml_io::kNone) << "no element";
  EXPECT_EQ(tree_.get_first(xml_io::kAnyKind, tree_.count()), xml_io::kNone);
  EXPECT_EQ(tree_.get_text(xml_io::kNone), nullptr);
  EXPECT_EQ(tree_.get_attrib(xml_io::kNone, "cn"), nullptr);
  EXPECT_EQ(tree_.get_tag(user, nullptr), xml_io::kNone);
}

TEST_F(XmlNavigation, ReplacedTextsAreWrittenBack) {
  const uint16_t user = tree_.get_tag(0, "user");
  ASSERT_NE(tree_.set_text(tree_.get_attrib_index(user, "guid"), "g&2"), xml_io::kNone);
  // Replacing the text of an element renames it, in the start tag and in the end tag.
  ASSERT_NE(tree_.set_text(0, "del-attrib"), xml_io::kNone);
  const std::string text = tree_.encode();
  // rfind with position 0 can match only at the start, so this tests for a prefix. It shows that
  // the XML declaration is not written back, that values get double quotes whatever the source
  // used, and that '&' comes out as a numeric reference.
  EXPECT_EQ(text.rfind("<del-attrib><user cn=\"alice\" guid=\"g&#38;2\" e164=\"201\">", 0), 0u)
      << text;
  // The two end tags are 7 + 13 = 20 characters long.
  EXPECT_EQ(text.substr(text.size() - 20), "</user></del-attrib>");
}

TEST(XmlTagPrefix, MatchesQualifiedNames) {
  Buffer buffer("<env:Envelope><env:Body/><Body/></env:Envelope>");
  xml_io tree(buffer.data());
  ASSERT_TRUE(tree.decode());
  EXPECT_EQ(tree.get_tag(xml_io::kNone, "Envelope", "env"), 0);
  // A search without a prefix does not match a qualified name, so the prefix is never silently
  // ignored.
  EXPECT_EQ(tree.get_tag(xml_io::kNone, "Envelope"), xml_io::kNone);
  EXPECT_EQ(tree.get_tag(0, "Body", "env"), 1);
  EXPECT_EQ(tree.get_tag(0, "Body"), 2);
  EXPECT_EQ(tree.get_tag(0, "Body", "soap"), xml_io::kNone);
  // The search covers the children of entry 0, not the entry itself.
  EXPECT_EQ(tree.get_tag(0, "Envelope", "env"), xml_io::kNone);
}

// A tree without a buffer must answer searches with kNone and encode to an empty text.
TEST(XmlEmptyTree, HasNoEntries) {
  xml_io tree;
  EXPECT_EQ(tree.get_first(xml_io::kAnyKind, xml_io::kNone), xml_io::kNone);
  EXPECT_EQ(tree.get_tag(xml_io::kNone, "a"), xml_io::kNone);
  EXPECT_EQ(tree.encode(), "");
}

}  // namespace
