// What the sockets module's tests share: the stack test host with a running sockets module
// ("SOCKET0" on level 1), an owner serial that records every result, requests sent under the
// kernel Mutex, and bounded waits for results, which the select threads deliver.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "event.h"
#include "kernel.h"
#include "modman.h"
#include "mutex.h"
#include "packet.h"
#include "recording_serial.h"
#include "socket.h"
#include "socket_events.h"
#include "sockets.h"
#include "stack_test_host.h"
#include "../../../platform/tests/socket_test_support.h"

namespace sockets_test {

using sdk_testing::Delivery;
using sdk_testing::RecordingSerial;
using sdk_testing::StackTestHost;

// The kernel Mutex for a scope: every look at the stack's state takes it.
class KernelLock {
 public:
  KernelLock() { kernel().mutex().enter(__FILE__, __LINE__); }
  ~KernelLock() { kernel().mutex().leave(); }
  KernelLock(const KernelLock&) = delete;
  KernelLock& operator=(const KernelLock&) = delete;
};

// The fields of a recorded event of that field type.
template <class Fields>
Fields FieldsOf(const Delivery& d) {
  Fields f{};
  std::memcpy(&f, d.payload.data(), std::min(sizeof f, d.payload.size()));
  return f;
}

inline ip_addr Ip(uint8_t a, uint8_t b, uint8_t c, uint8_t d) { return ip_addr(a, b, c, d); }
inline const ip_addr kLoopback(127, 0, 0, 1);

inline std::string Text(const Delivery& d) {
  return std::string(d.packet_bytes.begin(), d.packet_bytes.end());
}

class SocketsTest : public ::testing::Test {
 protected:
  static constexpr auto kWait = std::chrono::milliseconds(5000);

  // Starts the module with the given options (behind "start sockets SOCKET0 1").
  void StartModule(const std::string& options = "") {
    StackTestHost& host = StackTestHost::instance();
    static const bool initialised = (host.init(), true);
    (void)initialised;
    host.start_lines(("start sockets SOCKET0 1 " + options + "\n").c_str());
    KernelLock lock;
    module_ = Sockets::instance();
    // On the highest level, so that results reach it at once, also from inside a handler.
    if (!owner_) owner_.emplace(host.level(0), "OWNER");
  }
  void SetUp() override { StartModule(); }
  void TearDown() override { StopModule(); }

  void StopModule() {
    if (module_ == nullptr) return;
    modman::instance().stop_module("SOCKET0");
    module_ = nullptr;
  }

  Socket* Create(int32_t kind, uint32_t options = 0, const char* name = "T") {
    KernelLock lock;
    return module_->create_socket(kind, options, &*owner_, 0, name, false);
  }
  // A request from the owner, as its handler would send it.
  void Send(serial* to, event& e) {
    KernelLock lock;
    owner_->send_event(to, &e);
  }
  void Close(Socket* s) {
    SERIAL_CLOSE close(s, 0);
    Send(module_, close);
  }

  // Until the owner has received `count` events of `code` (bounded).
  bool AwaitCount(uint32_t code, size_t count, std::chrono::milliseconds limit = kWait) {
    return socket_test::eventually([&] { return Count(code) >= count; }, limit);
  }
  size_t Count(uint32_t code) {
    KernelLock lock;
    size_t n = 0;
    for (const Delivery& d : owner_->deliveries()) n += d.code == code;
    return n;
  }
  // The n-th event of `code` the owner received (waits for it).
  Delivery Nth(uint32_t code, size_t n = 0) {
    EXPECT_TRUE(AwaitCount(code, n + 1)) << "no event " << std::hex << code;
    KernelLock lock;
    for (const Delivery& d : owner_->deliveries()) {
      if (d.code == code && n-- == 0) return d;
    }
    return Delivery{};
  }
  std::vector<uint32_t> Codes() {
    KernelLock lock;
    return owner_->codes();
  }
  std::vector<std::string> Reports() {
    KernelLock lock;
    std::vector<std::string> texts;
    for (const sdk_testing::Report& r : StackTestHost::instance().reports()) texts.push_back(r.text);
    return texts;
  }
  bool Reported(const std::string& part) {
    for (const std::string& r : Reports()) {
      if (r.find(part) != std::string::npos) return true;
    }
    return false;
  }

  // Binds a socket and answers its local port (0 when the bind failed).
  uint16_t Bind(Socket* s, ip_addr address, uint16_t port) {
    const size_t before = Count(SOCKET_BIND_RESULT_CODE);
    SOCKET_BIND bind(address, port);
    Send(s, bind);
    const auto result =
        FieldsOf<socket_bind_result_fields>(Nth(SOCKET_BIND_RESULT_CODE, before));
    return result.error == 0 ? result.port : 0;
  }
  // A socat (or other) peer that listens on 127.0.0.1:port, started by the test; waits until it
  // takes connections.
  static std::unique_ptr<socket_test::ChildProcess> Peer(const std::vector<std::string>& argv,
                                                         uint16_t port) {
    auto peer = std::make_unique<socket_test::ChildProcess>(argv);
    EXPECT_TRUE(peer->started()) << argv[0] << " missing (scripts/setup installs it)";
    EXPECT_TRUE(socket_test::eventually([&] { return Probe(port); }, kWait))
        << argv[0] << " does not listen on " << port;
    return peer;
  }
  static bool Probe(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
  }
  // Connects a TCP socket to the port on loopback and waits for the answer.
  uint32_t Connect(Socket* s, uint16_t port) {
    SOCKET_CONNECT connect(kLoopback, port);
    Send(s, connect);
    EXPECT_TRUE(socket_test::eventually(
        [&] { return Count(SOCKET_CONNECT_COMPLETE_CODE) + Count(SOCKET_SHUTDOWN_CODE) > 0; },
        kWait));
    return Codes().back();
  }
  void SendBytes(Socket* s, const std::string& text) {
    SOCKET_SEND send(Bytes(text));
    Send(s, send);
  }
  // The bytes of the n-th SOCKET_RECV_RESULT and its flags.
  std::pair<std::string, uint32_t> Received(size_t n) {
    const Delivery d = Nth(SOCKET_RECV_RESULT_CODE, n);
    return {Text(d), FieldsOf<socket_recv_result_fields>(d).flags};
  }
  int32_t Queued(Socket* s) {
    KernelLock lock;
    return s->queued_bytes;
  }

  packet* Bytes(const std::string& text) {
    KernelLock lock;
    return new packet(text.data(), static_cast<int>(text.size()));
  }

  Sockets* module_ = nullptr;
  std::optional<RecordingSerial> owner_;
};

}  // namespace sockets_test
