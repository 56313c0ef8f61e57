// A listening Socket with nc clients on loopback: one connection offered at a time, refused
// ones closed, accepted ones with the acceptor's options. Every case runs in a process of its
// own.
#include "sockets_fixture.h"

namespace {

using namespace sockets_test;
using socket_test::ChildProcess;

class SocketsListenScenario : public SocketsTest {
 protected:
  uint16_t Listen(Socket* listener) {
    const uint16_t port = Bind(listener, kLoopback, 0);
    SOCKET_LISTEN listen;
    Send(listener, listen);
    return port;
  }
  static std::unique_ptr<ChildProcess> Client(uint16_t port) {
    auto nc = std::make_unique<ChildProcess>(
        std::vector<std::string>{"nc", "127.0.0.1", std::to_string(port)});
    EXPECT_TRUE(nc->started()) << "nc missing (scripts/setup installs netcat-openbsd)";
    return nc;
  }
};

TEST_F(SocketsListenScenario, OneConnectionAtATimeRefusedOnesClose) {
  Socket* listener = Create(SOCKET_TCP, 0, "H323_LISTEN");
  const uint16_t port = Listen(listener);
  ASSERT_NE(port, 0);
  auto first = Client(port);
  ASSERT_TRUE(AwaitCount(SOCKET_LISTEN_RESULT_CODE, 1));
  const auto offered = FieldsOf<socket_listen_result_fields>(Nth(SOCKET_LISTEN_RESULT_CODE));
  EXPECT_EQ(offered.local_port, port);
  EXPECT_TRUE(offered.remote_address == kLoopback);
  EXPECT_EQ(offered.flag, 1);

  // The second connection waits in the system's queue, not offered before the first is answered.
  auto second = Client(port);
  ASSERT_TRUE(socket_test::readable_within(listener->descriptor.fd(), 5000));
  {
    KernelLock lock;
    EXPECT_EQ(listener->interest & plSocket::WANT_READ, 0);
  }
  EXPECT_EQ(Count(SOCKET_LISTEN_RESULT_CODE), 1u);

  SOCKET_ACCEPT refuse(nullptr);
  Send(listener, refuse);
  EXPECT_TRUE(first->exited_within(std::chrono::seconds(5))) << "nc saw no end of the stream";
  ASSERT_TRUE(AwaitCount(SOCKET_LISTEN_RESULT_CODE, 2));

  // Keepalive (option 0x04) on the connection taken: the system shows its timer.
  Socket* taken = Create(SOCKET_TCP, 0x05, "H323_ACCEPT");
  SOCKET_ACCEPT take(taken);
  Send(listener, take);
  ASSERT_TRUE(AwaitCount(SOCKET_ACCEPT_COMPLETE_CODE, 1));
  EXPECT_EQ(taken->local_port, port);
  ChildProcess ss({"ss", "-tno", "state", "established", "( sport = :" + std::to_string(port) + " )"});
  EXPECT_TRUE(ss.await_output("keepalive", std::chrono::seconds(5))) << ss.output();

  SOCKET_LISTEN_CANCEL cancel;
  Send(listener, cancel);
  EXPECT_TRUE(AwaitCount(SOCKET_LISTEN_CANCEL_COMPLETE_CODE, 1));
  Close(taken);
  Close(listener);
}

TEST_F(SocketsListenScenario, AcceptWithoutPendingClientChangesNothing) {
  Socket* listener = Create(SOCKET_TCP);
  ASSERT_NE(Listen(listener), 0);
  Socket* unused = Create(SOCKET_TCP);
  SOCKET_ACCEPT take(unused);
  Send(listener, take);
  EXPECT_TRUE(Reported("SOCKET_ACCEPT with no client pending - ignored on "));
  EXPECT_EQ(Codes(), std::vector<uint32_t>{SOCKET_BIND_RESULT_CODE});
  Close(unused);
  Close(listener);
}

// The accepted socket reads only when its owner asks, and what the client writes arrives.
TEST_F(SocketsListenScenario, AcceptedSocketReceivesWhatTheClientSends) {
  Socket* listener = Create(SOCKET_TCP);
  const uint16_t port = Listen(listener);
  ChildProcess client({"sh", "-c", "echo hello | nc -N 127.0.0.1 " + std::to_string(port)});
  ASSERT_TRUE(AwaitCount(SOCKET_LISTEN_RESULT_CODE, 1));
  Socket* taken = Create(SOCKET_TCP, 0x05);
  SOCKET_ACCEPT take(taken);
  Send(listener, take);
  SOCKET_RECV to_the_end(0, 0);
  Send(taken, to_the_end);
  EXPECT_EQ(Received(0), std::make_pair(std::string("hello\n"), uint32_t{SOCKET_RECV_END}));
  Close(taken);
  Close(listener);
}

}  // namespace
