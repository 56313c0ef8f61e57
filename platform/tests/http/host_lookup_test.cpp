// The socket library's start-up and host lookup: version granted, addresses in network order,
// names that do not resolve and a lookup before any start.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host_lookup.h"
#include "platform/process.h"

namespace {

using namespace platform;

TEST(HostLookup, ResolvesNamesAndDottedAddressesAfterAStart) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  for (const char* name : {"localhost", "127.0.0.1"}) {
    hostent* host = gethostbyname(name);
    ASSERT_NE(host, nullptr) << name;
    ASSERT_NE(host->h_addr_list[0], nullptr);
    const unsigned char loopback[4] = {127, 0, 0, 1};
    EXPECT_EQ(std::memcmp(host->h_addr_list[0], loopback, 4), 0) << name;
    EXPECT_EQ(host->h_length, 4);
  }
  for (const char* name : {"no-such-host.invalid", ""}) {
    EXPECT_EQ(gethostbyname(name), nullptr) << name;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSAHOST_NOT_FOUND)) << name;
  }
  EXPECT_EQ(WSACleanup(), 0);
}

TEST(HostLookup, AskingForMoreThan22Grants22AndBelow11IsRefused) {
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
  EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
}

TEST(HostLookup, NothingResolvesWithoutAStart) {
  EXPECT_EQ(gethostbyname("localhost"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(WSANOTINITIALISED));
  EXPECT_EQ(WSACleanup(), -1);
}

}  // namespace
