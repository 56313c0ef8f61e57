/*
 * Runs the module that hands out the stack's sockets. A start line reaches sockets_class::create,
 * which parses the options and leaves one Sockets object in the_module. From then on sockets are
 * made by direct calls to create_socket, while closing, stopping and the local-address question
 * arrive as events in serial_event. The inherited socket set links these paths: create_socket adds
 * to it, and the maintenance command walks it for its listing.
 */
#include "sockets.h"

#include <cstdlib>
#include <cstring>

#include "idebug.h"
#include "kernel.h"
#include "kernel_trace.h"
#include "memman.h"
#include "module_events.h"
#include "packet.h"
#include "socket_events.h"
#include "text_helpers.h"

namespace {

memman_class& SocketsClass() {
  // Registered on first use, so the memory class exists however early an allocation comes.
  static memman_class* const c = memory_manager.add_class("Sockets", sizeof(Sockets), nullptr);
  return *c;
}

// A macro rather than a function, so that __FILE__ and __LINE__ name the place that reports.
#define SOCKETS_REPORT(...) error_print(error_location(__FILE__, __LINE__, false, false), __VA_ARGS__)

sockets_class the_class;
Sockets* the_module = nullptr;

void append(packet* out, const char* text) {
  out->put_tail(text, static_cast<int>(std::strlen(text)));
}

// Appends the platform socket's description and goes on: the walk covers every socket.
bool describe_into(plSocket* member, const void* key) {
  // The search key is really the output packet, passed through find_socket's const pointer;
  // command hands in a writable one, so casting const away is valid.
  auto* out = const_cast<packet*>(static_cast<const packet*>(key));
  char text[FORMAT_BUFFER_SIZE];
  // Zero marks a plSocket that is the base part of a Socket, and only then may it be cast down to
  // get the fuller text.
  append(out, member->free_standing == 0 ? static_cast<Socket*>(member)->print(text)
                                         : member->print(text));
  append(out, "\r\n");
  return false;
}

}  // namespace

// Empty on purpose: a call to it makes the linker keep this object file, and with it the_class,
// whose construction registers the module class.
void sockets_anchor() {}

void* Sockets::operator new(size_t size) { return SocketsClass().alloc(static_cast<int>(size)); }

void Sockets::operator delete(void* memory) { SocketsClass().free(memory); }

// The serial's number is the object's index in its memory class, so a Sockets has to come from
// operator new, not from the stack.
Sockets::Sockets(module_class* kind, const char* instance, kernel_level* level, uint32_t tos_value,
                 ip_addr configured, bool trace_on, bool rtp)
    : module(kind, instance),
      serial(level, "SOCKETS", SocketsClass().index_of(this), trace_on, this),
      mac(pl_mac_address()),
      rtp_trace(rtp ? 1 : 0),
      tos(tos_value),
      configured_local(configured) {
  local = configured == ip_addr() ? getlocaladdr(plSocketAddress())
                                  : plSocketAddress(ip_value(configured), 0);
  pl_host_name(host_name, sizeof host_name);
}

// A close or a request queued to the module serial behind its MODULE_STOP finds nothing.
Sockets::~Sockets() { kernel().forget_serial(this); }

Sockets* Sockets::instance() { return the_module; }

void Sockets::set_instance(Sockets* created) { the_module = created; }

void Sockets::destroy_instance() {
  delete the_module;
  the_module = nullptr;
}

// The pointer leaves as void*, so a caller must cast it back to exactly Sockets*; with several
// base classes, a cast to one of those could give a wrong address.
void* Sockets::get_interface(uint16_t kind) {
  return kind == SOCKETS_INTERFACE ? this : nullptr;
}

Socket* Sockets::create_socket(int32_t type, uint32_t options, serial* owner, uint32_t user_id,
                               const char* socket_name, bool trace_on) {
  // The pools end the process when the heap has nothing left, so this cannot be none.
  auto* sock = new Socket(type, options, this, serial::level, socket_name, trace_on || trace != 0,
                          rtp_trace != 0);
  // The owner is set before the socket joins the set, so nothing finds it there without one.
  sock->set_user(owner, user_id);
  add_socket(sock, true);
  return sock;
}

Socket* Sockets::create_net_socket() {
  SOCKETS_REPORT("net layer sockets not supported");
  return nullptr;
}

