/*
 * Runs one Linux IPv4 socket, stream or datagram, from creation to closing. open makes the
 * descriptor and sets its options; bind with listen and accept, or connect, give it its addresses;
 * read and write then move the data. The fields descriptor, type, local and remote decide what
 * later calls may do: reads branch on type, and a UDP send without a destination needs a stored
 * remote. Both write forms meet in send, which compares the bytes taken with the total.
 * selectevent only edits a mask and makes no system call. Failure reports usually carry print's
 * one-line summary of the socket.
 */
#include "plsocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "idebug.h"
#include "plkernel.h"

// A report naming this unit; `os` adds the system's last error and its text.
#define PLSOCKET_REPORT(os, ...) \
  error_print(error_location(__FILE__, __LINE__, (os), false), __VA_ARGS__)

namespace {

constexpr int listen_backlog = 128;

// F_SETFL replaces the whole set of status flags, so the current ones are fetched first and only
// O_NONBLOCK is changed in them.
bool set_nonblocking(int fd, bool on) {
  int flags = fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
  return fcntl(fd, F_SETFL, flags) == 0;
}

// POSIX lets the two codes differ, so both are tested even though Linux gives them one value.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

}  // namespace

// Keeps the two name pointers without copying the text, so the strings must outlive the socket. A
// failed open is not signalled from here; the caller sees it by an invalid descriptor.
plSocket::plSocket(int32_t new_type, const char* socket_name, const char* name_suffix,
                   uint8_t alone)
    : free_standing(alone), name(socket_name), suffix(name_suffix) {
  if (new_type != TYPE_NONE) open(new_type);
}

// Closes only while owns is set. After release the descriptor belongs to the socket that adopted
// it, and closing it here would cut that one off.
plSocket::~plSocket() {
  if (owns && descriptor.valid() && ::close(descriptor.fd()) != 0) {
    char text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "failed closing %s in ~plSocket", print(text));
  }
}

// Opening again with the same type is a no-op that keeps the descriptor and its addresses. Any
// other type closes the old socket first, even if the new type is then refused. The new descriptor
// is in blocking mode until set_blocking(false) or an async listen changes it.
bool plSocket::open(int32_t new_type) {
  if (new_type == type && descriptor.valid()) return true;
  if (type != TYPE_NONE) close();
  if (new_type == TYPE_NONE) {
    PLSOCKET_REPORT(false, "open(): cannot open with none type");
    return false;
  }
  if (new_type != TYPE_TCP && new_type != TYPE_UDP) {
    PLSOCKET_REPORT(false, "plSocket(): unsupported socket type");
    return false;
  }
  // The type is set before the system call, so a failed creation leaves a type with an invalid
  // descriptor. The validity test at the top then keeps the next open of that type from returning
  // early, and close resets the type.
  type = new_type;
  // Close-on-exec: a program the host process starts must not keep the stack's connections
  // open after the stack closed them.
  int fd = ::socket(AF_INET, (type == TYPE_TCP ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  char text[FORMAT_BUFFER_SIZE];
  if (fd < 0) {
    PLSOCKET_REPORT(true, "unable to create system socket for %s", print(text));
    return false;
  }
  // Wrapping the descriptor here draws a fresh opening number, so a poll result for an earlier
  // socket with the same descriptor number does not match this one.
  descriptor = plSocketId(fd);
  local = remote = plSocketAddress();
  if (type == TYPE_TCP) {
    // With TCP_NODELAY small writes go out at once instead of waiting for earlier data to be
    // acknowledged.
    set_option_reported(IPPROTO_TCP, TCP_NODELAY, 1, "cannot set TCP_NODELAY on %s");
  } else {
    // The arrival address of each datagram comes with it (see read).
    set_option_reported(IPPROTO_IP, IP_PKTINFO, 1, "cannot set IP_PKTINFO on %s");
  }
  return true;
}

// For options the socket can work without: a failure is reported and the caller carries on. The
// text is a format string and needs exactly one %s, which takes the socket's description.
void plSocket::set_option_reported(int level, int option, int value, const char* text) {
  if (setsockopt(descriptor.fd(), level, option, &value, sizeof value) != 0) {
    char socket_text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, text, print(socket_text));
  }
}

// Unlike the destructor this does not look at owns, so it is not for a socket that has released
// its descriptor. The state is cleared even if the system call fails, because Linux frees the
// descriptor number anyway and a second close could hit a newer file. The interest mask and the
// names stay.
bool plSocket::close() {
  if (descriptor.valid() && ::close(descriptor.fd()) != 0) {
    char text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "failed close %s", print(text));
  }
  descriptor = plSocketId();
  local = remote = plSocketAddress();
  type = TYPE_NONE;
  return true;
}

