/*
 * Carries out the socket requests of the stack's modules and reports their outcome as events.
 * Requests arrive through serial_event(), readiness through io_event() from a select thread; the
 * two sides meet in the read and write queues, the receive mode and the select interest, which are
 * changed under the select thread's lock in most places. Incoming data goes from read_data() into
 * the read queue and from there through iopostread() to the owner; outgoing data is queued by
 * write_request() and sent by iowrite(). A stream connect is started by a request, timed by a
 * helper thread and concluded on readiness. Failures after opening generally end in ioclose(),
 * which tells the owner by a shutdown event.
 */
#include "socket.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "idebug.h"
#include "kernel.h"
#include "kernel_trace.h"
#include "memman.h"
#include "packet.h"
#include "socket_events.h"
#include "sockets.h"

namespace {

memman_class& SocketClass() {
  static memman_class* const c = memory_manager.add_class("Socket", sizeof(Socket), nullptr);
  return *c;
}

#define SOCKET_REPORT(...) error_print(error_location(__FILE__, __LINE__, false, false), __VA_ARGS__)

// The largest buffer of the buffer manager: one read takes at most this much.
constexpr int32_t kMaxRead = 2048;

// The constructor reports a bit outside this mask, so a new option has to be added here as well.
constexpr uint32_t kKnownOptions = 0x01 | 0x02 | SOCKET_OPTION_KEEPALIVE |
                                   SOCKET_OPTION_AUTO_RECEIVE | SOCKET_OPTION_0X10 |
                                   SOCKET_OPTION_PRIORITIZED;

bool is_multicast(uint32_t network_ip) {
  const uint8_t first = static_cast<uint8_t>(network_ip & 0xFF);
  return first >= 224 && first <= 239;
}

bool is_magic_port(uint16_t port) { return port >= 5004 && port <= 5006; }

// Holds a select thread's Mutex for a scope.
class SelectGuard {
 public:
  // A socket without a select thread passes null here, and then nothing is locked. Some callers
  // take the guard again while they hold it (iowrite() under write_request(), ioclose() under
  // iopostread()), so the lock has to allow nested locking by one thread.
  explicit SelectGuard(SocketAsyncIo* io) : io_(io) {
    if (io_ != nullptr) io_->lock();
  }
  ~SelectGuard() {
    if (io_ != nullptr) io_->unlock();
  }
  SelectGuard(const SelectGuard&) = delete;
  SelectGuard& operator=(const SelectGuard&) = delete;

 private:
  SocketAsyncIo* io_;
};

// The Socket whose RTCP companion holds the port `key` points to.
bool holds_companion_port(plSocket* member, const void* key) {
  // Only members with free_standing 0 may be cast to Socket; the plain plSocket objects have no
  // companion field to read.
  if (member->free_standing != 0) return false;
  const plSocket* companion = static_cast<Socket*>(member)->companion;
  return companion != nullptr && companion->local.port() == *static_cast<const uint16_t*>(key);
}

}  // namespace

// ---- connect thread ---------------------------------------------------------------------

void SocketConnectThread::start(int descriptor, const plSocketAddress& to) {
  finished = 0;
  // A cancel() before this leaves wake_ raised, which would end the new wait at once.
  wake_.reset();
  descriptor_ = descriptor;
  destination = to;
  char address[FORMAT_BUFFER_SIZE];
  char name[FORMAT_BUFFER_SIZE];
  std::snprintf(name, sizeof name, "ThreadSocketAsyncConnect(%s)", to.print(address));
  Thread::start(nullptr, name);
}

void SocketConnectThread::cancel() {
  // Raising wake_ comes first, so that the wait in run() ends early and the join below does not
  // last until the connect's time limit.
  wake_.raise();
  stop();
  wait();
  finished = 0;
}

void SocketConnectThread::reap() {
  // A thread that is still waiting is left alone, so a request handler calling this does not block
  // on a connect under way.
  if (finished.load() == 0) return;
  stop();
  wait();
  finished = 0;
}

void SocketConnectThread::run(void*) {
  // The thread only limits the time. Whether the connect succeeded is decided by finish_connect()
  // on the select thread.
  if (pl_await_connect(descriptor_, wake_, limit_ms) == pl_connect_result::timed_out) {
    pl_abort_connect(descriptor_);
  }
  // Set last, since reap() joins the thread as soon as it sees this.
  finished = 1;
}

// ---- construction -----------------------------------------------------------------------

void* Socket::operator new(size_t size) { return SocketClass().alloc(static_cast<int>(size)); }

