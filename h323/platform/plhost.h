// Facts about this host that the stack's sockets and kernel need: the local address toward a
// destination, the host name, the MAC address, fresh GUIDs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plsocketaddress.h"

// The local address by which this host reaches `destination` (the system's route choice; no
// datagram is sent), else the first address of an interface that is up and not loopback (or
// of loopback when there is no other), else null with the report
// "Error in getlocaladdr (0.0.0.0)". Callers use only the ip.
plSocketAddress getlocaladdr(const plSocketAddress& destination);

// The host name into `buffer` (terminated, within `size`); false with a report on failure.
bool pl_host_name(char* buffer, size_t size);

// The hardware address of the first interface that has one and is not loopback (all-zero
// addresses skipped); six zero bytes when there is none.
struct pl_mac {
  uint8_t octet[6];
};
pl_mac pl_mac_address();
// "mac(xx:xx:xx:xx:xx:xx)" of this host (or of `mac`) into a 512-character buffer.
char* pl_mac_print(char* buffer, const pl_mac& mac = pl_mac_address());

// A random GUID (RFC 4122 version 4) in the byte order of the Win32 GUID record (the first
// three fields little-endian). False when the system's random source failed: the bytes are
// then from the C library's generator and unique only by chance.
bool pl_create_guid(uint8_t guid[16]);
