// Socket: one TCP or UDP socket of the stack, a serial that its owner drives with SOCKET
// requests and that answers with SOCKET results, and at the same time its own platform socket.
// Created by Sockets::create_socket, destroyed when the owner's SERIAL_CLOSE reaches the
// sockets module.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "ip_addr.h"
#include "plconnect.h"
#include "plsocket.h"
#include "serial.h"
#include "socket_io.h"
#include "thread.h"

class Sockets;
class SocketAsyncIoFactory;
class kernel_level;
struct SOCKET_BIND;
struct SOCKET_CONNECT;
struct SOCKET_ACCEPT;
struct SOCKET_RECV;

// The kinds of Sockets::create_socket.
enum : int32_t { SOCKET_UDP = 0, SOCKET_TCP = 1, SOCKET_RTP = 2 };

// Options of Sockets::create_socket.
enum : uint32_t {
  SOCKET_OPTION_KEEPALIVE = 0x04,
  SOCKET_OPTION_AUTO_RECEIVE = 0x08,
  SOCKET_OPTION_0X10 = 0x10,
  SOCKET_OPTION_PRIORITIZED = 0x20,
};

// The thread that waits for an outgoing TCP connect to finish. The connect itself starts
// without blocking on the kernel thread; this thread only waits, within a bound and until the
// Socket cancels it, and reports under the kernel Mutex.
class SocketConnectThread : public V323Oreda::Thread {
 public:
  // How long a connect may take before the socket gives up on it.
  static constexpr uint32_t limit_ms = 30000;

  void start(Socket* sock, const plSocketAddress& to);
  // Wakes the thread if it still waits and joins it; it touches the socket no more.
  void cancel();
  // Joins a thread that has reported.
  void reap();

  plSocketAddress destination;
  Socket* socket = nullptr;
  std::atomic<uint8_t> finished{0};

 protected:
  void run(void* context) override;

 private:
  plCancel wake_;
  std::atomic<uint8_t> cancelled_{0};
};

class Socket : public serial, public plSocket {
 public:
  enum io_state_code : int32_t { IO_IDLE = 0, IO_CONNECTING = 1, IO_LISTENING = 2 };
  // Unread data a socket keeps at most: a peer that sends faster than the owner receives is
  // not read from until the owner takes data.
  static constexpr int32_t read_cap = 1 << 20;

  // From the memory manager's class "Socket".
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  Socket(int32_t kind, uint32_t options, Sockets* module, kernel_level* level, const char* name,
         bool trace, bool rtp_trace);
  ~Socket() override;

  void serial_event(serial* from, event* e) override;

  // The I/O side, called with the kernel Mutex held.
  void io_event(int event);
  void write_request(packet* data, const plSocketAddress& destination);
  void ioread();
  void iowrite();
  void ioclose();
  void iopostread(const char* label);
  void set_select(int n, bool lock);
  // The connect thread's report, under the kernel Mutex.
  void connect_finished(bool connected, SocketConnectThread* by);

  // "S%lx(t=%i:s=%s:srtcp=%lx:cli=%lx:state=%s:aiot=%i)".
  char* print(char* buffer) const;
  static const char* io_state_name(int32_t state);

  // Where the platform socket is bound, once bound, connected or accepted.
  uint16_t local_port = 0;
  ip_addr local_addr;

  uint32_t options;
  int32_t kind;                          // SOCKET_UDP, SOCKET_TCP, SOCKET_RTP
  int32_t platform_type = TYPE_NONE;
  Sockets* module;
  SocketAsyncIoFactory* factory;
  SocketConnectThread connector;
  SocketAsyncIo* select_thread = nullptr;
  plSocket* companion = nullptr;  // the reserved RTCP port of an RTP socket
  plSocket* pending = nullptr;    // an accepted connection not yet taken
  SocketIoPacketQueue write_queue;
  uint8_t keepalive;
  uint8_t prioritized;
  uint8_t auto_receive;
  uint8_t option_10;
  uint32_t receive_flags = 0;
  uint32_t receive_size = 0;
  int32_t receive_mode = 0;  // 0 none pending, 1 a given size, 2 up to the end of the stream
  uint8_t end_seen = 0;
  SocketIoPacketQueue read_queue;
  int32_t queued_bytes = 0;  // data bytes in the read queue
  int32_t io_state = IO_IDLE;
  uint8_t rtp_trace;

 private:
  bool open(int32_t type);
  void apply_options();
  void take_local();
  void reap_connect_thread();
  void send_shutdown();

  void on_connect(const SOCKET_CONNECT& request);
  void on_bind(const SOCKET_BIND& request);
  bool bind_ordinary(const plSocketAddress& destination);
  bool bind_rtp_pair(uint32_t ip);
  bool take_over_rtcp(const plSocketAddress& destination);
  void on_listen();
  void on_listen_cancel();
  void on_accept(Socket* taker);
  void adopt_connection(plSocket* connection);
  void on_recv(const SOCKET_RECV& request);

  void accept_pending();
  void read_data();
  void deliver(packet* result, bool end, const SocketIoPacket& from);
  packet* gather_stream(bool& end);
  bool write_record(SocketIoPacket& record, bool& failed);
  void trace_rtp(const uint8_t* data, int length, const plSocketAddress& peer, bool send) const;
};