// Copying the descriptor keeps its opening number, so polls already made on it still match. Until
// the giver calls release both sockets own the descriptor. The order matters: owns is copied as it
// stands, so a release made before adopt would leave nobody to close it. A descriptor held here
// before is overwritten, not closed.
void plSocket::adopt(const plSocket& other) {
  descriptor = other.descriptor;
  local = other.local;
  remote = other.remote;
  type = other.type;
  interest = other.interest;
  last_request = other.last_request;
  owns = other.owns;
  name = other.name;
  suffix = other.suffix;
}

bool plSocket::set_blocking(bool on) {
  if (set_nonblocking(descriptor.fd(), !on)) return true;
  char text[FORMAT_BUFFER_SIZE];
  PLSOCKET_REPORT(true, "unable to set async mode on %s", print(text));
  return false;
}

bool plSocket::set_keepalive(bool on) {
  char text[FORMAT_BUFFER_SIZE];
  if (type != TYPE_TCP) {
    PLSOCKET_REPORT(false, "Trying to turn KEEPALIVE on/off for a non TCP socket!");
    return false;
  }
  int value = on ? 1 : 0;
  if (setsockopt(descriptor.fd(), SOL_SOCKET, SO_KEEPALIVE, &value, sizeof value) != 0) {
    PLSOCKET_REPORT(true, "cannot set SO_KEEPALIVE %s on %s", on ? "on" : "off", print(text));
    return false;
  }
  return true;
}

// A failure to read the present value ends the call before anything is changed. The value read is
// not compared with the new one, so the option is set even if it already matches.
bool plSocket::set_tos(int value) {
  char text[FORMAT_BUFFER_SIZE];
  int current = 0;
  socklen_t length = sizeof current;
  if (getsockopt(descriptor.fd(), IPPROTO_IP, IP_TOS, &current, &length) != 0) {
    PLSOCKET_REPORT(true, "cannot get IP_TOS (%d / %d) on %s", static_cast<int>(length), 4,
                    print(text));
    return false;
  }
  if (setsockopt(descriptor.fd(), IPPROTO_IP, IP_TOS, &value, sizeof value) != 0) {
    PLSOCKET_REPORT(true, "cannot set IP_TOS=0x%x on %s", value, print(text));
    return false;
  }
  return true;
}

bool plSocket::set_multicast_interface(uint32_t ip) {
  in_addr address{};
  address.s_addr = ip;
  if (setsockopt(descriptor.fd(), IPPROTO_IP, IP_MULTICAST_IF, &address, sizeof address) != 0) {
    char text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "cannot set multicast on if %x on %s", ntohl(ip), print(text));
    return false;
  }
  return true;
}

bool plSocket::bind(const plSocketAddress& address, bool quiet_in_use, bool multicast,
                    uint32_t interface_ip) {
  const plSocketAddress bound = multicast ? plSocketAddress(uint32_t{0}, address.port()) : address;
  // A listener must get its port back while old connections sit in TIME_WAIT, and every member
  // of a group on this host binds the group's port. Ordinary UDP ports stay exclusive: the RTP
  // port search relies on "in use".
  if (type == TYPE_TCP || multicast) {
    set_option_reported(SOL_SOCKET, SO_REUSEADDR, 1, "failed setting reuse-sock on %s");
  }
  sockaddr_in record;
  bound.to_record(&record);
  if (::bind(descriptor.fd(), reinterpret_cast<sockaddr*>(&record), sizeof record) != 0) {
    // A caller trying one port after another passes quiet_in_use, so a taken port costs a plain
    // false without a report. errno must be tested before any other call can change it.
    if (errno == EADDRINUSE && quiet_in_use) return false;
    char text[FORMAT_BUFFER_SIZE];
    char address_text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "failed binding %s to %s", print(text), bound.print(address_text));
    return false;
  }
  if (multicast) {
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = address.ip();
    membership.imr_interface.s_addr = interface_ip;
    // A failed join is reported but does not undo the bind: the socket keeps its port and the
    // method still returns true.
    if (setsockopt(descriptor.fd(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership,
                   sizeof membership) != 0) {
      char text[FORMAT_BUFFER_SIZE];
      PLSOCKET_REPORT(true, "failed joining multicast group on %s", print(text));
    }
    set_option_reported(IPPROTO_IP, IP_MULTICAST_LOOP, 1, "cannot set multicast loop on %s");
  }
  // Reads the address back because a bind to port 0 lets the system pick the port, and only
  // getsockname tells which.
  refresh_local();
  return true;
}

