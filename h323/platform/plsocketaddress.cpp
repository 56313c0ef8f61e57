/*
 * Builds, converts and prints the small values the socket layer passes around. Addresses stay in
 * network byte order from construction to to_record, so only ports are swapped at the edges. The
 * print methods write into the caller's buffer and return it, which lets them serve directly as
 * format arguments.
 */
#include "plsocketaddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <cstring>

#include "idebug.h"
#include "plkernel.h"

plSocketAddress::plSocketAddress(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint16_t port)
    : ip_(htonl(((a & 0xFF) << 24) | ((b & 0xFF) << 16) | ((c & 0xFF) << 8) | (d & 0xFF))),
      port_(htons(port)) {}

plSocketAddress::plSocketAddress(uint32_t ip, uint16_t port) : ip_(ip), port_(htons(port)) {}

plSocketAddress::plSocketAddress(const sockaddr_in& record)
    : ip_(record.sin_addr.s_addr), port_(record.sin_port) {}

plSocketAddress::plSocketAddress(const char* host, uint16_t port) : port_(htons(port)) {
  SDK_ASSERT(host && ::strlen(host) > 0, "plSocketAddress");
  uint8_t octets[4];
  if (pl_resolve(host, octets)) {
    // The octets come in reading order, which is network order in memory, so no swap is needed.
    std::memcpy(&ip_, octets, sizeof ip_);
  } else {
    error_print(error_location(__FILE__, __LINE__, false, false), "Could not resolve %s", host);
  }
}

uint16_t plSocketAddress::port() const { return ntohs(port_); }

void plSocketAddress::to_record(sockaddr_in* record) const {
  std::memset(record, 0, sizeof *record);
  record->sin_family = AF_INET;
  record->sin_port = port_;
  record->sin_addr.s_addr = ip_;
}

char* plSocketAddress::print(char* buffer) const {
  if (is_null()) return format_buffer(buffer, "pla(null)");
  const auto* octet = reinterpret_cast<const uint8_t*>(&ip_);
  return format_buffer(buffer, "pla(%d.%d.%d.%d:%d)", octet[0], octet[1], octet[2], octet[3],
                       port());
}

plSocketId::plSocketId(int fd) : fd_(fd) {
  static std::atomic<uint64_t> openings{0};
  // Numbers start at 1, leaving 0 to invalid ids; relaxed order suffices because only uniqueness
  // matters.
  if (fd != invalid) opening_ = openings.fetch_add(1, std::memory_order_relaxed) + 1;
}

char* plSocketId::print(char* buffer) const {
  return valid() ? format_buffer(buffer, "plsid(%d)", fd_) : format_buffer(buffer, "plsid(null)");
}

char* plSocketVectorElement::print(char* buffer) const {
  format_buffer(buffer, "plsve(%d:", static_cast<int>(length));
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < length; ++i) {
    // Plain ASCII passes through; a line feed becomes \00a.
    if (bytes[i] >= 32 && bytes[i] < 127) {
      format_buffer_append(buffer, "%c", bytes[i]);
    } else {
      format_buffer_append(buffer, "\\%03x", bytes[i]);
    }
  }
  return buffer;
}
