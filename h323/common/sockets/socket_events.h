// The SOCKET events (class 0x07): the requests an owner sends to its Socket, the results the
// Socket sends back, and the local-address question to the "SOCKETS" serial.
//
// Addresses are ip_addr (4 octets in network order), ports 16-bit in host order. A packet
// field travels with the event: the receiver takes it over by setting the field to none, and
// discard deletes what is still set, so that a result sent to nobody loses no pool block.
#pragma once

#include <cstdint>

#include "event.h"
#include "ip_addr.h"
#include "module_events.h"

class Socket;
class packet;

enum : uint32_t {
  SOCKET_CONNECT_CODE = 0x700,
  SOCKET_CONNECT_COMPLETE_CODE = 0x701,
  SOCKET_BIND_CODE = 0x702,
  SOCKET_BIND_RESULT_CODE = 0x703,
  SOCKET_BIND_IF_CODE = 0x704,
  SOCKET_BIND_IF_RESULT_CODE = 0x705,
  SOCKET_LISTEN_CODE = 0x706,
  SOCKET_LISTEN_RESULT_CODE = 0x707,
  SOCKET_LISTEN_CANCEL_CODE = 0x708,
  SOCKET_LISTEN_CANCEL_COMPLETE_CODE = 0x709,
  SOCKET_LISTEN_ASSIGN_CODE = 0x70A,
  SOCKET_ACCEPT_CODE = 0x70B,
  SOCKET_ACCEPT_COMPLETE_CODE = 0x70C,
  SOCKET_SHUTDOWN_CODE = 0x70D,
  SOCKET_SEND_CODE = 0x70F,
  SOCKET_SENDTO_CODE = 0x710,
  SOCKET_SENDFROMTO_CODE = 0x711,
  SOCKET_SEND_RESULT_CODE = 0x712,
  SOCKET_RECV_CODE = 0x713,
  SOCKET_RECV_RESULT_CODE = 0x714,
  SOCKET_RECVFROM_RESULT_CODE = 0x715,
  SOCKET_RECVFROMTO_RESULT_CODE = 0x716,
  SOCKET_GET_LOCAL_ADDR_CODE = 0x724,
  SOCKET_GET_LOCAL_ADDR_RESULT_CODE = 0x725,
  SOCKET_IF_CONFIG_CODE = 0x726,
};

// Flags of SOCKET_RECV.
enum : uint32_t {
  SOCKET_RECV_SHORT_OK = 0x01,  // a shorter result is acceptable
  // On a UDP socket: answer with SOCKET_RECVFROM_RESULT, which names the datagram's source
  // and the local address it arrived at.
  SOCKET_RECV_FROM_ADDRESS = 0x02,
};
// Flags of SOCKET_RECV_RESULT.
enum : uint32_t { SOCKET_RECV_END = 0x02 };

// The 32-bit network-order value the trace formatter's %a prints.
uint32_t ip_value(const ip_addr& address);
ip_addr ip_of(uint32_t network_order);

struct socket_no_fields {};

// A SOCKET event whose printed name is its name alone; those whose Fields carry a packet
// handle it as packet_event does.
template <uint32_t Code, class Fields = socket_no_fields>
struct socket_event : event_of_fields<socket_event<Code, Fields>, Fields> {
  explicit socket_event(const Fields& fields = Fields())
      : event_of_fields<socket_event<Code, Fields>, Fields>(Code, fields) {}
  int print_name(char* buffer, int size) override;
};

struct socket_address_fields {
  ip_addr address;
  uint16_t port;
};
struct socket_bind_fields {
  ip_addr address;
  uint16_t port;
  ip_addr second;  // no meaning in this system
};
struct socket_bind_result_fields {
  ip_addr address;
  uint16_t port;
  uint32_t error;  // 0 bound, 1 failed
};
struct socket_listen_result_fields {
  ip_addr local_address;
  uint16_t local_port;
  ip_addr remote_address;
  uint16_t remote_port;
  uint8_t flag;
};
struct socket_accept_fields {
  Socket* socket;  // none refuses the pending connection
};
struct socket_value_fields {
  uint32_t value;
};
struct socket_packet_fields {
  packet* data;
};
struct socket_sendto_fields {
  ip_addr address;
  uint16_t port;
  packet* data;
};
struct socket_recv_fields {
  uint32_t size;   // 0: everything up to the end of the stream
  uint32_t flags;  // SOCKET_RECV_SHORT_OK, SOCKET_RECV_FROM_ADDRESS
};
struct socket_recv_result_fields {
  packet* data;
  uint32_t flags;  // SOCKET_RECV_END
};
struct socket_recvfrom_result_fields {
  ip_addr source;
  uint16_t source_port;
  ip_addr arrival;  // the local address the datagram came to
  packet* data;
};
struct socket_local_addr_fields {
  ip_addr destination;
  char name[8];
  ip_addr first;
  ip_addr second;
};
struct socket_local_addr_result_fields {
  ip_addr address;
  ip_addr second;
  uint32_t value;
  char name[8];
};
struct socket_if_fields {
  char name[8];
  ip_addr first;
  ip_addr second;
};
struct socket_bind_if_result_fields {
  uint32_t number;
  ip_addr first;
  ip_addr second;
};

