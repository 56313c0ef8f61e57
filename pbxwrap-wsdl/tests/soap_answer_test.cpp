// How the proxy reads answers: the client error of every kind of failed exchange, and the
// values of canned answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pbx_proxy.h"
#include "scripted_http.h"

namespace {

using platform::HttpError;
using platform::HttpExchange;
using pbxsoap::PBXProxy;
using pbxtest::Answer;
using pbxtest::Broken;
using pbxtest::Envelope;
using pbxtest::FaultBody;
using pbxtest::HttpScript;
using pbxtest::Response;

// Each test hands a canned exchange to Answering, calls one method on the proxy and then checks
// the return code, ClientError and the out-values. The proxy gets its client from the script, so
// the canned exchange stands in for the answer of a server.
class ProxyAnswer : public ::testing::Test {
 protected:
  // The lambda captures the exchange by value, because it runs later, when the proxy sends, and
  // the parameter of this function is gone by then.
  void Answering(HttpExchange exchange) {
    script_.Answer([exchange](const pbxtest::SeenRequest&) { return exchange; });
  }
  // Shorthand for the good case: the content is wrapped as the response of the named operation and
  // sent with status 200. Tests that need another status, a fault or a hand-written envelope use
  // the other overload.
  void Answering(const std::string& operation, const std::string& content) {
    Answering(Answer(200, Response(operation, content)));
  }

  // Must stay declared above proxy_, whose initializer calls script_.NewClient(). Members are
  // destroyed in reverse order, so the script also outlives the proxy.
  HttpScript script_;
  PBXProxy proxy_{script_.NewClient()};
};

// One row of the failure table. An httpStatus of 0 stands for an exchange that broke before a
// status was read.
struct ErrorCase {
  const char* what;
  HttpExchange exchange;
  int clientError;
  int httpStatus;
};

// The rows show how an error is chosen. A time-out counts as a send failure or a read failure
// depending on the second argument of Broken. A 404 gives the status error even though its body is
// a good Echo answer. With status 500 the body decides between a SOAP fault and an unreadable one,
// while a fault that comes with status 200 is a parse failure.
TEST_F(ProxyAnswer, EachFailureGivesItsClientError) {
  const std::string echoOk = Response("Echo", "<return>7</return>");
  // The number rows guard the conversion to int32_t: 7x has a valid start but a bad tail, and
  // 4294967296 is 2 to the power of 32, which would wrap to 0 if its upper bits were dropped. Both
  // must fail instead of giving 7 or 0.
  const ErrorCase cases[] = {
      {"no connection", Broken(HttpError::ConnectFailed, false), pbxsoap::kClientSendFailed, 0},
      {"send broke off", Broken(HttpError::SendFailed, false), pbxsoap::kClientSendFailed, 0},
      {"time-out before sending", Broken(HttpError::Timeout, false), pbxsoap::kClientSendFailed, 0},
      {"time-out waiting for the answer", Broken(HttpError::Timeout, true), pbxsoap::kClientReadFailed, 0},
      {"answer cut off", Broken(HttpError::ResponseCutOff, true), pbxsoap::kClientReadFailed, 0},
      {"answer not HTTP", Broken(HttpError::BadResponse, true), pbxsoap::kClientReadFailed, 0},
      {"refused credentials", Answer(401, "denied"), pbxsoap::kClientHttpStatus, 401},
      {"not found", Answer(404, echoOk), pbxsoap::kClientHttpStatus, 404},
      {"HTTP 500 with a SOAP fault", Answer(500, FaultBody("no such session")), pbxsoap::kClientSoapFault, 500},
      {"HTTP 500 without a fault", Answer(500, "<html>internal error</html>"), pbxsoap::kClientFaultParseFailed, 500},
      {"HTTP 500 with an answer that is no fault", Answer(500, echoOk), pbxsoap::kClientFaultParseFailed, 500},
      {"garbled body", Answer(200, "<soap:Envelope <<<"), pbxsoap::kClientParseFailed, 200},
      {"empty body", Answer(200, ""), pbxsoap::kClientParseFailed, 200},
      {"fault with status 200", Answer(200, FaultBody("odd")), pbxsoap::kClientParseFailed, 200},
      {"answer of another operation", Answer(200, Response("Poll", "<return>7</return>")),
       pbxsoap::kClientParseFailed, 200},
      {"not a number", Answer(200, Response("Echo", "<return>7x</return>")), pbxsoap::kClientParseFailed, 200},
      {"number out of range", Answer(200, Response("Echo", "<return>4294967296</return>")),
       pbxsoap::kClientParseFailed, 200},
      {"result missing", Answer(200, Response("Echo", "")), pbxsoap::kClientParseFailed, 200},
      {"not an envelope", Answer(200, "<EchoResponse><return>7</return></EchoResponse>"),
       pbxsoap::kClientParseFailed, 200},
  };
  // One proxy serves the whole table, so a row also proves that the error and status of the row
  // before it are replaced.
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    Answering(c.exchange);
    // The start value -5 differs from the 7 in the canned answers and from 0, so a method that
    // stores or clears its out-value before failing is caught.
    int32_t result = -5;
    EXPECT_EQ(proxy_.Echo(7, 1, &result), pbxsoap::kSoapFailed);
    EXPECT_EQ(proxy_.ClientError(), c.clientError);
    EXPECT_EQ(proxy_.HttpStatus(), c.httpStatus);
    EXPECT_EQ(result, -5) << "a failed method leaves its out-values alone";
  }
}

