// The sockets module on its fixed ports and multicast, inside a network namespace of its own
// (the program runs through scripts/netns-run): RTP port pairs and the media module's magic
// ports as `ss` shows them, the RAS group join and its from-address answer, and what tshark
// decodes of a live capture on lo (the TOS of prioritized sockets, the RTP trace). Each case
// starts the module and stops it again.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "sockets_fixture.h"

namespace {

using namespace sockets_test;
using socket_test::ChildProcess;

// The namespace's sockets as `ss -uan` lists them.
std::string UdpSockets() {
  ChildProcess ss({"ss", "-uan"});
  EXPECT_TRUE(ss.started()) << "ss missing (scripts/setup installs iproute2)";
  ss.await_output("Local", std::chrono::seconds(5));
  EXPECT_TRUE(ss.exited_within(std::chrono::seconds(5)));
  return ss.output();
}

bool Lists(const std::string& table, uint16_t port) {
  return table.find(":" + std::to_string(port) + " ") != std::string::npos;
}

// The groups /proc/net/igmp lists under lo.
std::string GroupsOfLo() {
  std::ifstream igmp("/proc/net/igmp");
  std::string line, groups;
  bool under = false;
  while (std::getline(igmp, line)) {
    if (!line.empty() && line[0] != '\t' && line[0] != ' ') {
      under = line.find("lo") != std::string::npos;
    } else if (under) {
      groups += line + "\n";
    }
  }
  return groups;
}

// A capture of lo by dumpcap, which writes each packet to its output as it takes it. The
// capture has begun once a probe datagram shows in that output, and has taken everything sent
// before once a later probe does.
class Capture {
 public:
  static constexpr uint16_t probe_port = 7999;

  explicit Capture(const std::string& filter)
      : file_("/tmp/sockets_netns_" + std::to_string(getpid()) + ".pcap"),
        dumpcap_({"sh", "-c", "exec dumpcap -q -i lo -P -w - -f '(" + filter +
                                  ") or udp dst port " + std::to_string(probe_port) + "'"}) {
    EXPECT_TRUE(Probe()) << "dumpcap missing or failing (scripts/setup installs tshark)";
  }
  ~Capture() { std::remove(file_.c_str()); }

  // tshark's fields of the packets captured so far, probes left out.
  std::vector<std::string> Fields(const std::string& fields, const std::string& decode_as = "") {
    EXPECT_TRUE(Probe());
    std::ofstream(file_, std::ios::binary) << dumpcap_.output();
    std::string command = "tshark -r " + file_ + " -Y '!(udp.dstport==" +
                          std::to_string(probe_port) + ")' -T fields";
    if (!decode_as.empty()) command += " -d " + decode_as;
    std::istringstream words(fields);
    for (std::string f; words >> f;) command += " -e " + f;
    ChildProcess tshark({"sh", "-c", command + " 2>/dev/null; echo END"});
    EXPECT_TRUE(tshark.await_output("END", std::chrono::seconds(30))) << "tshark missing";
    std::vector<std::string> lines;
    std::istringstream out(tshark.output());
    for (std::string line; std::getline(out, line) && line != "END";) lines.push_back(line);
    return lines;
  }