void Socket::operator delete(void* memory) { SocketClass().free(memory); }

// No descriptor is opened here: the plSocket part starts as TYPE_NONE, and platform_type keeps the
// type that open() will use on a connect or bind. index_of(this) presumes memory from the class's
// operator new, so a Socket has to be created with new.
Socket::Socket(int32_t socket_kind, uint32_t socket_options, Sockets* owner_module,
               kernel_level* socket_level, const char* socket_name, bool trace_on, bool rtp)
    : serial(socket_level, socket_name, SocketClass().index_of(this), trace_on, owner_module),
      plSocket(TYPE_NONE, socket_name, nullptr, 0),
      options(socket_options),
      kind(socket_kind),
      module(owner_module),
      factory(owner_module),
      keepalive((socket_options & SOCKET_OPTION_KEEPALIVE) != 0),
      prioritized((socket_options & SOCKET_OPTION_PRIORITIZED) != 0),
      auto_receive((socket_options & SOCKET_OPTION_AUTO_RECEIVE) != 0),
      option_10((socket_options & SOCKET_OPTION_0X10) != 0),
      rtp_trace(rtp ? 1 : 0) {
  if (kind == SOCKET_TCP) {
    platform_type = TYPE_TCP;
  } else if (kind == SOCKET_UDP || kind == SOCKET_RTP) {
    platform_type = TYPE_UDP;
  } else {
    SOCKET_REPORT("Socket(): bad socket type");
  }
  if (const uint32_t unknown = socket_options & ~kKnownOptions) {
    SOCKET_REPORT("unimplemented socket option(s) 0x%lx", static_cast<unsigned long>(unknown));
  }
}

Socket::HandlerScope::~HandlerScope() {
  // Handlers can nest, and only the outermost one carries out a postponed deletion: with handlers
  // at 2 the inner scope leaves 1 and the object stays. After this line the socket may be gone.
  if (--s_->handlers == 0 && s_->doomed) delete s_;
}

void Socket::destroy(Socket* s) {
  // A handler further up the call stack still uses the object, so the deletion is left to its
  // HandlerScope.
  if (s->handlers > 0) {
    s->doomed = 1;
  } else {
    delete s;
  }
}

// The connect thread is joined first: it must not wait on a descriptor that closes. Requests
// still queued to the socket and results queued from it go with it: a module stop destroys
// sockets whose owners are in the middle of a conversation with them.
Socket::~Socket() {
  connector.cancel();
  factory->rm_socket(this, true);
  kernel().forget_serial(this);
  delete companion;
  delete pending;
}

// ---- requests ---------------------------------------------------------------------------

void Socket::serial_event(serial*, event* e) {
  // Declared first and so destroyed last: if the socket is doomed while the request is handled, it
  // lives until everything below is done.
  HandlerScope scope(this);
  reap_connect_thread();
  switch (e->code) {
    case SOCKET_CONNECT_CODE:
      on_connect(*static_cast<SOCKET_CONNECT*>(e));
      break;
    case SOCKET_BIND_CODE:
      on_bind(*static_cast<SOCKET_BIND*>(e));
      break;
    case SOCKET_LISTEN_CODE:
      on_listen();
      break;
    case SOCKET_LISTEN_CANCEL_CODE:
      on_listen_cancel();
      break;
    case SOCKET_ACCEPT_CODE:
      on_accept(static_cast<SOCKET_ACCEPT*>(e)->socket);
      break;
    case SOCKET_SHUTDOWN_CODE:
      // A shutdown is queued as a record without data, so it takes effect only after the sends
      // queued before it.
      write_request(nullptr, plSocketAddress());
      break;
    case SOCKET_SEND_CODE:
      write_request(static_cast<SOCKET_SEND*>(e)->take_data(), plSocketAddress());
      break;
    case SOCKET_SENDTO_CODE: {
      auto* request = static_cast<SOCKET_SENDTO*>(e);
      write_request(request->take_data(), plSocketAddress(ip_value(request->address), request->port));
      break;
    }
    case SOCKET_RECV_CODE:
      on_recv(*static_cast<SOCKET_RECV*>(e));
      break;
    default: {
      char printed[FORMAT_BUFFER_SIZE];
      e->print_name(printed, sizeof printed);
      SOCKET_REPORT("Socket::serial_event: unknown type %s (%u)", printed, e->code);
    }
  }
  e->discard();
}

void Socket::reap_connect_thread() { connector.reap(); }

void Socket::send_shutdown() {
  SOCKET_SHUTDOWN done(0);
  send_user(&done);
}

