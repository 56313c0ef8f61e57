#include "platform/sax_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "brenmoor_testing/temp_root.h"

namespace {

// Writes every event as one line, so a test compares what the reader reported as a whole.
class Recorder : public SaxHandler {
 public:
  std::vector<std::string> events;
  std::vector<SaxResult> errors;
  int stopAfterStarts = -1;  // stop at this start element (0 = the first)

  bool StartElement(const SaxElement& e) override {
    std::string line = "start {" + std::string(e.uri) + "}" + std::string(e.localName);
    for (const SaxAttribute& a : e.attributes) {
      line += " {" + std::string(a.uri) + "}" + std::string(a.localName) + "=" + std::string(a.value);
    }
    Flush();
    events.push_back(line);
    return stopAfterStarts < 0 || starts_++ < stopAfterStarts;
  }
  bool EndElement(std::string_view uri, std::string_view localName) override {
    Flush();
    events.push_back("end {" + std::string(uri) + "}" + std::string(localName));
    return true;
  }
  bool Characters(std::string_view text) override {
    text_ += text;  // pieces of one text run are joined
    return true;
  }
  void Error(const SaxResult& error) override { errors.push_back(error); }

  std::string AllText() const {
    std::string all;
    for (const std::string& e : events) {
      if (e.rfind("text ", 0) == 0) all += e.substr(5);
    }
    return all + text_;
  }

