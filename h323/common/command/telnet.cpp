/*
 * Accepts connections on one or two TCP listeners and hands each to a session object of its own.
 * The module class checks the start line and builds the server, whose constructor opens the
 * listeners. From then on everything arrives as events: a listen result creates a session or
 * refuses the connection, and a session that is finished asks by SERIAL_CLOSE to be deleted. The
 * counters tie these two together, so an accepted session must send that close exactly once, with
 * its own kind.
 */
#include "telnet.h"

#include <cstring>

#include "idebug.h"
#include "kernel.h"
#include "kernel_trace.h"
#include "lcommand.h"
#include "memman.h"
#include "modman.h"
#include "module_events.h"
#include "perf.h"
#include "socket_events.h"
#include "sockets.h"
#include "telnet_shell.h"
#include "text_helpers.h"

namespace {

memman_class& TelnetClass() {
  static memman_class* const c = memory_manager.add_class("telnet", sizeof(telnet), nullptr);
  return *c;
}

// A macro and not a function, so that file and line are those of the place that reports.
#define TELNET_REPORT(...) error_print(error_location(__FILE__, __LINE__, false, false), __VA_ARGS__)

telnet_class the_class;

}  // namespace

// The empty body is enough: a reference to it makes the linker take this object file out of a
// static library, and the_class with it.
void telnet_anchor() {}

// Being noexcept, it may return null, and a new expression then yields null without running the
// constructor.
void* telnet::operator new(size_t size) noexcept {
  return TelnetClass().alloc(static_cast<int>(size));
}

void telnet::operator delete(void* memory) { TelnetClass().free(memory); }

telnet::telnet(module_class* kind, const char* instance, kernel_level* level,
               Sockets* sockets_module, command_server* command_module, bool trace_on,
               uint16_t port, uint16_t perf_port)
    : module(kind, instance),
      serial(level, "TELNET", TelnetClass().index_of(this), trace_on, this),
      sockets(sockets_module),
      command(command_module) {
  user_listener = listen("T_USER", port);
  if (perf_port != 0) {
    perf_listener = listen("T_PERF", perf_port);
    trace_printf("performance listener on port %i", perf_port);
  }
}

Socket* telnet::listen(const char* name, uint16_t port) {
  Socket* listener = sockets->create_socket(SOCKET_TCP, 0, this, 0, name, false);
  SOCKET_BIND bind(ip_addr(0, 0, 0, 0), port);
  send_event(listener, &bind);
  SOCKET_LISTEN start;
  send_event(listener, &start);
  return listener;
}

// The socket is created with the session as its owner and the accept is sent in the session's
// name, so the session and not this module handles the connection's events.
Socket* telnet::accept(serial* session, Socket* listener, uint32_t options) {
  Socket* connection = sockets->create_socket(SOCKET_TCP, options, session, 0, "T_ACCEPT", false);
  SOCKET_ACCEPT take(connection);
  session->send_event(listener, &take);
  return connection;
}

void telnet::serial_event(serial* from, event* e) {
  switch (e->code) {
    case SOCKET_LISTEN_RESULT_CODE:
      on_connection(static_cast<Socket*>(from));
      break;
    case SERIAL_CLOSE_CODE: {
      const auto* close = static_cast<SERIAL_CLOSE*>(e);
      on_session_closed(static_cast<serial*>(close->reference), close->value);
      break;
    }
    case MODULE_UPDATE_CODE: {
      configure(static_cast<MODULE_UPDATE*>(e)->data);
      // Cleared once configure has had it, so that the discard below no longer finds it.
      static_cast<MODULE_UPDATE*>(e)->data = nullptr;
      MODULE_UPDATE_RESULT done(value_fields{1});
      send_event(from, &done);
      break;
    }
    case MODULE_STOP_CODE:
      // Stops new connections only; sessions already running are not told here.
      close_listeners();
      break;
    default:
      break;
  }
  e->discard();
}

void telnet::on_connection(Socket* listener) {
  const bool for_shell = listener == user_listener;
  int32_t& open = for_shell ? shells : perfs;
  serial* session = nullptr;
  if (open < MAX_SESSIONS) {
    session = for_shell ? static_cast<serial*>(shell::make(this, listener))
                        : static_cast<serial*>(perf::make(this, listener));
  }
  // Reached at the session limit and also when make fails. Accepting with a null socket turns the
  // waiting connection away, and no counter has changed yet.
  if (session == nullptr) {
    SOCKET_ACCEPT refuse(nullptr);
    send_event(listener, &refuse);
    return;
  }
  ++open;
  ++sessions;
}

void telnet::on_session_closed(serial* session, uint32_t kind) {
  if (session == nullptr) return;
  --sessions;
  // Any kind other than SHELL_SESSION is counted off perfs.
  --(kind == SHELL_SESSION ? shells : perfs);
  // The destructor is virtual, so the block goes back through the operator delete of the session's
  // real class.
  delete session;
}

void telnet::close_listeners() {
  for (Socket** listener : {&user_listener, &perf_listener}) {
    // Skips a listener that was never opened, as without "/perf", or that an earlier stop has
    // closed.
    if (*listener == nullptr) continue;
    SERIAL_CLOSE close(*listener, 0);
    send_event(sockets, &close);
    *listener = nullptr;
  }
}

auto telnet_class::create(int argc, char** argv) -> module* {
  if (argc < 4) {
    TELNET_REPORT("telnet: start line needs instance, level, sockets and command names");
    return nullptr;
  }
  serial* sockets_serial = modman::instance().find_module(argv[2]);
  serial* command_serial = modman::instance().find_module(argv[3]);
  auto* sockets = sockets_serial != nullptr
                      ? static_cast<Sockets*>(sockets_serial->get_interface(SOCKETS_INTERFACE))
                      : nullptr;
  auto* command =
      command_serial != nullptr
          ? static_cast<command_server*>(command_serial->get_interface(COMMAND_INTERFACE))
          : nullptr;
  if (sockets == nullptr || command == nullptr) {
    TELNET_REPORT("telnet: %s or %s not found", argv[2], argv[3]);
    return nullptr;
  }
  bool trace = false;
  uint16_t port = 0;
  uint16_t perf_port = 0;
  // Options follow the four fixed words. With "/port 1717 /perf 8081" i is 4 at "/port", takes
  // word 5 as its value and goes on at 6. An option that lacks its value at the end of the line is
  // ignored, as are unknown words.
  for (int i = 4; i < argc; ++i) {
    if (str_match("/trace", argv[i])) {
      trace = true;
    } else if (str_match("/port", argv[i]) && i + 1 < argc) {
      port = port_of(argv[++i]);
    } else if (str_match("/perf", argv[i]) && i + 1 < argc) {
      perf_port = port_of(argv[++i]);
    }
  }
  kernel_level* level = kernel().configured_level(argv[1]);
  if (level == nullptr) return nullptr;
  return new telnet(this, argv[0], level, sockets, command, trace, port, perf_port);
}

bool telnet_class::update(int argc, char** argv, module* target) {
  if (target == nullptr) return false;
  // Starts from false, so an update line without "/trace" switches tracing off.
  bool trace = false;
  for (int i = 4; i < argc; ++i) trace = trace || str_match("/trace", argv[i]);
  static_cast<telnet*>(target)->serial::trace = trace ? 1 : 0;
  return true;
}