void Socket::take_local() {
  local_addr = ip_of(local.ip());
  local_port = local.port();
}

// Every stack socket is non-blocking: a select thread serves many, and a connect only starts.
bool Socket::open(int32_t type_to_open) {
  // The connect thread is joined before the descriptor closes, as it may still be waiting on it.
  connector.cancel();
  {
    // The select thread reads the descriptor while it builds its poll.
    SelectGuard guard(select_thread);
    if (descriptor.valid()) plSocket::close();
    if (!plSocket::open(type_to_open)) return false;
  }
  set_blocking(false);
  apply_options();
  return true;
}

void Socket::apply_options() {
  char text[FORMAT_BUFFER_SIZE];
  // An option that cannot be set is reported but does not make the open fail.
  if (prioritized && !set_tos(static_cast<int>(module->tos))) {
    SOCKET_REPORT("%s not prioritized", print(text));
  }
  if (type == TYPE_TCP && !set_keepalive(keepalive != 0)) {
    SOCKET_REPORT("cannot set keepalive(%s) on %s", keepalive ? "on" : "off", print(text));
  }
  // Group datagrams leave by the interface the stack speaks on, not by whatever the system
  // picks (loopback while other interfaces exist).
  if (type == TYPE_UDP && module->local.ip() != 0) set_multicast_interface(module->local.ip());
}

void Socket::on_connect(const SOCKET_CONNECT& request) {
  const plSocketAddress destination(ip_value(request.address), request.port);
  char text[FORMAT_BUFFER_SIZE];
  if (!open(platform_type)) {
    SOCKET_REPORT("unable to open socket %s for CONNECT", print(text));
    send_shutdown();
    return;
  }
  // Without a destination the request merely opens the socket, and a UDP connect needs no
  // handshake. Both are answered at once, while a TCP connect is answered later by
  // finish_connect().
  if (destination.is_null() || type == TYPE_UDP) {
    if (!destination.is_null() && !connect(destination)) {
      SOCKET_REPORT("unable to connect %s for CONNECT", print(text));
      send_shutdown();
      return;
    }
    take_local();
    SOCKET_CONNECT_COMPLETE done;
    send_user(&done);
    return;
  }
  // Stored before the attempt, because connect_failed() prints it even when the thread was never
  // started.
  connector.destination = destination;
  if (!connect(destination)) {
    connect_failed();  // refused at once: told as a connect that fails later is
    return;
  }
  // The state has to be set before the interest: io_event() uses it to tell the end of a connect
  // from an ordinary chance to write.
  io_state = IO_CONNECTING;
  connector.start(descriptor.fd(), destination);
  set_select(5, true);
}

// The connect under way has ended (the descriptor became writable): on the select thread.
void Socket::finish_connect() {
  io_state = IO_IDLE;
  if (!pl_connect_succeeded(descriptor.fd())) {
    connect_failed();
    return;
  }
  // Sends requested during the connect are still queued, since a writable event led here instead
  // of to iowrite(). With such records the interest stays for the next event; with none there is
  // nothing to write.
  if (write_queue.count() == 0) set_select(6, true);
  // The system chooses the local address while connecting, so it is fetched again before
  // take_local() copies it.
  refresh_local();
  take_local();
  SOCKET_CONNECT_COMPLETE done;
  send_user(&done);
}

// The owner learns of a failed connect as of any other end of the socket, rather than waiting
// on its own timer.
void Socket::connect_failed() {
  char text[FORMAT_BUFFER_SIZE];
  char address[FORMAT_BUFFER_SIZE];
  char thread[FORMAT_BUFFER_SIZE];
  SOCKET_REPORT("failed conn %s to %s in %s", print(text), connector.destination.print(address),
                connector.print(thread));
  io_state = IO_IDLE;
  ioclose();
}

void Socket::on_bind(const SOCKET_BIND& request) {
  const plSocketAddress destination(ip_value(request.address), request.port);
  bool bound;
  if (kind == SOCKET_RTP) {
    // Port 0 asks for a fresh RTP and RTCP pair. Any other port claims the RTCP half of a pair
    // bound earlier: if RTP got 6000, a second socket binding 6001 takes over its companion.
    bound = request.port == 0 ? bind_rtp_pair(destination.ip()) : take_over_rtcp(destination);
  } else {
    bound = bind_ordinary(destination);
  }
  if (!bound) {
    // A pair that was only half bound must not leave its RTCP socket behind.
    delete companion;
    companion = nullptr;
    SOCKET_BIND_RESULT failed(ip_addr(), 0, 1);
    send_user(&failed);
    return;
  }
  take_local();
  SOCKET_BIND_RESULT done(local_addr, local_port, 0);
  send_user(&done);
  if (auto_receive) {
    {
      SelectGuard guard(select_thread);
      // With auto_receive the socket acts as if a receive were always pending, so iopostread()
      // does not clear this mode after an answer.
      receive_mode = 1;
      set_select(2, false);
    }
    iopostread("SOCKET_BIND");
  }
}

