// The values the stack's socket layer passes around: an IPv4 address with a port, a wrapped
// platform descriptor, and one buffer of a gather write.
#pragma once

#include <cstdint>

struct sockaddr_in;

// An IPv4 address and a port, both held in network byte order; 0.0.0.0:0 is the null address.
class plSocketAddress {
 public:
  plSocketAddress() = default;
  // a.b.c.d (the low 8 bits of each) with a host-order port.
  plSocketAddress(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint16_t port);
  // A network-order ip with a host-order port.
  plSocketAddress(uint32_t ip, uint16_t port);
  explicit plSocketAddress(const sockaddr_in& record);
  // The first address the host lookup gives for `host` (which must not be empty); 0.0.0.0 and
  // the report "Could not resolve <host>" when there is none.
  plSocketAddress(const char* host, uint16_t port);

  bool operator==(const plSocketAddress& other) const = default;

  uint32_t ip() const { return ip_; }
  uint16_t port() const;  // host order
  bool is_null() const { return ip_ == 0 && port_ == 0; }

  void to_record(sockaddr_in* record) const;
  // "pla(a.b.c.d:port)" or "pla(null)" into a 512-character buffer.
  char* print(char* buffer) const;

 private:
  uint32_t ip_ = 0;
  uint16_t port_ = 0;
};

// A platform descriptor; invalid is all bits set. Each wrapping of an opened descriptor gets
// an opening number of its own, so that a descriptor number the system hands out again (after a
// close) is not taken for the one it was before: a poll's result belongs to the opening polled.
class plSocketId {
 public:
  static constexpr int invalid = -1;

  plSocketId() = default;
  explicit plSocketId(int fd);
  bool valid() const { return fd_ != invalid; }
  int fd() const { return fd_; }
  // True when both are the same opening of a descriptor (or both invalid).
  bool operator==(const plSocketId& other) const = default;
  // "plsid(<fd>)" or "plsid(null)".
  char* print(char* buffer) const;

 private:
  int fd_ = invalid;
  uint64_t opening_ = 0;
};

// One buffer of a gather write; the bytes are not owned.
struct plSocketVectorElement {
  uint32_t length = 0;
  const void* data = nullptr;

  plSocketVectorElement() = default;
  plSocketVectorElement(const void* bytes, uint32_t size) : length(size), data(bytes) {}
  // "plsve(<length>:" and the bytes, each unprintable one as "\<3 hex digits>" (no closing
  // parenthesis: long buffers are cut by the 512-character buffer anyway).
  char* print(char* buffer) const;
};