 private:
  // Sends probes until the output grows by one.
  bool Probe() {
    const size_t before = dumpcap_.output().size();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(probe_port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool seen = socket_test::eventually(
        [&] {
          ::sendto(fd, "p", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
          return dumpcap_.output().size() > std::max<size_t>(before, 24);
        },
        std::chrono::seconds(10));
    ::close(fd);
    return seen;
  }

  std::string file_;
  ChildProcess dumpcap_;
};

class SocketsInNamespace : public SocketsTest {
 protected:
  void SetUp() override {
    const char* inside = std::getenv("BRENMOOR_IN_NETNS");
    ASSERT_TRUE(inside != nullptr && std::string(inside) == "1") << "run through scripts/netns-run";
    StackTestHost::instance().clear_captures();
    StartModule(options_);
  }
  uint16_t BindRtp(Socket* s, uint16_t port = 0) { return Bind(s, ip_addr(), port); }
  static std::unique_ptr<ChildProcess> UdpHolder(uint16_t port) {
    auto holder = std::make_unique<ChildProcess>(
        std::vector<std::string>{"socat", "-u", "UDP-RECV:" + std::to_string(port), "-"});
    EXPECT_TRUE(socket_test::eventually([&] { return Lists(UdpSockets(), port); },
                                        std::chrono::seconds(5)))
        << "socat missing (scripts/setup installs it)";
    return holder;
  }

  std::string options_;
};

TEST_F(SocketsInNamespace, RtpPairsAndCompanionTakeOver) {
  Socket* first = Create(SOCKET_RTP, 0x28, "RTP");
  Socket* second = Create(SOCKET_RTP, 0x28, "RTP");
  EXPECT_EQ(BindRtp(first), 2052);
  EXPECT_EQ(BindRtp(second), 2054);
  const std::string table = UdpSockets();
  for (uint16_t port : {2052, 2053, 2054, 2055}) EXPECT_TRUE(Lists(table, port)) << port;

  Socket* rtcp = Create(SOCKET_RTP, 0x28, "RTCP");
  EXPECT_EQ(BindRtp(rtcp, 2053), 2053);
  {
    KernelLock lock;
    EXPECT_EQ(first->companion, nullptr);
    EXPECT_NE(second->companion, nullptr);
    EXPECT_EQ(rtcp->descriptor.fd() >= 0, true);
  }
  // Nobody holds 2057 for a unicast take-over.
  Socket* stray = Create(SOCKET_RTP, 0x28, "RTCP");
  EXPECT_EQ(BindRtp(stray, 2057), 0);
  EXPECT_TRUE(Reported("cant find RTP socket for port 2057"));
  for (Socket* s : {first, second, rtcp, stray}) Close(s);
}

TEST_F(SocketsInNamespace, RtpPairSkipsAPortTakenElsewhere) {
  auto holder = UdpHolder(2053);
  Socket* s = Create(SOCKET_RTP, 0, "RTP");
  EXPECT_EQ(BindRtp(s), 2054);
  EXPECT_TRUE(Lists(UdpSockets(), 2055));
  Close(s);
}

TEST_F(SocketsInNamespace, RtpPortsStartAgainAfter16000) {
  {
    KernelLock lock;
    module_->rtp_port = 15998;
  }
  Socket* high = Create(SOCKET_RTP);
  Socket* low = Create(SOCKET_RTP);
  EXPECT_EQ(BindRtp(high), 16000);
  EXPECT_EQ(BindRtp(low), 2050);
  EXPECT_TRUE(Lists(UdpSockets(), 2051));
  Close(high);
  Close(low);
}

TEST_F(SocketsInNamespace, MagicPortsMoveTogetherWhen5004IsTaken) {
  auto holder = UdpHolder(5004);
  const struct {
    const char* name;
    uint16_t asked;
    uint16_t bound;
  } media[] = {{"X-RTP", 5004, 5008}, {"X-RTCP", 5005, 5009}, {"X-T38", 5006, 5010}};
  std::vector<Socket*> sockets;
  for (const auto& m : media) {
    sockets.push_back(Create(SOCKET_UDP, 0x38, m.name));
    EXPECT_EQ(Bind(sockets.back(), ip_addr(), m.asked), m.bound) << m.name;
  }
  EXPECT_EQ(Reports(), std::vector<std::string>{});
  for (Socket* s : sockets) Close(s);
}

// The RAS discovery group: a type-0 bind joins it on lo, and a datagram sent to it comes with
// its source and the address it arrived at.
TEST_F(SocketsInNamespace, MulticastBindJoinsTheGroupAndAnswersFromAddresses) {
  Socket* ras = Create(SOCKET_UDP, 0, "RAS-D");
  EXPECT_EQ(Bind(ras, Ip(224, 0, 1, 41), 1718), 1718);
  EXPECT_NE(GroupsOfLo().find("290100E0"), std::string::npos) << GroupsOfLo();
  SOCKET_RECV one(2048, SOCKET_RECV_FROM_ADDRESS);
  Send(ras, one);
  ChildProcess peer(
      {"sh", "-c", "echo grq | socat - UDP-DATAGRAM:224.0.1.41:1718,bind=127.0.0.1:40123"});
  const Delivery d = Nth(SOCKET_RECVFROM_RESULT_CODE);
  const auto f = FieldsOf<socket_recvfrom_result_fields>(d);
  EXPECT_TRUE(f.source == kLoopback);
  EXPECT_EQ(f.source_port, 40123);
  EXPECT_TRUE(f.arrival == kLoopback);
  EXPECT_EQ(Text(d), "grq\n");
  Close(ras);
}

// The wire as tshark reads it: prioritized sockets carry the module's TOS (0x10 by default).
TEST_F(SocketsInNamespace, PrioritizedDatagramsCarryTheTos) {
  Capture capture("udp dst port 7000");
  Socket* prioritized = Create(SOCKET_UDP, SOCKET_OPTION_PRIORITIZED, "T38UDP");
  Socket* plain = Create(SOCKET_UDP, 0, "RAS");
  ASSERT_NE(Bind(prioritized, kLoopback, 0), 0);
  ASSERT_NE(Bind(plain, kLoopback, 0), 0);
  for (Socket* s : {prioritized, plain}) {
    SOCKET_SENDTO out(kLoopback, 7000, Bytes("tos"));
    Send(s, out);
  }
  ASSERT_TRUE(AwaitCount(SOCKET_SEND_RESULT_CODE, 2));
  const auto lines = capture.Fields("udp.srcport ip.dsfield");
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& line : lines) {
    const auto tab = line.find('\t');
    const auto source = static_cast<uint16_t>(std::stoul(line.substr(0, tab)));
    const auto dsfield = std::stoul(line.substr(tab + 1), nullptr, 0);
    EXPECT_EQ(dsfield, source == prioritized->local_port ? 0x10u : 0u) << line;
  }
  Close(prioritized);
  Close(plain);
}

class SocketsRtpTraceInNamespace : public SocketsInNamespace {
 protected:
  SocketsRtpTraceInNamespace() { options_ = "/rtp-trace"; }
};

// The send trace of "X-RTP" against tshark's RTP decoding of the same packets.
TEST_F(SocketsRtpTraceInNamespace, RtpSendTraceAgreesWithTheWire) {
  Capture capture("udp dst port 7002");
  Socket* rtp = Create(SOCKET_UDP, 0x28, "X-RTP");
  ASSERT_NE(Bind(rtp, kLoopback, 0), 0);
  const struct {
    uint16_t seq;
    uint32_t ts;
    uint8_t pt;
  } packets[] = {{1, 160, 0}, {2, 320, 8}, {65535, 4000000000u, 18}};
  for (const auto& p : packets) {
    uint8_t header[12 + 20] = {0x80, p.pt, static_cast<uint8_t>(p.seq >> 8),
                               static_cast<uint8_t>(p.seq), static_cast<uint8_t>(p.ts >> 24),
                               static_cast<uint8_t>(p.ts >> 16), static_cast<uint8_t>(p.ts >> 8),
                               static_cast<uint8_t>(p.ts), 0, 0, 0, 1};
    SOCKET_SENDTO out(kLoopback, 7002,
                      Bytes(std::string(reinterpret_cast<char*>(header), sizeof header)));
    Send(rtp, out);
  }
  ASSERT_TRUE(AwaitCount(SOCKET_SEND_RESULT_CODE, 3));
  std::vector<std::string> traced;
  {
    KernelLock lock;
    for (const std::string& line : StackTestHost::instance().trace_lines()) {
      if (line.rfind("rtp-send: ", 0) == 0) traced.push_back(line);
    }
  }
  const auto wire = capture.Fields("rtp.seq rtp.timestamp rtp.p_type", "udp.port==7002,rtp");
  ASSERT_EQ(traced.size(), 3u);
  ASSERT_EQ(wire.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    std::istringstream fields(wire[i]);
    unsigned long seq, ts, pt;
    fields >> seq >> ts >> pt;
    char expected[160];
    std::snprintf(expected, sizeof expected, "rtp-send: seq:%lu ts:%ld pt:0x%2.2lx (cc=0)(x=0) pl=20",
                  seq, static_cast<long>(static_cast<int32_t>(ts)), pt);
    EXPECT_EQ(traced[i].rfind(expected, 0), 0u) << traced[i] << " / " << wire[i];
  }
  Close(rtp);
}

}  // namespace