// The media module's three ports 5004 to 5006 move together: when 5004 is taken, the first of
// them finds a common offset (a multiple of 4) that the others then use too.
bool Socket::bind_ordinary(const plSocketAddress& requested) {
  const uint16_t port = requested.port();
  // With magic_offset at 8, a request for 5004 binds 5012 and one for 5005 binds 5013.
  const bool magic = kind == SOCKET_UDP && is_magic_port(port);
  const bool multicast = kind == SOCKET_UDP && is_multicast(requested.ip());
  const plSocketAddress destination(requested.ip(),
                                    static_cast<uint16_t>(magic ? port + module->magic_offset : port));
  char text[FORMAT_BUFFER_SIZE];
  if (!open(platform_type)) {
    SOCKET_REPORT("cant create plSocket for bind on %s", print(text));
    return false;
  }
  if (bind(destination, magic, multicast, module->local.ip())) return true;
  // An offset that is already set may be in use by the other ports of the group, so it is not
  // moved again; the bind then fails.
  if (magic && module->magic_offset == 0) {
    // Tries the offsets 4, 8 and so on up to 1000, at most 250 binds. In steps of 4 the groups of
    // three ports do not overlap: 5004 to 5006, then 5008 to 5010.
    while (module->magic_offset < 1000) {
      module->magic_offset += 4;
      const plSocketAddress moved(requested.ip(), static_cast<uint16_t>(port + module->magic_offset));
      if (bind(moved, true, false)) return true;
    }
    SOCKET_REPORT("tried to bind magic socket, but giving up");
  }
  char address[FORMAT_BUFFER_SIZE];
  SOCKET_REPORT("cant bind %s to %s", print(text), destination.print(address));
  return false;
}

// Binds RTP to a port from the module's range and the companion to the port above it. Each port
// drawn uses up one try, whichever of the two binds fails, so the search ends.
bool Socket::bind_rtp_pair(uint32_t ip) {
  int tries = Sockets::rtp_port_tries();
  char text[FORMAT_BUFFER_SIZE];
  for (;;) {
    if (!open(TYPE_UDP)) {
      SOCKET_REPORT("failed to allocate RTP socket pair for %s", print(text));
      return false;
    }
    // The companion is kept from one round to the next: it failed to bind and can try another
    // port, whereas the RTP socket is already bound and has to be reopened.
    if (companion == nullptr) {
      companion = new plSocket(TYPE_UDP, serial::name, "-RTCP", 1);
      if (!companion->descriptor.valid()) {
        SOCKET_REPORT("failed to allocate RTP socket pair for %s", print(text));
        return false;
      }
    }
    uint32_t port;
    do {
      port = module->next_rtp_port();
      --tries;
      if (bind(plSocketAddress(ip, static_cast<uint16_t>(port)), true, false)) break;
      if (tries == 0) {
        SOCKET_REPORT("out of valid RTP ports");
        return false;
      }
    } while (true);
    if (companion->bind(plSocketAddress(ip, static_cast<uint16_t>(port + 1)), true, false)) {
      return true;
    }
    // The guard ends with this round, before open() takes the lock for the next one.
    SelectGuard guard(select_thread);
    plSocket::close();
    if (tries <= 0) return false;
  }
}

bool Socket::take_over_rtcp(const plSocketAddress& destination) {
  const uint16_t port = destination.port();
  if (plSocket* found = factory->find_socket(&port, &holds_companion_port)) {
    auto* other = static_cast<Socket*>(found);
    connector.cancel();
    SelectGuard guard(select_thread);
    if (descriptor.valid()) plSocket::close();
    // The order matters: the descriptor is adopted, then the companion gives it up, and only then
    // is the companion deleted and the other socket's pointer cleared.
    adopt(*other->companion);
    other->companion->release();
    delete other->companion;
    other->companion = nullptr;
    return true;
  }
  // A multicast group can be received without a local RTP socket, so it gets a descriptor of its
  // own; a unicast port without a matching pair is an error.
  if (!is_multicast(destination.ip())) {
    SOCKET_REPORT("cant find RTP socket for port %i", port);
    return false;
  }
  {
    SelectGuard guard(select_thread);
    // Withdrawing the interest overwrites last_request, so it is saved here and requested again
    // for the new descriptor.
    const int32_t remembered = last_request;
    set_select(0, false);
    plSocket::close();
    plSocket::open(TYPE_UDP);
    set_select(remembered, false);
  }
  if (!bind(destination, false, true, module->local.ip())) {
    SOCKET_REPORT("failed rtp multicast bind: port %i unavailable", port);
    return false;
  }
  return true;
}

