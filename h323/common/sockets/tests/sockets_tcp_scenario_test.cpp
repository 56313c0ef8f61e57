// TCP Sockets against real peers on loopback: an echo server (socat ... EXEC:cat) started by
// each case on a free port, and peers that close or never listen. Every case runs in a process
// of its own.
#include "memman.h"
#include "sockets_fixture.h"

namespace {

using namespace sockets_test;
using socket_test::free_port;

class SocketsTcpScenario : public SocketsTest {
 protected:
  // A socat peer on a free port that serves each connection with `program`, and a TCP socket
  // connected to it.
  Socket* ConnectToPeer(const std::string& program) {
    port_ = free_port(SOCK_STREAM);
    peer_ = Peer({"socat", "TCP-LISTEN:" + std::to_string(port_) + ",bind=127.0.0.1,fork,reuseaddr",
                  program},
                 port_);
    Socket* s = Create(SOCKET_TCP);
    EXPECT_EQ(Connect(s, port_), SOCKET_CONNECT_COMPLETE_CODE);
    return s;
  }
  Socket* ConnectToEcho() { return ConnectToPeer("EXEC:cat"); }
  // A receive up to the end of the stream.
  void ReceiveAll(Socket* s) {
    SOCKET_RECV to_the_end(0, 0);
    Send(s, to_the_end);
  }
  void AwaitQueued(Socket* s, int32_t bytes) {
    EXPECT_TRUE(socket_test::eventually([&] { return Queued(s) >= bytes; }, kWait))
        << Queued(s) << " of " << bytes;
  }

  uint16_t port_ = 0;
  std::unique_ptr<socket_test::ChildProcess> peer_;
};

TEST_F(SocketsTcpScenario, SizedReceiveWaitsUntilEnoughHasArrived) {
  Socket* s = ConnectToEcho();
  SOCKET_RECV four(4, 0);
  Send(s, four);
  SendBytes(s, "ab");
  AwaitQueued(s, 2);
  EXPECT_EQ(Count(SOCKET_RECV_RESULT_CODE), 0u);
  SendBytes(s, "cde");
  EXPECT_EQ(Received(0), std::make_pair(std::string("abcd"), 0u));
  EXPECT_EQ(Queued(s), 1);
  Close(s);
}

TEST_F(SocketsTcpScenario, ShortReceiveTakesWhatIsQueued) {
  Socket* s = ConnectToEcho();
  const std::string forty(40, 'x');
  SOCKET_RECV exactly_100(100, 0);
  Send(s, exactly_100);
  SendBytes(s, forty);
  AwaitQueued(s, 40);
  EXPECT_EQ(Count(SOCKET_RECV_RESULT_CODE), 0u);
  SOCKET_RECV up_to_100(100, SOCKET_RECV_SHORT_OK);
  Send(s, up_to_100);
  EXPECT_EQ(Received(0).first, forty);
  Close(s);
}

// Ten kilobytes in one request, and a packet of 200 segments, more than one gather write takes.
TEST_F(SocketsTcpScenario, LargeAndManySegmentedPacketsAreEchoedWhole) {
  Socket* s = ConnectToEcho();
  std::string ten_kb(10240, '\0');
  for (size_t i = 0; i < ten_kb.size(); ++i) ten_kb[i] = static_cast<char>('a' + i % 26);
  SendBytes(s, ten_kb);
  SOCKET_RECV all(static_cast<uint32_t>(ten_kb.size()), 0);
  Send(s, all);
  EXPECT_EQ(Received(0).first, ten_kb);

  std::string pieces;
  {
    KernelLock lock;
    auto* many = new packet();
    for (int i = 0; i < 200; ++i) {
      const std::string piece = std::to_string(1000 + i);
      pieces += piece;
      many->join(new packet(piece.data(), static_cast<int>(piece.size())));
    }
    SOCKET_SEND send(many);
    owner_->send_event(s, &send);
  }
  SOCKET_RECV whole(static_cast<uint32_t>(pieces.size()), 0);
  Send(s, whole);
  EXPECT_EQ(Received(1).first, pieces);
  EXPECT_EQ(Count(SOCKET_SEND_RESULT_CODE), 2u);
  Close(s);
}

TEST_F(SocketsTcpScenario, ShutdownComesAfterTheResultsOfEarlierSends) {
  Socket* s = ConnectToEcho();
  for (const char* text : {"one", "two", "three"}) SendBytes(s, text);
  SOCKET_SHUTDOWN shutdown(0);
  Send(s, shutdown);
  ASSERT_TRUE(AwaitCount(SOCKET_SHUTDOWN_CODE, 1));
  EXPECT_EQ(Codes(), (std::vector<uint32_t>{SOCKET_CONNECT_COMPLETE_CODE, SOCKET_SEND_RESULT_CODE,
                                            SOCKET_SEND_RESULT_CODE, SOCKET_SEND_RESULT_CODE,
                                            SOCKET_SHUTDOWN_CODE}));
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(FieldsOf<socket_value_fields>(Nth(SOCKET_SEND_RESULT_CODE, i)).value, 0u);
  }
  Close(s);
}

TEST_F(SocketsTcpScenario, ClosedPortEndsTheSocket) {
  Socket* s = Create(SOCKET_TCP);
  EXPECT_EQ(Connect(s, free_port(SOCK_STREAM)), SOCKET_SHUTDOWN_CODE);
  EXPECT_EQ(FieldsOf<socket_value_fields>(Nth(SOCKET_SHUTDOWN_CODE)).value, 0u);
  EXPECT_TRUE(Reported("failed conn "));
  Close(s);
}

