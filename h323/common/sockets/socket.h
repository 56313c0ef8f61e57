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

// The thread that keeps an outgoing TCP connect within its bound. The connect starts without
// blocking on the kernel thread, and its end makes the descriptor writable, which the select
// thread reports (Socket::finish_connect). This thread only waits beside it and, when the bound
// passes first, aborts the connect, which then ends as a failed one. It never takes a lock and
// never calls into the socket, so the socket can cancel and join it from any thread.
class SocketConnectThread : public V323Oreda::Thread {
 public:
  // How long a connect may take before the socket gives up on it.
  static constexpr uint32_t limit_ms = 30000;

  void start(int descriptor, const plSocketAddress& to);
  // Wakes the thread if it still waits and joins it.
  void cancel();
  // Joins a thread that has ended.
  void reap();

  plSocketAddress destination;
  std::atomic<uint8_t> finished{0};

 protected:
  void run(void* context) override;

 private:
  int descriptor_ = -1;
  plCancel wake_;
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

  // Handlers of a Socket may lead, through the owner's answer, to the owner's SERIAL_CLOSE of
  // the same socket on the same thread. While one runs, the socket is only marked, and the
  // outermost handler's end destroys it.
  class HandlerScope {
   public:
    explicit HandlerScope(Socket* s) : s_(s) { ++s_->handlers; }
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;

   private:
    Socket* s_;
  };
  // Destroys the socket, or marks it to be destroyed when its running handler ends.
  static void destroy(Socket* s);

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
  int32_t handlers = 0;  // handlers of this socket running on the current call chain
  uint8_t doomed = 0;

 private:
  bool open(int32_t type);
  void apply_options();
  void take_local();
  void reap_connect_thread();
  void send_shutdown();
  void finish_connect();
  void connect_failed();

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
