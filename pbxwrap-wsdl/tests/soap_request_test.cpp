// What the proxy puts on the wire: headers, envelope, namespaces, parameter order, nil strings
// and arrays, read back with the SAX reader field by field.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pbx_namespaces.h"
#include "pbx_proxy.h"
#include "platform/sax_reader.h"
#include "platform/text.h"
#include "scripted_http.h"

namespace {

using pbxsoap::PBXProxy;
using pbxtest::HttpScript;
using pbxtest::SeenRequest;

// Names are compared by these URIs after the reader has resolved the prefixes. The prefixes
// themselves are checked once, on the envelope.
constexpr char kEnvNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr char kXsdNs[] = "http://www.w3.org/2001/XMLSchema";
constexpr char kEncNs[] = "http://schemas.xmlsoap.org/soap/encoding/";
// Copies of the library defaults, taken at start-up. They do not follow SetNamespaces, so a test
// that changes the namespaces must put them back before other tests compare against these.
const std::string kMethodNs = pbxsoap::kDefaultMethodNamespace;
const std::string kPortNs = pbxsoap::kDefaultPortNamespace;

// One parameter as it was read back: its text, "nil", or "array <type-uri>|<type>".
struct Param {
  std::string name;
  std::string value;
  // Compares name and value, which lets a whole parameter list be checked with one EXPECT_EQ that
  // also covers the order.
  bool operator==(const Param&) const = default;
};

// GoogleTest finds this operator when it prints a mismatch, so a failed comparison shows
// name=value pairs instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Param& p) { return os << p.name << "=" << p.value; }

struct ParsedRequest {
  bool prefixesDeclared = false;  // soap, xsi, xsd, soapenc on the envelope
  std::string bodyEncodingStyle;
  std::string operationUri;
  std::string operationName;
  std::vector<Param> params;
  // Starts true and is only ever and-ed with the finding for a parameter, so one qualified
  // parameter turns it false for good. An operation without parameters, such as Version, leaves it
  // true.
  bool paramsUnqualified = true;
};

// Sorts what it sees by nesting depth: 1 is the envelope, 2 the body, 3 the operation and 4 a
// parameter. Results go straight into the ParsedRequest passed in, which must outlive the reader.
class RequestReader : public platform::SaxHandler {
 public:
  explicit RequestReader(ParsedRequest& out) : out_(out) {}

  bool StartElement(const platform::SaxElement& e) override {
    ++depth_;
    if (depth_ == 1) {
      // Looks up the prefix itself, not just a resolved name, because the check is that the
      // envelope declares these four prefixes for everything below it.
      const auto bound = [&](const char* prefix, const char* uri) { return e.namespaces.Lookup(prefix) == uri; };
      out_.prefixesDeclared = e.uri == kEnvNs && e.localName == "Envelope" && bound("soap", kEnvNs) &&
                              bound("xsi", kXsiNs) && bound("xsd", kXsdNs) && bound("soapenc", kEncNs);
    } else if (depth_ == 2 && e.uri == kEnvNs && e.localName == "Body") {
      if (const platform::SaxAttribute* style = e.Attribute(kEnvNs, "encodingStyle"))
        out_.bodyEncodingStyle = style->value;
    } else if (depth_ == 3) {
      out_.operationUri = e.uri;
      out_.operationName = e.localName;
    } else if (depth_ == 4) {
      out_.paramsUnqualified &= e.uri.empty();
      Param p{std::string(e.localName), ""};
      // A nil parameter gets the text of its attribute, so a null string reads back as nil=1.
      // Characters found inside the element would be appended to that and make the comparison
      // fail.
      if (const platform::SaxAttribute* nil = e.Attribute(kXsiNs, "nil")) p.value = "nil=" + std::string(nil->value);
      if (const platform::SaxAttribute* type = e.Attribute(kEncNs, "arrayType")) {
        // The type name is an attribute value, which the XML reader does not resolve by itself, so
        // its prefix is turned into the URI here. A prefix that is not declared leaves q without a
        // value and gives a question mark.
        const auto q = e.ResolveQName(type->value);
        p.value = "array " + (q ? std::string(q->uri) + "|" + std::string(q->localName) : "?");
      }
      out_.params.push_back(p);
      // Stays on until the parameter closes, so text of deeper elements is collected into the same
      // value.
      collecting_ = true;
    }
    return true;
  }
  bool EndElement(std::string_view, std::string_view) override {
    // Tested before the decrement, while depth_ is still that of the element being closed. The
    // other way round, closing a child of a parameter would stop the collecting too early.
    if (depth_ == 4) collecting_ = false;
    --depth_;
    return true;
  }
  bool Characters(std::string_view text) override {
    // Appends, because a SAX reader may deliver one text in several pieces, for example around an
    // entity.
    if (collecting_) out_.params.back().value += text;
    return true;
  }

