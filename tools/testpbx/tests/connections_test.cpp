// Kept-alive connections are reused and counted; many held polls are served at once, each on
// its own connection, and one user change releases them all.
#include <gtest/gtest.h>
#include <httplib.h>

#include <future>

#include "soap_client.h"
#include "testpbx/test_pbx.h"

namespace testpbx {
namespace {

using namespace testpbx::testing;
using namespace std::chrono_literals;

// One kept-alive HTTP connection to the PBX, as a link of the provider would hold it.
class Link {
 public:
  explicit Link(const TestPbx& pbx) : client_("127.0.0.1", pbx.Port()) {
    client_.set_keep_alive(true);
    client_.set_tcp_nodelay(true);
    client_.set_basic_auth("pbxuser", "pbxpass");
    client_.set_read_timeout(30, 0);
  }

  std::string Call(const std::string& operation, const std::string& body) {
    httplib::Headers headers = {{"SOAPAction", Action(kDefaultMethodNamespace, operation)}};
    httplib::Result result = client_.Post(kPath, headers, body, "text/xml");
    if (!result || result->status != 200) return {};
    return result->body;
  }

 private:
  httplib::Client client_;
};

class TestPbxConnections : public ::testing::Test {
 protected:
  void SetUp() override {
    Config config;
    config.pollHold = 30s;
    pbx_ = std::make_unique<TestPbx>(config);
    pbx_->AddSampleUsers();
    ASSERT_TRUE(pbx_->Start());
  }
  std::unique_ptr<TestPbx> pbx_;
};

TEST_F(TestPbxConnections, KeptAliveConnectionIsReused) {
  Link link(*pbx_);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(Text(link.Call("Version", VersionBody()), "WSDLVersion"), "501");
  }
  EXPECT_EQ(pbx_->ConnectionCount(), 1u);
  Link other(*pbx_);
  other.Call("Version", VersionBody());
  EXPECT_EQ(pbx_->ConnectionCount(), 2u);
}

TEST_F(TestPbxConnections, ConcurrentHeldPollsOnManyConnections) {
  constexpr int kLinks = 32;
  std::vector<std::future<std::string>> polls;
  for (int i = 0; i < kLinks; ++i) {
    polls.push_back(std::async(std::launch::async, [this] {
      Link link(*pbx_);
      int session = std::stoi("0" + Text(link.Call("Initialize", InitializeBody("Alice")), "return"));
      link.Call("Poll", PollBody(session));         // the initial list
      return link.Call("Poll", PollBody(session));  // held until the news below
    }));
  }
  ASSERT_TRUE(pbx_->WaitForHeldPolls(kLinks, 30s));
  User dave;
  dave.cn = "Dave";
  dave.e164 = "204";
  pbx_->AddUser(dave);
  for (auto& poll : polls) {
    ASSERT_EQ(poll.wait_for(30s), std::future_status::ready);
    std::string answer = poll.get();
    EXPECT_EQ(Texts(answer, "cn"), std::vector<std::string>{"Dave"}) << answer;
  }
  EXPECT_EQ(pbx_->SessionCount(), static_cast<size_t>(kLinks));
  EXPECT_EQ(pbx_->ConnectionCount(), static_cast<size_t>(kLinks));
}

}  // namespace
}  // namespace testpbx