void Socket::on_listen() {
  if (!listen(true)) {
    char text[FORMAT_BUFFER_SIZE];
    SOCKET_REPORT("unable to listen on %s", print(text));
    // The owner would otherwise wait in vain for connections.
    send_shutdown();
    return;
  }
  // From here on ioread() accepts clients instead of reading data.
  io_state = IO_LISTENING;
  set_select(1, true);
}

void Socket::on_listen_cancel() {
  if (!unlisten()) {
    char text[FORMAT_BUFFER_SIZE];
    SOCKET_REPORT("unable to unlisten on %s", print(text));
  }
  // The owner gets its completion even when unlisten() failed, so it does not wait for an answer
  // that never comes.
  io_state = IO_IDLE;
  set_select(3, true);
  SOCKET_LISTEN_CANCEL_COMPLETE done;
  send_user(&done);
}

void Socket::on_accept(Socket* taker) {
  if (pending == nullptr) {
    char text[FORMAT_BUFFER_SIZE];
    SOCKET_REPORT("SOCKET_ACCEPT with no client pending - ignored on %s", print(text));
    return;
  }
  plSocket* connection = pending;
  pending = nullptr;
  // Accepting without a taker refuses the client: its connection is closed by the deletion.
  if (taker == nullptr) {
    delete connection;
  } else {
    taker->adopt_connection(connection);
  }
  // The listener paused when it reported this client, and goes on only now. One client is held at
  // a time; further ones wait in the system's backlog.
  if (io_state == IO_LISTENING) set_select(2, true);
  if (taker != nullptr) {
    SOCKET_ACCEPT_COMPLETE done;
    // The completion goes to the owner of the socket that took the connection, not to the
    // listener's.
    taker->send_user(&done);
  }
}

void Socket::adopt_connection(plSocket* connection) {
  connector.cancel();
  SelectGuard guard(select_thread);
  if (descriptor.valid()) plSocket::close();
  adopt(*connection);
  connection->release();
  delete connection;
  take_local();
  // The descriptor came from accept() and never passed through open(), so the options are still to
  // be set.
  apply_options();
}

void Socket::on_recv(const SOCKET_RECV& request) {
  {
    SelectGuard guard(select_thread);
    receive_size = request.socket_recv_fields::size;
    receive_flags = request.flags;
    // Size 0 asks for everything up to the end of the stream (mode 2); any other size asks for at
    // most that many bytes (mode 1). Mode 0 means that no receive is pending.
    receive_mode = request.socket_recv_fields::size == 0 ? 2 : 1;
    // Nothing more comes after the end, and a full read queue waits for this receive.
    if (end_seen == 0 && queued_bytes < read_cap) set_select(2, false);
  }
  // Data read earlier may already satisfy the request, in which case no further readiness is
  // needed.
  iopostread("SOCKET_RECV");
}

// ---- select interest --------------------------------------------------------------------

void Socket::set_select(int n, bool lock) {
  // Without a select thread the interest is only recorded. Otherwise the thread is pinged after
  // the change, so that a poll already under way does not go on with the old interest. Callers
  // that already hold the lock can pass false for lock.
  if (select_thread == nullptr) {
    selectevent(n);
    return;
  }
  if (lock) select_thread->lock();
  selectevent(n);
  select_thread->ping();
  if (lock) select_thread->unlock();
}

// ---- the I/O side -----------------------------------------------------------------------

void Socket::io_event(int event) {
  // Readiness from a poll that began before the interest was given up (a listener waiting for
  // its owner's accept, a receive just answered) is not acted on.
  if ((event == 1 && (interest & WANT_READ) == 0) || (event == 4 && (interest & WANT_WRITE) == 0)) {
    return;
  }
  HandlerScope scope(this);
  switch (event) {
    case 1:
      ioread();
      break;
    case 4:
      // A connecting descriptor turns writable when the connect has ended, well or badly, so
      // finish_connect() has to look at the result.
      if (io_state == IO_CONNECTING) {
        finish_connect();
      } else {
        iowrite();
      }
      break;
    case 7:
    case 8:
      ioclose();
      break;
    default: {
      char text[FORMAT_BUFFER_SIZE];
      SOCKET_REPORT("unimplemented io state: %s", print(text));
    }
  }
}

