// Basic auth, the injected faults, and a PBX that goes down and comes back.
#include <gtest/gtest.h>

#include <future>

#include "soap_client.h"
#include "testpbx/test_pbx.h"

namespace testpbx {
namespace {

using namespace testpbx::testing;
using namespace std::chrono_literals;

// Checks what a client meets when the PBX refuses it, spoils an answer or goes away. Faults built
// by Of are handed to the running PBX with InjectFault, and later requests run into them. Version
// sends one complete curl request with chosen credentials and leaves the result unchecked, because
// a failure is often what the test expects. The PBX is started without the sample users.
Fault Of(Fault::Kind kind, std::chrono::milliseconds delay = {}) {
  Fault fault;
  fault.kind = kind;
  fault.delay = delay;
  return fault;  // HttpStatus answers its default, 503
}

class TestPbxFaults : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pbx_.Start()); }

  CurlResult Version(const std::string& userPassword = "pbxuser:pbxpass") {
    CurlRequest request;
    request.url = pbx_.Url();
    request.body = VersionBody();
    request.soapAction = Action(kDefaultMethodNamespace, "Version");
    request.userPassword = userPassword;
    return Curl(request);
  }

  TestPbx pbx_;
};

TEST_F(TestPbxFaults, BasicAuthAnswers401) {
  struct Case {
    const char* userPassword;
    int status;
  };
  // One accepted pair, then no credentials, a wrong password and a wrong name.
  const Case cases[] = {{"pbxuser:pbxpass", 200}, {"", 401}, {"pbxuser:wrong", 401},
                        {"other:pbxpass", 401}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userPassword);
    CurlResult result = Version(c.userPassword);
    // A 401 is still a complete HTTP answer, so curl itself reports success.
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.status, c.status);
  }
  // New credentials apply to the running PBX at once: the old pair, which Version sends by
  // default, is refused from here on.
  pbx_.SetCredentials("other", "secret");
  EXPECT_EQ(Version().status, 401);
  EXPECT_EQ(Version("other:secret").status, 200);
  // A refused request never reaches the SOAP layer.
  std::vector<LoggedRequest> log = pbx_.RequestLog();
  ASSERT_FALSE(log.empty());
  // Entry 1 is the second request of the loop above, the one without credentials. Its operation is
  // empty because the body was not looked at.
  EXPECT_EQ(log[1].status, 401);
  EXPECT_EQ(log[1].operation, "");
}

TEST_F(TestPbxFaults, InjectedFaultsShapeTheAnswer) {
  struct Case {
    const char* what;
    Fault fault;
    int curlExit;  // 18: the body came short
    int status;
    bool wellFormed;
  };
  // The rows differ in what still holds: a garbled answer keeps status 200 but is no XML, and a
  // cut-off one also makes curl fail.
  const Case cases[] = {
      {"status", Of(Fault::Kind::HttpStatus), 0, 503, false},
      {"SOAP fault", Of(Fault::Kind::SoapFault), 0, 500, true},
      {"plain 500", Of(Fault::Kind::Plain500), 0, 500, true},
      {"garbled", Of(Fault::Kind::Garbled), 0, 200, false},
      {"cut off", Of(Fault::Kind::CutOff), 18, 200, false},
      {"delay", Of(Fault::Kind::Delay, 50ms), 0, 200, true},
      {"SOAP fault after a delay", Of(Fault::Kind::SoapFault, 50ms), 0, 500, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pbx_.InjectFault(c.fault);
    CurlResult result = Version();
    EXPECT_EQ(result.exitCode, c.curlExit);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(XmllintAccepts(result.body), c.wellFormed) << result.body;
    bool soapFault = !Text(result.body, "faultcode").empty();
    // The SOAP fault and the plain 500 share the status and are both well-formed; the faultcode
    // element tells them apart.
    EXPECT_EQ(soapFault, c.fault.kind == Fault::Kind::SoapFault);
    // Each fault hits once; the next request is answered normally.
    CurlResult next = Version();
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(Text(next.body, "WSDLVersion"), "501");
  }
}

TEST_F(TestPbxFaults, FaultsAimAtOneOperationAndCanLast) {
  Fault fault = Of(Fault::Kind::HttpStatus);
  fault.operation = "Poll";
  // 502 differs from the default 503, so the test also shows that the set status is used.
  fault.httpStatus = 502;
  // With -1 the fault does not wear off after one hit; it lasts until ClearFaults.
  fault.times = -1;
  pbx_.InjectFault(fault);
  EXPECT_EQ(Version().status, 200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Post(pbx_, "Poll", PollBody(1)).status, 502);
  pbx_.ClearFaults();
  // Session 1 was not opened, so this fault text shows that the request reaches the SOAP layer
  // again.
  EXPECT_EQ(Text(Post(pbx_, "Poll", PollBody(1)).body, "faultstring"), "unknown session");
}

TEST_F(TestPbxFaults, DownAndUpAgainOnTheSamePort) {
  uint16_t port = pbx_.Port();
  CurlResult opened = Post(pbx_, "Initialize", InitializeBody("Alice"));
  int session = std::stoi(Text(opened.body, "return"));
  int key = std::stoi(Text(opened.body, "key"));
  // The first poll is answered at once with the initial list; the next one is held.
  Post(pbx_, "Poll", PollBody(session));
  auto held = std::async(std::launch::async, [&] { return Post(pbx_, "Poll", PollBody(session)); });
  // Going down before the poll is held would test a refused connection instead of a lost one.
  ASSERT_TRUE(pbx_.WaitForHeldPolls(1, 20s));

  pbx_.GoDown();
  EXPECT_TRUE(pbx_.IsDown());
  ASSERT_EQ(held.wait_for(20s), std::future_status::ready);
  EXPECT_NE(held.get().exitCode, 0);  // the held poll lost its connection
  // 7 is curl's code for a failed connection.
  EXPECT_EQ(Version().exitCode, 7);    // refused

  ASSERT_TRUE(pbx_.ComeUp());
  EXPECT_EQ(pbx_.Port(), port);
  EXPECT_EQ(Version().status, 200);
  // Down is not a restart: the session lives on.
  EXPECT_EQ(Text(Post(pbx_, "Echo", EchoBody(session, key)).body, "return"), std::to_string(session));
}

}  // namespace
}  // namespace testpbx