 private:
  ParsedRequest& out_;
  int depth_ = 0;
  bool collecting_ = false;
};

// Uses EXPECT because GoogleTest allows ASSERT only in functions that return void. After a parse
// error the caller gets what was read so far, and the failure message shows the whole body.
ParsedRequest ReadRequest(const std::string& body) {
  ParsedRequest parsed;
  RequestReader reader(parsed);
  platform::SaxReader sax;
  EXPECT_TRUE(sax.Parse(body, reader).ok()) << body;
  return parsed;
}

struct Credentials : pbxsoap::PBXAuthInfo {
  bool GetUsername(LPWSTR buffer, DWORD* size) override { return Put(u"httpuser", buffer, size); }
  bool GetPassword(LPWSTR buffer, DWORD* size) override { return Put(u"s3cret", buffer, size); }
  bool GetDomain(LPWSTR buffer, DWORD* size) override { return Put(u"", buffer, size); }
  // The size handed back counts bytes and includes the terminator: httpuser has 8 characters, so
  // it becomes 2 * (8 + 1) = 18.
  static bool Put(std::u16string_view text, LPWSTR buffer, DWORD* size) {
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    *size = static_cast<DWORD>(2 * (text.size() + 1));
    return true;
  }
};

class ProxyRequest : public ::testing::Test {
 protected:
  // The script answers with a fault, because these tests look at what was sent and not at the
  // result. The proxy is set up here with URL and credentials, so a test needs just one call.
  void SetUp() override {
    script_.Answer([](const SeenRequest&) { return pbxtest::Answer(500, pbxtest::FaultBody("not here")); });
    proxy_ = std::make_unique<PBXProxy>(script_.NewClient());
    proxy_->SetUrl(u"http://pbx.example:8080/PBX0/user.soap");
    proxy_->SetBasicAuth(&credentials_);
  }

  // Returns an empty request when nothing was sent, since front() on an empty vector is undefined.
  // The EXPECT has recorded the failure by then, and the checks of the caller simply fail as well.
  SeenRequest OnlyRequest() {
    const auto requests = script_.Requests();
    EXPECT_EQ(requests.size(), 1u);
    return requests.empty() ? SeenRequest{} : requests.front();
  }

