// Whatever the PBX does not expect is answered with a SOAP fault (HTTP 500, faultcode
// soap:Client) that names the reason; well-formed twins of the bad requests pass.
#include <gtest/gtest.h>

#include "soap_client.h"
#include "testpbx/test_pbx.h"

namespace testpbx {
namespace {

using namespace testpbx::testing;

// These strings are built at program start in the order they stand here. kPollElement is made from
// kNs and so must stay below it.
const std::string kNs = kDefaultMethodNamespace;
const std::string kPort = kDefaultSecondNamespace;

std::string Body(const std::string& ns, const std::string& element) { return Envelope(ns, element); }

// Pieces for requests that Envelope does not build, since it always writes the encodingStyle on
// the Body. A row joins them by hand and adds the closing tags itself.
const std::string kSoapEnvelopeStart =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
const std::string kEncodedBody =
    "<soap:Body soap:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
// The prefix m is declared on the element itself, so the piece can stand twice in one Body or
// inside another envelope and still resolve.
const std::string kPollElement = "<m:Poll xmlns:m=\"" + kNs + "\"><session>1</session></m:Poll>";

// One request that must be refused. soapAction is sent as given, so a row decides itself whether
// the value has its quotes.
struct BadRequest {
  const char* what;
  std::string soapAction;
  std::string body;
  std::string expectedReason;  // part of the faultstring
  std::string contentType = "text/xml; charset=utf-8";
};

// Rows should differ from an acceptable request only in what they test, or another check may
// answer first with a different reason. 4294967296 is 2 to the power 32, too large for 32 bits.
// The DOCTYPE row cuts 38 characters, the exact length of Envelope's XML declaration, because it
// brings its own. The malformed row keeps 120 characters, which ends inside the Envelope start
// tag.
std::vector<BadRequest> BadRequests() {
  return {
      {"action of another operation", Action(kNs, "Version"), PollBody(1), "SOAPAction"},
      {"unquoted action", kNs + "#Poll", PollBody(1), "SOAPAction"},
      {"no action", "", PollBody(1), "SOAPAction"},
      {"operation in the second namespace", Action(kNs, "Poll"),
       Body(kPort, "<m:Poll><session>1</session></m:Poll>"), "namespace"},
      {"Echo in the method namespace", Action(kNs, "Echo"),
       Body(kNs, "<m:Echo><session>1</session><key>2</key></m:Echo>"), "namespace"},
      {"UserEnd with the method namespace's action", kNs + "#UserEnd",
       UserEndBody(5).insert(0, ""), "SOAPAction"},
      {"parameters out of order", Action(kNs, "Echo"),
       Body(kPort, "<m:Echo><key>2</key><session>1</session></m:Echo>"), "parameter 1"},
      {"parameter missing", Action(kNs, "Echo"),
       Body(kPort, "<m:Echo><session>1</session></m:Echo>"), "takes 2 parameters"},
      {"parameter too many", Action(kNs, "Poll"),
       Body(kNs, "<m:Poll><session>1</session><key>1</key></m:Poll>"), "takes 1 parameters"},
      {"qualified parameter", Action(kNs, "Poll"),
       Body(kNs, "<m:Poll><m:session>1</m:session></m:Poll>"), "unqualified"},
      {"int that is text", Action(kNs, "Poll"),
       Body(kNs, "<m:Poll><session>abc</session></m:Poll>"), "not an int"},
      {"int beyond 32 bits", Action(kNs, "Poll"),
       Body(kNs, "<m:Poll><session>4294967296</session></m:Poll>"), "not an int"},
      {"boolean that is text", Action(kNs, "UserInitialize"),
       Body(kNs, "<m:UserInitialize><session>1</session><user>Alice</user><xfer>yes</xfer>"
                 "</m:UserInitialize>"),
       "not a boolean"},
      {"xsi:type of another type", Action(kNs, "Poll"),
       Body(kNs, "<m:Poll><session xsi:type=\"xsd:string\">1</session></m:Poll>"), "xsi:type"},
      {"nil int", Action(kNs, "Poll"),
       Body(kNs, "<m:Poll><session xsi:nil=\"1\"/></m:Poll>"), "must not be nil"},
      {"element inside a simple value", Action(kNs, "Admin"),
       Body(kNs, "<m:Admin><xml><show/></xml></m:Admin>"), "must not hold elements"},
      {"root that is no envelope", Action(kNs, "Poll"), "<Poll><session>1</session></Poll>",
       "Envelope"},
      {"SOAP 1.2 envelope", Action(kNs, "Poll"),
       "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body>" +
           kPollElement + "</env:Body></env:Envelope>",
       "Envelope"},
      {"SOAP header", Action(kNs, "Poll"),
       kSoapEnvelopeStart + "<soap:Header/>" + kEncodedBody + kPollElement +
           "</soap:Body></soap:Envelope>",
       "Header"},
      {"no encoding style", Action(kNs, "Poll"),
       kSoapEnvelopeStart + "<soap:Body>" + kPollElement + "</soap:Body></soap:Envelope>",
       "encodingStyle"},
      {"two operations", Action(kNs, "Poll"),
       kSoapEnvelopeStart + kEncodedBody + kPollElement + kPollElement +
           "</soap:Body></soap:Envelope>",
       "exactly one operation"},
      {"malformed XML", Action(kNs, "Poll"), PollBody(1).substr(0, 120), "malformed XML"},
      {"DOCTYPE", Action(kNs, "Poll"),
       "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY e \"e\">]>" + PollBody(1).substr(38),
       "DOCTYPE"},
      {"unknown operation", Action(kNs, "Reboot"), Body(kNs, "<m:Reboot/>"),
       "unknown operation"},
      {"content type", Action(kNs, "Poll"), PollBody(1), "Content-Type", "application/json"},
      {"Info array without its type", Action(kNs, "UserClear"),
       Body(kNs, "<m:UserClear><call>1</call><cause>0</cause><info xsi:type=\"m:Info\">"
                 "<item><type>a</type><vali>1</vali><vals>b</vals></item></info></m:UserClear>"),
       "info"},
  };
}

// GoogleTest makes a new fixture object for each test, so each test has a PBX of its own and sees
// no sessions from another.
class TestPbxStrictChecks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pbx_.Start()); }
  TestPbx pbx_;
};

