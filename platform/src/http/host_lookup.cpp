// Host lookup over the system resolver (IPv4 only, as the callers read 4-byte addresses).
#include "platform/host_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process.h"

namespace platform {

namespace {

// Counts WSAStartup calls that WSACleanup has not yet matched; gethostbyname refuses to work while
// it is zero.
std::atomic<int> g_starts{0};

// The thread's last answer: gethostbyname hands out pointers into it.
struct HostAnswer {
  std::string name;
  std::vector<std::array<char, 4>> addresses;
  std::vector<char*> addressList;
  char* aliases[1] = {nullptr};
  hostent entry{};
};

// One answer per thread, so threads do not disturb each other, but the next successful lookup on
// the same thread overwrites it. Callers must copy what they want to keep.
thread_local HostAnswer t_answer;

}  // namespace

int WSAStartup(WORD versionRequested, WSADATA* data) {
  const BYTE major = LOBYTE(versionRequested);
  const BYTE minor = HIBYTE(versionRequested);
  // The major version is in the low byte: 0x0101 is 1.1, the lowest accepted. A refused request
  // leaves the start count unchanged.
  if (major < 1 || (major == 1 && minor < 1)) return WSAVERNOTSUPPORTED;
  const WORD granted = major > 2 || (major == 2 && minor > 2) ? MAKEWORD(2, 2) : versionRequested;
  if (data != nullptr) {
    std::memset(data, 0, sizeof(*data));
    data->wVersion = granted;
    data->wHighVersion = MAKEWORD(2, 2);
    std::strcpy(data->szDescription, "brenmoor sockets 2.2");
    std::strcpy(data->szSystemStatus, "Running");
  }
  ++g_starts;
  return 0;
}

int WSACleanup() {
  // A failed exchange reloads `starts`, so concurrent cleanups cannot push the count below zero.
  // On success `starts` still holds the value before the decrement.
  int starts = g_starts.load();
  while (starts > 0 && !g_starts.compare_exchange_weak(starts, starts - 1)) {
  }
  if (starts > 0) return 0;
  SetLastError(WSANOTINITIALISED);
  return -1;
}

hostent* gethostbyname(const char* name) {
  if (g_starts.load() == 0) {
    SetLastError(WSANOTINITIALISED);
    return nullptr;
  }
  constexpr size_t kMaxName = 1024;
  if (name == nullptr || *name == '\0' || strnlen(name, kMaxName + 1) > kMaxName) {
    SetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Fixing one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) {
    SetLastError(WSAHOST_NOT_FOUND);
    return nullptr;
  }
  HostAnswer& answer = t_answer;
  answer.name = found->ai_canonname != nullptr ? found->ai_canonname : name;
  answer.addresses.clear();
  for (const addrinfo* ai = found; ai != nullptr; ai = ai->ai_next) {
    std::array<char, 4> bytes;
    std::memcpy(bytes.data(), &reinterpret_cast<const sockaddr_in*>(ai->ai_addr)->sin_addr, 4);
    answer.addresses.push_back(bytes);
  }
  ::freeaddrinfo(found);
  answer.addressList.clear();
  // Pointers are taken only once `addresses` is complete, since a growing vector moves its
  // elements. The closing null marks the end of the list.
  for (auto& bytes : answer.addresses) answer.addressList.push_back(bytes.data());
  answer.addressList.push_back(nullptr);
  answer.entry = {answer.name.data(), answer.aliases, AF_INET_FAMILY, 4, answer.addressList.data()};
  return &answer.entry;
}

}  // namespace platform