// A caller can still look at the raw answer after an error, for instance to log the fault text.
// The search is for a part of the body, since the fault text is wrapped in an envelope.
TEST_F(ProxyAnswer, ResponseBodyStaysReadableAfterAFailure) {
  Answering(Answer(500, FaultBody("session gone")));
  int32_t result = 0;
  proxy_.Echo(7, 1, &result);
  EXPECT_NE(proxy_.ResponseBody().find("session gone"), std::string_view::npos);
}

// The same 202 answer is used twice. UserHold has no out-value to fill, so the accepted status is
// enough, while Echo needs a return element and must report a parse failure.
TEST_F(ProxyAnswer, AnOperationWithoutResultsTakesAnEmptyAcceptedAnswer) {
  Answering(Answer(202, ""));
  EXPECT_EQ(proxy_.UserHold(3), pbxsoap::kSoapOk);
  int32_t result = 0;
  EXPECT_EQ(proxy_.Echo(7, 1, &result), pbxsoap::kSoapFailed);
  EXPECT_EQ(proxy_.ClientError(), pbxsoap::kClientParseFailed);
}

// A text with xsi:nil set and a text whose element is missing both end as an optional without a
// value: Location shows the first case, SerialNumber the second. The blanks around 650 must not
// spoil the number, and the entity in the firmware text is resolved to a plain ampersand.
TEST_F(ProxyAnswer, VersionKeepsAbsentTextsAbsent) {
  Answering("Version",
            "<WSDLVersion> 650 </WSDLVersion><GatekeeperID>gk-1</GatekeeperID><Location xsi:nil=\"true\"/>"
            "<FirmwareVersion>fw &amp; 9</FirmwareVersion>");
  pbxsoap::VersionInfo version;
  ASSERT_EQ(proxy_.Version(&version), pbxsoap::kSoapOk);
  EXPECT_EQ(version.wsdlVersion, 650);
  EXPECT_EQ(version.gatekeeperId, u"gk-1");
  EXPECT_FALSE(version.location.has_value());
  EXPECT_EQ(version.firmwareVersion, u"fw & 9");
  EXPECT_FALSE(version.serialNumber.has_value());
}

// The answer lists key before return, while Initialize takes session before key. The values must
// therefore land by element name: return gives session 42 and key gives -17.
TEST_F(ProxyAnswer, InitializeAndRedirectReadTheirResults) {
  Answering("Initialize", "<key>-17</key><return>42</return>");
  int32_t session = 0, key = 0;
  ASSERT_EQ(proxy_.Initialize(u"u", u"a", true, true, &session, &key), pbxsoap::kSoapOk);
  EXPECT_EQ(session, 42);
  EXPECT_EQ(key, -17);

  Answering("UserRedirect", "<return>false</return>");
  // Starts as true so that the false in the answer is seen to be stored.
  bool redirected = true;
  ASSERT_EQ(proxy_.UserRedirect(1, u"x", nullptr, nullptr, &redirected), pbxsoap::kSoapOk);
  EXPECT_FALSE(redirected);
}

