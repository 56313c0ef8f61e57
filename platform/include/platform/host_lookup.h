// The socket library's start-up and its host lookup by name, as the configuration dialog uses
// them: WSAStartup and WSACleanup (a counted start, version 2.2 at most) and gethostbyname (IPv4
// addresses of a name, or of a dotted address, from the system's resolver).
#pragma once

#include "platform/types.h"

namespace platform {

constexpr int WSADESCRIPTION_LEN = 256;
constexpr int WSASYS_STATUS_LEN = 128;
constexpr int WSAVERNOTSUPPORTED = 10092;
constexpr int WSANOTINITIALISED = 10093;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSANO_DATA = 11004;
constexpr short AF_INET_FAMILY = 2;

struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
};

// One answer of gethostbyname: h_addr_list holds IPv4 addresses in network byte order (4 bytes
// each), ended by a null entry.
struct hostent {
  char* h_name;
  char** h_aliases;
  short h_addrtype;
  short h_length;
  char** h_addr_list;
};

// 0 and the granted version (at most 2.2) in *data; WSAVERNOTSUPPORTED for a version below 1.1.
int WSAStartup(WORD versionRequested, WSADATA* data);
// Ends one start; WSANOTINITIALISED (-1 returned) when there is none.
int WSACleanup();
// The answer for the name (at most 1024 bytes), valid until the thread's next lookup; null with
// WSAHOST_NOT_FOUND (or WSANOTINITIALISED before a start) as the thread's last error.
hostent* gethostbyname(const char* name);

}  // namespace platform
