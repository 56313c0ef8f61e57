// The select threads of the sockets module and what they carry: the queued reads and writes of
// a Socket (SocketIoPacket in a SocketIoPacketQueue), the threads that wait on many platform
// sockets at once (SocketAsyncIo) and the factory that spreads the sockets over them.
//
// Locks, in the order they nest: the kernel Mutex, the factory's "SocketAsyncIoCatcory", a
// select thread's "SocketAsyncIo%i-Mutex", a queue's "SocketIoPacketQueue".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "mutex.h"
#include "plselect.h"
#include "plsocket.h"
#include "set.h"
#include "thread.h"

class Socket;
class packet;

// One queued read or write. Read side: the data and where it came from (for a datagram also
// the local address it arrived at), or the end of the stream. Write side: the data and its
// destination (null: the connected peer), or the shutdown mark. Owns its packet.
struct SocketIoPacket {
  // From the memory manager's class "SocketIoPacket".
  static void* operator new(size_t size);
  static void operator delete(void* memory);

  SocketIoPacket() = default;
  SocketIoPacket(packet* p, const plSocketAddress& where) : data(p), address(where) {}
  ~SocketIoPacket();
  SocketIoPacket(const SocketIoPacket&) = delete;
  SocketIoPacket& operator=(const SocketIoPacket&) = delete;

  // The packet, which the record no longer owns.
  packet* take();

  packet* data = nullptr;
  plSocketAddress address;
  plSocketAddress arrival;
  uint8_t end = 0;
};

// First in, first out; owns its records.
class SocketIoPacketQueue {
 public:
  SocketIoPacketQueue() : lock_("SocketIoPacketQueue") {}
  ~SocketIoPacketQueue();
  SocketIoPacketQueue(const SocketIoPacketQueue&) = delete;
  SocketIoPacketQueue& operator=(const SocketIoPacketQueue&) = delete;

  void append(SocketIoPacket* record);
  // The oldest record, taken out; none when empty.
  SocketIoPacket* pop();
  // The oldest record, left in place; callers hold the select thread's Mutex.
  SocketIoPacket* first() const { return records_.empty() ? nullptr : records_.front(); }
  int32_t count() const { return static_cast<int32_t>(records_.size()); }

 private:
  std::deque<SocketIoPacket*> records_;
  V323Oreda::Mutex lock_;
};

// Enters the kernel Mutex in turns of a few milliseconds, giving up when `stop` is set: a
// thread that the kernel thread stops and joins while holding the kernel Mutex must not wait
// for that Mutex for ever.
bool enter_kernel_unless(const std::atomic<uint8_t>& stop);

class SocketAsyncIo : public plSelectSet, public V323Oreda::Thread, public V323Oreda::Mutex {
 public:
  // A thread takes new sockets while it holds fewer than max_sockets() - 1 platform sockets.
  static int32_t max_sockets() { return 20480; }

  SocketAsyncIo();
  ~SocketAsyncIo() override;

  void lock() override { enter(__FILE__, __LINE__); }
  void unlock() override { leave(); }

  // Ends the thread's current poll, so that changed interests and members take effect.
  void ping();
  // The thread ends at its next turn; the caller then waits for it.
  void on_stop() override;
  // "AsyncIo %i #socks: %i (plThread: %s)".
  const char* print(char* buffer) const override;
  // Whether the platform socket is (still) one of this thread's members.
  bool holds(const plSocket* member);

  plSocket* wakeup = nullptr;
  std::atomic<uint8_t> stopping{0};
  int32_t number;
  char suffix[16] = "";

 protected:
  void run(void* context) override;

 private:
  void serve(plSocket* ready, int event, const plSocketId& opening);
};

class SocketAsyncIoFactory {
 public:
  // Starts the first select thread.
  SocketAsyncIoFactory();
  // Stops and joins every select thread, then destroys the remaining Sockets and the threads.
  virtual ~SocketAsyncIoFactory();
  SocketAsyncIoFactory(const SocketAsyncIoFactory&) = delete;
  SocketAsyncIoFactory& operator=(const SocketAsyncIoFactory&) = delete;

  SocketAsyncIo* new_io();
  void add_socket(Socket* sock, bool lock);
  void rm_socket(Socket* sock, bool lock);
  bool is_elem(Socket* sock, bool lock);
  // The first platform socket of any select thread for which test holds. No lock: the kernel
  // thread alone changes the sets, and its callers hold the kernel Mutex.
  plSocket* find_socket(const void* key, Set<plSocket>::predicate test);
  // Platform sockets of every thread, wake-up sockets included.
  int32_t count_sockets() const;
  // One "%s\r\n" line per select thread into a 512-character buffer.
  char* print(char* buffer) const;

 protected:
  Set<SocketAsyncIo> ios;
  V323Oreda::Mutex factory_lock;
};