  // The order matters at the end of a test: proxy_ is destroyed first, and after it the
  // credentials it holds a pointer to and the script its client came from.
  HttpScript script_;
  Credentials credentials_;
  std::unique_ptr<PBXProxy> proxy_;
};

// One operation with the call that triggers it and the parameters expected on the wire, in that
// order. The call drops its results, as the answer is a fault anyway.
struct RequestCase {
  const char* operation;
  std::function<void(PBXProxy&)> call;
  bool portNamespace;
  std::vector<Param> params;
};

// Echo and UserEnd are the two operations whose element lies in the port namespace. A null string
// must appear as nil=1 and keep its place in the list instead of being left out. UserEnd is called
// with 0x55 and must send decimal 85, and Poll sends the largest int32_t.
std::vector<RequestCase> RequestCases() {
  return {
      {"Initialize", [](PBXProxy& p) { int32_t s, k; p.Initialize(u"alice", u"ZOR test", true, true, &s, &k); }, false,
       {{"user", "alice"}, {"appl", "ZOR test"}, {"v", "true"}, {"v501", "true"}}},
      {"Initialize", [](PBXProxy& p) { int32_t s, k; p.Initialize(nullptr, u"", true, true, &s, &k); }, false,
       {{"user", "nil=1"}, {"appl", ""}, {"v", "true"}, {"v501", "true"}}},
      {"End", [](PBXProxy& p) { p.End(7); }, false, {{"session", "7"}}},
      {"Echo", [](PBXProxy& p) { int32_t r; p.Echo(7, -99, &r); }, true, {{"session", "7"}, {"key", "-99"}}},
      {"Version", [](PBXProxy& p) { pbxsoap::VersionInfo v; p.Version(&v); }, false, {}},
      {"UserInitialize", [](PBXProxy& p) { int32_t h; p.UserInitialize(7, u"bob", false, &h); }, false,
       {{"session", "7"}, {"user", "bob"}, {"xfer", "false"}}},
      {"UserEnd", [](PBXProxy& p) { p.UserEnd(0x55); }, true, {{"user", "85"}}},
      {"UserCall", [](PBXProxy& p) { int32_t c; p.UserCall(5, u"carol", nullptr, u"carol.h323", 0, &c); }, false,
       {{"user", "5"}, {"cn", "carol"}, {"e164", "nil=1"}, {"h323", "carol.h323"}, {"reg", "0"}}},
      {"UserClear", [](PBXProxy& p) { p.UserClear(9, 16); }, false,
       {{"call", "9"}, {"cause", "16"}}},
      {"UserConnect", [](PBXProxy& p) { p.UserConnect(9); }, false, {{"call", "9"}}},
      {"UserPickup", [](PBXProxy& p) { int32_t c; p.UserPickup(5, u"dave", 9, nullptr, 0, &c); }, false,
       {{"user", "5"}, {"cn", "dave"}, {"call", "9"}, {"group", "nil=1"}, {"reg", "0"}}},
      {"UserRedirect", [](PBXProxy& p) { bool r; p.UserRedirect(9, nullptr, u"204", nullptr, &r); }, false,
       {{"call", "9"}, {"cn", "nil=1"}, {"e164", "204"}, {"h323", "nil=1"}}},
      {"UserTransfer", [](PBXProxy& p) { p.UserTransfer(1, 2); }, false, {{"a", "1"}, {"b", "2"}}},
      {"UserHold", [](PBXProxy& p) { p.UserHold(3); }, false, {{"call", "3"}}},
      {"UserRetrieve", [](PBXProxy& p) { p.UserRetrieve(4); }, false, {{"call", "4"}}},
      {"Admin", [](PBXProxy& p) { pbxsoap::Text r; p.Admin(u"<show><user cn=\"a&b\"/></show>", &r); }, false,
       {{"xml", "<show><user cn=\"a&b\"/></show>"}}},
      {"FindUser",
       [](PBXProxy& p) {
         std::vector<pbxsoap::UserInfo> u;
         p.FindUser(u"v501", u"alice", nullptr, nullptr, 50, 1, &u);
       },
       false,
       {{"v501", "v501"}, {"cn", "alice"}, {"h323", "nil=1"}, {"e164", "nil=1"}, {"count", "50"}, {"next", "1"}}},
      {"Poll", [](PBXProxy& p) { pbxsoap::AnyInfo a; p.Poll(2147483647, &a); }, false, {{"session", "2147483647"}}},
  };
}

TEST_F(ProxyRequest, EveryOperationIsWrittenFieldByField) {
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.operation);
    // Each case gets its own script and proxy, so the request count starts at zero and must be
    // exactly one after the call.
    HttpScript script;
    script.Answer([](const SeenRequest&) { return pbxtest::Answer(500, pbxtest::FaultBody("x")); });
    PBXProxy proxy(script.NewClient());
    proxy.SetUrl(u"http://pbx:80/PBX0/user.soap");
    c.call(proxy);
    const auto requests = script.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const SeenRequest& sent = requests.front();

    // The action does not simply follow the namespace of the element. Echo is written in the port
    // namespace, yet its action is built from the method namespace, and UserEnd has an action of
    // its own. The double quotes are part of the header value.
    const std::string expectedAction = std::string(c.operation) == "UserEnd"
                                           ? "\"capeconnect:pbx:pbxPortType#UserEnd\""
                                           : "\"" + kMethodNs + "#" + c.operation + "\"";
    EXPECT_EQ(sent.soapAction, expectedAction);
    EXPECT_EQ(sent.url, "http://pbx:80/PBX0/user.soap");

