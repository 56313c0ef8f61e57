// The sockets module under races between the kernel thread and the select and connect threads,
// bounded to the sizes the stack meets. Every case runs in a process of its own (and in the
// ThreadSanitizer build).
#include <netinet/in.h>

#include <atomic>
#include <thread>

#include "memman.h"
#include "sockets_fixture.h"

namespace {

using namespace sockets_test;

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

class SocketsConcurrent : public SocketsTest {};

bool AllSocketsFreed() {
  KernelLock lock;
  const memman_class* c = memory_manager.find_class("Socket");
  return c->blocks_free() == c->blocks_total();
}

// Owners close their sockets while datagrams keep arriving: a select thread that found one
// ready must not touch it once it is gone, nor hand what it saw to the next socket, which the
// pool places at the same address and the system gives the same descriptor number.
TEST_F(SocketsConcurrent, ClosesRaceIncomingData) {
  // The sender aims only at a port that is still ours: a datagram sent after the close would
  // land on whichever program's socket takes the port next. `aimed` is the port the sender's
  // current send goes to; the close waits until it has let go of the old one.
  std::atomic<uint16_t> target{0};
  std::atomic<uint16_t> aimed{0};
  std::atomic<bool> done{false};
  std::thread sender([&] {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    while (!done) {
      const uint16_t port = target.load();
      aimed = port;
      if (port != 0 && port == target.load()) {
        const sockaddr_in to = LoopbackAddress(port);
        ::sendto(fd, "rtp", 3, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
      }
      aimed = 0;
    }
    ::close(fd);
  });
  for (int i = 0; i < 1000; ++i) {
    Socket* s = Create(SOCKET_UDP, SOCKET_OPTION_AUTO_RECEIVE, "RTP");
    const uint16_t port = Bind(s, kLoopback, 0);
    target = port;
    if (i % 100 == 0) {
      EXPECT_TRUE(AwaitCount(SOCKET_RECV_RESULT_CODE, Count(SOCKET_RECV_RESULT_CODE) + 1)) << i;
    }
    target = 0;
    while (aimed.load() == port) std::this_thread::yield();
    Close(s);  // datagrams already queued on it still race the close
  }
  done = true;
  sender.join();
  EXPECT_GT(Count(SOCKET_RECV_RESULT_CODE), 0u);
  EXPECT_EQ(Count(SOCKET_SHUTDOWN_CODE), 0u);  // nothing ends a UDP socket's reception
  EXPECT_FALSE(Reported("not in SocketSet"));
  EXPECT_FALSE(Reported("cant find active plSocket"));
  EXPECT_TRUE(AllSocketsFreed());
}

// A module stop (under the kernel Mutex) while a select thread has data in hand and waits for
// that Mutex: the thread gives up and the stop returns.
TEST_F(SocketsConcurrent, StopsWhileASelectThreadWaitsForTheKernel) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  for (int i = 0; i < 100; ++i) {
    if (module_ == nullptr) StartModule();
    Socket* s = Create(SOCKET_UDP, SOCKET_OPTION_AUTO_RECEIVE, "RTP");
    const sockaddr_in to = LoopbackAddress(Bind(s, kLoopback, 0));
    KernelLock lock;
    ::sendto(fd, "x", 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    ASSERT_TRUE(socket_test::readable_within(s->descriptor.fd(), 5000));
    StopModule();
  }
  ::close(fd);
  EXPECT_EQ(Sockets::instance(), nullptr);
}

// A connect that hangs (the listener's queue is full, so the system drops the handshake): the
// socket's destruction cancels it at once, and its thread reports nothing afterwards.
TEST_F(SocketsConcurrent, DestroyDuringAHangingConnect) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at = LoopbackAddress(0);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  socklen_t length = sizeof at;
  getsockname(listener, reinterpret_cast<sockaddr*>(&at), &length);
  std::vector<int> fillers;
  for (int i = 0; i < 4; ++i) {
    fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&at), sizeof at);
  }
  Socket* s = Create(SOCKET_TCP);
  SOCKET_CONNECT connect(kLoopback, ntohs(at.sin_port));
  Send(s, connect);
  {
    KernelLock lock;
    ASSERT_EQ(s->io_state, Socket::IO_CONNECTING);
    ASSERT_TRUE(Codes().empty());
  }
  const auto start = std::chrono::steady_clock::now();
  Close(s);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_TRUE(AllSocketsFreed());
  EXPECT_TRUE(Codes().empty());
  for (int fd : fillers) ::close(fd);
  ::close(listener);
}

}  // namespace