void Socket::ioread() {
  if (io_state == IO_LISTENING) {
    accept_pending();
  } else {
    read_data();
  }
}

void Socket::accept_pending() {
  char text[FORMAT_BUFFER_SIZE];
  if (pending != nullptr) {
    SOCKET_REPORT("about to accept client and 'accepted' non-null on %s", print(text));
    delete pending;
    pending = nullptr;
  }
  pending = new plSocket(TYPE_NONE, serial::name, "-ACCEPT", 1);
  if (!accept(pending)) {
    SOCKET_REPORT("failed to accept new client on %s", print(text));
    delete pending;
    pending = nullptr;
    return;
  }
  if (pending->type == TYPE_NONE) return;  // nothing was waiting after all
  // Given up until on_accept() has dealt with this client, as there is room for only one in
  // pending.
  set_select(3, true);
  SOCKET_LISTEN_RESULT result(ip_of(pending->local.ip()), pending->local.port(),
                              ip_of(pending->remote.ip()), pending->remote.port());
  send_user(&result);
}

void Socket::read_data() {
  char text[FORMAT_BUFFER_SIZE];
  const int32_t available = static_cast<int32_t>(bytes_available());
  if (type == TYPE_UDP && available == 0) {
    // An empty datagram: consumed and ignored, so that no peer can end a socket's reception.
    char none;
    int32_t count = 0;
    read(&none, 0, &count, nullptr);
    return;
  }
  SocketIoPacket* record;
  // A readable stream with no bytes available has been ended by the peer. The end is queued as a
  // record, so that the owner first gets the data in front of it.
  if (available == 0) {
    record = new SocketIoPacket(new packet(), plSocketAddress());
    record->end = 1;
    end_seen = 1;
    set_select(3, true);
  } else {
    const int32_t n = std::min(available, kMaxRead);
    record = new SocketIoPacket(new packet(n), plSocketAddress());
    int32_t count = 0;
    uint8_t* bytes = record->data->first->data;
    if (!read(bytes, n, &count, &record->address, &record->arrival)) {
      SOCKET_REPORT("failed read %i bytes from %s", n, print(text));
      delete record;
      return;
    }
    if (rtp_trace && std::strcmp(serial::name, "RTP") == 0) {
      trace_rtp(bytes, count, record->address, false);
    }
    // The packet was allocated for n bytes and a read may bring fewer: with n = 2048 and count =
    // 160 the last 1888 are cut off.
    if (count < n) record->data->rem_tail(n - count);
    queued_bytes += count;
    // At the cap reading pauses and further data stays with the system, until a receive drains the
    // queue and on_recv() asks for more.
    if (queued_bytes >= read_cap) set_select(3, true);
  }
  read_queue.append(record);
  iopostread("ioread");
}

// The stream's data from the front of the read queue, as the pending receive asks for it; none
// while a receive of a given size must wait for more.
packet* Socket::gather_stream(bool& end) {
  // Reading stops at the cap, so a receive for more bytes than that could never be filled; it is
  // answered with what is there.
  const bool at_cap = queued_bytes >= read_cap;
  if (receive_mode == 1 && queued_bytes < static_cast<int32_t>(receive_size) &&
      (receive_flags & SOCKET_RECV_SHORT_OK) == 0 && end_seen == 0 && !at_cap) {
    return nullptr;
  }
  packet* result = new packet();
  int32_t remaining = static_cast<int32_t>(receive_size);
  while (receive_mode == 2 || remaining > 0) {
    SocketIoPacket* r = read_queue.first();
    if (r == nullptr) break;
    if (r->end) {
      end = true;  // stays queued: the next receive gets the end at once
      break;
    }
    // For a receive of 100 bytes with records of 60 and 60 queued, the first is taken whole, 40
    // bytes are copied from the second, and its last 20 stay in front for the next receive.
    if (receive_mode == 2 || remaining >= r->data->length) {
      read_queue.pop();
      result->join(r->take());
      delete r;
    } else {
      result->join(r->data->copy_head(remaining));
      r->data->rem_head(remaining);
    }
    remaining = static_cast<int32_t>(receive_size) - result->length;
  }
  return result;
}

