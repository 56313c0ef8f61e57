/*
 * Carries readiness from the platform's poll to the Sockets. Each SocketAsyncIo thread polls its
 * own set of platform sockets and, for a ready one, enters the kernel Mutex, checks that the
 * socket is still the one it polled, and calls its io_event. The factory places sockets on threads
 * and starts another thread when the present ones are full. A loopback socket connected to itself
 * lets other threads end a poll early. At the end the threads must be joined before the sockets
 * and sets they use are destroyed.
 */
#include "socket_io.h"

#include <cstdio>

#include "idebug.h"
#include "kernel.h"
#include "memman.h"
#include "packet.h"
#include "plkernel.h"
#include "socket.h"

namespace {

memman_class& IoPacketClass() {
  static memman_class* const c =
      memory_manager.add_class("SocketIoPacket", sizeof(SocketIoPacket), nullptr);
  return *c;
}

// A macro, so that the file and line reported are those of the failing place.
#define IO_REPORT(...) error_print(error_location(__FILE__, __LINE__, false, false), __VA_ARGS__)

// A stop is noticed within one turn of this many milliseconds.
constexpr uint32_t kKernelTurnMs = 10;

std::atomic<int32_t> io_counter{0};

// The Mutex base is built before any member exists, so its name is formatted in this temporary and
// not in a member such as suffix.
struct MutexName {
  char text[32];
  explicit MutexName(int32_t number) {
    std::snprintf(text, sizeof text, "SocketAsyncIo%i-Mutex", static_cast<int>(number));
  }
};

// Compares addresses only and never looks into the key, so it may be asked about a socket that has
// already been destroyed.
bool is_same(plSocket* member, const void* key) { return member == key; }

// Holds the factory Mutex when asked to.
class FactoryGuard {
 public:
  FactoryGuard(V323Oreda::Mutex& m, bool take) : m_(take ? &m : nullptr) {
    if (m_ != nullptr) m_->enter(__FILE__, __LINE__);
  }
  ~FactoryGuard() {
    if (m_ != nullptr) m_->leave();
  }

 private:
  V323Oreda::Mutex* m_;
};

}  // namespace

// ---- records and queues -----------------------------------------------------------------

void* SocketIoPacket::operator new(size_t size) {
  return IoPacketClass().alloc(static_cast<int>(size));
}

void SocketIoPacket::operator delete(void* memory) { IoPacketClass().free(memory); }

// Deletes the packet unless take() has cleared the field; a null pointer is harmless here.
SocketIoPacket::~SocketIoPacket() { delete data; }

packet* SocketIoPacket::take() {
  packet* p = data;
  data = nullptr;
  return p;
}

// Takes no lock, so no other thread may still be using the queue. Records left over go together
// with their packets.
SocketIoPacketQueue::~SocketIoPacketQueue() {
  for (SocketIoPacket* r : records_) delete r;
}

void SocketIoPacketQueue::append(SocketIoPacket* record) {
  lock_.enter(__FILE__, __LINE__);
  records_.push_back(record);
  lock_.leave();
}

// The caller owns the returned record and has to delete it.
SocketIoPacket* SocketIoPacketQueue::pop() {
  lock_.enter(__FILE__, __LINE__);
  SocketIoPacket* r = nullptr;
  if (!records_.empty()) {
    r = records_.front();
    records_.pop_front();
  }
  lock_.leave();
  return r;
}

// On true the caller holds the kernel Mutex and must leave it; on false it does not hold it. If
// stop is set 4 ms into a 10 ms turn, the wait is given up about 6 ms later.
bool enter_kernel_unless(const std::atomic<uint8_t>& stop) {
  V323Oreda::Mutex& m = kernel().mutex();
  while (!m.enter_within(__FILE__, __LINE__, kKernelTurnMs)) {
    if (stop.load() != 0) return false;
  }
  // The stop may have been set during the very turn that gained the Mutex, so it is checked once
  // more before any work is done under it.
  if (stop.load() == 0) return true;
  m.leave();
  return false;
}

// ---- select threads ---------------------------------------------------------------------