bool plSocket::listen(bool async) {
  char text[FORMAT_BUFFER_SIZE];
  set_option_reported(SOL_SOCKET, SO_REUSEADDR, 1, "failed setting reuse-sock on %s");
  if (::listen(descriptor.fd(), listen_backlog) != 0) {
    PLSOCKET_REPORT(true, "failed listen(fd, %i) on %s", listen_backlog, print(text));
    return false;
  }
  if (!set_nonblocking(descriptor.fd(), async)) {
    PLSOCKET_REPORT(true, "unable to set async mode on %s", print(text));
    return false;
  }
  return true;
}

// Shrinks the queue of pending connections to the minimum without closing: the descriptor, its
// port and the type stay as they are.
bool plSocket::unlisten() {
  if (::listen(descriptor.fd(), 0) != 0) {
    char text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "failed unlisten on %s", print(text));
    return false;
  }
  return true;
}

// The result alone does not tell whether a connection came: true with the client's type still none
// means nothing was pending. The client must start with type none, otherwise its present
// descriptor would be overwritten.
bool plSocket::accept(plSocket* client) {
  char text[FORMAT_BUFFER_SIZE];
  char client_text[FORMAT_BUFFER_SIZE];
  if (client->type != TYPE_NONE) {
    PLSOCKET_REPORT(false, "bad sock (%s) to accepton %s: must be type-none socket",
                    client->print(client_text), print(text));
    return false;
  }
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  // Accepted sockets are non-blocking as every other socket of the stack.
  int fd = ::accept4(descriptor.fd(), reinterpret_cast<sockaddr*>(&peer), &length,
                     SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) {
    if (would_block(errno)) return true;
    PLSOCKET_REPORT(true, "failed accept on %s", print(text));
    return false;
  }
  client->descriptor = plSocketId(fd);
  client->type = type;
  client->refresh_local();
  client->remote = plSocketAddress(peer);
  return true;
}

// For a non-blocking TCP socket, true may mean only that the attempt has begun (EINPROGRESS).
// remote is cleared first, so after a failure it is null and does not name an earlier peer. On UDP
// this only fixes the default peer that send uses when no destination is given.
bool plSocket::connect(const plSocketAddress& address) {
  remote = plSocketAddress();
  sockaddr_in record;
  address.to_record(&record);
  if (::connect(descriptor.fd(), reinterpret_cast<sockaddr*>(&record), sizeof record) != 0 &&
      errno != EINPROGRESS) {
    char text[FORMAT_BUFFER_SIZE];
    char address_text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "failed connect %s to %s", print(text), address.print(address_text));
    return false;
  }
  remote = address;
  // Connecting an unbound socket makes the system choose its local address and port, so they are
  // known only now.
  refresh_local();
  return true;
}

// Requests 1 and 4 replace the whole mask, the others add or remove one bit. From WANT_READ (1),
// request 5 gives 3 and request 3 then leaves 2, which is write only. last_request records the
// number even if it is unknown and the mask stays unchanged.
void plSocket::selectevent(int n) {
  last_request = n;
  switch (n) {
    case 0:
      interest = 0;
      break;
    case 1:
      interest = WANT_READ;
      break;
    case 2:
      interest |= WANT_READ;
      break;
    case 3:
      interest &= ~WANT_READ;
      break;
    case 4:
      interest = WANT_WRITE;
      break;
    case 5:
      interest |= WANT_WRITE;
      break;
    case 6:
      interest &= ~WANT_WRITE;
      break;
    default:
      PLSOCKET_REPORT(false, "Unknown event at plSocket::selectevent() : %d", n);
  }
}

