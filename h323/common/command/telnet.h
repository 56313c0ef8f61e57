// The telnet server: module class "telnet", started by a line such as
// "start telnet TELNET0 0 SOCKET0 CMD0 /port 1717 /perf 8081". It listens for maintenance
// connections ("T_USER"), each served by a shell that logs in and runs commands through the
// command interpreter, and, only with "/perf", for throughput sessions ("T_PERF").
#pragma once

#include <cstddef>
#include <cstdint>

#include "module.h"
#include "serial.h"

class Socket;
class Sockets;
class command_server;

class telnet : public module, public serial {
 public:
  // Connections served at once per listener; a further one is refused at the listener, since
  // every session holds pool blocks a remote peer could otherwise exhaust.
  static constexpr int32_t MAX_SESSIONS = 8;
  // The value of the SERIAL_CLOSE by which a session asks to be deleted.
  enum session_kind : uint32_t { SHELL_SESSION = 1, PERF_SESSION = 2 };

  static void* operator new(size_t size) noexcept;
  static void operator delete(void* memory);

  telnet(module_class* kind, const char* instance, kernel_level* level, Sockets* sockets_module,
         command_server* command_module, bool trace, uint16_t port, uint16_t perf_port);

  serial* get_serial() override { return this; }
  void serial_event(serial* from, event* e) override;

  // The connection socket "T_ACCEPT" of a new session, owned by it, with the connection that
  // waits at the listener handed over to it.
  Socket* accept(serial* session, Socket* listener, uint32_t options);

  Sockets* sockets;
  command_server* command;
  int32_t sessions = 0;
  int32_t shells = 0;
  int32_t perfs = 0;
  Socket* user_listener = nullptr;
  Socket* perf_listener = nullptr;

 private:
  Socket* listen(const char* name, uint16_t port);
  void on_connection(Socket* listener);
  void on_session_closed(serial* session, uint32_t kind);
  void close_listeners();
};

class telnet_class : public module_class {
 public:
  telnet_class() : module_class("telnet") {}
  // argv: instance name, kernel level, sockets instance, command instance, then /trace,
  // /port <n>, /perf <n>.
  module* create(int argc, char** argv) override;
  // A running module takes only the trace flag.
  bool update(int argc, char** argv, module* target) override;
};

// Called by the programs that start the stack, so that the class is registered with it.
void telnet_anchor();