// The canned answer mixes the spellings a server may use: user carries an arrayType and call does
// not, booleans come as true and as 1, and blanks stand between the items. The second user leaves
// out most of its fields, which must not shift or inherit values from the first.
TEST_F(ProxyAnswer, PollAnswerWithEveryArrayIsReadInFull) {
  Answering("Poll",
            "<return>"
            "<user soapenc:arrayType=\"m:UserInfo[2]\">"
            " <item><guid>g-1</guid><active>true</active><state>3</state><channel>1</channel><alert>2</alert>"
            "  <cn>alice</cn><dn>Alice A</dn><type>ep</type><e164>201</e164><h323 xsi:nil=\"1\"/>"
            "  <groups><item><group>sales</group><active>1</active></item></groups></item>"
            " <item><active>false</active><channel>0</channel><alert>0</alert></item>"
            "</user>"
            "<call><item><user>5</user><call>77</call><reg>0</reg><active>true</active><state>389</state>"
            " <No><item><type>peer</type><cn>bob</cn><e164>202</e164></item></No><msg>hello</msg>"
            " <info><item><type>conf</type><vali>0</vali><vals>{C0}</vals></item></info></item></call>"
            "<reg><item><active>true</active><user>5</user><reg>1</reg><hw>phone</hw><soap>x</soap></item></reg>"
            "<info><item><type>t</type><vali>-3</vali></item></info>"
            "</return>");
  pbxsoap::AnyInfo any;
  ASSERT_EQ(proxy_.Poll(1, &any), pbxsoap::kSoapOk);
  // The size checks are ASSERTs because the lines after them index into the arrays.
  ASSERT_EQ(any.user.size(), 2u);
  EXPECT_EQ(any.user[0].guid, u"g-1");
  EXPECT_EQ(any.user[0].state, 3);
  EXPECT_EQ(any.user[0].dn, u"Alice A");
  EXPECT_FALSE(any.user[0].h323.has_value());
  ASSERT_EQ(any.user[0].groups.size(), 1u);
  EXPECT_TRUE(any.user[0].groups[0].active);
  EXPECT_FALSE(any.user[1].cn.has_value());
  ASSERT_EQ(any.call.size(), 1u);
  EXPECT_EQ(any.call[0].state, 389);
  ASSERT_EQ(any.call[0].no.size(), 1u);
  EXPECT_EQ(any.call[0].no[0].cn, u"bob");
  EXPECT_FALSE(any.call[0].no[0].dn.has_value());
  EXPECT_EQ(any.call[0].info[0].vals, u"{C0}");
  ASSERT_EQ(any.reg.size(), 1u);
  EXPECT_EQ(any.reg[0].hw, u"phone");
  ASSERT_EQ(any.info.size(), 1u);
  EXPECT_EQ(any.info[0].vali, -3);
}

// Texts in any script (the reader widens ASCII itself and leaves the rest to the converter, eight
// bytes at a time), and fields found among more distinct element names than the decoder files per
// answer.
TEST_F(ProxyAnswer, FieldsAndTextsAreReadWhateverSurroundsThem) {
  // The 100 distinct names x0 to x99 stand in front of call and msg within the same item, so the
  // wanted fields come after the unknown ones have used up the decoder's room for names.
  std::string unknown;
  for (int i = 0; i < 100; ++i) unknown += "<x" + std::to_string(i) + ">1</x" + std::to_string(i) + ">";
  Answering("Poll",
            "<return><call><item>" + unknown +
                "<call>7</call><msg>ASCII only, longer than eight</msg>"
                "<No><item><type>peer</type><cn>J\xC3\xBCrgen</cn><dn>Maximilian M\xC3\xBCller</dn>"
                "<e164>abcdefgh\xC3\xA9</e164><h323>\xE2\x82\xAC 5</h323></item></No></item></call></return>");
  // The texts put the first non-ASCII character at different places against the eight-byte step:
  // at offset 1 in cn, 12 in dn, exactly 8 in e164 and 0 in h323. The msg text has 29 ASCII
  // characters, which makes three full steps and a rest of five.
  pbxsoap::AnyInfo any;
  ASSERT_EQ(proxy_.Poll(1, &any), pbxsoap::kSoapOk);
  ASSERT_EQ(any.call.size(), 1u);
  EXPECT_EQ(any.call[0].call, 7);
  EXPECT_EQ(any.call[0].msg, u"ASCII only, longer than eight");
  ASSERT_EQ(any.call[0].no.size(), 1u);
  const pbxsoap::No& peer = any.call[0].no[0];
  EXPECT_EQ(peer.type, u"peer");
  EXPECT_EQ(peer.cn, u"J\u00FCrgen");
  EXPECT_EQ(peer.dn, u"Maximilian M\u00FCller");
  EXPECT_EQ(peer.e164, u"abcdefgh\u00E9");
  EXPECT_EQ(peer.h323, u"\u20AC 5");
}