SocketAsyncIo::SocketAsyncIo() : V323Oreda::Mutex(MutexName(io_counter.load() + 1).text) {
  number = ++io_counter;
  std::snprintf(suffix, sizeof suffix, "-%d", static_cast<int>(number));
  auto* ping_socket = new plSocket(plSocket::TYPE_NONE, "PING", suffix, 1);
  const plSocketAddress loopback(127, 0, 0, 1, 0);
  // Port 0 lets the platform choose a port. The bind must come before the connect, which aims the
  // socket at its own local address so that whatever it writes arrives at itself. If a step fails,
  // wakeup stays null and the thread runs without early wake-ups.
  if (ping_socket->open(plSocket::TYPE_UDP) && ping_socket->bind(loopback, false, false) &&
      ping_socket->connect(ping_socket->local)) {
    wakeup = ping_socket;
    add(wakeup);
    wakeup->selectevent(1);
  } else {
    IO_REPORT("cannot initialize async ping socket");
    delete ping_socket;
  }
}

SocketAsyncIo::~SocketAsyncIo() {
  delete wakeup;
  --io_counter;
}

void SocketAsyncIo::ping() {
  if (wakeup == nullptr) return;
  // An empty datagram is enough to make the socket readable and so end the poll.
  if (!wakeup->write("", 0, plSocketAddress())) IO_REPORT("cannot ping async io socket");
}

void SocketAsyncIo::on_stop() {
  // The flag is set before the ping: a thread woken first could still read 0 and go back into its
  // poll.
  stopping = 1;
  ping();
}

const char* SocketAsyncIo::print(char* buffer) const {
  char thread_form[FORMAT_BUFFER_SIZE];
  // Thread::print is named in full because a plain print would call this method again without end.
  return format_buffer(buffer, "AsyncIo %i #socks: %i (plThread: %s)", number, plSelectSet::count,
                       Thread::print(thread_form));
}

bool SocketAsyncIo::holds(const plSocket* member) {
  return find(member, &is_same) != nullptr;
}

void SocketAsyncIo::run(void*) {
  while (stopping.load() == 0) {
    int event = 0;
    plSocketId opening;
    plSocket* ready = plSelectSet::wait(&event, &opening);
    if (ready == nullptr) {
      // Only a thread without its wake-up socket can have nothing to poll: it looks again
      // after a while rather than spinning.
      if (wakeup == nullptr) pl_sleep_ms(20);
      continue;
    }
    if (ready == wakeup) {
      char none;
      int32_t count = 0;
      // Takes the empty datagram off the socket; left there, it would keep the socket readable and
      // end each following poll at once.
      wakeup->read(&none, 0, &count, nullptr);
      continue;
    }
    serve(ready, event, opening);
  }
}

// Between the poll and the kernel Mutex the kernel thread may have destroyed the socket (its
// owner's SERIAL_CLOSE) or begun to stop this thread: neither is touched then. A socket made
// meanwhile at the same address, or one that closed and opened again, has another opening and
// is not handed what the poll saw of the old one.
void SocketAsyncIo::serve(plSocket* ready, int event, const plSocketId& opening) {
  if (!enter_kernel_unless(stopping)) return;
  lock();
  // Membership is tested first, since ready may be dangling and may be read only once the set is
  // known to hold it.
  const bool member = holds(ready) && ready->free_standing == 0 && ready->descriptor == opening;
  unlock();
  // The select thread's Mutex is released by now, because the handler may close the socket and
  // need the factory Mutex, which nests outside it. The kernel Mutex, still held, keeps the socket
  // from being destroyed in between.
  if (member) static_cast<Socket*>(ready)->io_event(event);
  kernel().mutex().leave();
}

// ---- factory ----------------------------------------------------------------------------

SocketAsyncIoFactory::SocketAsyncIoFactory() : factory_lock("SocketAsyncIoCatcory") { new_io(); }

