// The telnet server on a free loopback port, driven by a raw TCP client (the greeting, echo,
// option octets, machine mode, login limits), by curl on the throughput port, and by expect
// with telnet; with everything traced, no password reaches the trace. Every case runs in a
// process of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <memory>
#include <vector>

#include "kernel.h"
#include "module_events.h"
#include "lcommand.h"
#include "modman.h"
#include "mutex.h"
#include "pkernel_debug.h"
#include "sockets.h"
#include "stack_test_host.h"
#include "telnet.h"
#include "command_test_support.h"

namespace {

using sdk_testing::StackTestHost;
using socket_test::ChildProcess;
using namespace std::chrono_literals;

using command_test::KernelLock;

const std::string kGreeting("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFD\x18\xFF\xFD\x1F\r\n", 14);

// A raw TCP client whose every read is bounded.
class Client {
 public:
  explicit Client(uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { ::close(fd_); }
  bool connected() const { return connected_; }
  void Send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  // Reads until the text received since the last Expect ends with `tail` (or 5 s pass).
  std::string Expect(const std::string& tail) {
    std::string got;
    while (!got.ends_with(tail) && socket_test::readable_within(fd_, 5000)) {
      char piece[512];
      const ssize_t n = ::recv(fd_, piece, sizeof piece, 0);
      if (n <= 0) break;
      got.append(piece, static_cast<size_t>(n));
    }
    return got;
  }
  // Whether the server closes the connection within 5 s (what arrives first is dropped).
  bool Closed() {
    char piece[512];
    while (socket_test::readable_within(fd_, 5000)) {
      if (::recv(fd_, piece, sizeof piece, 0) <= 0) return true;
    }
    return false;
  }
  // Whether nothing arrives within the time.
  bool Silent(int ms) { return !socket_test::readable_within(fd_, ms); }

 private:
  int fd_;
  bool connected_ = false;
};

class TelnetScenario : public ::testing::Test {
 protected:
  void Start(const std::string& user_option, const std::string& trace = "") {
    sockets_anchor();
    lcommand_anchor();
    telnet_anchor();
    StackTestHost& host = StackTestHost::instance();
    host.init();
    port_ = socket_test::free_port(SOCK_STREAM);
    perf_port_ = socket_test::free_port(SOCK_STREAM);
    const std::string lines = "start sockets SOCKET0 0 /localaddr 127.0.0.1 " + trace + "\n" +
                              "start lcommand CMD0 0 " + user_option + " " + trace + "\n" +
                              "start telnet TELNET0 0 SOCKET0 CMD0 /port " +
                              std::to_string(port_) + " /perf " + std::to_string(perf_port_) +
                              " " + trace + "\n";
    host.start_lines(lines.c_str());
    ASSERT_TRUE(socket_test::eventually([&] { return Client(port_).connected(); }, 5000ms));
  }
  // The sessions close with their clients (each case's clients are gone by now) before the
  // sockets module goes, which takes every socket with it.
  void TearDown() override {
    EXPECT_TRUE(socket_test::eventually([&] { return Sessions() == 0; }, 5000ms));
    modman::instance().stop_module("TELNET0");
    modman::instance().stop_module("SOCKET0");
  }
  // Past the greeting and the user prompt.
  std::unique_ptr<Client> Connect() {
    auto c = std::make_unique<Client>(port_);
    EXPECT_EQ(c->Expect("user: "), kGreeting + "user: ");
    return c;
  }
  int32_t Sessions() {
    KernelLock lock;
    serial* found = modman::instance().find_module("TELNET0");
    return found != nullptr ? static_cast<telnet*>(found)->sessions : 0;
  }
  std::string Trace() {
    KernelLock lock;
    std::string all;
    for (const std::string& line : StackTestHost::instance().trace_lines()) all += line + "\n";
    return all;
  }

