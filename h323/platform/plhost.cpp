/*
 * Answers questions about this host from the system: its local address, its name, its MAC address
 * and fresh random identifiers. getlocaladdr asks the routing first and falls back to the
 * interface list. The address and MAC searches share the same filters over the getifaddrs entries,
 * and both free the list only after copying what they need out of it. Failure shows in the result
 * as a null address, a zero MAC or false.
 */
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

// A report naming this unit; `os` adds the system's last error and its text.
#define PLHOST_REPORT(os, ...) \
  error_print(error_location(__FILE__, __LINE__, (os), false), __VA_ARGS__)

namespace {

constexpr uint16_t route_probe_port = 178;

bool is_zero(const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

bool fill_random(uint8_t* bytes, size_t n) {
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so each round continues behind those already
  // there; a failure can leave the buffer partly filled.
  while (got < n) {
    const ssize_t r = getrandom(bytes + got, n - got, 0);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

bool up_with(const ifaddrs* entry, int family) {
  // getifaddrs also lists interfaces without an address, with a null ifa_addr, so that test must
  // come before the family is read.
  return entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == family &&
         (entry->ifa_flags & IFF_UP);
}

bool usable(const ifaddrs* entry, int family) {
  return up_with(entry, family) && !(entry->ifa_flags & IFF_LOOPBACK);
}

uint32_t ipv4_of(const ifaddrs* entry) {
  return reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
}

// The system's route choice: a connected UDP socket knows its local address at once, and
// nothing is sent.
plSocketAddress routed_local(const plSocketAddress& destination) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) {
    PLHOST_REPORT(true, "Could not create system socket.");
    return plSocketAddress();
  }
  sockaddr_in record;
  // Only the ip of the destination goes into the record; its own port is ignored.
  plSocketAddress(destination.ip(), route_probe_port).to_record(&record);
  socklen_t length = sizeof record;
  plSocketAddress local;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&record), sizeof record) != 0) {
    PLHOST_REPORT(true, "Could not connect system socket.");
  } else if (getsockname(fd, reinterpret_cast<sockaddr*>(&record), &length) != 0) {
    PLHOST_REPORT(true, "Could not get local address.");
  } else {
    local = plSocketAddress(record);
  }
  // The address is already copied by now, so a failing close is reported but does not change the
  // result.
  if (::close(fd) != 0) PLHOST_REPORT(true, "Could not close socket.");
  return local;
}

// The first address of an interface that is up and not loopback; on a host that has only
// loopback (a test's network namespace) that one, since it is all a peer here can reach.
plSocketAddress first_interface_address() {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    PLHOST_REPORT(true, "Could not get own IP address.");
    return plSocketAddress();
  }
  uint32_t found = 0, loopback = 0;
  for (const ifaddrs* entry = list; entry != nullptr && found == 0; entry = entry->ifa_next) {
    if (usable(entry, AF_INET)) {
      found = ipv4_of(entry);
    } else if (loopback == 0 && up_with(entry, AF_INET)) {
      loopback = ipv4_of(entry);
    }
  }
  freeifaddrs(list);
  return plSocketAddress(found != 0 ? found : loopback, 0);
}

}  // namespace

plSocketAddress getlocaladdr(const plSocketAddress& destination) {
  plSocketAddress result;
  if (!destination.is_null()) result = routed_local(destination);
  // A null destination and a failed route lookup both arrive here with a zero ip, so one test
  // covers both.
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
  // gethostname may leave a name that was cut off unterminated, so the last byte is forced to
  // zero; a size of 0 has no last byte to write.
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
    // The length test passes over links whose addresses are not six bytes long, so the copy below
    // fills the octets exactly.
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
    // Overwrites all 16 bytes, including those that fill_random got before it failed; the cast
    // keeps the low 8 bits of each value.
    for (int i = 0; i < 16; ++i) guid[i] = static_cast<uint8_t>(pl_random());
  }
  // Data3 is stored little-endian: its high byte, which carries the version, is byte 7.
  guid[7] = static_cast<uint8_t>((guid[7] & 0x0F) | 0x40);
  // The top two bits become binary 10, the RFC 4122 variant: 0xFF turns into 0xBF and 0x12 into
  // 0x92.
  guid[8] = static_cast<uint8_t>((guid[8] & 0x3F) | 0x80);
  return random;
}