struct SOCKET_CONNECT : socket_event<SOCKET_CONNECT_CODE, socket_address_fields> {
  SOCKET_CONNECT(ip_addr address, uint16_t port) : socket_event({address, port}) {}
};
using SOCKET_CONNECT_COMPLETE = socket_event<SOCKET_CONNECT_COMPLETE_CODE>;
struct SOCKET_BIND : socket_event<SOCKET_BIND_CODE, socket_bind_fields> {
  SOCKET_BIND(ip_addr address, uint16_t port) : socket_event({address, port, ip_addr()}) {}
};
struct SOCKET_BIND_RESULT : socket_event<SOCKET_BIND_RESULT_CODE, socket_bind_result_fields> {
  SOCKET_BIND_RESULT(ip_addr address, uint16_t port, uint32_t error)
      : socket_event({address, port, error}) {}
};
using SOCKET_LISTEN = socket_event<SOCKET_LISTEN_CODE>;
struct SOCKET_LISTEN_RESULT
    : socket_event<SOCKET_LISTEN_RESULT_CODE, socket_listen_result_fields> {
  SOCKET_LISTEN_RESULT(ip_addr local, uint16_t local_port, ip_addr remote, uint16_t remote_port)
      : socket_event({local, local_port, remote, remote_port, 1}) {}
};
using SOCKET_LISTEN_CANCEL = socket_event<SOCKET_LISTEN_CANCEL_CODE>;
using SOCKET_LISTEN_CANCEL_COMPLETE = socket_event<SOCKET_LISTEN_CANCEL_COMPLETE_CODE>;
struct SOCKET_ACCEPT : socket_event<SOCKET_ACCEPT_CODE, socket_accept_fields> {
  explicit SOCKET_ACCEPT(Socket* taker) : socket_event({taker}) {}
};
using SOCKET_ACCEPT_COMPLETE = socket_event<SOCKET_ACCEPT_COMPLETE_CODE>;
struct SOCKET_SHUTDOWN : socket_event<SOCKET_SHUTDOWN_CODE, socket_value_fields> {
  explicit SOCKET_SHUTDOWN(uint32_t value) : socket_event({value}) {}
};
struct SOCKET_SEND : socket_event<SOCKET_SEND_CODE, socket_packet_fields> {
  explicit SOCKET_SEND(packet* data) : socket_event({data}) {}
};
struct SOCKET_SENDTO : socket_event<SOCKET_SENDTO_CODE, socket_sendto_fields> {
  SOCKET_SENDTO(ip_addr address, uint16_t port, packet* data)
      : socket_event({address, port, data}) {}
};
struct SOCKET_SEND_RESULT : socket_event<SOCKET_SEND_RESULT_CODE, socket_value_fields> {
  // 0 handed to the platform; 1 the write failed and the socket closes.
  explicit SOCKET_SEND_RESULT(uint32_t value) : socket_event({value}) {}
};
struct SOCKET_RECV : socket_event<SOCKET_RECV_CODE, socket_recv_fields> {
  SOCKET_RECV(uint32_t size, uint32_t flags) : socket_event({size, flags}) {}
};
struct SOCKET_RECV_RESULT : socket_event<SOCKET_RECV_RESULT_CODE, socket_recv_result_fields> {
  SOCKET_RECV_RESULT(packet* data, uint32_t flags) : socket_event({data, flags}) {}
};
struct SOCKET_RECVFROM_RESULT
    : socket_event<SOCKET_RECVFROM_RESULT_CODE, socket_recvfrom_result_fields> {
  SOCKET_RECVFROM_RESULT(ip_addr source, uint16_t port, ip_addr arrival, packet* data)
      : socket_event({source, port, arrival, data}) {}
};
struct SOCKET_GET_LOCAL_ADDR : socket_event<SOCKET_GET_LOCAL_ADDR_CODE, socket_local_addr_fields> {
  // At most 7 characters of the name are kept.
  SOCKET_GET_LOCAL_ADDR(ip_addr destination, const char* name);
};
struct SOCKET_GET_LOCAL_ADDR_RESULT
    : socket_event<SOCKET_GET_LOCAL_ADDR_RESULT_CODE, socket_local_addr_result_fields> {
  SOCKET_GET_LOCAL_ADDR_RESULT(ip_addr address, const char* name);
};

// Declared for the vocabulary; nothing in this system creates or handles them.
using SOCKET_BIND_IF = socket_event<SOCKET_BIND_IF_CODE, socket_if_fields>;
using SOCKET_BIND_IF_RESULT = socket_event<SOCKET_BIND_IF_RESULT_CODE, socket_bind_if_result_fields>;
using SOCKET_LISTEN_ASSIGN = socket_event<SOCKET_LISTEN_ASSIGN_CODE>;
using SOCKET_SENDFROMTO = socket_event<SOCKET_SENDFROMTO_CODE, socket_packet_fields>;
using SOCKET_RECVFROMTO_RESULT = socket_event<SOCKET_RECVFROMTO_RESULT_CODE, socket_packet_fields>;
using SOCKET_IF_CONFIG = socket_event<SOCKET_IF_CONFIG_CODE, socket_if_fields>;

// The printed name of a SOCKET code's event, "(?)" for an undeclared one.
const char* socket_event_name(uint32_t code);
// Prints the event of `code` whose fields are at `fields`, as its print_name does.
int print_socket_event(char* buffer, int size, uint32_t code, const void* fields);

template <uint32_t Code, class Fields>
int socket_event<Code, Fields>::print_name(char* buffer, int size) {
  return print_socket_event(buffer, size, Code, static_cast<const Fields*>(this));
}
