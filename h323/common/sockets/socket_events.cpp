/*
 * Turns SOCKET events into trace text and moves addresses between ip_addr and its 32-bit form. The
 * print_name of an event in the header hands its code and fields to print_socket_event, which
 * picks the fields struct by that code. Codes without a form of their own fall through to the name
 * table. Everything here works on its arguments and a constant table, so no lock or call order is
 * needed.
 */
#include "socket_events.h"

#include <cstring>

#include "trace_format.h"

namespace {

// The codes have gaps (0x70D is followed by 0x70F, 0x716 by 0x724), so each row carries its code
// and the row number means nothing. A new code needs a row here to print under its name.
constexpr event_code_name kNames[] = {
    {SOCKET_CONNECT_CODE, "SOCKET_CONNECT"},
    {SOCKET_CONNECT_COMPLETE_CODE, "SOCKET_CONNECT_COMPLETE"},
    {SOCKET_BIND_CODE, "SOCKET_BIND"},
    {SOCKET_BIND_RESULT_CODE, "SOCKET_BIND_RESULT"},
    {SOCKET_BIND_IF_CODE, "SOCKET_BIND_IF"},
    {SOCKET_BIND_IF_RESULT_CODE, "SOCKET_BIND_IF_RESULT"},
    {SOCKET_LISTEN_CODE, "SOCKET_LISTEN"},
    {SOCKET_LISTEN_RESULT_CODE, "SOCKET_LISTEN_RESULT"},
    {SOCKET_LISTEN_CANCEL_CODE, "SOCKET_LISTEN_CANCEL"},
    {SOCKET_LISTEN_CANCEL_COMPLETE_CODE, "SOCKET_LISTEN_CANCEL_COMPLETE"},
    {SOCKET_LISTEN_ASSIGN_CODE, "SOCKET_LISTEN_ASSIGN"},
    {SOCKET_ACCEPT_CODE, "SOCKET_ACCEPT"},
    {SOCKET_ACCEPT_COMPLETE_CODE, "SOCKET_ACCEPT_COMPLETE"},
    {SOCKET_SHUTDOWN_CODE, "SOCKET_SHUTDOWN"},
    {SOCKET_SEND_CODE, "SOCKET_SEND"},
    {SOCKET_SENDTO_CODE, "SOCKET_SENDTO"},
    {SOCKET_SENDFROMTO_CODE, "SOCKET_SENDFROMTO"},
    {SOCKET_SEND_RESULT_CODE, "SOCKET_SEND_RESULT"},
    {SOCKET_RECV_CODE, "SOCKET_RECV"},
    {SOCKET_RECV_RESULT_CODE, "SOCKET_RECV_RESULT"},
    {SOCKET_RECVFROM_RESULT_CODE, "SOCKET_RECVFROM_RESULT"},
    {SOCKET_RECVFROMTO_RESULT_CODE, "SOCKET_RECVFROMTO_RESULT"},
    {SOCKET_GET_LOCAL_ADDR_CODE, "SOCKET_GET_LOCAL_ADDR"},
    {SOCKET_GET_LOCAL_ADDR_RESULT_CODE, "SOCKET_GET_LOCAL_ADDR_RESULT"},
    {SOCKET_IF_CONFIG_CODE, "SOCKET_IF_CONFIG"},
};

// The name field of the local-address events: at most 7 characters, terminated.
void copy_name(char (&to)[8], const char* from) {
  // Clearing all 8 bytes first supplies the terminator, because strncpy writes at most 7 and adds
  // none when the name is longer: "ethernet0" is kept as "etherne". A null name leaves the empty
  // string.
  std::memset(to, 0, sizeof to);
  if (from != nullptr) std::strncpy(to, from, sizeof to - 1);
}

}  // namespace

uint32_t ip_value(const ip_addr& address) {
  uint32_t value;
  std::memcpy(&value, address.octet, sizeof value);
  return value;
}

ip_addr ip_of(uint32_t network_order) {
  // The inverse of ip_value: the same four octets come back.
  ip_addr address;
  std::memcpy(address.octet, &network_order, sizeof network_order);
  return address;
}

