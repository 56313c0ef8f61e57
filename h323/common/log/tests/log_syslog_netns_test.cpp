// The remote log module's syslog datagrams to UDP port 514, inside a network namespace of its
// own (the program runs through scripts/netns-run): what socat receives on 514, and tshark's
// syslog fields of the same datagrams. Each case starts a log module of its own name and stops
// it again.
#include <cstdlib>

#include "log_fixture.h"
#include "tshark_oracle.h"

namespace {

using namespace log_test;

class SyslogInNamespace : public LogTest {
 protected:
  void SetUp() override {
    const char* inside = std::getenv("BRENMOOR_IN_NETNS");
    ASSERT_TRUE(inside != nullptr && std::string(inside) == "1") << "run through scripts/netns-run";
    LogTest::SetUp();
    receiver_ = Receiver({"socat", "-u", "UDP-RECV:514,bind=127.0.0.1", "-"}, 514, true);
  }
  void TearDown() override {
    receiver_.reset();
    LogTest::TearDown();
  }

  std::unique_ptr<ChildProcess> receiver_;
};

TEST_F(SyslogInNamespace, Class3DatagramsCarryPriority158AndNoStamp) {
  ASSERT_NE(StartLog("/type syslog /addr 127.0.0.1 /class 3", "LOGSYS3"), nullptr);
  ASSERT_TRUE(receiver_->await_output("<158>Log Started", kWait)) << receiver_->output();
  Log("hello");
  ASSERT_TRUE(receiver_->await_output("<158>VOIP0 0 hello", kWait)) << receiver_->output();
  EXPECT_EQ(receiver_->output(), "<158>Log Started<158>VOIP0 0 hello");
  StopLog("LOGSYS3");

  const auto bytes = [](const std::string& s) { return tshark_oracle::frame(s.begin(), s.end()); };
  const tshark_oracle::result decoded =
      tshark_oracle::decode(tshark_oracle::transport::syslog_udp_514,
                            {bytes("<158>Log Started"), bytes("<158>VOIP0 0 hello")},
                            {"syslog.facility", "syslog.level"});
  ASSERT_TRUE(decoded.ok) << decoded.error;
  ASSERT_EQ(decoded.frames.size(), 2u);
  for (const auto& frame : decoded.frames) {
    EXPECT_FALSE(frame.malformed);
    EXPECT_EQ(frame.fields[0], std::vector<std::string>{"19"});
    EXPECT_EQ(frame.fields[1], std::vector<std::string>{"6"});
  }
}

TEST_F(SyslogInNamespace, ClassAbove7IsClass7) {
  ASSERT_NE(StartLog("/type syslog /addr 127.0.0.1 /class 9", "LOGSYS9"), nullptr);
  ASSERT_TRUE(receiver_->await_output("<190>Log Started", kWait)) << receiver_->output();
  {
    KernelLock lock;
    EXPECT_EQ(log_->port(), 7);
  }
  StopLog("LOGSYS9");
}

}  // namespace
