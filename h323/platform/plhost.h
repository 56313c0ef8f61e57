// What the stack asks of the host itself: its hardware address and fresh GUIDs.
#pragma once

#include <cstdint>

// The hardware address of the first interface that has one (loop-back and all-zero addresses
// skipped); false and six zero bytes when the host has none.
bool pl_mac_address(uint8_t address[6]);

// A random GUID (RFC 4122 version 4) in the byte order of the Win32 GUID record (the first
// three fields little-endian). False when the system's random source failed: the bytes are
// then from the C library's generator and unique only by chance.
bool pl_create_guid(uint8_t guid[16]);