// For TCP this counts all queued bytes, for UDP on Linux only those of the next datagram. Since a
// failed query also gives 0, the result cannot tell an error from an empty queue.
uint32_t plSocket::bytes_available() {
  int count = 0;
  if (ioctl(descriptor.fd(), FIONREAD, &count) != 0) {
    char text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "FIONREAD failed on %s", print(text));
    return 0;
  }
  return static_cast<uint32_t>(count);
}

bool plSocket::read(void* buffer, int32_t size, int32_t* count, plSocketAddress* source,
                    plSocketAddress* arrival) {
  SDK_ASSERT(count != nullptr, "readp");
  if (size < 0) {
    PLSOCKET_REPORT(false, "Size exceeds INT-MAX : %d", size);
    size = INT32_MAX;
  }
  if (type == TYPE_TCP) return read_stream(buffer, size, count, source);
  if (type == TYPE_UDP) return read_datagram(buffer, size, count, source, arrival);
  PLSOCKET_REPORT(false, "Cannot read from socket of type none");
  return false;
}

// False covers two cases: after an orderly close by the peer *count is 0, while after an error,
// including nothing to read on a non-blocking socket, *count is not written. The source is the
// stored remote, as a stream has one peer.
bool plSocket::read_stream(void* buffer, int32_t size, int32_t* count, plSocketAddress* source) {
  ssize_t n = ::recv(descriptor.fd(), buffer, static_cast<size_t>(size), 0);
  if (n < 0) {
    char text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "failed recv %d bytes from %s", size, print(text));
    return false;
  }
  *count = static_cast<int32_t>(n);
  if (source != nullptr) *source = remote;
  return n > 0;
}

bool plSocket::read_datagram(void* buffer, int32_t size, int32_t* count, plSocketAddress* source,
                             plSocketAddress* arrival) {
  sockaddr_in from{};
  iovec piece{buffer, static_cast<size_t>(size)};
  // CMSG macros read headers straight from this buffer, so it needs the alignment of cmsghdr.
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
  msghdr message{};
  message.msg_name = &from;
  message.msg_namelen = sizeof from;
  message.msg_iov = &piece;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  // MSG_TRUNC gives the datagram's real length: a longer one is not passed on cut short.
  ssize_t n = ::recvmsg(descriptor.fd(), &message, MSG_TRUNC);
  char text[FORMAT_BUFFER_SIZE];
  if (n < 0) {
    PLSOCKET_REPORT(true, "failed recvfrom %d bytes from %s", size, print(text));
    return false;
  }
  // With a 1500-byte buffer and a 1600-byte datagram n is 1600, so the datagram is refused. The
  // receive itself succeeded and set no error, hence EMSGSIZE is stored by hand for the report.
  if (n > size || (message.msg_flags & MSG_TRUNC)) {
    pl_set_last_error(EMSGSIZE);
    PLSOCKET_REPORT(true, "failed read %d bytes from %s", size, print(text));
    *count = 0;
    return false;
  }
  *count = static_cast<int32_t>(n);
  if (source != nullptr) *source = plSocketAddress(from);
  if (arrival != nullptr) {
    *arrival = plSocketAddress();
    // IP_PKTINFO carries an address but no port, so the port comes from local. If the control data
    // has no such entry, arrival stays the null address.
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
      if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        in_pktinfo info;
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        // The local address it came to; for a group datagram the interface's, not the group.
        *arrival = plSocketAddress(info.ipi_spec_dst.s_addr, local.port());
      }
    }
  }
  return true;
}

bool plSocket::write(const void* data, uint32_t length, const plSocketAddress& destination,
                     uint32_t* sent) {
  // iovec has no const form; the cast is sound because sendmsg only reads the bytes.
  iovec piece{const_cast<void*>(data), length};
  return send(&piece, 1, length, destination, sent);
}