TEST_F(TestPbxStrictChecks, BadRequestsGetSoapFaults) {
  for (const BadRequest& bad : BadRequests()) {
    SCOPED_TRACE(bad.what);
    CurlRequest request;
    request.url = pbx_.Url();
    request.body = bad.body;
    request.soapAction = bad.soapAction;
    request.contentType = bad.contentType;
    CurlResult result = Curl(request);
    // curl exits with 0 for an HTTP 500 too, because Curl does not ask it to fail on error
    // statuses. Another code means that the exchange itself broke; ASSERT then ends the whole
    // loop, whereas a failed EXPECT lets the next row run.
    ASSERT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, 500);
    EXPECT_TRUE(XmllintAccepts(result.body)) << result.body;
    EXPECT_EQ(Text(result.body, "faultcode"), "soap:Client");
    EXPECT_NE(Text(result.body, "faultstring").find(bad.expectedReason), std::string::npos)
        << Text(result.body, "faultstring");
  }
  // The PBX's own state did not change through any of them.
  EXPECT_EQ(pbx_.SessionCount(), 0u);
}

// The well-formed forms of the shapes refused above are accepted, so the refusals are about
// the fault and not about the shape.
TEST_F(TestPbxStrictChecks, WellFormedVariantsPass) {
  struct Good {
    const char* what;
    std::string operation;
    std::string body;
  };
  // The rows fix what the PBX must tolerate: blanks or a plus sign around an int, 0 for a boolean,
  // and both 1 and true for xsi:nil. AdminBody escapes its command, so the parameter holds text
  // where the refused row holds an element. The nil string row gets its nils from h323 and e164;
  // its cn is sent as an empty string.
  const Good goods[] = {
      {"untyped values", "Echo", Body(kPort, "<m:Echo><session>1</session><key>2</key></m:Echo>")},
      {"typed values with blanks", "Echo",
       Body(kPort, "<m:Echo><session xsi:type=\"xsd:int\"> 1 </session>"
                   "<key xsi:type=\"xsd:int\">+2</key></m:Echo>")},
      {"command text", "Admin", AdminBody("<trace-off/>")},
      {"nil string", "FindUser", FindUserBody("", 1, 0)},
      {"Info array left out", "UserConnect", Body(kNs, "<m:UserConnect><call>1</call></m:UserConnect>")},
      {"boolean as digit", "UserInitialize",
       Body(kNs, "<m:UserInitialize><session>1</session><user xsi:nil=\"true\"/><xfer>0</xfer>"
                 "</m:UserInitialize>")},
  };
  for (const Good& good : goods) {
    SCOPED_TRACE(good.what);
    CurlResult result = Post(pbx_, good.operation, good.body);
    ASSERT_EQ(result.exitCode, 0);
    // The shape passed when the PBX goes on to look for the call, which does not exist.
    if (good.operation == "UserConnect") {
      EXPECT_EQ(Text(result.body, "faultstring"), "unknown call handle");
    } else {
      EXPECT_EQ(result.status, 200) << result.body;
    }
  }
}

// Sends two requests to a second PBX with changed namespaces. The one in the new namespaces must
// pass and the one in the defaults must fail, which shows that the settings replace the defaults
// and do not add to them.
TEST_F(TestPbxStrictChecks, NamespacesAreSettings) {
  Config config;
  config.methodNamespace = "urn:other:user";
  config.secondNamespace = "urn:other:port";
  TestPbx other(config);
  ASSERT_TRUE(other.Start());
  CurlRequest request;
  request.url = other.Url();
  request.body = Body("urn:other:port", "<m:Echo><session>1</session><key>2</key></m:Echo>");
  // Echo's element is in the second namespace but its action is built on the method namespace, so
  // this one request depends on both settings.
  request.soapAction = "\"urn:other:user#Echo\"";
  // The exit code needs no check here: when curl gets no answer the status is 0, which matches
  // neither 200 nor 500.
  EXPECT_EQ(Curl(request).status, 200);
  request.body = EchoBody(1, 2);  // default namespaces
  request.soapAction = Action(kNs, "Echo");
  EXPECT_EQ(Curl(request).status, 500);
}

}  // namespace
}  // namespace testpbx