// Answers the pending receive if the read queue allows it, and otherwise leaves everything as it
// is. It is called whenever data arrives or a receive is requested, so neither has to come first.
void Socket::iopostread(const char*) {
  SelectGuard guard(select_thread);
  if (receive_mode == 0 && !auto_receive) return;
  // A receive up to the end is answered only at the end, yet reading stops at the cap, so it could
  // wait forever. It gets the data so far, marked as the end, and the socket is closed below.
  const bool overflow = receive_mode == 2 && end_seen == 0 && queued_bytes >= read_cap;
  if (receive_mode == 2 && end_seen == 0 && !overflow) return;
  SocketIoPacket* first = read_queue.first();
  if (first == nullptr) return;
  packet* result;
  bool end = false;
  SocketIoPacket from;
  if (first->end) {
    read_queue.pop();
    result = first->take();
    delete first;
    // One receive takes exactly one datagram, whatever size was asked for, because its boundaries
    // and sender address must be kept.
    end = true;
  } else if (type == TYPE_UDP) {
    read_queue.pop();
    result = first->take();
    from.address = first->address;
    from.arrival = first->arrival;
    delete first;
  } else {
    result = gather_stream(end);
    if (result == nullptr) return;
  }
  SDK_ASSERT(result, "iopostread: iop");
  queued_bytes -= result->length;
  // A receive is good for one answer: the mode is cleared and reading pauses until the next
  // SOCKET_RECV, unless the socket receives by itself.
  if (!auto_receive) {
    receive_mode = 0;
    set_select(3, false);
  }
  deliver(result, end || overflow, from);
  if (overflow) {
    char text[FORMAT_BUFFER_SIZE];
    SOCKET_REPORT("more than %i bytes unread on %s: closed", read_cap, print(text));
    ioclose();
  }
}

void Socket::deliver(packet* result, bool end, const SocketIoPacket& from) {
  if (type == TYPE_UDP && (receive_flags & SOCKET_RECV_FROM_ADDRESS) != 0) {
    SOCKET_RECVFROM_RESULT answer(ip_of(from.address.ip()), from.address.port(),
                                  ip_of(from.arrival.ip()), result);
    send_user(&answer);
    return;
  }
  SOCKET_RECV_RESULT answer(result, end ? uint32_t{SOCKET_RECV_END} : 0u);
  send_user(&answer);
}

void Socket::write_request(packet* data, const plSocketAddress& destination) {
  auto* record = new SocketIoPacket(data, destination);
  if (data == nullptr) record->end = 1;
  write_queue.append(record);
  SelectGuard guard(select_thread);
  // A closed socket gets no readiness events, so the record is handled at once and the owner hears
  // of the failure. On an open one the select thread writes it when the descriptor is ready.
  if (type == TYPE_NONE) {
    iowrite();
  } else {
    set_select(5, false);
  }
}

// Writes as much of the record as the system takes now, in gathers of at most max_vector
// pieces; true when all of it went. A datagram goes out whole in one write or not at all.
bool Socket::write_record(SocketIoPacket& record, bool& failed) {
  packet* data = record.data;
  if (rtp_trace && std::strcmp(serial::name, "X-RTP") == 0) {
    std::vector<uint8_t> copy(static_cast<size_t>(data->length));
    data->look_head(copy.data(), data->length);
    trace_rtp(copy.data(), data->length, record.address, true);
  }
  while (data->length > 0) {
    plSocketVectorElement pieces[max_vector];
    int count = 0;
    uint32_t gathered = 0;
    segment* cursor = packet_ptr::unbound;
    int length = 0;
    while (count < max_vector) {
      uint8_t* bytes = data->next_fragment(cursor, length);
      if (bytes == nullptr) break;
      // Empty segments are skipped without using up a piece.
      if (length == 0) continue;
      pieces[count++] = plSocketVectorElement(bytes, static_cast<uint32_t>(length));
      gathered += static_cast<uint32_t>(length);
    }
    std::vector<uint8_t> flat;
    // A datagram in more than max_vector fragments would go out as two, so it is first copied into
    // one block.
    if (type == TYPE_UDP && gathered < static_cast<uint32_t>(data->length)) {
      flat.resize(static_cast<size_t>(data->length));
      data->look_head(flat.data(), data->length);
      pieces[0] = plSocketVectorElement(flat.data(), static_cast<uint32_t>(flat.size()));
      count = 1;
      gathered = static_cast<uint32_t>(flat.size());
    }
    uint32_t sent = 0;
    if (!writev(pieces, count, record.address, &sent)) {
      failed = true;
      return false;
    }
    // What was sent leaves the record, and the next call goes on from there: of 3000 bytes with
    // 1200 sent, 1800 remain, and the short write means that the system takes no more for now.
    data->rem_head(static_cast<int>(sent));
    if (sent < gathered) return false;
  }
  return true;
}

