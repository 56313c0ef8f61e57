#include "plhost.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "idebug.h"
#include "plkernel.h"
#include "plsocket.h"

namespace {

#define PLHOST_REPORT(os, ...) error_print(error_location(__FILE__, __LINE__, (os), false), __VA_ARGS__)

constexpr uint16_t route_probe_port = 178;

bool is_zero(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool fill_random(uint8_t* bytes, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(bytes + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool usable(const ifaddrs* entry, int family) {
  return entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == family &&
         (entry->ifa_flags & IFF_UP) && !(entry->ifa_flags & IFF_LOOPBACK);
}

// The system's route choice: a connected UDP socket knows its local address at once, and
// nothing is sent.
plSocketAddress routed_local(const plSocketAddress& destination) {
  plSocket probe(plSocket::TYPE_UDP, "getlocaladdr", nullptr, 1);
  if (!probe.descriptor.valid()) return plSocketAddress();
  if (!probe.connect(plSocketAddress(destination.ip(), route_probe_port))) return plSocketAddress();
  return probe.local;
}

// The first address of an interface that is up and not loopback.
plSocketAddress first_interface_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    PLHOST_REPORT(true, "Could not get own IP address.");
    return plSocketAddress();
  }
  plSocketAddress found;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (usable(entry, AF_INET)) {
      found = plSocketAddress(reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr, 0);
      break;
    }
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

plSocketAddress getlocaladdr(const plSocketAddress& destination) {
  plSocketAddress result;
  if (!destination.is_null()) result = routed_local(destination);
  if (result.ip() == 0) result = first_interface_address();
  if (result.ip() == 0) {
    PLHOST_REPORT(false, "Error in getlocaladdr (0.0.0.0)");
    return plSocketAddress();
  }
  return result;
}

bool pl_host_name(char* buffer, size_t size) {
  if (gethostname(buffer, size) != 0) {
    PLHOST_REPORT(true, "Could not get own hostname.");
    return false;
  }
  if (size > 0) buffer[size - 1] = '\0';
  return true;
}

pl_mac pl_mac_address() {
  pl_mac mac{};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return mac;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (!usable(entry, AF_PACKET)) continue;
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    if (link->sll_halen != sizeof mac.octet || is_zero(link->sll_addr, sizeof mac.octet)) continue;
    std::memcpy(mac.octet, link->sll_addr, sizeof mac.octet);
    break;
  }
  freeifaddrs(list);
  return mac;
}

char* pl_mac_print(char* buffer, const pl_mac& mac) {
  const uint8_t* o = mac.octet;
  return format_buffer(buffer, "mac(%02x:%02x:%02x:%02x:%02x:%02x)", o[0], o[1], o[2], o[3], o[4],
                       o[5]);
}

bool pl_create_guid(uint8_t guid[16]) {
  const bool random = fill_random(guid, 16);
  if (!random) {
    for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(pl_random());
  }
  // Data3 is stored little-endian: its high byte, which carries the version, is byte 7.
  guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
  return random;
}
