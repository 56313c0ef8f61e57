// An IPv4 address as the stack's events and sockets carry it: four octets in network order,
// held as bytes so that it needs no alignment inside a packed event record.
#pragma once

#include <cstdint>
#include <cstring>

struct ip_addr {
  uint8_t octet[4];

  // 0.0.0.0: the null (any) address.
  constexpr ip_addr() : octet{0, 0, 0, 0} {}
  constexpr ip_addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) : octet{a, b, c, d} {}

  bool is_null() const { return *this == ip_addr(); }

  // Equal when all four octets are: the 32-bit values in network order compared.
  friend bool operator==(const ip_addr& a, const ip_addr& b) {
    return std::memcmp(a.octet, b.octet, sizeof a.octet) == 0;
  }
};

static_assert(sizeof(ip_addr) == 4 && alignof(ip_addr) == 1, "events copy addresses as 4 octets");