// Handles one record per call. A partly written record stays at the front, which keeps the stream
// in order, and the owner gets no answer until it has gone out completely.
void Socket::iowrite() {
  SocketIoPacket* record = write_queue.first();
  bool done = false;
  bool failed = false;
  bool shutdown = false;
  if (record != nullptr) {
    if (record->end) {
      shutdown = true;
    } else if (type == TYPE_NONE) {
      failed = true;  // closed: nothing can go out, and the owner still hears of the request
    } else {
      done = write_record(*record, failed);
    }
    if (done || failed || shutdown) {
      write_queue.pop();
      delete record;
    }
  }
  {
    SelectGuard guard(select_thread);
    // The interest follows the queue: it is kept while records remain and given up when the last
    // one is gone.
    if (write_queue.count() != 0) {
      if (shutdown) {
        char text[FORMAT_BUFFER_SIZE];
        SOCKET_REPORT("EOF in %s and still write requests", print(text));
      }
      set_select(5, true);
    } else {
      set_select(6, true);
    }
  }
  // A shutdown record has no send result; the owner is answered by the shutdown event from
  // ioclose(). A failed write on an open socket gives both, the result first.
  if (shutdown) {
    ioclose();
  } else if (done || failed) {
    SOCKET_SEND_RESULT result(failed ? 1 : 0);
    send_user(&result);
    // A write that failed ends the socket as an error condition does.
    if (failed && type != TYPE_NONE) ioclose();
  }
}

void Socket::ioclose() {
  connector.cancel();
  {
    SelectGuard guard(select_thread);
    // The interest goes before the descriptor closes, and under one lock, so that the select
    // thread does not poll a closed descriptor.
    set_select(0, false);
    plSocket::close();
  }
  delete companion;
  companion = nullptr;
  io_state = IO_IDLE;
  send_shutdown();
}

void Socket::trace_rtp(const uint8_t* data, int length, const plSocketAddress& peer,
                       bool send) const {
  // The fixed RTP header takes 12 bytes, and the fields below are read from it without further
  // checks.
  if (length < 12) {
    trace_printf("RTP packet too short (%i bytes)", length);
    return;
  }
  // The header is big-endian: bytes 0x12 and 0x34 give 4660.
  const int seq = (data[2] << 8) | data[3];
  const uint32_t ts = (static_cast<uint32_t>(data[4]) << 24) | (data[5] << 16) | (data[6] << 8) | data[7];
  // The top bit of this byte is the marker, not part of the payload type.
  const int pt = data[1] & 0x7F;
  const int cc = data[0] & 0x0F;
  const int x = (data[0] & 0x10) >> 4;
  char here[FORMAT_BUFFER_SIZE];
  char there[FORMAT_BUFFER_SIZE];
  // The payload size leaves out the fixed header and 4 bytes per contributing source: 172 bytes
  // with cc = 0 give 160. A header extension is not subtracted, so with x = 1 it is counted in.
  trace_printf("rtp-%s: seq:%i ts:%i pt:0x%2.2x (cc=%i)(x=%i) pl=%i (%s %s %s)",
               send ? "send" : "recv", seq, ts, pt, cc, x, length - 4 * cc - 12, local.print(here),
               send ? "->" : "<-", peer.print(there));
}

const char* Socket::io_state_name(int32_t state) {
  // The names are indexed by io_state, so their order has to follow the values of the IO_
  // constants.
  static const char* const names[] = {"idl", "con", "lst", "rea", "wri"};
  if (state < 0 || state >= 5) return "BAD";
  return names[state];
}

char* Socket::print(char* buffer) const {
  // The platform part is printed into its own buffer, as the caller's is being filled with the
  // whole text.
  char platform[FORMAT_BUFFER_SIZE];
  return format_buffer(buffer, "S%lx(t=%i:s=%s:srtcp=%lx:cli=%lx:state=%s:aiot=%i)",
                       reinterpret_cast<unsigned long>(this), kind, plSocket::print(platform),
                       reinterpret_cast<unsigned long>(companion),
                       reinterpret_cast<unsigned long>(pending), io_state_name(io_state),
                       select_thread != nullptr ? select_thread->number : -1);
}