 private:
  void Flush() {
    if (!text_.empty()) events.push_back("text " + text_);
    text_.clear();
  }
  std::string text_;
  int starts_ = 0;
};

SaxResult ParseInto(Recorder& recorder, std::string_view document) {
  SaxReader reader;
  return reader.Parse(document, recorder);
}

TEST(SaxReader, ReportsNamespacesOfElementsAndAttributes) {
  const char* doc =
      "<?xml version='1.0' encoding='UTF-8'?>"
      "<soap:Envelope xmlns:soap='urn:env' xmlns:xsi='urn:xsi'>"
      "<soap:Body><m:Op xmlns:m='urn:m' xmlns='urn:default' plain='1' xsi:type='m:T'>"
      "<child/><m:inner xmlns:m='urn:m2'/><m:after/></m:Op></soap:Body></soap:Envelope>";
  Recorder r;
  ASSERT_TRUE(ParseInto(r, doc).ok());
  const std::vector<std::string> expected = {
      "start {urn:env}Envelope",
      "start {urn:env}Body",
      "start {urn:m}Op {}plain=1 {urn:xsi}type=m:T",
      "start {urn:default}child",
      "end {urn:default}child",
      "start {urn:m2}inner",  // a prefix bound again inside
      "end {urn:m2}inner",
      "start {urn:m}after",  // ... and its outer binding back after the element
      "end {urn:m}after",
      "end {urn:m}Op",
      "end {urn:env}Body",
      "end {urn:env}Envelope",
  };
  EXPECT_EQ(r.events, expected);
  EXPECT_TRUE(r.errors.empty());
}

// The reader measures a name once per document: names of every length, more of them than it
// remembers, and documents whose names differ from the last one's at the same places.
TEST(SaxReader, NamesKeepTheirOwnLengthsAcrossManyNamesAndDocuments) {
  SaxReader reader;
  for (int round = 0; round < 4; ++round) {
    std::string doc = "<root xmlns:n='urn:" + std::string(round + 1, 'u') + "'>";
    std::vector<std::string> expected = {"start {}root"};
    for (int i = 0; i < 300; ++i) {
      // Each round gives the i-th element a name of another length.
      const std::string name = "e" + std::string((i + round * 7) % 23, 'x') + std::to_string(i);
      const std::string attribute = "a" + std::string((i + round) % 5, 'y');
      doc += "<n:" + name + " n:" + attribute + "='v'/>";
      const std::string uri = "{urn:" + std::string(round + 1, 'u') + "}";
      expected.push_back("start " + uri + name + " " + uri + attribute + "=v");
      expected.push_back("end " + uri + name);
    }
    doc += "</root>";
    expected.push_back("end {}root");
    Recorder r;
    ASSERT_TRUE(reader.Parse(doc, r).ok());
    EXPECT_EQ(r.events, expected) << "round " << round;
  }
}

// Resolves qualified names written as attribute values (xsi:type, soapenc:arrayType) as the SOAP
// decoder does, and records what it saw per element.
class QNameProbe : public SaxHandler {
 public:
  std::vector<std::string> seen;
  bool StartElement(const SaxElement& e) override {
    const SaxAttribute* type = e.Attribute("urn:xsi", "type");
    if (type) {
      const std::optional<SaxQName> q = e.ResolveQName(type->value);
      seen.push_back(q ? "{" + std::string(q->uri) + "}" + std::string(q->localName) : "unbound");
    }
    return true;
  }
  bool EndElement(std::string_view, std::string_view) override { return true; }
  bool Characters(std::string_view) override { return true; }
};

TEST(SaxReader, ResolvesQualifiedNamesInValuesAgainstTheScope) {
  const char* doc =
      "<r xmlns:xsi='urn:xsi' xmlns:xsd='urn:xsd'>"
      "<a xsi:type='xsd:int'/>"
      "<b xmlns:q1='urn:q' xsi:type='q1:UserInfo[3]'/>"
      "<c xsi:type='q1:gone'/>"          // q1 was bound on b only
      "<d xmlns='urn:def' xsi:type='plain'/>"
      "<e xsi:type='plain'/>"            // no default namespace here
      "<f xsi:type='xml:lang'/>"
      "</r>";
  QNameProbe probe;
  SaxReader reader;
  ASSERT_TRUE(reader.Parse(doc, probe).ok());
  const std::vector<std::string> expected = {"{urn:xsd}int", "{urn:q}UserInfo[3]", "unbound",
                                             "{urn:def}plain", "{}plain",
                                             "{http://www.w3.org/XML/1998/namespace}lang"};
  EXPECT_EQ(probe.seen, expected);
}

// Declarations belong to the element that makes them: the end of an element inside it that
// declares nothing must not take them back, and their own element's end must.
TEST(SaxReader, BindingsLastUntilTheEndOfTheDeclaringElement) {
  const char* doc =
      "<r xmlns:xsi='urn:xsi' xmlns:p='urn:outer'><a><b xmlns:p='urn:inner'>"
      "<c><d xsi:type='p:D'/></c><e xsi:type='p:E'/></b><f xsi:type='p:F'/></a>"
      "<g xmlns='urn:default' xmlns:p='urn:g'><h xsi:type='p:H'/></g><i xsi:type='p:I'/></r>";
  QNameProbe probe;
  SaxReader reader;
  ASSERT_TRUE(reader.Parse(doc, probe).ok());
  const std::vector<std::string> expected = {"{urn:inner}D", "{urn:inner}E", "{urn:outer}F", "{urn:g}H",
                                             "{urn:outer}I"};
  EXPECT_EQ(probe.seen, expected);
}

TEST(SaxReader, ReplacesPredefinedEntitiesAndCharacterReferences) {
  const char* doc =
      "<r a='&lt;&amp;&gt;&quot;&apos;&#65;&#x42;'>&lt;&amp;&gt;&quot;&apos; &#233;&#x20AC;"
      "<![CDATA[<raw & text>]]></r>";
  Recorder r;
  ASSERT_TRUE(ParseInto(r, doc).ok());
  ASSERT_FALSE(r.events.empty());
  EXPECT_EQ(r.events.front(), "start {}r {}a=<&>\"'AB");
  EXPECT_EQ(r.AllText(), "<&>\"' \xC3\xA9\xE2\x82\xAC<raw & text>");  // UTF-8
}

TEST(SaxReader, DeliversTextAsUtf8WhateverTheDocumentEncoding) {
  Recorder latin1;
  ASSERT_TRUE(ParseInto(latin1, "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>").ok());
  EXPECT_EQ(latin1.AllText(), "caf\xC3\xA9");

  // UTF-16LE with a byte order mark.
  const std::u16string wide = u"\uFEFF<r>\u00E9\u20AC</r>";
  const std::string bytes(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  Recorder utf16;
  ASSERT_TRUE(ParseInto(utf16, bytes).ok());
  EXPECT_EQ(utf16.AllText(), "\xC3\xA9\xE2\x82\xAC");
}

struct MalformedCase {
  const char* name;
  std::string document;
};

TEST(SaxReader, ReportsMalformedInputOnceWithItsPlace) {
  const MalformedCase cases[] = {
      {"empty", ""},
      {"blank", "   "},
      {"not xml", "HTTP/1.1 500 oops"},
      {"mismatched end", "<a><b></a></b>"},
      {"unclosed", "<a><b></b>"},
      {"cut off in a tag", "<a><b att='1"},
      {"two roots", "<a/><b/>"},
      {"unknown entity", "<a>&nbsp;</a>"},
      {"unbound prefix", "<x:a/>"},
      {"bad character reference", "<a>&#0;</a>"},
      {"duplicate attribute", "<a b='1' b='2'/>"},
      {"invalid UTF-8", "<a>\xC3\x28</a>"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    const SaxResult result = ParseInto(r, c.document);
    EXPECT_EQ(result.status, SaxStatus::Malformed);
    EXPECT_FALSE(result.message.empty());
    ASSERT_EQ(r.errors.size(), 1u);
    EXPECT_EQ(r.errors[0].status, result.status);
  }
}

TEST(SaxReader, ErrorPlaceIsTheLineOfTheFault) {
  Recorder r;
  const SaxResult result = ParseInto(r, "<a>\n<b>\n</c>\n</a>");
  EXPECT_EQ(result.status, SaxStatus::Malformed);
  EXPECT_EQ(result.line, 3);
}

// A document type declaration is refused before anything in it takes effect: nothing is read
// from a file, the network or an entity declaration.
class SaxReaderDoctype : public ::testing::Test {
 protected:
  void SetUp() override {
    secretPath_ = root_.path() + "/secret.txt";
    std::ofstream(secretPath_) << "TOPSECRET";
    dtdPath_ = root_.path() + "/evil.dtd";
    std::ofstream(dtdPath_) << "<!ENTITY leak 'TOPSECRET'>";
  }
  brenmoor_testing::TempRoot root_;
  std::string secretPath_;
  std::string dtdPath_;
};

TEST_F(SaxReaderDoctype, RefusesExternalAndInternalEntities) {
  const MalformedCase cases[] = {
      {"external general entity",
       "<!DOCTYPE r [<!ENTITY x SYSTEM 'file://" + secretPath_ + "'>]><r>&x;</r>"},
      {"external DTD", "<!DOCTYPE r SYSTEM 'file://" + dtdPath_ + "'><r>&leak;</r>"},
      {"parameter entity",
       "<!DOCTYPE r [<!ENTITY % p SYSTEM 'file://" + dtdPath_ + "'> %p;]><r>&leak;</r>"},
      {"network DTD", "<!DOCTYPE r SYSTEM 'http://127.0.0.1:9/x.dtd'><r/>"},
      {"entity expansion",
       "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>]><r>&b;</r>"},
      {"attribute default", "<!DOCTYPE r [<!ATTLIST r a CDATA 'injected'>]><r/>"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.name);
    Recorder r;
    const SaxResult result = ParseInto(r, c.document);
    EXPECT_EQ(result.status, SaxStatus::Forbidden);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.AllText().find("TOPSECRET"), std::string::npos);
    EXPECT_EQ(r.AllText().find("aaaa"), std::string::npos);
    EXPECT_EQ(r.errors.size(), 1u);
  }
}

// The parser's limit is 10,000,000 bytes; above it a document is refused before any of it is
// reported, however well-formed.
TEST(SaxReader, RefusesADocumentAboveTheParsersLimitBeforeReadingIt) {
  constexpr size_t kLimit = 10'000'000;
  const std::string element = "<a>x</a>";
  std::string document = element + std::string(kLimit - element.size(), ' ');  // blanks may follow the root
  Recorder atLimit;
  EXPECT_TRUE(ParseInto(atLimit, document).ok());
  EXPECT_EQ(atLimit.AllText(), "x");

  document += ' ';
  Recorder above;
  const SaxResult result = ParseInto(above, document);
  EXPECT_EQ(result.status, SaxStatus::TooLarge);
  EXPECT_EQ(result.message, "document too large");
  EXPECT_TRUE(above.events.empty());
  EXPECT_EQ(above.errors.size(), 1u);
}

TEST(SaxReader, HandlerCanStopTheParse) {
  Recorder r;
  r.stopAfterStarts = 1;  // stop at the second element
  const SaxResult result = ParseInto(r, "<a><b>text</b><c/></a>");
  EXPECT_EQ(result.status, SaxStatus::Stopped);
  const std::vector<std::string> expected = {"start {}a", "start {}b"};
  EXPECT_EQ(r.events, expected);
}

TEST(SaxReader, OneReaderParsesDocumentsOneAfterTheOther) {
  SaxReader reader;
  Recorder first;
  // A failure deep inside a scope must not leave its bindings to the next document.
  EXPECT_EQ(reader.Parse("<a xmlns:p='urn:p'><p:b>", first).status, SaxStatus::Malformed);
  Recorder second;
  EXPECT_EQ(reader.Parse("<p:b/>", second).status, SaxStatus::Malformed);  // p is unbound here
  Recorder third;
  ASSERT_TRUE(reader.Parse("<a xmlns='urn:x'/>", third).ok());
  const std::vector<std::string> expected = {"start {urn:x}a", "end {urn:x}a"};
  EXPECT_EQ(third.events, expected);
}

// The reader keeps its parser for the next document: whatever the last document did (failed,
// was refused, was stopped, declared another encoding, bound prefixes), the next one reads as it
// would with a new reader, its errors placed in its own lines.
TEST(SaxReader, ADocumentReadsAsWithANewReaderWhateverTheLastOneDid) {
  struct Before {
    const char* name;
    std::string document;
    SaxStatus status;
    int stopAfterStarts;
  };
  const Before befores[] = {
      {"well-formed, prefixes bound", "<p:a xmlns:p='urn:p' xmlns='urn:d'><b p:x='1'>t&amp;</b></p:a>", SaxStatus::Ok,
       -1},
      {"malformed deep in a scope", "<a xmlns:p='urn:p'>\n\n<p:b><c>", SaxStatus::Malformed, -1},
      {"unknown entity", "<a>&nbsp;</a>", SaxStatus::Malformed, -1},
      {"document type", "<!DOCTYPE r [<!ENTITY x 'leak'>]><r>&x;</r>", SaxStatus::Forbidden, -1},
      {"stopped by the handler", "<a xmlns:p='urn:p'><p:b>text</p:b><c/></a>", SaxStatus::Stopped, 0},
      {"another encoding", "<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>", SaxStatus::Ok, -1},
      {"empty", "", SaxStatus::Malformed, -1},
  };
  const std::string probes[] = {
      "<?xml version='1.0'?><r xmlns:p='urn:q' a='&lt;'><p:b>caf\xC3\xA9</p:b><c/></r>",
      "<p:b/>",            // p is unbound here, whatever the last document bound
      "<a>\n<b>\n</c>\n</a>",  // the fault on line 3
  };
  for (const Before& before : befores) {
    for (const std::string& probe : probes) {
      SCOPED_TRACE(std::string(before.name) + " then " + probe);
      SaxReader reader;
      Recorder first;
      first.stopAfterStarts = before.stopAfterStarts;
      EXPECT_EQ(reader.Parse(before.document, first).status, before.status);

      Recorder again;
      const SaxResult result = reader.Parse(probe, again);
      Recorder fresh;
      const SaxResult expected = ParseInto(fresh, probe);
      EXPECT_EQ(result.status, expected.status);
      EXPECT_EQ(result.line, expected.line);
      EXPECT_EQ(result.message, expected.message);
      EXPECT_EQ(again.events, fresh.events);
      EXPECT_EQ(again.AllText(), fresh.AllText());
      EXPECT_EQ(again.errors.size(), fresh.errors.size());
    }
  }
}

// A std::string is parsed where it lies, a view or a C string from the reader's copy: each ends
// the document at its own end, and start tags with attributes all the way to that end (where the
// parser drops what it has read) come out whole.
TEST(SaxReader, ATextAViewAndACStringReadAlike) {
  std::string doc = "<root>";
  std::vector<std::string> expected = {"start {}root"};
  for (int i = 0; i < 200; ++i) {
    const std::string name = "e" + std::to_string(i);
    doc += "<" + name + " at='" + std::string(i % 7, 'v') + "'/>";
    expected.push_back("start {}" + name + " {}at=" + std::string(i % 7, 'v'));
    expected.push_back("end {}" + name);
  }
  doc += "</root>";
  expected.push_back("end {}root");
  const std::string followed = doc + "<extra/>";  // a view of its start ends before the extra root

  SaxReader reader;
  const std::function<SaxResult(Recorder&)> forms[] = {
      [&](Recorder& r) { return reader.Parse(doc, r); },
      [&](Recorder& r) { return reader.Parse(std::string_view(followed).substr(0, doc.size()), r); },
      [&](Recorder& r) { return reader.Parse(doc.c_str(), r); },
  };
  for (size_t form = 0; form < std::size(forms); ++form) {
    SCOPED_TRACE(form);
    Recorder r;
    ASSERT_TRUE(forms[form](r).ok());
    EXPECT_EQ(r.events, expected);
  }
}

TEST(SaxReader, ConcurrentReadersOnSeveralThreads) {
  // Each thread has its own reader; good and bad documents interleave so that error reports of
  // one thread cannot land in another's result.
  constexpr int kThreads = 6;
  constexpr int kRounds = 50;
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      SaxReader reader;
      const std::string good = "<a xmlns='urn:" + std::to_string(t) + "'>&amp;" + std::to_string(t) + "</a>";
      for (int i = 0; i < kRounds; ++i) {
        Recorder r;
        if (i % 2 == 0) {
          const bool ok = reader.Parse(good, r).ok() && r.AllText() == "&" + std::to_string(t) &&
                          r.events.front() == "start {urn:" + std::to_string(t) + "}a";
          wrong[t] += ok ? 0 : 1;
        } else {
          wrong[t] += reader.Parse("<a><b></a>", r).status == SaxStatus::Malformed && r.errors.size() == 1 ? 0 : 1;
        }
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
}

}  // namespace
