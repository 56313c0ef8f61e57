// What the remote log module's tests share: the sockets module's fixture (the stack test host,
// "SOCKET0" on level 1, the recording owner on level 0) with a log module started behind it on
// level 1, texts sent to it as the protocol engines send them, and receivers started by the
// test on 127.0.0.1.
#pragma once

#include <string>
#include <vector>

#include "../../sockets/tests/sockets_fixture.h"
#include "commandline.h"
#include "log_events.h"
#include "log_module.h"

namespace log_test {

using namespace sockets_test;
using socket_test::ChildProcess;

class LogTest : public SocketsTest {
 protected:
  // "start log <name> 1 SOCKET0 COPY0 <options>"; the module, or none.
  // The class registers with the module manager when its object file is linked in.
  void SetUp() override {
    log_anchor();
    SocketsTest::SetUp();
  }
  log_module* StartLog(const std::string& options, const std::string& name = "LOG0") {
    StackTestHost::instance().start_lines(
        ("start log " + name + " 1 SOCKET0 COPY0 " + options + "\n").c_str());
    KernelLock lock;
    serial* found = modman::instance().find_module(name.c_str());
    log_ = found != nullptr ? static_cast<log_module*>(found) : nullptr;
    return log_;
  }
  // LOG_PACKET("VOIP0", 0, text), as an engine with "/log" sends it.
  void Log(const std::string& text) {
    KernelLock lock;
    LOG_PACKET e("VOIP0", 0, "%s", text.c_str());
    owner_->send_event(log_, &e);
  }
  // A text of any bytes, sent as it is.
  void LogRaw(const std::string& bytes, uint8_t flag = 0) {
    KernelLock lock;
    LOG_PACKET e(new packet(bytes.data(), static_cast<int>(bytes.size())), flag);
    owner_->send_event(log_, &e);
  }
  void StopLog(const char* name = "LOG0") {
    KernelLock lock;
    modman::instance().stop_module(name);
  }
  bool Connected() {
    KernelLock lock;
    return log_->connected();
  }
  // The "sockets socket" maintenance command's answer.
  std::string SocketTable() {
    KernelLock lock;
    char word0[] = "sockets", word1[] = "socket";
    char* argv[] = {word0, word1};
    packet out;
    commandline::dispatch(2, argv, &out);
    std::string text(static_cast<size_t>(out.length), '\0');
    out.look_head(text.data(), out.length);
    return text;
  }
  // Whether something listens on the TCP (or UDP) port, as ss lists it; a probe connection
  // would be taken by receivers that serve one connection only.
  static bool Listening(uint16_t port, bool udp = false) {
    ChildProcess ss({"ss", udp ? "-uln" : "-tln"});
    EXPECT_TRUE(ss.exited_within(std::chrono::seconds(5))) << "ss missing (iproute2)";
    return ss.output().find(":" + std::to_string(port) + " ") != std::string::npos;
  }
  static std::unique_ptr<ChildProcess> Receiver(const std::vector<std::string>& argv, uint16_t port,
                                                bool udp = false) {
    auto peer = std::make_unique<ChildProcess>(argv);
    EXPECT_TRUE(peer->started()) << argv[0] << " missing (scripts/setup installs it)";
    EXPECT_TRUE(socket_test::eventually([&] { return Listening(port, udp); }, kWait))
        << argv[0] << " does not listen on " << port;
    return peer;
  }
  // nc listening on 127.0.0.1:port for one connection.
  static std::unique_ptr<ChildProcess> NcReceiver(uint16_t port) {
    return Receiver({"nc", "-l", "127.0.0.1", std::to_string(port)}, port);
  }
  // Accelerated ticks until the module is connected (at most ten minutes of protocol time).
  bool AwaitConnected() {
    return StackTestHost::instance().run_accelerated([&] { return log_->connected(); }, 600000);
  }

  log_module* log_ = nullptr;
};

// The stamp a line begins with: "yyyymmdd-hhmmss ".
inline bool IsStamp(const std::string& text) {
  if (text.size() < 16 || text[8] != '-' || text[15] != ' ') return false;
  for (size_t i = 0; i < 15; ++i) {
    if (i != 8 && (text[i] < '0' || text[i] > '9')) return false;
  }
  return true;
}

}  // namespace log_test
