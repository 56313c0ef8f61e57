// UDP Sockets on loopback: datagrams to and from a plain socket of the test, the over-long and
// the empty datagram, automatic receive, the multicast interface. Every case runs in a process
// of its own.
#include <netinet/in.h>

#include "sockets_fixture.h"

namespace {

using namespace sockets_test;

// A plain UDP socket of the test on 127.0.0.1.
class UdpPeer {
 public:
  UdpPeer() : fd_(::socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in a = Address(0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~UdpPeer() { ::close(fd_); }
  void SendTo(uint16_t port, const std::string& bytes) const {
    const sockaddr_in a = Address(port);
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
  }
  std::string Receive() const {
    if (!socket_test::readable_within(fd_, 5000)) return "(nothing)";
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    return std::string(buffer, static_cast<size_t>(n > 0 ? n : 0));
  }
  uint16_t port() const { return port_; }

 private:
  static sockaddr_in Address(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }
  int fd_;
  uint16_t port_ = 0;
};

class SocketsUdpScenario : public SocketsTest {
 protected:
  void Receive(Socket* s, uint32_t flags = 0) {
    SOCKET_RECV one(2048, flags);
    Send(s, one);
  }
};

TEST_F(SocketsUdpScenario, SendtoAndReceiveCarryDatagrams) {
  UdpPeer peer;
  Socket* s = Create(SOCKET_UDP, 0, "RAS");
  const uint16_t port = Bind(s, kLoopback, 0);
  ASSERT_NE(port, 0);
  SOCKET_SENDTO out(kLoopback, peer.port(), Bytes("request"));
  Send(s, out);
  EXPECT_EQ(peer.Receive(), "request");
  Receive(s);
  peer.SendTo(port, "answer");
  EXPECT_EQ(Received(0), std::make_pair(std::string("answer"), 0u));
  Close(s);
}

// An over-long datagram is lost with a report; the next one arrives whole.
TEST_F(SocketsUdpScenario, OverlongDatagramIsReportedAndTheNextArrives) {
  UdpPeer peer;
  Socket* s = Create(SOCKET_UDP);
  const uint16_t port = Bind(s, kLoopback, 0);
  peer.SendTo(port, std::string(3000, 'L'));
  peer.SendTo(port, std::string(100, 's'));
  Receive(s);
  EXPECT_EQ(Received(0).first, std::string(100, 's'));
  EXPECT_TRUE(Reported("failed read 2048 bytes from "));
  Close(s);
}

// No peer can end a socket's reception with an empty datagram.
TEST_F(SocketsUdpScenario, EmptyDatagramIsIgnored) {
  UdpPeer peer;
  Socket* s = Create(SOCKET_UDP);
  const uint16_t port = Bind(s, kLoopback, 0);
  Receive(s);
  peer.SendTo(port, "");
  peer.SendTo(port, "after");
  EXPECT_EQ(Received(0), std::make_pair(std::string("after"), 0u));
  Receive(s);
  peer.SendTo(port, "again");
  EXPECT_EQ(Received(1).first, "again");
  Close(s);
}

// With the from-address flag the answer names the source and the address it arrived at.
TEST_F(SocketsUdpScenario, FromAddressFormNamesSourceAndArrival) {
  UdpPeer peer;
  Socket* s = Create(SOCKET_UDP);
  const uint16_t port = Bind(s, ip_addr(), 0);
  Receive(s, SOCKET_RECV_FROM_ADDRESS);
  peer.SendTo(port, "ras");
  const Delivery d = Nth(SOCKET_RECVFROM_RESULT_CODE);
  const auto f = FieldsOf<socket_recvfrom_result_fields>(d);
  EXPECT_TRUE(f.source == kLoopback);
  EXPECT_EQ(f.source_port, peer.port());
  EXPECT_TRUE(f.arrival == kLoopback);
  EXPECT_EQ(Text(d), "ras");
  Close(s);
}

TEST_F(SocketsUdpScenario, AutomaticReceiveDeliversEveryDatagram) {
  UdpPeer peer;
  Socket* s = Create(SOCKET_UDP, SOCKET_OPTION_AUTO_RECEIVE, "X-T38");
  const uint16_t port = Bind(s, kLoopback, 0);
  for (int i = 0; i < 5; ++i) peer.SendTo(port, "d" + std::to_string(i));
  ASSERT_TRUE(AwaitCount(SOCKET_RECV_RESULT_CODE, 5));
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Received(i).first, "d" + std::to_string(i));
  Close(s);
}

// Group datagrams leave by the module's own address, which the socket names as its multicast
// interface.
TEST_F(SocketsUdpScenario, MulticastInterfaceIsTheModulesAddress) {
  Socket* s = Create(SOCKET_UDP);
  ASSERT_NE(Bind(s, ip_addr(), 0), 0);
  in_addr chosen{};
  socklen_t length = sizeof chosen;
  {
    KernelLock lock;
    ASSERT_EQ(getsockopt(s->descriptor.fd(), IPPROTO_IP, IP_MULTICAST_IF, &chosen, &length), 0);
  }
  EXPECT_NE(chosen.s_addr, 0u);
  EXPECT_EQ(chosen.s_addr, module_->local.ip());
  Close(s);
}

TEST_F(SocketsUdpScenario, SendOnAClosedSocketIsStillAnswered) {
  Socket* s = Create(SOCKET_UDP);
  SOCKET_SEND never(Bytes("x"));
  Send(s, never);
  ASSERT_TRUE(AwaitCount(SOCKET_SEND_RESULT_CODE, 1));
  EXPECT_EQ(FieldsOf<socket_value_fields>(Nth(SOCKET_SEND_RESULT_CODE)).value, 1u);
  Close(s);
}

TEST_F(SocketsUdpScenario, OtherEventsAreReportedByName) {
  Socket* s = Create(SOCKET_UDP);
  SOCKET_GET_LOCAL_ADDR misplaced(kLoopback, "X");
  Send(s, misplaced);
  EXPECT_TRUE(
      Reported("Socket::serial_event: unknown type SOCKET_GET_LOCAL_ADDR(127.0.0.1,'X') (1828)"));
  Close(s);
}

}  // namespace
