// The remote log module over TCP against nc receivers on loopback: the start line and the
// stamped texts, the retry every 500 ticks while the receiver is down, "/in" with one receiver
// at a time and a receiver address, and the bound on lines awaiting their send result. Every
// case runs in a process of its own.
#include "log_fixture.h"

namespace {

using namespace log_test;
using socket_test::free_port;

class LogTcpScenario : public LogTest {
 protected:
  std::string TcpTo(uint16_t port) {
    return "/type tcp /addr 127.0.0.1 /port " + std::to_string(port);
  }
  static std::string StartText() {
    KernelLock lock;
    return std::string("Log Started <Serialno: ") + kernel().mac_text() +
           "> <Version: " + kernel().version() + ">\r\n";
  }
  // nc connecting to the module's listener from the given local address.
  static std::unique_ptr<ChildProcess> Client(uint16_t port, const char* from = "127.0.0.1") {
    auto nc = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nc", "-s", from, "127.0.0.1", std::to_string(port)});
    EXPECT_TRUE(nc->started()) << "nc missing (scripts/setup installs netcat-openbsd)";
    return nc;
  }
  void AwaitListening(uint16_t port) {
    ASSERT_TRUE(socket_test::eventually([&] { return Listening(port); }, kWait));
  }
};

TEST_F(LogTcpScenario, ReceiverGetsTheStartLineThenStampedTexts) {
  const uint16_t port = free_port(SOCK_STREAM);
  auto nc = NcReceiver(port);
  ASSERT_NE(StartLog(TcpTo(port)), nullptr);
  ASSERT_TRUE(socket_test::eventually([&] { return Connected(); }, kWait));
  Log("hello");
  ASSERT_TRUE(nc->await_output(" VOIP0 0 hello\r\n", kWait)) << nc->output();
  const std::string start = StartText();
  const std::string out = nc->output();
  ASSERT_EQ(out.substr(0, start.size()), start);
  const std::string line = out.substr(start.size());
  EXPECT_TRUE(IsStamp(line)) << line;
  EXPECT_EQ(line.substr(16), "VOIP0 0 hello\r\n");
  StopLog();
}

// Each failed connect ends in a shut-down, after which the retry waits 500 ticks; a text sent
// while no connection is up is lost, and the first one after the receiver starts arrives.
TEST_F(LogTcpScenario, DownReceiverIsTriedEvery500TicksUntilItStarts) {
  const uint16_t port = free_port(SOCK_STREAM);
  ASSERT_NE(StartLog(TcpTo(port)), nullptr);
  Log("lost");
  // The retry timer's starts, and whether it ever ended before its 500 ticks.
  std::vector<uint32_t> started_at;
  bool early = false;
  ASSERT_TRUE(StackTestHost::instance().run_accelerated(
      [&] {
        const timer& retry = log_->retry_timer();
        if (retry.running && (started_at.empty() || retry.start_tick != started_at.back())) {
          started_at.push_back(retry.start_tick);
        } else if (!retry.running && !started_at.empty() &&
                   kernel().ticks() - started_at.back() < log_module::RETRY_TICKS) {
          early = true;
        }
        return started_at.size() >= 3;
      },
      // The select thread reports each failure between ticks that race ahead of it.
      3000000));
  EXPECT_FALSE(early);
  for (size_t i = 1; i < started_at.size(); ++i) {
    EXPECT_GE(started_at[i] - started_at[i - 1], log_module::RETRY_TICKS);
  }
  EXPECT_TRUE(Reported("failed conn "));
  auto nc = NcReceiver(port);
  ASSERT_TRUE(AwaitConnected());
  Log("kept");
  ASSERT_TRUE(nc->await_output(" VOIP0 0 kept\r\n", kWait)) << nc->output();
  EXPECT_EQ(nc->output().find("lost"), std::string::npos);
  StopLog();
}

TEST_F(LogTcpScenario, InModeTakesOneReceiverAndRefusesASecond) {
  const uint16_t port = free_port(SOCK_STREAM);
  ASSERT_NE(StartLog("/type tcp /in /port " + std::to_string(port)), nullptr);
  AwaitListening(port);
  auto first = Client(port);
  ASSERT_TRUE(first->await_output("Log Started <Serialno: ", kWait));
  auto second = Client(port);
  EXPECT_TRUE(second->exited_within(std::chrono::seconds(5))) << "the second receiver saw no end";
  EXPECT_EQ(second->output(), "");
  Log("hello");
  EXPECT_TRUE(first->await_output(" VOIP0 0 hello\r\n", kWait)) << first->output();
  StopLog();
}

// With "/addr", only that receiver may connect; others see the end at once.
TEST_F(LogTcpScenario, InModeWithAnAddressRefusesOtherPeers) {
  const uint16_t port = free_port(SOCK_STREAM);
  ASSERT_NE(StartLog("/type tcp /in /addr 127.0.0.2 /port " + std::to_string(port)), nullptr);
  AwaitListening(port);
  auto stranger = Client(port, "127.0.0.1");
  EXPECT_TRUE(stranger->exited_within(std::chrono::seconds(5))) << "the stranger saw no end";
  EXPECT_EQ(stranger->output(), "");
  EXPECT_TRUE(Reported("log: connection from 127.0.0.1 refused"));
  EXPECT_FALSE(Connected());
  auto receiver = Client(port, "127.0.0.2");
  EXPECT_TRUE(receiver->await_output("Log Started <Serialno: ", kWait)) << receiver->output();
  StopLog();
}

// While the select thread cannot report what it wrote (the kernel Mutex is held), lines wait
// for their send results; beyond 300000 bytes the newest are dropped, and what was taken
// arrives whole and in order.
TEST_F(LogTcpScenario, LinesAwaitingTheirSendResultAreCapped) {
  const uint16_t port = free_port(SOCK_STREAM);
  auto nc = NcReceiver(port);
  ASSERT_NE(StartLog(TcpTo(port)), nullptr);
  ASSERT_TRUE(socket_test::eventually([&] { return Connected(); }, kWait));
  ASSERT_TRUE(nc->await_output("\r\n", kWait));
  ASSERT_TRUE(socket_test::eventually(
      [&] {
        KernelLock lock;
        return log_->awaiting_send_result() == 0;
      },
      kWait));
  constexpr int kTexts = 400;
  const std::string filler(975, 'x');
  uint32_t awaiting = 0;
  {
    KernelLock lock;
    for (int i = 0; i < kTexts; ++i) {
      char number[8];
      std::snprintf(number, sizeof number, "T%04i", i);
      LOG_PACKET e("VOIP0", 0, "%s%s", number, filler.c_str());
      owner_->send_event(log_, &e);
    }
    awaiting = log_->awaiting_send_result();
  }
  const uint32_t line_length = 16 + 8 + 5 + 975 + 2;
  EXPECT_LE(awaiting, log_module::MAX_QUEUED);
  EXPECT_GT(awaiting, log_module::MAX_QUEUED - line_length);
  const size_t kept = awaiting / line_length;
  char last[16], first_dropped[16];
  std::snprintf(last, sizeof last, "T%04zu", kept - 1);
  std::snprintf(first_dropped, sizeof first_dropped, "T%04zu", kept);
  ASSERT_TRUE(nc->await_output(last, std::chrono::seconds(10)));
  EXPECT_TRUE(socket_test::eventually(
      [&] {
        KernelLock lock;
        return log_->awaiting_send_result() == 0;
      },
      kWait));
  const std::string out = nc->output();
  EXPECT_EQ(out.find(first_dropped), std::string::npos);
  EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), kept + 1);
  StopLog();
}

}  // namespace
