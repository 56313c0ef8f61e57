// The test PBX as a client sees it: hand-written requests sent with curl get the right answers,
// and every answer is well-formed XML.
#include <gtest/gtest.h>

#include "soap_client.h"
#include "testpbx/test_pbx.h"

namespace testpbx {
namespace {

using namespace testpbx::testing;

class TestPbxServer : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config;
    config.pollHold = std::chrono::milliseconds(300);
    pbx_ = std::make_unique<TestPbx>(config);
    pbx_->AddSampleUsers();
    ASSERT_TRUE(pbx_->Start());
    ASSERT_NE(pbx_->Port(), 0);
  }

  CurlResult Send(const std::string& operation, const std::string& body) {
    CurlResult result = Post(*pbx_, operation, body);
    EXPECT_EQ(result.exitCode, 0) << operation;
    EXPECT_TRUE(XmllintAccepts(result.body)) << operation << ": " << result.body;
    return result;
  }

  std::unique_ptr<TestPbx> pbx_;
};

TEST_F(TestPbxServer, VersionAnswersTheIdentityTexts) {
  CurlResult result = Send("Version", VersionBody());
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(Text(result.body, "WSDLVersion"), "501");
  EXPECT_EQ(Text(result.body, "GatekeeperID"), "testpbx-gk");
  EXPECT_EQ(Text(result.body, "SerialNumber"), "TP-0001");
  EXPECT_NE(result.body.find("VersionResponse"), std::string::npos);
}

}  // namespace
}  // namespace testpbx
