// The telnet server on its fixed port 1717, with the start lines the client code uses, inside a
// network namespace of its own (the program runs through scripts/netns-run): the greeting as
// tshark's telnet dissector reads it, and a login with the telnet program. The stack is started
// once for the program's cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "kernel.h"
#include "lcommand.h"
#include "modman.h"
#include "sockets.h"
#include "stack_test_host.h"
#include "telnet.h"
#include "command_test_support.h"

namespace {

using sdk_testing::StackTestHost;
using socket_test::ChildProcess;
using namespace std::chrono_literals;

constexpr uint16_t kPort = 1717;

// The first `count` octets the server sends to a new connection (bounded wait).
std::string FirstOctets(size_t count) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(kPort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string got;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    while (got.size() < count && socket_test::readable_within(fd, 5000)) {
      char piece[64];
      const ssize_t n = ::recv(fd, piece, sizeof piece, 0);
      if (n <= 0) break;
      got.append(piece, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return got;
}

class TelnetNetns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sockets_anchor();
    lcommand_anchor();
    telnet_anchor();
    StackTestHost& host = StackTestHost::instance();
    host.init();
    host.start_lines(
        "start sockets SOCKET0 0 /localaddr 127.0.0.1\n"
        "start lcommand CMD0 0 /user admin,secret\n"
        "start telnet TELNET0 0 SOCKET0 CMD0 /port 1717 /perf 8081\n");
  }
};

// tshark's decoding of the octets as the server's side of a TCP connection on port 1717.
std::string Decoded(const std::string& octets, const std::string& fields) {
  const std::string base = "/tmp/telnet_netns_" + std::to_string(getpid());
  {
    std::ofstream hex(base + ".txt");
    char line[8];
    hex << "0000";
    for (unsigned char c : octets) {
      std::snprintf(line, sizeof line, " %02x", c);
      hex << line;
    }
    hex << "\n";
  }
  ChildProcess convert({"text2pcap", "-q", "-T", "1717,50000", base + ".txt", base + ".pcap"});
  EXPECT_TRUE(convert.started()) << "text2pcap missing (scripts/setup installs tshark)";
  EXPECT_TRUE(convert.exited_within(10s));
  ChildProcess tshark({"tshark", "-r", base + ".pcap", "-d", "tcp.port==1717,telnet", "-T",
                       "fields", "-E", "separator=/", "-e", fields});
  EXPECT_TRUE(tshark.started()) << "tshark missing (scripts/setup installs it)";
  EXPECT_TRUE(tshark.exited_within(20s));
  std::remove((base + ".txt").c_str());
  std::remove((base + ".pcap").c_str());
  std::string out = tshark.output();
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST_F(TelnetNetns, TsharkReadsTheGreeting) {
  const std::string first = FirstOctets(20);
  ASSERT_EQ(first.substr(14), "user: ");
  const std::string greeting = first.substr(0, 14);
  EXPECT_EQ(Decoded(greeting, "telnet.cmd"), "251,251,253,253");
  EXPECT_EQ(Decoded(greeting, "telnet.subcmd"), "1,3,24,31");
}

TEST_F(TelnetNetns, TelnetProgramLogsInAndRunsCommands) {
  command_test::ExpectSession(kPort, {{"ver", "V5.01 sr2-hotfix  morvaselkin H323 [05-5102]\r\n$ "},
                                     {"mod", "ok\r\n$ "},
                                     {"VER", "VER\r\n?\r\n$ "}});
}

}  // namespace