bool plSocket::writev(const plSocketVectorElement* elements, int count,
                      const plSocketAddress& destination, uint32_t* sent) {
  if (count > max_vector) {
    char text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(false, "writev: cant write %d vector, max %d on %s", count, max_vector,
                    print(text));
    return false;
  }
  iovec pieces[max_vector];
  uint32_t total = 0;
  for (int i = 0; i < count; ++i) {
    pieces[i] = iovec{const_cast<void*>(elements[i].data), elements[i].length};
    total += elements[i].length;
  }
  return send(pieces, count, total, destination, sent);
}

// The common end of write and writev. A null destination means the connected peer, and total must
// be the sum of the buffer lengths, because success is judged by comparing it with the bytes
// taken. *sent starts at 0, so a dropped datagram returns true with 0 bytes counted.
bool plSocket::send(const iovec* buffers, int count, uint32_t total,
                    const plSocketAddress& destination, uint32_t* sent) {
  char text[FORMAT_BUFFER_SIZE];
  const bool given = !destination.is_null();
  if (sent != nullptr) *sent = 0;
  if (type == TYPE_TCP && given) {
    PLSOCKET_REPORT(false, "write: cannot sendto on a tcp socket");
    return false;
  }
  if (type == TYPE_UDP && ((!given && remote.is_null()) || (given && destination.ip() == 0))) {
    return true;  // nowhere to send to: the datagram is dropped, as an unconnected send would be
  }
  sockaddr_in record;
  destination.to_record(&record);
  msghdr message{};
  if (given) {
    message.msg_name = &record;
    message.msg_namelen = sizeof record;
  }
  message.msg_iov = const_cast<iovec*>(buffers);
  message.msg_iovlen = static_cast<size_t>(count);
  // Never blocking, whatever the descriptor's mode: a select thread must not stall in a write.
  ssize_t n = ::sendmsg(descriptor.fd(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
  // Saved at once, since later calls may overwrite errno before it is tested and reported.
  const int error = errno;
  const uint32_t went = n > 0 ? static_cast<uint32_t>(n) : 0;
  if (n == static_cast<ssize_t>(total)) {
    if (sent != nullptr) *sent = went;
    return true;
  }
  // Taken in part, or not yet: the caller that counts keeps the rest queued.
  if (sent != nullptr && (n >= 0 || would_block(error))) {
    *sent = went;
    return true;
  }
  // A partial write is no system error, so 0 is stored to keep an old error code out of the
  // report.
  pl_set_last_error(n < 0 ? static_cast<uint32_t>(error) : 0);
  if (type == TYPE_TCP) {
    PLSOCKET_REPORT(true, "writev: failed write %db on %s, only %d", total, print(text),
                    static_cast<int>(went));
  } else {
    char address_text[FORMAT_BUFFER_SIZE];
    PLSOCKET_REPORT(true, "writev: failed sendmsg %db on %s to %s, only %d", total, print(text),
                    (given ? destination : remote).print(address_text), static_cast<int>(went));
  }
  return false;
}

// If the query fails, local keeps its former value.
void plSocket::refresh_local() {
  sockaddr_in record{};
  socklen_t length = sizeof record;
  if (getsockname(descriptor.fd(), reinterpret_cast<sockaddr*>(&record), &length) == 0) {
    local = plSocketAddress(record);
  }
}

const char* plSocket::type_name() const {
  switch (type) {
    case TYPE_NONE:
      return "none";
    case TYPE_TCP:
      return "tcp";
    case TYPE_UDP:
      return "udp";
    default:
      return "bad";
  }
}

// The buffer must hold FORMAT_BUFFER_SIZE characters. The three parts need separate buffers
// because they are all arguments of one format call.
char* plSocket::print(char* buffer) const {
  char id[FORMAT_BUFFER_SIZE];
  char here[FORMAT_BUFFER_SIZE];
  char there[FORMAT_BUFFER_SIZE];
  return format_buffer(buffer, "plS%lx(id=%s:t=%s:l=%s:r=%s:e=%x:n=%s%s)",
                       reinterpret_cast<unsigned long>(this), descriptor.print(id), type_name(),
                       local.print(here), remote.print(there), interest,
                       name != nullptr ? name : ".", suffix != nullptr ? suffix : "");
}