TEST_F(SocketsTcpScenario, ReceiveToTheEndGetsEverythingWhenThePeerCloses) {
  Socket* s = ConnectToPeer("SYSTEM:echo hello; echo world");
  ReceiveAll(s);
  EXPECT_EQ(Received(0), std::make_pair(std::string("hello\nworld\n"), uint32_t{SOCKET_RECV_END}));
  Close(s);
}

// A write that cannot go (a destination on a TCP socket) is answered as failed and ends the
// socket, as an error condition does.
TEST_F(SocketsTcpScenario, FailedWriteAnswersOneAndCloses) {
  Socket* s = ConnectToEcho();
  SOCKET_SENDTO misdirected(kLoopback, port_, Bytes("x"));
  Send(s, misdirected);
  ASSERT_TRUE(AwaitCount(SOCKET_SHUTDOWN_CODE, 1));
  EXPECT_EQ(FieldsOf<socket_value_fields>(Nth(SOCKET_SEND_RESULT_CODE)).value, 1u);
  EXPECT_TRUE(Reported("write: cannot sendto on a tcp socket"));
  // Closed now: a later send is still answered.
  SendBytes(s, "late");
  EXPECT_TRUE(AwaitCount(SOCKET_SEND_RESULT_CODE, 2));
  Close(s);
}

// The owner closes the socket from inside the handler of its failed send: the socket finishes
// what it was doing and is destroyed after that handler, once.
TEST_F(SocketsTcpScenario, OwnerClosingInsideAResultOutlivesTheHandler) {
  Socket* s = ConnectToEcho();
  owner_->on_event = [&](serial*, event* e) {
    if (e->code != SOCKET_SEND_RESULT_CODE) return;
    SERIAL_CLOSE close(s, 0);
    owner_->send_event(module_, &close);
  };
  SOCKET_SENDTO misdirected(kLoopback, port_, Bytes("x"));
  Send(s, misdirected);
  ASSERT_TRUE(AwaitCount(SOCKET_SHUTDOWN_CODE, 1));
  KernelLock lock;
  const memman_class* sockets = memory_manager.find_class("Socket");
  EXPECT_EQ(sockets->blocks_free(), sockets->blocks_total());
  EXPECT_FALSE(Reported("not in SocketSet"));
}

// Megabytes through the echo: the system takes the writes in parts (the rest stays queued),
// and reading pauses at the cap until the owner receives.
TEST_F(SocketsTcpScenario, PartialWritesKeepTheRestQueued) {
  Socket* s = ConnectToEcho();
  const int32_t total = 3 << 20;
  std::string data(static_cast<size_t>(total), '\0');
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 % 251);
  SendBytes(s, data);
  // More than the cap asked for: answered with what the cap holds.
  SOCKET_RECV everything(static_cast<uint32_t>(total), 0);
  Send(s, everything);
  std::string echoed = Received(0).first;
  EXPECT_GE(echoed.size(), static_cast<size_t>(Socket::read_cap));
  EXPECT_LE(echoed.size(), static_cast<size_t>(Socket::read_cap + 2048));
  for (size_t n = 1; echoed.size() < data.size(); ++n) {
    SOCKET_RECV some(static_cast<uint32_t>(std::min(data.size() - echoed.size(), size_t{1} << 20)), 0);
    Send(s, some);
    const auto [bytes, flags] = Received(n);
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(flags, 0u);
    echoed += bytes;
  }
  EXPECT_TRUE(echoed == data);
  EXPECT_EQ(FieldsOf<socket_value_fields>(Nth(SOCKET_SEND_RESULT_CODE)).value, 0u);
  Close(s);
}

// A peer that sends without end, to an owner that receives up to the end: it gets what the cap
// holds, marked as the end, and the socket closes.
TEST_F(SocketsTcpScenario, UnreadDataIsCappedAtOneMebibyte) {
  Socket* s = ConnectToPeer("SYSTEM:head -c 3000000 /dev/zero; cat >/dev/null");
  ReceiveAll(s);
  const auto [bytes, flags] = Received(0);
  EXPECT_GE(bytes.size(), static_cast<size_t>(Socket::read_cap));
  EXPECT_LE(bytes.size(), static_cast<size_t>(Socket::read_cap + 2048));
  EXPECT_EQ(flags, uint32_t{SOCKET_RECV_END});
  EXPECT_TRUE(AwaitCount(SOCKET_SHUTDOWN_CODE, 1));
  EXPECT_TRUE(Reported("bytes unread on "));
  Close(s);
}

TEST_F(SocketsTcpScenario, ConnectToNothingOnlyOpens) {
  Socket* s = Create(SOCKET_TCP);
  SOCKET_CONNECT nothing(ip_addr(), 0);
  Send(s, nothing);
  EXPECT_EQ(Codes(), std::vector<uint32_t>{SOCKET_CONNECT_COMPLETE_CODE});
  Close(s);
}

// The owner would otherwise wait in vain for connections.
TEST_F(SocketsTcpScenario, FailedListenAnswersShutdown) {
  Socket* s = Create(SOCKET_UDP);
  ASSERT_NE(Bind(s, kLoopback, 0), 0);
  SOCKET_LISTEN listen;
  Send(s, listen);
  EXPECT_TRUE(AwaitCount(SOCKET_SHUTDOWN_CODE, 1));
  EXPECT_TRUE(Reported("unable to listen on "));
  Close(s);
}

}  // namespace
