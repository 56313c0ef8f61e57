// The remote log module as its start line, its class and its stop make it: short start lines,
// reconfiguration through log_class::update and MODULE_UPDATE, the copy module, and the stop
// that closes its sockets while the sockets module runs on. Every case runs in a process of
// its own.
#include "log_fixture.h"
#include "memman.h"
#include "text_helpers.h"

namespace {

using namespace log_test;
using socket_test::free_port;

class LogModuleScenario : public LogTest {
 protected:
  // log_class::update with the words of "LOG0 1 SOCKET0 COPY0 <options>".
  bool Update(const std::string& options) {
    std::string line = "LOG0 1 SOCKET0 COPY0 " + options;
    char* words[32];
    int count = 32;
    split_args(line.data(), static_cast<int>(line.size()), count, words, false, false);
    KernelLock lock;
    return log_->kind->update(count, words, log_);
  }
  uint32_t UpdateResult(const std::string& options) {
    const size_t before = Count(MODULE_UPDATE_RESULT_CODE);
    {
      KernelLock lock;
      const std::string line = "start log LOG0 1 SOCKET0 COPY0 " + options + "\n";
      MODULE_UPDATE update(new packet(line.data(), static_cast<int>(line.size())));
      owner_->send_event(log_, &update);
    }
    return FieldsOf<value_fields>(Nth(MODULE_UPDATE_RESULT_CODE, before)).value;
  }
};

TEST_F(LogModuleScenario, StartLineWithFewerThanFourWordsIsRefused) {
  for (const char* words : {"LOG1", "LOG1 1", "LOG1 1 SOCKET0"}) {
    StackTestHost::instance().clear_captures();
    StackTestHost::instance().start_lines((std::string("start log ") + words + "\n").c_str());
    KernelLock lock;
    EXPECT_EQ(modman::instance().find_module("LOG1"), nullptr) << words;
    EXPECT_TRUE(
        Reported("log: start line needs instance name, level, sockets module and copy module"))
        << words;
  }
}

TEST_F(LogModuleScenario, UpdateAcceptsOnlyTheRunningReceiver) {
  ASSERT_NE(StartLog("/type http /addr 127.0.0.1 /path :8080/x"), nullptr);
  const struct {
    const char* options;
    bool accepted;
  } rows[] = {
      {"/type http /addr 127.0.0.2 /path :8080/x", false},
      {"/type tcp /addr 127.0.0.1 /path :8080/x", false},
      {"/type http /addr 127.0.0.1 /path :8081/x", false},
      {"/type http /addr 127.0.0.1 /in /path :8080/x", false},
      {"/type http /addr 127.0.0.1 /port 8080", true},
      {"/type http /addr 127.0.0.1 /path :8080/x /trace", true},
  };
  for (const auto& row : rows) EXPECT_EQ(Update(row.options), row.accepted) << row.options;
  KernelLock lock;
  EXPECT_EQ(log_->trace, 1);
  EXPECT_EQ(log_->port(), 8080);
  EXPECT_EQ(log_->type(), LOG_TYPE_HTTP);
}

TEST_F(LogModuleScenario, UpdateEventIsAnsweredWithItsResult) {
  ASSERT_NE(StartLog("/type syslog /addr 127.0.0.1 /class 9"), nullptr);
  EXPECT_EQ(UpdateResult("/type syslog /addr 127.0.0.2 /class 9"), 1u);
  EXPECT_EQ(UpdateResult("/type syslog /addr 127.0.0.1 /class 7 /trace"), 0u);
  KernelLock lock;
  EXPECT_EQ(log_->trace, 1);
}

// "/port" and "/class" take a whole number that fits the port field; any other word sets 0, as
// one that is no number does. A syslog class above 7 is class 7.
TEST_F(LogModuleScenario, PortAndClassWordsThatDoNotFitAreNoNumber) {
  const struct {
    const char* options;
    uint16_t port;
  } rows[] = {
      {"/port 0", 0},
      {"/port 1", 1},
      {"/port 65535", 65535},
      {"/port 65536", 0},
      {"/port 70000", 0},
      {"/port -1", 0},
      {"/port 12x", 0},
      {"/type syslog /addr 127.0.0.1 /class 7", 7},
      {"/type syslog /addr 127.0.0.1 /class 8", 7},
      {"/type syslog /addr 127.0.0.1 /class 70000", 0},
      {"/type syslog /addr 127.0.0.1 /class -1", 0},
  };
  int instance = 0;
  for (const auto& row : rows) {
    const std::string name = "LOGP" + std::to_string(instance++);
    ASSERT_NE(StartLog(row.options, name), nullptr) << row.options;
    {
      KernelLock lock;
      EXPECT_EQ(log_->port(), row.port) << row.options;
    }
    StopLog(name.c_str());
  }
}

TEST_F(LogModuleScenario, CopyModuleGetsEveryTextStamped) {
  StackTestHost::instance().start_lines("start recorder COPY0 0\n");
  RecordingSerial* copy = nullptr;
  {
    KernelLock lock;
    copy = static_cast<RecordingSerial*>(modman::instance().find_module("COPY0"));
    copy->on_event = [](serial*, event* e) { e->discard(); };
  }
  ASSERT_NE(StartLog(""), nullptr);  // no transport: only the copy
  Log("hello");
  KernelLock lock;
  ASSERT_EQ(copy->codes(), std::vector<uint32_t>{LOG_PACKET_CODE});
  const Delivery& d = copy->deliveries()[0];
  const std::string line = Text(d);
  EXPECT_TRUE(IsStamp(line)) << line;
  EXPECT_EQ(line.substr(16), "VOIP0 0 hello\r\n");
  EXPECT_EQ(FieldsOf<log_packet_fields>(d).flag, 0);
}

// A module named as its own copy would send itself copies without end.
TEST_F(LogModuleScenario, CopyToItselfIsNotMade) {
  StackTestHost::instance().start_lines("start log LOG1 1 SOCKET0 LOG1\n");
  {
    KernelLock lock;
    log_ = static_cast<log_module*>(modman::instance().find_module("LOG1"));
  }
  ASSERT_NE(log_, nullptr);
  Log("hello");
  KernelLock lock;
  EXPECT_EQ(memory_manager.find_class("packet")->blocks_free(),
            memory_manager.find_class("packet")->blocks_total());
}

// MODULE_STOP to the log module alone: its listener and connection go, the receiver sees the
// end, the sockets module keeps running, and later texts are dropped.
TEST_F(LogModuleScenario, StopClosesTheLogSocketsAndTheSocketsModuleRunsOn) {
  const uint16_t port = free_port(SOCK_STREAM);
  ASSERT_NE(StartLog("/type tcp /in /port " + std::to_string(port)), nullptr);
  ASSERT_TRUE(socket_test::eventually([&] { return Listening(port); }, kWait));
  ChildProcess receiver({"nc", "127.0.0.1", std::to_string(port)});
  ASSERT_TRUE(receiver.await_output("Log Started", kWait));
  const std::string before = SocketTable();
  EXPECT_NE(before.find("n=LOG_LISTEN)"), std::string::npos) << before;
  EXPECT_NE(before.find("n=LOG_LISTEN-ACCEPT)"), std::string::npos) << before;  // the connection

  StopLog();
  EXPECT_TRUE(socket_test::eventually(
      [&] { return SocketTable().find("LOG_") == std::string::npos; }, kWait))
      << SocketTable();
  EXPECT_TRUE(receiver.exited_within(std::chrono::seconds(5))) << "the receiver saw no end";
  EXPECT_FALSE(Listening(port));
  Log("after the stop");
  KernelLock lock;
  EXPECT_NE(Sockets::instance(), nullptr);
}

}  // namespace
