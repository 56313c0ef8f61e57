// The demo's text: its options, the PBX operations as a person reads them, and the two columns.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "demo/demo_options.h"
#include "demo/pbx_operations.h"
#include "demo/two_columns.h"
#include "platform/tapi.h"
#include "tapihost/names.h"

namespace demo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(DemoOptions, ReadsTheCallAndThePbx) {
  std::string error;
  auto options = ParseDemoOptions({"--call", "301,302,303", "--pbx", "pbx.lab:8080", "--pbx-user", "admin",
                                   "--pbx-password", "pw", "--verbose", "--provider", "x.zor"},
                                  &error);
  // An assertion that stops the test, because the lines below dereference the optional.
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->caller, "301");
  EXPECT_EQ(options->callee, "302");
  EXPECT_EQ(options->transferTarget, "303");
  EXPECT_EQ(options->providerPath, "x.zor");
  EXPECT_TRUE(options->verbose);
  ASSERT_TRUE(options->pbx);
  EXPECT_EQ(options->pbx->host, "pbx.lab");
  EXPECT_EQ(options->pbx->port, 8080u);
  EXPECT_EQ(options->pbx->httpPassword, "pw");

  // The namespaces reach the provider's settings with a PBX of one's own, and the test PBX
  // without one.
  options = ParseDemoOptions({"--pbx", "pbx.lab", "--pbx-namespaces", "urn:lab:m,urn:lab:p"}, &error);
  // Tests the outer optional before the inner ones, since each is dereferenced in the lines that
  // follow.
  ASSERT_TRUE(options && options->pbx && options->pbx->namespaces) << error;
  EXPECT_EQ(options->pbx->namespaces->method, "urn:lab:m");
  EXPECT_EQ(options->pbx->namespaces->port, "urn:lab:p");
  options = ParseDemoOptions({"--pbx-namespaces", "urn:lab:m,urn:lab:p"}, &error);
  ASSERT_TRUE(options && options->namespaces) << error;
  EXPECT_FALSE(options->pbx);
  EXPECT_EQ(options->namespaces->port, "urn:lab:p");

  options = ParseDemoOptions({}, &error);
  ASSERT_TRUE(options) << error;
  EXPECT_FALSE(options->pbx) << "the test PBX by default";
  EXPECT_FALSE(options->namespaces) << "the default namespaces";
  // Joining the three numbers checks every default of the call at once: caller 201, callee 202 and
  // transfer target 203.
  EXPECT_EQ(options->caller + options->callee + options->transferTarget, "201202203");

  // A command line that must be refused, with the part of the message that names the reason.
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // The --call cases give too few numbers, too many, an empty one and a repeated one: it takes
  // exactly three, all different. Port 99999 lies above 65535, the highest TCP port. A lone --call
  // has no value after it, and --pbx-namespaces wants two names, not one.
  const Case refused[] = {
      {{"--call", "201,202"}, "bad value for --call"},
      {{"--call", "201,202,203,204"}, "bad value for --call"},
      {{"--call", "201,,203"}, "bad value for --call"},
      {{"--call", "201,202,201"}, "bad value for --call"},
      {{"--pbx-user", "admin"}, "--pbx-user needs --pbx"},
      {{"--pbx", "h:99999"}, "bad value for --pbx"},
      {{"--open", "all"}, "unknown option --open"},
      {{"--call"}, "--call needs a value"},
      {{"--pbx-namespaces", "urn:lab:m"}, "bad value for --pbx-namespaces"},
  };
  // The same error string serves every case, so each refusal has to replace the text left by the
  // one before it.
  for (const Case& c : refused) {
    EXPECT_FALSE(ParseDemoOptions(c.args, &error)) << c.error;
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

// Builds a log entry with the fields DescribePbxOperation reads. A non-empty fault text sets the
// fault flag and status 500; without one the entry counts as answered with 200.
testpbx::LoggedRequest Logged(std::string operation, std::string body, std::string fault = {}) {
  testpbx::LoggedRequest request;
  request.operation = std::move(operation);
  request.body = std::move(body);
  request.fault = !fault.empty();
  request.faultString = std::move(fault);
  request.status = request.fault ? 500 : 200;
  return request;
}

TEST(PbxOperations, ShowTheOperationWithItsValues) {
  // Only elements with text directly between their own tags count as values, so the envelope, the
  // body and UserCall itself drop out. So do cn, which closes itself, and h323, which is empty.
  // That leaves user=3 and e164=202, shown without their type attributes.
  const std::string call =
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"e\"><SOAP-ENV:Body><m:UserCall xmlns:m=\"urn:x\">"
      "<user xsi:type=\"xsd:int\">3</user><cn xsi:nil=\"true\"/><e164 xsi:type=\"xsd:string\">202</e164>"
      "<h323></h323></m:UserCall></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  struct Case {
    testpbx::LoggedRequest request;
    std::string expected;
  };
  // The Admin body holds a value that must not appear, hence the dots. Poll and Echo give an empty
  // text, which TestPbxOperations leaves out of its list. The entry without an operation shows its
  // HTTP status, 200 here because Logged got no fault.
  const Case cases[] = {
      {Logged("UserCall", call), "UserCall(user=3, e164=202)"},
      {Logged("UserHold", "<m:UserHold><call>12</call></m:UserHold>", "no such call"),
       "UserHold(call=12) -> fault: no such call"},
      {Logged("Admin", "<m:Admin><xml>&lt;pw&gt;secret</xml></m:Admin>"), "Admin(...)"},
      {Logged("Poll", "<m:Poll><session>1</session></m:Poll>"), ""},
      {Logged("Echo", "<m:Echo><session>1</session></m:Echo>"), ""},
      {Logged("", "garbage"), "(not a SOAP request) -> HTTP 200"},
  };
  for (const Case& c : cases) EXPECT_EQ(DescribePbxOperation(c.request), c.expected) << c.request.body;
}