SOCKET_GET_LOCAL_ADDR::SOCKET_GET_LOCAL_ADDR(ip_addr destination, const char* name)
    : socket_event({destination, {}, ip_addr(), ip_addr()}) {
  // The parameter hides the field of the same name, hence this->name for the array in the fields
  // struct.
  copy_name(this->name, name);
}

SOCKET_GET_LOCAL_ADDR_RESULT::SOCKET_GET_LOCAL_ADDR_RESULT(ip_addr address, const char* name)
    : socket_event({address, ip_addr(), 0, {}}) {
  copy_name(this->name, name);
}

const char* socket_event_name(uint32_t code) { return name_of_code(kNames, code); }

// The code alone decides what the untyped pointer is cast to, so both must come from the same
// event. The pointer must also be that of the fields part, as print_name passes it, since that
// part need not start where the event object does.
int print_socket_event(char* buffer, int size, uint32_t code, const void* fields) {
  if (buffer == nullptr || size <= 0) return 0;
  switch (code) {
    case SOCKET_CONNECT_CODE: {
      const auto* f = static_cast<const socket_address_fields*>(fields);
      return str_nprintf(buffer, size, "SOCKET_CONNECT(%a:%i)", ip_value(f->address), f->port);
    }
    case SOCKET_BIND_CODE: {
      const auto* f = static_cast<const socket_bind_fields*>(fields);
      return str_nprintf(buffer, size, "SOCKET_BIND(%a:%i,%a)", ip_value(f->address), f->port,
                         ip_value(f->second));
    }
    case SOCKET_LISTEN_RESULT_CODE: {
      // No closing parenthesis: the form the traces have always had.
      const auto* f = static_cast<const socket_listen_result_fields*>(fields);
      // The remote end is printed first, although the struct holds the local end first.
      return str_nprintf(buffer, size, "SOCKET_LISTEN_RESULT(%a:%i->%a:%i",
                         ip_value(f->remote_address), f->remote_port, ip_value(f->local_address),
                         f->local_port);
    }
    case SOCKET_RECV_CODE: {
      const auto* f = static_cast<const socket_recv_fields*>(fields);
      // A size of 0 in the trace means a read up to the end of the stream; the flags are not
      // printed.
      return str_nprintf(buffer, size, "SOCKET_RECV(%i)", f->size);
    }
    case SOCKET_GET_LOCAL_ADDR_CODE: {
      const auto* f = static_cast<const socket_local_addr_fields*>(fields);
      return str_nprintf(buffer, size, "SOCKET_GET_LOCAL_ADDR(%a,'%s')", ip_value(f->destination),
                         f->name);
    }
    case SOCKET_GET_LOCAL_ADDR_RESULT_CODE: {
      const auto* f = static_cast<const socket_local_addr_result_fields*>(fields);
      return str_nprintf(buffer, size, "SOCKET_GET_LOCAL_ADDR_RESULT(%a,%a,%i,'%s')",
                         ip_value(f->address), ip_value(f->second), f->value, f->name);
    }
    case SOCKET_BIND_IF_CODE: {
      const auto* f = static_cast<const socket_if_fields*>(fields);
      return str_nprintf(buffer, size, "SOCKET_BIND_IF('%s',%a)", f->name, ip_value(f->first));
    }
    case SOCKET_BIND_IF_RESULT_CODE: {
      const auto* f = static_cast<const socket_bind_if_result_fields*>(fields);
      return str_nprintf(buffer, size, "SOCKET_BIND_IF_RESULT(%i,%a,%a)", f->number,
                         ip_value(f->first), ip_value(f->second));
    }
    case SOCKET_IF_CONFIG_CODE: {
      const auto* f = static_cast<const socket_if_fields*>(fields);
      return str_nprintf(buffer, size, "SOCKET_IF_CONFIG('%s',%a,%a)", f->name,
                         ip_value(f->first), ip_value(f->second));
    }
    // These codes never touch the fields, so a SOCKET_BIND_RESULT, for one, shows neither its
    // address nor its error.
    default:
      return print_event_name(buffer, size, socket_event_name(code));
  }
}