  uint16_t port_ = 0;
  uint16_t perf_port_ = 0;
};

TEST_F(TelnetScenario, InteractiveLoginEchoAndCommands) {
  Start("/user admin,secret");
  auto c = Connect();
  // IAC DO ECHO before typing gets no answer and no echo.
  c->Send("\xFF\xFD\x01");
  EXPECT_TRUE(c->Silent(200));
  c->Send("admin\r");
  EXPECT_EQ(c->Expect("password: "), "admin\r\npassword: ");
  c->Send("secret\r");
  EXPECT_EQ(c->Expect("$ "), "******\r\n\r\n$ ");
  std::string version;
  {
    KernelLock lock;
    version = kernel().version();
  }
  c->Send("ver\r");
  EXPECT_EQ(c->Expect("$ "), "ver\r\n" + version + "\r\n$ ");
  c->Send("VER\r");
  EXPECT_EQ(c->Expect("$ "), "VER\r\n?\r\n$ ");
  c->Send("mod\r");
  const std::string table = c->Expect("$ ");
  EXPECT_NE(table.find("modules\r\n"), std::string::npos);
  EXPECT_TRUE(table.ends_with("ok\r\n$ "));
  // A line the interpreter passes on to the sockets module's command.
  c->Send("sockets sockets\r");
  EXPECT_EQ(c->Expect("$ ").rfind("sockets sockets\r\nSs(", 0), 0u);
  // "exit" with more behind it is a command like any other.
  c->Send("exits\r");
  EXPECT_EQ(c->Expect("$ "), "exits\r\n?\r\n$ ");
  c->Send("EXIT\r");
  EXPECT_TRUE(c->Closed());
}

TEST_F(TelnetScenario, BackspaceEditsTheUserName) {
  Start("/user ac,secret");
  auto c = Connect();
  c->Send("ab\x08" "c\r");
  EXPECT_EQ(c->Expect("password: "), "ab\x08 \x08" "c\r\npassword: ");
  c->Send("secret\r");
  EXPECT_EQ(c->Expect("$ "), "******\r\n\r\n$ ");
}

TEST_F(TelnetScenario, ThreeWrongPasswordsCloseTheConnection) {
  Start("/user admin,secret");
  auto c = Connect();
  for (int attempt = 0; attempt < 2; ++attempt) {
    c->Send("admin\r");
    c->Expect("password: ");
    c->Send("wrong\r");
    EXPECT_EQ(c->Expect("user: "), "*****\r\n\r\nuser: ");
  }
  c->Send("admin\r");
  c->Expect("password: ");
  c->Send("wrong\r");
  EXPECT_TRUE(c->Closed());
}

TEST_F(TelnetScenario, MachineModeLoginAndItsLimit) {
  Start("/user admin,secret");
  {
    auto c = Connect();
    c->Send("\x10" "admin secret\r");
    EXPECT_EQ(c->Expect(std::string("\x10")), "ok\r\n\x10");
    c->Send("ver\r");
    EXPECT_TRUE(c->Expect(std::string("\x10")).ends_with("\r\n\x10"));
  }
  auto c = Connect();
  c->Send("\x10" "admin wrong\r");
  EXPECT_EQ(c->Expect(std::string("\x10")), "?\r\n\x10");
  c->Send("admin wrong\r");
  EXPECT_EQ(c->Expect(std::string("\x10")), "?\r\n\x10");
  c->Send("admin wrong\r");
  EXPECT_TRUE(c->Closed());
}

TEST_F(TelnetScenario, WithoutAUserEveryLoginIsRefused) {
  Start("");
  auto c = Connect();
  c->Send("\x10" " \r");
  EXPECT_EQ(c->Expect(std::string("\x10")), "?\r\n\x10");
}

TEST_F(TelnetScenario, ALongLineKeeps2048Characters) {
  Start("/user admin,secret");
  auto c = Connect();
  c->Send("\x10" "admin secret\r");
  c->Expect(std::string("\x10"));
  // A command line of 3000 characters: the interpreter sees 2048 of them, and answers once.
  c->Send(std::string(3000, 'x') + "\r");
  EXPECT_EQ(c->Expect(std::string("\x10")), "?\r\n\x10");
}

TEST_F(TelnetScenario, NoPasswordInTheTrace) {
  Start("/user admin,secret", "/trace");
  {
    KernelLock lock;
    StackTestHost::instance().debug().set_trace(true);
  }
  {
    auto c = Connect();
    c->Send("admin\r");
    c->Expect("password: ");
    c->Send("secret\r");
    c->Expect("$ ");
    c->Send("exit\r");
    EXPECT_TRUE(c->Closed());
  }
  {
    auto c = Connect();
    c->Send("\x10" "admin secret\r");
    c->Expect(std::string("\x10"));
  }
  {
    auto c = Connect();
    c->Send("admin\r");
    c->Expect("password: ");
    c->Send("secret\r");
    c->Expect("$ ");
    // Traced again once logged in: the command's bytes are dumped.
    c->Send("ver\r");
    c->Expect("$ ");
  }
  const std::string trace = Trace();
  EXPECT_NE(trace.find("76 65 72 0d"), std::string::npos) << "no dump traced";
  EXPECT_NE(trace.find("start lcommand CMD0"), std::string::npos) << "start lines not traced";
  EXPECT_EQ(trace.find("secret"), std::string::npos);
  EXPECT_EQ(trace.find("73 65 63 72 65 74"), std::string::npos);
}

TEST_F(TelnetScenario, AtMostEightSessionsPerListener) {
  Start("/user admin,secret");
  std::vector<std::unique_ptr<Client>> open;
  for (int i = 0; i < telnet::MAX_SESSIONS; ++i) open.push_back(Connect());
  Client refused(port_);
  ASSERT_TRUE(refused.connected());
  EXPECT_TRUE(refused.Closed());
  EXPECT_EQ(Sessions(), telnet::MAX_SESSIONS);
  // A closed session makes room again.
  open.pop_back();
  EXPECT_TRUE(socket_test::eventually([&] { return Sessions() < telnet::MAX_SESSIONS; }, 5000ms));
  Connect();
}

TEST_F(TelnetScenario, StartLinesItCannotUseAreRefused) {
  Start("/user admin,secret");
  StackTestHost& host = StackTestHost::instance();
  host.start_lines(
      "start telnet TELNET1 0 SOCKET0\n"
      "start telnet TELNET2 0 SOCKET0 NOCMD /port 0\n"
      "start telnet TELNET3 0 SOCKET0 CMD0 /port 99999\n");
  KernelLock lock;
  EXPECT_EQ(modman::instance().find_module("TELNET1"), nullptr);
  EXPECT_EQ(modman::instance().find_module("TELNET2"), nullptr);
  bool reported = false;
  for (const sdk_testing::Report& r : host.reports()) {
    reported = reported || r.text.find("start line needs") != std::string::npos;
  }
  EXPECT_TRUE(reported);
  // A port word out of range leaves the port to the platform, and no "/perf" means no
  // throughput listener.
  auto* third = static_cast<telnet*>(modman::instance().find_module("TELNET3"));
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->perf_listener, nullptr);
  EXPECT_NE(third->user_listener, nullptr);
  MODULE_STOP stop;
  third->send_event(third, &stop);
}

TEST_F(TelnetScenario, PerfAnswersGetAndCountsPutBodies) {
  Start("/user admin,secret");
  const std::string url = "http://127.0.0.1:" + std::to_string(perf_port_);
  {
    ChildProcess curl({"curl", "-s", "-i", "--max-time", "10", "--http1.0", url + "/3000"});
    ASSERT_TRUE(curl.started()) << "curl missing (scripts/setup installs it)";
    ASSERT_TRUE(curl.exited_within(15s));
    const std::string out = curl.output();
    EXPECT_EQ(out.rfind("HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n", 0), 0u) << out;
    EXPECT_EQ(out.size(), 3000u + std::string("HTTP/1.0 200 OK\r\nContent-Length: 3000\r\n\r\n").size());
  }
  {
    const std::string file = "/tmp/telnet_perf_" + std::to_string(getpid());
    std::ofstream(file) << std::string(5000, 'p');
    ChildProcess curl({"curl", "-s", "--max-time", "10", "--http1.0", "-T", file, url + "/5000"});
    ASSERT_TRUE(curl.exited_within(15s));
    std::remove(file.c_str());
    EXPECT_TRUE(socket_test::eventually(
        [&] { return Trace().find("perf: recvd 5000 bytes, closing...") != std::string::npos; },
        5000ms))
        << Trace();
  }
  {
    ChildProcess curl({"curl", "-s", "-i", "--max-time", "10", "--http1.0", "-X", "DELETE",
                       url + "/10"});
    ASSERT_TRUE(curl.exited_within(15s));
    EXPECT_EQ(curl.output().rfind("HTTP/1.0 401 invalid request mode, only PUT/GET supported", 0),
              0u);
  }
  {
    ChildProcess curl({"curl", "-s", "-i", "--max-time", "10", "--http1.0",
                       url + "/" + std::to_string(64u * 1024 * 1024 + 1)});
    ASSERT_TRUE(curl.exited_within(15s));
    EXPECT_EQ(curl.output().rfind("HTTP/1.0 401", 0), 0u);
  }
}

TEST_F(TelnetScenario, ExpectDrivesTelnet) {
  Start("/user admin,secret");
  command_test::ExpectSession(port_, {{"ver", "V5.01"}, {"mod", "modules"}, {"", "$ "}});
}

}  // namespace
