// The remote log module over HTTP against python3's http.server on loopback: the request line
// with the path, the query as a receiver parses it, the root path by default, the bounded queue
// while the server is down, and an exchange that never ends. Every case runs in a process of
// its own.
#include <ctime>
#include <sstream>

#include "log_fixture.h"

namespace {

using namespace log_test;
using socket_test::free_port;
using socket_test::HeldPort;

class LogHttpScenario : public LogTest {
 protected:
  // python3's http.server listening on the held port's descriptor, which it inherits: the port
  // stays the test's from its choice on, also while the server is down.
  static std::unique_ptr<ChildProcess> Server(HeldPort& held) {
    static const char kServe[] =
        "import http.server, socket, sys\n"
        "listener = socket.socket(fileno=int(sys.argv[1]))\n"
        "server = http.server.ThreadingHTTPServer(listener.getsockname(),\n"
        "    http.server.SimpleHTTPRequestHandler, bind_and_activate=False)\n"
        "server.socket.close()\n"
        "server.socket = listener\n"
        "server.server_activate()\n"
        "server.serve_forever()\n";
    auto server = Receiver({"sh", "-c", "cd /tmp && exec python3 -u -c \"$0\" \"$1\" 2>&1", kServe,
                            std::to_string(held.fd())},
                           held.port());
    held.release();
    return server;
  }
  // The request targets the server logged, in order.
  static std::vector<std::string> Targets(const ChildProcess& server) {
    std::vector<std::string> targets;
    std::istringstream lines(server.output());
    for (std::string line; std::getline(lines, line);) {
      const size_t get = line.find("\"GET ");
      const size_t end = line.find(" HTTP/1.0\"");
      if (get != std::string::npos && end != std::string::npos) {
        targets.push_back(line.substr(get + 5, end - get - 5));
      }
    }
    return targets;
  }
  static bool AwaitRequests(const ChildProcess& server, size_t count,
                            std::chrono::milliseconds limit = kWait) {
    return socket_test::eventually([&] { return Targets(server).size() >= count; }, limit);
  }
  // The msg parameter of a target as the receiver reads it, in hex.
  static std::string MsgHex(const std::string& target) {
    ChildProcess python({"python3", "-c",
                         "import sys, urllib.parse as u\n"
                         "q = u.urlsplit(sys.argv[1]).query\n"
                         "print(u.parse_qs(q, encoding='latin-1')['msg'][0]"
                         ".encode('latin-1').hex())",
                         target});
    EXPECT_TRUE(python.exited_within(std::chrono::seconds(10))) << "python3 missing";
    std::string hex = python.output();
    while (!hex.empty() && hex.back() == '\n') hex.pop_back();
    return hex;
  }
  static std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
      hex += digits[static_cast<uint8_t>(c) >> 4];
      hex += digits[static_cast<uint8_t>(c) & 15];
    }
    return hex;
  }
  // The server was unreachable: no exchange is open and the retry timer runs.
  bool RetryWaits() {
    KernelLock lock;
    return log_->connection() == nullptr && log_->retry_timer().running != 0;
  }
  std::string HttpTo(uint16_t port, const std::string& path) {
    return "/type http /addr 127.0.0.1 /path :" + std::to_string(port) + path;
  }
};

TEST_F(LogHttpScenario, QueryCarriesTheWholeTextAsTheReceiverParsesIt) {
  HeldPort held;
  const uint16_t port = held.port();
  auto server = Server(held);
  ASSERT_NE(StartLog(HttpTo(port, "/x")), nullptr);
  std::string text;
  for (int i = 0; text.size() < 250; ++i) {
    text += "a b%c+d&e=";
    text += static_cast<char>(0x80 + i);
    text += static_cast<char>(0xFF - i);
  }
  text.resize(250);
  LogRaw(text);
  Log("second");
  ASSERT_TRUE(AwaitRequests(*server, 2)) << server->output();
  const std::vector<std::string> targets = Targets(*server);
  const std::string& first = targets[0];
  const std::string head = "/x?event=syslog&time=";
  ASSERT_EQ(first.substr(0, head.size()), head) << first;
  const long seconds = std::stol(first.substr(head.size()));
  EXPECT_LE(std::labs(seconds - static_cast<long>(std::time(nullptr))), 60);
  const size_t date = first.find("&date=");
  ASSERT_NE(date, std::string::npos);
  EXPECT_TRUE(IsStamp(first.substr(date + 6, 15) + " ")) << first;
  EXPECT_EQ(first.substr(date + 21, 5), "&msg=");
  EXPECT_EQ(MsgHex(first), Hex(text));
  EXPECT_EQ(MsgHex(targets[1]), Hex("VOIP0 0 second"));
  StopLog();
}

