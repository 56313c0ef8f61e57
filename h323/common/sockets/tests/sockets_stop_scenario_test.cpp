// Stopping the sockets module while an owner still holds open TCP sockets, with requests queued
// to those sockets, a close queued to the module, results queued from the sockets to the owner
// and data arriving on them: nothing reaches a destroyed socket or module, the owner hears
// nothing from a socket that is gone, and the stop returns. One process per case; the select
// threads race the stop with the arriving data, so the ThreadSanitizer build runs it too.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "memman.h"
#include "sockets_fixture.h"

namespace {

using namespace sockets_test;

// A TCP listener on loopback (a free port) whose accepted ends the test writes to.
class LoopbackListener {
 public:
  LoopbackListener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() {
    for (int fd : accepted_) ::close(fd);
    ::close(fd_);
  }
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  uint16_t port() const { return port_; }
  // The next connection's end (bounded).
  int Accept() {
    if (!socket_test::readable_within(fd_, 5000)) return -1;
    accepted_.push_back(::accept(fd_, nullptr, nullptr));
    return accepted_.back();
  }
  void WriteAll(const std::string& text) {
    for (int fd : accepted_) ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
  }

 private:
  int fd_;
  uint16_t port_ = 0;
  std::vector<int> accepted_;
};

// The module runs on level 1. The owner runs below it (level 2), so that what its sockets answer
// during one of its handlers waits in its queue; a busy serial on the module's own level leaves
// requests queued there when its level's time for the tick is used up.
class SocketsStopConcurrent : public SocketsTest {
 protected:
  static constexpr int kSockets = 4;

  void SetUp() override {
    SocketsTest::SetUp();
    StackTestHost& host = StackTestHost::instance();
    holder_.emplace(host.level(2), "HOLDER");
    busy_.emplace(host.level(1), "BUSY");
    for (int i = 0; i < kSockets; ++i) {
      {
        KernelLock lock;
        sockets_.push_back(module_->create_socket(SOCKET_TCP, 0, &*holder_, i, "HELD", false));
      }
      SOCKET_CONNECT connect(kLoopback, listener_.port());
      Send(sockets_.back(), connect);
      ASSERT_GE(listener_.Accept(), 0);
    }
    ASSERT_TRUE(socket_test::eventually(
        [&] { return HolderCount(SOCKET_CONNECT_COMPLETE_CODE) == kSockets; }, kWait));
  }

  size_t HolderCount(uint32_t code) {
    KernelLock lock;
    size_t n = 0;
    for (const Delivery& d : holder_->deliveries()) n += d.code == code;
    return n;
  }
  // Events the holder received from a socket after the module was stopped.
  std::vector<uint32_t> HeardAfterStop() {
    KernelLock lock;
    std::vector<uint32_t> codes;
    for (const Delivery& d : holder_->deliveries()) {
      if (d.order > stop_order_) codes.push_back(d.code);
    }
    return codes;
  }

  // Queues, behind a used-up level, what an owner sends on: a write and a read to every socket
  // and the close of the first one to the module.
  void QueueRequestsOnTheModuleLevel() {
    busy_->on_event = [this](serial*, event*) {
      StackTestHost::instance().spend_ms(StackTestHost::BUDGET_MS + 100);
      for (Socket* s : sockets_) {
        SOCKET_SEND send(new packet("late", 4));
        busy_->send_event(s, &send);
        SOCKET_RECV receive(100, 1);
        busy_->send_event(s, &receive);
      }
      SERIAL_CLOSE close(sockets_.front(), 0);
      busy_->send_event(module_, &close);
    };
    SOCKET_SHUTDOWN kick(0);
    holder_->send_event(&*busy_, &kick);
  }

  // The holder's handler: requests queue up, a socket answers into the holder's own queue (a
  // bind result), then the module stops while both queues hold events of its sockets.
  void StopFromTheHolder() {
    holder_->on_event = [this](serial* from, event* e) {
      if (e->code != SOCKET_SHUTDOWN_CODE || from != nullptr) return;
      holder_->on_event = nullptr;
      QueueRequestsOnTheModuleLevel();
      Socket* extra = module_->create_socket(SOCKET_UDP, 0, &*holder_, 99, "EXTRA", false);
      SOCKET_BIND bind(kLoopback, 0);
      holder_->send_event(extra, &bind);
      stop_order_ = sdk_testing::journal().empty() ? 0 : sdk_testing::journal().back().order;
      queued_to_module_level_ = QueuedOn(1);
      queued_to_holder_ = QueuedOn(2);
      modman::instance().stop_module("SOCKET0");
    };
    SOCKET_SHUTDOWN go(0);
    KernelLock lock;
    holder_->level->send(&*holder_, nullptr, &go);
  }

  static size_t QueuedOn(int level) {
    size_t n = 0;
    for (event* e = StackTestHost::instance().level(level)->queue_head; e != nullptr; e = e->next) ++n;
    return n;
  }

  LoopbackListener listener_;
  size_t queued_to_module_level_ = 0;
  size_t queued_to_holder_ = 0;
  std::optional<RecordingSerial> holder_;
  std::optional<RecordingSerial> busy_;
  std::vector<Socket*> sockets_;
  uint64_t stop_order_ = 0;
};

TEST_F(SocketsStopConcurrent, StopWithEventsQueuedToAndFromOpenSockets) {
  listener_.WriteAll("data arriving");
  StopFromTheHolder();
  listener_.WriteAll("more data");
  module_ = nullptr;  // stopped from the holder's handler
  // What the stop met: per socket a write and a read, and a close to the module, waiting on
  // the module's level; the bind result waiting for the holder.
  EXPECT_EQ(queued_to_module_level_, 2u * kSockets + 1);
  EXPECT_EQ(queued_to_holder_, 1u);
  {
    KernelLock lock;
    EXPECT_EQ(Sockets::instance(), nullptr);
    EXPECT_EQ(modman::instance().find_module("SOCKET0"), nullptr);
  }
  // The kernel's next turns run what was left queued on the used-up level.
  StackTestHost::instance().tick(3);
  EXPECT_EQ(HeardAfterStop(), std::vector<uint32_t>{});
  EXPECT_FALSE(Reported("not in SocketSet"));
  {
    KernelLock lock;
    const memman_class* c = memory_manager.find_class("Socket");
    EXPECT_EQ(c->blocks_free(), c->blocks_total());
  }
}

}  // namespace
