// The sockets module: class "sockets", one instance per process (started by a line such as
// "start sockets SOCKET0 4 /tos 0x28"). Its object is at once the module, the serial
// "SOCKETS" with the sockets interface (kind 6), the factory of the select threads and the
// maintenance command "sockets".
#pragma once

#include <cstdint>

#include "commandline.h"
#include "ip_addr.h"
#include "module.h"
#include "plhost.h"
#include "plsocketaddress.h"
#include "serial.h"
#include "socket.h"
#include "socket_io.h"

constexpr uint16_t SOCKETS_INTERFACE = 6;

class Sockets : public module, public serial, public SocketAsyncIoFactory, public commandline {
 public:
  static constexpr uint32_t default_tos = 0x10;

  // From the memory manager's class "Sockets".
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  Sockets(module_class* kind, const char* instance, kernel_level* level, uint32_t tos,
          ip_addr configured, bool trace, bool rtp_trace);
  ~Sockets() override;

  // The process's module, none before its start line and after its stop.
  static Sockets* instance();
  static void set_instance(Sockets* created);
  static void destroy_instance();

  serial* get_serial() override { return this; }
  void* get_interface(uint16_t kind) override;
  void serial_event(serial* from, event* e) override;

  // The sockets interface. The owner gets every result of the new socket with its user id;
  // the name is not copied.
  virtual Socket* create_socket(int32_t type, uint32_t options, serial* owner, uint32_t user_id,
                                const char* name, bool trace);
  virtual Socket* create_net_socket();
  virtual Socket* create_icmp_socket();

  bool command(int argc, char** argv, packet* out) override;
  // "Ss(nxrtp=%i:h=%s:l=%s:m=%s:%i socks)".
  char* print(char* buffer) const;

  // The next RTP port to try: even ports from 2052 to 16000, then from 2050 again.
  uint32_t next_rtp_port();
  static int rtp_port_tries() { return 6975; }

  plSocketAddress local;  // this host's address (port 0)
  char host_name[64] = "";
  pl_mac mac;
  uint32_t rtp_port = 2050;
  uint8_t rtp_trace;
  int32_t magic_offset = 0;  // shared by the sockets bound to 5004 to 5006
  uint32_t tos;
  ip_addr configured_local;

 private:
  void on_get_local_addr(serial* from, const struct SOCKET_GET_LOCAL_ADDR& request);
};

class sockets_class : public module_class {
 public:
  sockets_class() : module_class("sockets") {}
  // argv: instance name, kernel level, then /trace, /rtp-trace, /tos <n>, /localaddr <a.b.c.d>.
  module* create(int argc, char** argv) override;
};

// Called by the programs that start the stack, so that the class is registered with it.
void sockets_anchor();