TEST_F(LogHttpScenario, WithoutPathTheRootIsRequestedAndAQueryGoesAsItIs) {
  HeldPort held;
  const uint16_t port = held.port();
  auto server = Server(held);
  ASSERT_NE(StartLog("/type http /addr 127.0.0.1 /port " + std::to_string(port)), nullptr);
  Log("hello");
  LogRaw("?event=custom&x=1", 1);  // a query already: sent as it is
  ASSERT_TRUE(AwaitRequests(*server, 2)) << server->output();
  EXPECT_EQ(Targets(*server)[0].substr(0, 15), "/?event=syslog&");
  EXPECT_EQ(Targets(*server)[1], "/?event=custom&x=1");
  StopLog();
}

// 400000 bytes of texts while the server is down: at most 300000 bytes stay queued, the
// oldest dropped; once the server is there the retry sends what was kept, oldest first.
TEST_F(LogHttpScenario, QueueKeepsTheNewest300000BytesWhileTheServerIsDown) {
  HeldPort held;
  const uint16_t port = held.port();
  ASSERT_NE(StartLog(HttpTo(port, "/q")), nullptr);
  constexpr int kTexts = 400;
  const std::string filler(995, 'x');
  for (int i = 0; i < kTexts; ++i) {
    char number[8];
    std::snprintf(number, sizeof number, "T%04i", i);
    LogRaw(number + filler);
  }
  // The first text's connect is refused on the select thread; only then does the retry wait.
  ASSERT_TRUE(socket_test::eventually([&] { return RetryWaits(); }, kWait));
  size_t kept = 0;
  {
    KernelLock lock;
    EXPECT_LE(log_->queued_bytes(), log_module::MAX_QUEUED);
    EXPECT_GT(log_->queued_bytes(), log_module::MAX_QUEUED - 1100);
    for (packet* p = log_->http_queue().head; p != nullptr; p = p->next) ++kept;
  }
  const int first_kept = kTexts - static_cast<int>(kept);
  EXPECT_GT(first_kept, 0);

  auto server = Server(held);
  // Ticks only until the retry connects again. Accelerated ticks race ahead of the select
  // thread: left running, they would close each exchange after its 500 ticks, long before its
  // connect result arrives on a busy machine. Without ticks, the exchanges that follow go at the
  // pace of the socket results, one after the other.
  ASSERT_TRUE(StackTestHost::instance().run_accelerated(
      [&] { return log_->connection() != nullptr; },
      2 * log_module::RETRY_TICKS * StackTestHost::TICK_MS));
  ASSERT_TRUE(AwaitRequests(*server, kept, std::chrono::seconds(60))) << Targets(*server).size();
  const std::vector<std::string> targets = Targets(*server);
  for (size_t i = 0; i < kept; ++i) {
    char number[16];
    std::snprintf(number, sizeof number, "T%04zu", first_kept + i);
    EXPECT_NE(targets[i].find(std::string("&msg=") + number), std::string::npos) << targets[i];
  }
  StopLog();
}

// A server that takes the request and never answers nor closes: after 500 ticks the exchange
// is closed, and the next query goes out.
TEST_F(LogHttpScenario, ExchangeStillOpenAfter500TicksIsClosed) {
  const uint16_t port = free_port(SOCK_STREAM);
  auto server =
      Peer({"socat", "TCP-LISTEN:" + std::to_string(port) + ",bind=127.0.0.1,fork,reuseaddr",
            "SYSTEM:cat >/dev/null"},
           port);
  ASSERT_NE(StartLog(HttpTo(port, "/h")), nullptr);
  Log("one");
  Log("two");
  // The first exchange is open (its query sent) before any tick passes.
  ASSERT_TRUE(socket_test::eventually([&] { return Connected(); }, kWait));
  ASSERT_TRUE(StackTestHost::instance().run_accelerated([&] { return !log_->connected(); },
                                                        2 * log_module::RETRY_TICKS * 20));
  EXPECT_TRUE(socket_test::eventually(
      [&] {
        KernelLock lock;
        return log_->queued_bytes() == 0;
      },
      kWait));
  EXPECT_TRUE(Reported("log: HTTP exchange with 127.0.0.1 not ended within 500 ticks: closed"));
  StopLog();
}

}  // namespace
