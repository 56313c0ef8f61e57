// What reading an answer costs: hostile answers (millions of empty elements, one value named by a
// thousand references, reference cycles, references to nothing) are read within a few times their
// size or refused as garbled, and a link reuses its answer storage.
//
// The program counts its own heap (operator new) to measure the peak of a reading independently
// of the reader's accounting; the XML library's buffers (malloc) are not counted.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "pbx_impl.h"
#include "pbx_proxy.h"
#include "pbx_trace.h"
#include "scripted_http.h"
#include "soap_reader.h"

namespace {

std::atomic<size_t> heapLive{0};
std::atomic<size_t> heapPeak{0};
std::atomic<size_t> heapTaken{0};  // all bytes ever allocated

void Counted(void* block) {
  const size_t size = malloc_usable_size(block);
  heapTaken += size;
  const size_t live = heapLive += size;
  size_t peak = heapPeak.load();
  while (live > peak && !heapPeak.compare_exchange_weak(peak, live)) {
  }
}

}  // namespace

void* operator new(size_t size) {
  void* block = std::malloc(size ? size : 1);
  if (!block) throw std::bad_alloc();
  Counted(block);
  return block;
}
void operator delete(void* block) noexcept {
  if (!block) return;
  heapLive -= malloc_usable_size(block);
  std::free(block);
}
void operator delete(void* block, size_t) noexcept { operator delete(block); }

namespace {

using pbxsoap::AnswerBudget;
using pbxsoap::PBXProxy;
using pbxtest::Answer;
using pbxtest::Envelope;
using pbxtest::HttpScript;
using pbxtest::Response;
using pbxtest::ResponseElement;

// The most the heap held above its level at the start, while the measure lived.
class HeapPeak {
 public:
  HeapPeak() : base_(heapLive.load()) { heapPeak = base_; }
  size_t Above() const { return heapPeak.load() - base_; }

 private:
  size_t base_;
};

// The most an operation may hold for an answer: what its reading may take, and the link's copy of
// the body.
size_t Bound(const std::string& body) {
  return (AnswerBudget::kBytesPerAnswerByte + 1) * body.size() + AnswerBudget::kFloorBytes;
}

std::string Repeated(std::string_view piece, size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  return text;
}

class AnswerCost : public ::testing::Test {
 protected:
  void SetUp() override {
    pbxtrace::Install(&pbxtest::CaptureTrace, 0xFFFFFFFF);
    pbxtest::ClearTraces();
  }
  void Answering(std::string body) {
    script_.Answer([exchange = Answer(200, std::move(body))](const pbxtest::SeenRequest&) { return exchange; });
  }