// Takes no lock itself; add_socket calls it within its guard. The thread is started only after its
// object is complete and listed.
SocketAsyncIo* SocketAsyncIoFactory::new_io() {
  auto* io = new SocketAsyncIo;
  ios.add(io);
  char name[32];
  std::snprintf(name, sizeof name, "SocketAsyncIo%i", static_cast<int>(io->number));
  io->start(nullptr, name);
  return io;
}

SocketAsyncIoFactory::~SocketAsyncIoFactory() {
  // The threads end before the factory Mutex is taken: a thread serving its last event may
  // still need that Mutex (a socket it closes leaves the set), and would wait on the join.
  for (SocketAsyncIo* io : ios) {
    io->Thread::stop();
    io->Thread::wait();
  }
  factory_lock.enter(__FILE__, __LINE__);
  for (SocketAsyncIo* io : ios) {
    // The wake-up sockets leave the sets here because the destructor of SocketAsyncIo deletes
    // them.
    if (io->wakeup != nullptr) io->remove(io->wakeup);
  }
  // The search starts afresh after each deletion instead of walking a set that changes, and it
  // relies on a deleted Socket leaving its set.
  auto is_socket = [](plSocket* member, const void*) { return member->free_standing == 0; };
  while (plSocket* left = find_socket(nullptr, is_socket)) delete static_cast<Socket*>(left);
  while (ios.anchor != nullptr) {
    SocketAsyncIo* io = ios.anchor->member;
    ios.remove(io);
    delete io;
  }
  factory_lock.leave();
}

void SocketAsyncIoFactory::add_socket(Socket* sock, bool lock) {
  SDK_ASSERT(sock, "SocketAsyncIoFactory::add_socket");
  FactoryGuard guard(factory_lock, lock);
  SocketAsyncIo* chosen = nullptr;
  for (SocketAsyncIo* io : ios) {
    // The loop does not stop at a match, so the last thread with room is chosen. With a maximum of
    // 20480, a thread holding 20478 takes one more and one holding 20479 takes none; its wake-up
    // socket counts too.
    if (io->plSelectSet::count < SocketAsyncIo::max_sockets() - 1) chosen = io;
  }
  if (chosen == nullptr) chosen = new_io();
  chosen->lock();
  chosen->add(sock);
  chosen->unlock();
  sock->select_thread = chosen;
}

void SocketAsyncIoFactory::rm_socket(Socket* sock, bool lock) {
  SDK_ASSERT(sock && sock->select_thread, "SocketAsyncIoFactory::rm_socket");
  SocketAsyncIo* io = sock->select_thread;
  {
    FactoryGuard guard(factory_lock, lock);
    io->lock();
    io->remove(sock);
    io->unlock();
  }
  // Pinged after both Mutexes are released, so that the running poll lets go of the removed
  // socket. The socket's select_thread stays set, so membership is a question for is_elem.
  io->ping();
}

// Searches by address and locks one select thread at a time, never two together.
bool SocketAsyncIoFactory::is_elem(Socket* sock, bool lock) {
  SDK_ASSERT(sock, " SocketAsyncIoFactory::is_elem");
  FactoryGuard guard(factory_lock, lock);
  for (SocketAsyncIo* io : ios) {
    io->lock();
    const bool found = io->holds(sock);
    io->unlock();
    if (found) return true;
  }
  return false;
}

plSocket* SocketAsyncIoFactory::find_socket(const void* key, Set<plSocket>::predicate test) {
  for (SocketAsyncIo* io : ios) {
    if (plSocket* found = io->find(key, test)) return found;
  }
  return nullptr;
}

int32_t SocketAsyncIoFactory::count_sockets() const {
  int32_t total = 0;
  for (SocketAsyncIo* io : ios) total += io->plSelectSet::count;
  return total;
}

char* SocketAsyncIoFactory::print(char* buffer) const {
  char lines[FORMAT_BUFFER_SIZE] = "";
  for (SocketAsyncIo* io : ios) {
    char line[FORMAT_BUFFER_SIZE];
    // Lines are gathered locally and written out through "%s", so a percent sign in a thread's
    // text is not taken as a format.
    format_buffer_append(lines, "%s\r\n", io->print(line));
  }
  return format_buffer(buffer, "%s", lines);
}