// Unlike Echo, Poll accepts an answer that has nothing to report, whether the return element is
// empty, nil or holds empty arrays.
TEST_F(ProxyAnswer, PollAnswerWithAllArraysAbsentIsAnEmptySuccess) {
  for (const char* content : {"<return/>", "<return xsi:nil=\"1\"/>", "",
                              "<return><user xsi:nil=\"1\"/><call/><reg/></return>"}) {
    SCOPED_TRACE(content);
    Answering("Poll", content);
    pbxsoap::AnyInfo any;
    // A leftover entry from an earlier poll must be gone after a success, otherwise a caller that
    // reuses its AnyInfo would handle old data again.
    any.info.emplace_back();
    ASSERT_EQ(proxy_.Poll(1, &any), pbxsoap::kSoapOk);
    EXPECT_TRUE(any.user.empty() && any.call.empty() && any.reg.empty() && any.info.empty());
  }
}

// The references chain: return points to a, whose items point to u1 and u2, and the cn of u2
// points on to t, which gives bob. The targets stand after the response element, so they cannot be
// resolved at the moment the reference is read.
TEST_F(ProxyAnswer, MultiReferenceValuesAreFollowed) {
  Answering(Answer(200, Envelope("<m:FindUserResponse xmlns:m=\"urn:brenmoor:pbx:user\">"
                                 "<return href=\"#a\"/></m:FindUserResponse>"
                                 "<users id=\"a\"><item href=\"#u1\"/><item href=\"#u2\"/></users>"
                                 "<UserInfo id=\"u1\"><cn>alice</cn><dn>A</dn><state>1</state></UserInfo>"
                                 "<UserInfo id=\"u2\"><cn href=\"#t\"/><dn>B</dn></UserInfo>"
                                 "<text id=\"t\">bob</text>")));
  std::vector<pbxsoap::UserInfo> users;
  ASSERT_EQ(proxy_.FindUser(u"v501", nullptr, nullptr, nullptr, 50, 0, &users), pbxsoap::kSoapOk);
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].cn, u"alice");
  EXPECT_EQ(users[1].cn, u"bob");

  // A reference to nothing is a garbled answer, not an empty value.
  Answering("FindUser", "<return><item href=\"#missing\"/></return>");
  EXPECT_EQ(proxy_.FindUser(u"v501", nullptr, nullptr, nullptr, 50, 0, &users), pbxsoap::kSoapFailed);
  EXPECT_EQ(proxy_.ClientError(), pbxsoap::kClientParseFailed);
}

// The response element is recognised by namespace as well as by local name. The second answer
// differs from the first in its namespace, and that alone makes it a parse failure.
TEST_F(ProxyAnswer, TheResponseMayComeInTheSecondNamespace) {
  Answering(Answer(200, Envelope("<p:EchoResponse xmlns:p=\"urn:brenmoor:pbx:port\"><return>9</return>"
                                 "</p:EchoResponse>")));
  int32_t result = 0;
  ASSERT_EQ(proxy_.Echo(9, 1, &result), pbxsoap::kSoapOk);
  EXPECT_EQ(result, 9);

  Answering(Answer(200, Envelope("<p:EchoResponse xmlns:p=\"urn:elsewhere\"><return>9</return></p:EchoResponse>")));
  EXPECT_EQ(proxy_.Echo(9, 1, &result), pbxsoap::kSoapFailed);
  EXPECT_EQ(proxy_.ClientError(), pbxsoap::kClientParseFailed);
}

}  // namespace