  HttpScript script_;
  PBXProxy proxy_{script_.NewClient()};
};

// ---- floods of elements ------------------------------------------------------------------------

struct FloodCase {
  const char* what;
  std::string content;  // of the answer's return element, around the flood
  bool read;            // decoded (to no records), or refused for what it would cost
};

TEST_F(AnswerCost, EightMebibytesOfEmptyElementsStayWithinAFewTimesTheirSize) {
  const std::string flood = Repeated("<a/>", 8u << 20);
  const FloodCase cases[] = {
      {"elements no structure has: skipped", "<return>" + flood + "</return>", true},
      {"empty call records: each would cost a record", "<return><call>" + flood + "</call></return>", false},
  };
  for (const FloodCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = Response("Poll", c.content);
    Answering(body);
    pbxtest::ClearTraces();
    pbxsoap::AnyInfo any;
    const HeapPeak peak;
    const HRESULT hr = proxy_.Poll(1, &any);
    EXPECT_LE(peak.Above(), Bound(body));
    if (c.read) {
      EXPECT_EQ(hr, pbxsoap::kSoapOk);
      EXPECT_TRUE(any.call.empty());
    } else {
      EXPECT_EQ(hr, pbxsoap::kSoapFailed);
      EXPECT_EQ(proxy_.ClientError(), pbxsoap::kClientParseFailed);
      EXPECT_EQ(pbxtest::CountTraces(u"SOAP::Poll: answer of"), 1u);
    }
  }
}

TEST_F(AnswerCost, TheReaderAccountsForWhatItHolds) {
  const std::string body = Response("Poll", "<return>" + Repeated("<a/>", 1u << 20) + "</return>");
  platform::SaxReader reader;
  pbxsoap::SoapDocument document;
  AnswerBudget budget = AnswerBudget::ForAnswer(body.size());
  const HeapPeak peak;
  ASSERT_TRUE(document.Parse(reader, body, budget));
  EXPECT_LE(budget.Peak(), 5 * body.size());
  EXPECT_EQ(budget.Held(), document.BytesHeld());
  // What the heap held beyond the reader's account: its working stack of open elements, and
  // allocator rounding.
  EXPECT_LE(peak.Above(), budget.Peak() + (64u << 10));
}

// ---- references --------------------------------------------------------------------------------

// A poll answer whose `count` call records (ids 0 to count - 1) all name one info array of about
// `bytes` bytes, holding a "conf" item.
std::string CallsSharingOneInfoArray(int count, size_t bytes) {
  std::string calls;
  for (int i = 0; i < count; ++i)
    calls += "<item><user>5</user><call>" + std::to_string(i) + "</call><active>1</active><state>389</state>" +
             "<info href=\"#big\"/></item>";
  const std::string items = Repeated("<item><type>t</type><vali>1</vali><vals>some value of an info</vals></item>",
                                     bytes - 120) +
                            "<item><type>conf</type><vals>{C0}</vals></item>";
  return Envelope(ResponseElement("Poll", "<return><call>" + calls + "</call></return>") + "<info id=\"big\">" + items +
                  "</info>");
}

TEST_F(AnswerCost, AValueNamedAThousandTimesIsReadOnce) {
  const std::string body = CallsSharingOneInfoArray(1000, 1u << 20);
  Answering(body);
  pbxsoap::AnyInfo any;
  {
    const HeapPeak peak;
    ASSERT_EQ(proxy_.Poll(1, &any), pbxsoap::kSoapOk);
    EXPECT_LE(peak.Above(), Bound(body));
  }
  ASSERT_EQ(any.call.size(), 1000u);
  for (int i : {0, 999}) {
    EXPECT_EQ(any.call[i].call, i);
    ASSERT_GT(any.call[i].info.size(), 10000u);
    EXPECT_EQ(any.call[i].info[any.call[i].info.size() - 1].vals, u"{C0}");
  }
  EXPECT_EQ(&any.call[0].info[0], &any.call[999].info[0]) << "one array, shared";
}

TEST_F(AnswerCost, TheRecordsOfASharedValueReachTheSink) {
  struct Sink : PBXUser {
    std::vector<PBXCallInfo> calls;
    void UserInfo(const PBXUserInfo&) override {}
    void CallInfo(const PBXCallInfo& info) override { calls.push_back(info); }
  } sink;
  const std::string poll = CallsSharingOneInfoArray(1000, 100u << 10);
  script_.Answer([&poll](const pbxtest::SeenRequest& seen) {
    if (seen.operation == "Initialize") return Answer(200, Response("Initialize", "<return>42</return><key>7</key>"));
    return Answer(200, poll);
  });
  pbxtrace::Install(&pbxtest::CaptureTrace, 0);  // the dispatch traces every info item of every record
  PBXImpl pbx([this] { return script_.NewClient(); });
  pbx.Setup(u"user", u"password", u"127.0.0.1", 8080, u"test");
  ASSERT_TRUE(pbx.Initialize(u"alice"));
  EXPECT_EQ(pbx.Poll(sink), 1000);
  ASSERT_EQ(sink.calls.size(), 1000u);
  EXPECT_EQ(sink.calls[999].call, 999);
  EXPECT_EQ(sink.calls[999].conf, u"{C0}");
  EXPECT_EQ(sink.calls[999].sigs, 5);
}

TEST_F(AnswerCost, AStructureNamedByManyItemsIsCopiedForEach) {
  std::string items;
  for (int i = 0; i < 1000; ++i) items += "<item href=\"#c\"/>";
  Answering(Envelope(ResponseElement("Poll", "<return><call>" + items + "</call></return>") +
                     "<c id=\"c\"><call>77</call><msg>hello</msg><No><item><type>peer</type><cn>bob</cn></item></No>"
                     "</c>"));
  pbxsoap::AnyInfo any;
  ASSERT_EQ(proxy_.Poll(1, &any), pbxsoap::kSoapOk);
  ASSERT_EQ(any.call.size(), 1000u);
  EXPECT_EQ(any.call[999].call, 77);
  EXPECT_EQ(any.call[999].msg, u"hello");
  EXPECT_EQ(any.call[999].no[0].cn, u"bob");
}

struct RefusedCase {
  const char* what;
  std::string body;
};

TEST_F(AnswerCost, ReferencesThatCannotBeReadAreRefused) {
  const std::string text = Repeated("x", 1u << 20);
  std::string messages;
  for (int i = 0; i < 1000; ++i) messages += "<item><call>" + std::to_string(i) + "</call><msg href=\"#m\"/></item>";
  const RefusedCase cases[] = {
      {"a reference to nothing", Response("Poll", "<return><call href=\"#nowhere\"/></return>")},
      {"a reference to an empty id", Response("Poll", "<return><call href=\"#\"/></return>")},
      {"a reference to a reference",
       Envelope(ResponseElement("Poll", "<return><call href=\"#a\"/></return>") +
                "<x id=\"a\" href=\"#b\"/><y id=\"b\"/>")},
      {"an array holding itself",
       Envelope(ResponseElement("Poll", "<return><call href=\"#c\"/></return>") +
                "<c id=\"c\"><item href=\"#c\"/></c>")},
      {"two values naming each other",
       Envelope(ResponseElement("Poll", "<return><call href=\"#calls\"/></return>") +
                "<calls id=\"calls\"><item href=\"#call\"/></calls>"
                "<call id=\"call\"><call>1</call><No href=\"#calls\"/></call>")},
      {"a value naming the element around it",
       Response("Poll", "<return id=\"r\"><call><item><call>1</call><info href=\"#r\"/></item></call></return>")},
      {"a long text named by a thousand records",
       Envelope(ResponseElement("Poll", "<return><call>" + messages + "</call></return>") + "<m id=\"m\">" + text +
                "</m>")},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    Answering(c.body);
    pbxsoap::AnyInfo any;
    any.reg.emplace_back();
    const HeapPeak peak;
    EXPECT_EQ(proxy_.Poll(1, &any), pbxsoap::kSoapFailed);
    EXPECT_LE(peak.Above(), Bound(c.body));
    EXPECT_EQ(proxy_.ClientError(), pbxsoap::kClientParseFailed);
    EXPECT_EQ(any.reg.size(), 1u) << "a failed poll leaves its out-values alone";
  }
}

// ---- the document ------------------------------------------------------------------------------

TEST_F(AnswerCost, OnlyElementsWithoutChildrenKeepTheirText) {
  const std::string body = Response("Admin", "<return>\n  <x id=\"i\">in&amp;ner</x>\n  cd <y/>  </return>");
  platform::SaxReader reader;
  pbxsoap::SoapDocument document;
  AnswerBudget budget = AnswerBudget::ForAnswer(body.size());
  ASSERT_TRUE(document.Parse(reader, body, budget));
  const pbxsoap::XmlNode* answer = document.BodyElement();
  ASSERT_NE(answer, nullptr);
  const pbxsoap::XmlNode* result = *document.Children(*answer).begin();
  EXPECT_EQ(document.Text(*result), "");
  EXPECT_EQ(document.Text(*(result + 1)), "in&ner");
}

TEST_F(AnswerCost, ANameIsKnownByItsTextNotOnlyByWhereTheReaderKeptIt) {
  // Names are looked up by where the reader's text lay; the reader keeps one place per name during
  // a document only, and may put another name there in the next.
  pbxsoap::NameTable table(16);
  AnswerBudget budget(1u << 20);
  char place[] = "call";
  uint32_t call = 0, user = 0, again = 0;
  table.NextDocument();
  ASSERT_TRUE(table.Intern(place, budget, call));
  std::memcpy(place, "user", 4);
  table.NextDocument();
  ASSERT_TRUE(table.Intern(place, budget, user));
  std::memcpy(place, "call", 4);
  table.NextDocument();
  ASSERT_TRUE(table.Intern(place, budget, again));
  EXPECT_NE(call, user);
  EXPECT_EQ(again, call);
  EXPECT_EQ(table[user], "user");
  EXPECT_EQ(table[call], "call");
}

TEST_F(AnswerCost, ALinkReadsItsNextAnswerInTheSameStorage) {
  const std::string body = CallsSharingOneInfoArray(100, 100u << 10);
  platform::SaxReader reader;
  pbxsoap::SoapDocument document;
  AnswerBudget first = AnswerBudget::ForAnswer(body.size());
  ASSERT_TRUE(document.Parse(reader, body, first));
  const size_t held = document.BytesHeld();
  const size_t before = heapTaken.load();
  AnswerBudget second = AnswerBudget::ForAnswer(body.size());
  ASSERT_TRUE(document.Parse(reader, body, second));
  EXPECT_EQ(document.BytesHeld(), held);
  EXPECT_LT(heapTaken.load() - before, 1024u) << "no more than the parse's own bookkeeping";
  EXPECT_GT(held, 100u << 10);
}

}  // namespace
