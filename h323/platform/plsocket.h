// One platform socket of the stack: TCP or UDP, with every operation the sockets module needs.
// No lock: the owner (a Socket under the kernel Mutex, and its select thread) serialises calls.
//
// Writes never block: a write that the system takes only in part reports how much went, and
// the caller keeps the rest queued. Sends never raise SIGPIPE.
#pragma once

#include <cstdint>

#include "plsocketaddress.h"

class plSocket {
 public:
  enum type_code : int32_t { TYPE_NONE = 0, TYPE_TCP = 1, TYPE_UDP = 2 };
  // The interest mask: what a select set waits for on this socket.
  enum interest_bits : uint16_t { WANT_READ = 1, WANT_WRITE = 2, WANT_ERROR = 4 };
  // A gather write of more elements fails here: callers split longer lists into several writes.
  static constexpr int max_vector = 128;

  plSocket(int32_t type, const char* name, const char* suffix, uint8_t free_standing);
  plSocket(const plSocket&) = delete;
  plSocket& operator=(const plSocket&) = delete;
  virtual ~plSocket();

  bool open(int32_t new_type);
  bool close();
  // The descriptor belongs to someone else now: the destructor leaves it open.
  void release() { owns = 0; }
  // Takes over the other socket's descriptor with its addresses, type, interest, ownership and
  // name; the giver then calls release. The free-standing flag stays this socket's own: a
  // stack socket that adopts an accepted connection or an RTCP port is still a stack socket.
  void adopt(const plSocket& other);
  // Stack sockets never block a thread that serves many: a connect returns at once and is
  // finished by pl_await_connect.
  bool set_blocking(bool on);

  bool set_keepalive(bool on);
  bool set_tos(int value);
  // The interface of the socket's multicast sends (IP_MULTICAST_IF): the stack's own local
  // address, so that they leave by the interface the stack speaks on.
  bool set_multicast_interface(uint32_t ip);

  // A multicast bind binds the group's port on the any address and joins the group on the
  // interface of `interface_ip` (network order; 0 lets the system choose), with loop-back on
  // so that members on this host hear each other.
  bool bind(const plSocketAddress& address, bool quiet_in_use, bool multicast,
            uint32_t interface_ip = 0);
  bool listen(bool async);
  bool unlisten();
  // True with the client still of type none when no connection is pending.
  bool accept(plSocket* client);
  bool connect(const plSocketAddress& address);

  // 0 none, 1 read only, 2 add read, 3 remove read, 4 write only, 5 add write, 6 remove write.
  void selectevent(int n);
  uint32_t bytes_available();

  // A UDP read takes one datagram: one longer than `size` is dropped whole with the report
  // "failed read <size> bytes from <socket>"; an empty one reads as true with count 0, since
  // a datagram cannot end a UDP socket's reception. A TCP read of 0 bytes (the peer closed) is
  // false. `arrival`, for UDP, receives the local address the datagram came to.
  bool read(void* buffer, int32_t size, int32_t* count, plSocketAddress* source,
            plSocketAddress* arrival = nullptr);

  // Without `sent` a write that does not go out whole is a failure; with it, a write the system
  // takes only in part (or not at all for now) is true with the bytes that went in *sent.
  bool write(const void* data, uint32_t length, const plSocketAddress& destination,
             uint32_t* sent = nullptr);
  bool writev(const plSocketVectorElement* elements, int count, const plSocketAddress& destination,
              uint32_t* sent = nullptr);

  void refresh_local();
  plSocketAddress local_address() const { return local; }
  const char* type_name() const;
  // "plS<address>(id=...:t=...:l=...:r=...:e=<mask>:n=<name><suffix>)".
  char* print(char* buffer) const;

  uint8_t free_standing;
  plSocketId descriptor;
  plSocketAddress local;
  plSocketAddress remote;
  int32_t type = TYPE_NONE;
  uint16_t interest = 0;
  int32_t last_request = 0;
  uint8_t owns = 1;
  const char* name;
  const char* suffix;

 private:
  bool send(const struct iovec* buffers, int count, uint32_t total,
            const plSocketAddress& destination, uint32_t* sent);
  bool read_stream(void* buffer, int32_t size, int32_t* count, plSocketAddress* source);
  bool read_datagram(void* buffer, int32_t size, int32_t* count, plSocketAddress* source,
                     plSocketAddress* arrival);
  void set_option_reported(int level, int option, int value, const char* text);
};