    const ParsedRequest parsed = ReadRequest(sent.body);
    EXPECT_TRUE(parsed.prefixesDeclared);
    EXPECT_EQ(parsed.bodyEncodingStyle, kEncNs);
    EXPECT_EQ(parsed.operationName, c.operation);
    EXPECT_EQ(parsed.operationUri, c.portNamespace ? kPortNs : kMethodNs);
    EXPECT_TRUE(parsed.paramsUnqualified);
    EXPECT_EQ(parsed.params, c.params);
  }
}

TEST_F(ProxyRequest, HeadersCarryTypeAcceptAuthenticationAndTimeOut) {
  proxy_->SetTimeout(65000);
  proxy_->UserHold(1);
  const SeenRequest sent = OnlyRequest();
  EXPECT_EQ(sent.contentType, "text/xml");
  EXPECT_EQ(sent.accept, "text/xml");
  EXPECT_TRUE(sent.hasAuth);
  EXPECT_EQ(sent.user, "httpuser");
  EXPECT_EQ(sent.password, "s3cret");
  EXPECT_EQ(sent.timeoutMs, 65000u);
  EXPECT_EQ(sent.url, "http://pbx.example:8080/PBX0/user.soap");
}

// The text gathers what escaping can lose. An XML reader turns a literal carriage return and line
// feed into one line feed, so the carriage return survives only as a character reference. The last
// symbol before the brackets is a surrogate pair in UTF-16 and four bytes in UTF-8. The parameter
// at index 0 is user, so cn is at 1.
TEST_F(ProxyRequest, TextsAreEscapedAndComeBackUnchanged) {
  const std::u16string text = u"a<b>&c\"d'e\r\nf\tg \u00fc\u20ac\U0001F600 ]]>";
  int32_t call = 0;
  proxy_->UserCall(1, text.c_str(), nullptr, nullptr, 0, &call);
  const ParsedRequest parsed = ReadRequest(OnlyRequest().body);
  ASSERT_GE(parsed.params.size(), 2u);
  EXPECT_EQ(parsed.params[1].name, "cn");
  EXPECT_EQ(platform::Utf8ToWide(parsed.params[1].value), text);
}

// XML 1.0 has no way to write U+0001, not even as a reference, and 0xD800 without its second half
// is no character. Both must fail while the request is generated, so the script sees no request
// and there is no response body.
TEST_F(ProxyRequest, TextThatXmlCannotCarryIsRefusedBeforeSending) {
  const char16_t control[] = {u'a', 0x0001, u'b', 0};
  const char16_t lonelySurrogate[] = {u'a', 0xD800, u'b', 0};
  for (const char16_t* text : {static_cast<const char16_t*>(control), static_cast<const char16_t*>(lonelySurrogate)}) {
    pbxsoap::Text answer;
    EXPECT_EQ(proxy_->Admin(text, &answer), pbxsoap::kSoapFailed);
    EXPECT_EQ(proxy_->ClientError(), pbxsoap::kClientGenerateFailed);
    EXPECT_TRUE(proxy_->ResponseBody().empty());
  }
  EXPECT_TRUE(script_.Requests().empty());
}

TEST_F(ProxyRequest, NamespacesFollowTheLibrarySettings) {
  // The setting belongs to the library, not to one proxy. This proxy was made in SetUp before the
  // change, so the namespaces have to be picked up when the call is made.
  pbxsoap::SetNamespaces({"urn:other:method", "urn:other:port"});
  int32_t answer = 0;
  proxy_->Echo(1, 2, &answer);
  // Put back right after the call and before the checks, so that no failing check can leave the
  // changed names to later tests.
  pbxsoap::SetNamespaces({});
  const SeenRequest sent = OnlyRequest();
  EXPECT_EQ(sent.soapAction, "\"urn:other:method#Echo\"");
  EXPECT_EQ(ReadRequest(sent.body).operationUri, "urn:other:port");
}

}  // namespace
