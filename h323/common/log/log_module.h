// The remote log module: class "log", started by a line such as
// "start log LOG0 1 SOCKET0 FLOGGER0 /type tcp /addr 10.0.0.9 /port 9999". It sends the
// LOG_PACKET texts it gets to a receiver outside the process: as lines on a TCP stream (an
// outgoing connection, or with "/in" one incoming connection), as syslog datagrams to UDP port
// 514, or as one HTTP/1.0 GET per text; and a time-stamped copy of each text to the module the
// start line names. Every transport is clear text.
#pragma once

#include <cstdint>
#include <deque>

#include "ip_addr.h"
#include "module.h"
#include "queue.h"
#include "serial.h"
#include "timer.h"

class Socket;
class Sockets;
class packet;
struct SOCKET_LISTEN_RESULT;

enum : uint16_t { LOG_TYPE_NONE = 0, LOG_TYPE_TCP = 1, LOG_TYPE_SYSLOG = 2, LOG_TYPE_HTTP = 3 };

// What a start line says of the receiver.
struct log_settings {
  static constexpr int MAX_PATH = 64;

  uint16_t type = LOG_TYPE_NONE;
  uint16_t port = 0;  // TCP and HTTP (HTTP: 0 is 80); the syslog class 0 to 7
  ip_addr address;
  bool listen = false;
  bool trace = false;
  const char* path = nullptr;  // as written, before log_split_port
};

// A path that begins with ":" and a number up to the next "/" sets the port from that number
// (0 when it is no number up to 65535, as port_of reads it) and answers the rest from that "/"
// on; without a following "/" the rest is empty and the port stays. Any other path is answered
// unchanged.
const char* log_split_port(const char* path, uint16_t& port);

class log_module final : public module, public serial {
 public:
  static constexpr uint32_t RETRY_TICKS = 500;  // 10 s
  // The most bytes of queries the HTTP queue keeps, and of TCP lines awaiting their send
  // result; beyond it the oldest queries (the newest lines) are dropped.
  static constexpr uint32_t MAX_QUEUED = 300000;
  static constexpr uint16_t SYSLOG_PORT = 514;
  static constexpr uint16_t MAX_SYSLOG_CLASS = 7;

  // From the memory manager's class "log".
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  // Sends itself LOG_START: the start work runs in the kernel.
  log_module(module_class* kind, const char* instance, kernel_level* level,
             const char* sockets_module, const char* copy_module, const log_settings& settings);
  // Deletes the queued queries; sockets still open are the stop's business (MODULE_STOP).
  ~log_module() override;

  serial* get_serial() override { return this; }
  void serial_event(serial* from, event* e) override;
  void serial_timeout(uintptr_t context) override;

  // Failed (true) when the type, the port, the address or the listen mode would change.
  bool reconfigure(const log_settings& settings);

  // What the tests and the maintenance side look at.
  uint16_t type() const { return type_; }
  uint16_t port() const { return port_; }
  bool connected() const { return connected_; }
  uint32_t queued_bytes() const { return queued_bytes_; }
  uint32_t awaiting_send_result() const { return unsent_bytes_; }
  const queue& http_queue() const { return http_queue_; }
  Socket* connection() const { return connection_; }
  Socket* listener() const { return listener_; }
  const timer& retry_timer() const { return retry_; }

 private:
  // The sockets module by its instance name, or none; when it is gone, so are its sockets.
  Sockets* sockets();
  Socket* create_socket(int32_t kind, const char* name);
  // Makes a socket in the slot when it holds none; true when one was made.
  bool make_socket(Socket*& slot, int32_t kind, const char* name);
  // Closes one of this module's sockets through the sockets module.
  void close_socket(Socket*& socket);
  void store_path(const char* path);

  void open();
  void on_text(event* e);
  void send_line(packet* text);
  void copy_text(const packet& text, const char* stamp);
  void on_listen_result(serial* from, const SOCKET_LISTEN_RESULT& offer);
  void on_connected(serial* from);
  void on_received(serial* from, bool end);
  void on_send_result(serial* from);
  void on_shutdown(serial* from);
  void on_stop();
  void send_to(Socket* socket, event& e);

  void http_queue(packet* text, bool preformatted);
  packet* http_query(packet* text);
  void http_connect();
  void http_send();
  void http_receive(bool end);

  char sockets_name_[MAX_NAME + 1] = "";
  char copy_name_[MAX_NAME + 1] = "";
  uint16_t type_;
  uint16_t port_;
  ip_addr address_;
  bool listen_;
  bool connected_ = false;
  bool answered_ = false;
  bool stopped_ = false;
  uint8_t priority_ = 134;
  char path_[log_settings::MAX_PATH] = {};  // not terminated
  uint16_t path_length_ = 0;
  Socket* listener_ = nullptr;
  Socket* connection_ = nullptr;
  timer retry_;
  uint32_t queued_bytes_ = 0;
  ::queue http_queue_;
  // Lengths of the TCP lines handed to the connection, oldest first, until their send results.
  std::deque<uint32_t> unsent_;
  uint32_t unsent_bytes_ = 0;
};

class log_class : public module_class {
 public:
  log_class() : module_class("log") {}
  // argv: instance name, kernel level, sockets module, copy module, then /trace, /type
  // tcp|syslog|http, /addr a.b.c.d, /port n, /class n, /in, /path text.
  // None when the line has fewer than four words or the pool has no memory.
  module* create(int argc, char** argv) override;
  // Reconfigures a running module: true when that succeeded.
  bool update(int argc, char** argv, module* target) override;
};

// Called by the programs that start the stack, so that the class is registered with it.
void log_anchor();