TEST(EventText, NamesCallInfoBits) {
  EXPECT_EQ(tapihost::CallInfoStateName(LINECALLINFOSTATE_CALLERID | LINECALLINFOSTATE_CALLEDID), "CALLERID|CALLEDID");
  EXPECT_EQ(tapihost::CallInfoStateName(LINECALLINFOSTATE_CALLDATA), "CALLDATA");
  // A bit without a name is kept as a hexadecimal number after the named ones, so nothing in the
  // mask is lost.
  EXPECT_EQ(tapihost::CallInfoStateName(LINECALLINFOSTATE_OTHER | 0x80000000), "OTHER|0x80000000");
  EXPECT_EQ(tapihost::CallInfoStateName(0), "0x0");
}

TEST(TwoColumns, PairsRowsAndMakesRoomForLongLeftTexts) {
  // Indent 2 plus width 4 puts the bar after six characters. Rows without a right text end at the
  // bar, with no trailing space.
  EXPECT_THAT(TwoColumns({"a", "b", "c"}, {"x"}, 4, "  "), ElementsAre("  a   | x", "  b   |", "  c   |"));
  EXPECT_THAT(TwoColumns({}, {"x", "y"}, 3, ""), ElementsAre("   | x", "   | y"));
  // "longer" has 6 characters, which is over the width of 4, so "x" moves down beside a blank left
  // column and "b" pairs with "y". In the next case no right text is waiting, so no extra row
  // appears.
  EXPECT_THAT(TwoColumns({"longer", "b"}, {"x", "y"}, 4, ""), ElementsAre("longer |", "    | x", "b   | y"));
  EXPECT_THAT(TwoColumns({"longer"}, {}, 4, ""), ElementsAre("longer |"));
  EXPECT_THAT(TwoColumns({}, {}, 4, ""), ElementsAre());
}

}  // namespace
}  // namespace demo