Socket* Sockets::create_icmp_socket() {
  SOCKETS_REPORT("ICMP sockets not supported");
  return nullptr;
}

void Sockets::serial_event(serial* from, event* e) {
  switch (e->code) {
    case SERIAL_CLOSE_CODE: {
      auto* sock = static_cast<Socket*>(static_cast<SERIAL_CLOSE*>(e)->reference);
      if (sock != nullptr && !is_elem(sock, true)) {
        SOCKETS_REPORT("Sockets::SERIAL_CLOSE: Socket %lx not in SocketSet!!",
                       reinterpret_cast<unsigned long>(sock));
      }
      if (sock != nullptr) Socket::destroy(sock);
      break;
    }
    case MODULE_STOP_CODE:
      trace_printf("sockets stop ...");
      destroy_instance();  // this object is gone from here on
      trace_printf("sockets stop done");
      return;
    case SOCKET_GET_LOCAL_ADDR_CODE:
      on_get_local_addr(from, *static_cast<SOCKET_GET_LOCAL_ADDR*>(e));
      break;
    default:
      SOCKETS_REPORT("Sockets::serial_event: unknown type %i", e->code);
  }
  e->discard();
}

void Sockets::on_get_local_addr(serial* from, const SOCKET_GET_LOCAL_ADDR& request) {
  ip_addr address = configured_local;
  if (configured_local == ip_addr()) {
    address = ip_of(getlocaladdr(plSocketAddress(ip_value(request.destination), 0)).ip());
  }
  SOCKET_GET_LOCAL_ADDR_RESULT answer(address, "");
  send_event(from, &answer);
}

uint32_t Sockets::next_rtp_port() {
  // The wrap is tested before the step: 15998 gives 16000, and the next call gives 2050. An odd
  // counter would step from 15999 past the limit to 16001, so that value wraps too.
  if (rtp_port == 16000 || rtp_port == 15999) {
    rtp_port = 2050;
  } else {
    rtp_port += 2;
  }
  return rtp_port;
}

bool Sockets::command(int argc, char** argv, packet* out) {
  if (argc < 1 || std::strcmp(argv[0], "sockets") != 0) return false;
  char text[FORMAT_BUFFER_SIZE];
  if (argc < 2 || std::strcmp(argv[1], "help") == 0) {
    append(out, "available options: sockets socket asyncio\r\n");
  } else if (std::strcmp(argv[1], "sockets") == 0) {
    append(out, print(text));
    append(out, "\r\n");
  } else if (std::strcmp(argv[1], "socket") == 0) {
    find_socket(out, &describe_into);
  } else if (std::strcmp(argv[1], "asyncio") == 0) {
    append(out, SocketAsyncIoFactory::print(text));
  } else {
    // False means not handled, and nothing has been written to the packet by then.
    return false;
  }
  return true;
}

char* Sockets::print(char* buffer) const {
  char address[FORMAT_BUFFER_SIZE];
  char mac_text[FORMAT_BUFFER_SIZE];
  return format_buffer(buffer, "Ss(nxrtp=%i:h=%s:l=%s:m=%s:%i socks)", rtp_port, host_name,
                       local.print(address), pl_mac_print(mac_text, mac), count_sockets());
}

auto sockets_class::create(int argc, char** argv) -> module* {
  if (argc < 2) return nullptr;
  bool trace = false;
  bool rtp_trace = false;
  uint32_t tos = Sockets::default_tos;
  ip_addr configured;
  for (int i = 2; i < argc; ++i) {
    if (str_match("/trace", argv[i])) {
      trace = true;
    } else if (str_match("/rtp-trace", argv[i])) {
      rtp_trace = true;
    } else if (std::strcmp(argv[i], "/tos") == 0 && i + 1 < argc) {
      parse_whole_number(argv[++i], tos);
    } else if (std::strcmp(argv[i], "/localaddr") == 0 && i + 1 < argc) {
      const char* end = nullptr;
      configured = ip_of(ip_parse(argv[++i], &end));
      if (end != nullptr && *end != '\0') {
        SOCKETS_REPORT("Sockets module error: argument to /localaddr wrong.");
        return nullptr;
      }
    }
  }
  kernel_level* level = kernel().configured_level(argv[1]);
  if (level == nullptr) return nullptr;
  auto* created = new Sockets(this, argv[0], level, tos, configured, trace, rtp_trace);
  Sockets::set_instance(created);
  return created;
}
