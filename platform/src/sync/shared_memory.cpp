// Shared sections, semaphores and events over POSIX shared memory (see shared_memory.h).
//
// A semaphore or event is a small shared object holding a process-shared, robust mutex and a
// condition variable on the monotonic clock: a process that dies holding the mutex does not
// block the others. The creator initialises the block and then marks it ready; an opener waits
// (bounded) for that mark.
#include "platform/shared_memory.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

namespace shared_detail {

constexpr mode_t kOwnerOnly = 0600;
// How long an opener waits for the creator to size and initialise a new object.
constexpr auto kCreatorGrace = std::chrono::milliseconds(1000);
constexpr uint32_t kReadyMark = 0x53594E43;  // "SYNC"

struct Mapping {
  BYTE* data = nullptr;
  size_t size = 0;
  ~Mapping() {
    if (data != nullptr) munmap(data, size);
  }
};

struct SyncBlock {
  std::atomic<uint32_t> ready;
  uint32_t count;       // semaphore: units; event: 1 when set
  uint32_t maximum;     // semaphore only
  uint32_t generation;  // event: Set calls so far
  uint32_t wakes;       // WakeWaiters calls so far
  pthread_mutex_t mutex;
  pthread_cond_t cond;
};

bool ValidNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
         c == u'-' || c == u'.';
}

// The installation's namespace: FNV-1a of the root folder.
std::string NamespaceTag() {
  uint64_t hash = 0xCBF29CE484222325ULL;
  for (unsigned char c : BrenmoorRoot()) {
    hash ^= c;
    hash *= 0x100000001B3ULL;
  }
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// An existing object is used only when this user owns it and nobody else may open it.
bool OwnedPrivately(const struct stat& st) { return st.st_uid == geteuid() && (st.st_mode & 077) == 0; }

// Opens an object another process made, once its creator has sized it.
int OpenExisting(const std::string& posixName, size_t size) {
  const int fd = shm_open(posixName.c_str(), O_RDWR | O_NOFOLLOW, 0);
  if (fd < 0) return -1;
  const auto deadline = std::chrono::steady_clock::now() + kCreatorGrace;
  for (;;) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !OwnedPrivately(st)) break;
    if (static_cast<size_t>(st.st_size) >= size) return fd;
    // A creator sizes its object in one step: only an empty one may still be growing.
    if (st.st_size != 0 || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  close(fd);
  return -1;
}

// The mapping of the object of that name, made with `size` zero bytes when new.
std::unique_ptr<Mapping> MapObject(std::u16string_view name, size_t size, bool* existed) {
  const std::string posixName = SharedObjectName(name);
  if (posixName.empty() || size == 0) return nullptr;
  bool fExisted = false;
  int fd = shm_open(posixName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, kOwnerOnly);
  if (fd >= 0) {
    // The umask may only take bits away; set the mode exactly anyway.
    if (fchmod(fd, kOwnerOnly) != 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) {
      close(fd);
      shm_unlink(posixName.c_str());
      return nullptr;
    }
  } else if (errno == EEXIST) {
    fExisted = true;
    fd = OpenExisting(posixName, size);
    if (fd < 0) return nullptr;
  } else {
    return nullptr;
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (data == MAP_FAILED) return nullptr;
  auto mapping = std::make_unique<Mapping>();
  mapping->data = static_cast<BYTE*>(data);
  mapping->size = size;
  if (existed != nullptr) *existed = fExisted;
  return mapping;
}

bool RemoveObject(std::u16string_view name) {
  const std::string posixName = SharedObjectName(name);
  return !posixName.empty() && shm_unlink(posixName.c_str()) == 0;
}

bool InitBlock(SyncBlock& block, uint32_t count, uint32_t maximum) {
  pthread_mutexattr_t mutexAttr;
  pthread_condattr_t condAttr;
  pthread_mutexattr_init(&mutexAttr);
  pthread_mutexattr_setpshared(&mutexAttr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_setrobust(&mutexAttr, PTHREAD_MUTEX_ROBUST);
  pthread_condattr_init(&condAttr);
  pthread_condattr_setpshared(&condAttr, PTHREAD_PROCESS_SHARED);
  pthread_condattr_setclock(&condAttr, CLOCK_MONOTONIC);
  const bool ok = pthread_mutex_init(&block.mutex, &mutexAttr) == 0 && pthread_cond_init(&block.cond, &condAttr) == 0;
  pthread_mutexattr_destroy(&mutexAttr);
  pthread_condattr_destroy(&condAttr);
  block.count = count;
  block.maximum = maximum;
  block.generation = 0;
  block.wakes = 0;
  if (ok) block.ready.store(kReadyMark, std::memory_order_release);
  return ok;
}

bool AwaitReady(const SyncBlock& block) {
  const auto deadline = std::chrono::steady_clock::now() + kCreatorGrace;
  while (block.ready.load(std::memory_order_acquire) != kReadyMark) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

std::unique_ptr<Mapping> MapSyncBlock(std::u16string_view name, uint32_t count, uint32_t maximum) {
  bool existed = false;
  std::unique_ptr<Mapping> mapping = MapObject(name, sizeof(SyncBlock), &existed);
  if (!mapping) return nullptr;
  auto& block = *reinterpret_cast<SyncBlock*>(mapping->data);
  if (existed ? !AwaitReady(block) : !InitBlock(block, count, maximum)) return nullptr;
  return mapping;
}

// The block's mutex, made consistent again when its last holder died holding it.
class BlockLock {
 public:
  explicit BlockLock(SyncBlock& block) : block_(block) {
    if (pthread_mutex_lock(&block_.mutex) == EOWNERDEAD) pthread_mutex_consistent(&block_.mutex);
  }
  ~BlockLock() { pthread_mutex_unlock(&block_.mutex); }
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;

  // False at the deadline.
  bool WaitUntil(const timespec& deadline) {
    const int rc = pthread_cond_timedwait(&block_.cond, &block_.mutex, &deadline);
    if (rc == EOWNERDEAD) pthread_mutex_consistent(&block_.mutex);
    return rc != ETIMEDOUT;
  }

 private:
  SyncBlock& block_;
};

timespec DeadlineAfter(DWORD milliseconds) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += milliseconds / 1000;
  ts.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

}  // namespace shared_detail

using shared_detail::BlockLock;
using shared_detail::DeadlineAfter;
using shared_detail::Mapping;
using shared_detail::SyncBlock;

std::string SharedObjectName(std::u16string_view name) {
  if (name.empty()) return {};
  std::string text = "/bm-" + shared_detail::NamespaceTag() + "-";
  for (char16_t c : name) {
    if (!shared_detail::ValidNameChar(c)) return {};
    text += static_cast<char>(c);
  }
  return text;
}

// ---- sections -----------------------------------------------------------------------------

SharedSection::SharedSection(std::unique_ptr<Mapping> mapping) : mapping_(std::move(mapping)) {}
SharedSection::~SharedSection() = default;

std::unique_ptr<SharedSection> SharedSection::CreateOrOpen(std::u16string_view name, size_t size, bool* existed) {
  std::unique_ptr<Mapping> mapping = shared_detail::MapObject(name, size, existed);
  if (!mapping) return nullptr;
  return std::unique_ptr<SharedSection>(new SharedSection(std::move(mapping)));
}

bool SharedSection::Remove(std::u16string_view name) { return shared_detail::RemoveObject(name); }
BYTE* SharedSection::data() const { return mapping_->data; }
size_t SharedSection::size() const { return mapping_->size; }

// ---- semaphores ---------------------------------------------------------------------------

SharedSemaphore::SharedSemaphore(std::unique_ptr<Mapping> mapping) : mapping_(std::move(mapping)) {}
SharedSemaphore::~SharedSemaphore() = default;

std::unique_ptr<SharedSemaphore> SharedSemaphore::CreateOrOpen(std::u16string_view name, LONG initialCount,
                                                               LONG maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) return nullptr;
  std::unique_ptr<Mapping> mapping = shared_detail::MapSyncBlock(name, static_cast<uint32_t>(initialCount),
                                                                 static_cast<uint32_t>(maximumCount));
  if (!mapping) return nullptr;
  return std::unique_ptr<SharedSemaphore>(new SharedSemaphore(std::move(mapping)));
}

bool SharedSemaphore::Remove(std::u16string_view name) { return shared_detail::RemoveObject(name); }
SyncBlock& SharedSemaphore::block() const { return *reinterpret_cast<SyncBlock*>(mapping_->data); }

bool SharedSemaphore::Wait(DWORD milliseconds) {
  SyncBlock& b = block();
  const timespec deadline = DeadlineAfter(milliseconds);
  BlockLock lock(b);
  while (b.count == 0)
    if (!lock.WaitUntil(deadline)) break;
  if (b.count == 0) return false;
  --b.count;
  return true;
}

bool SharedSemaphore::Release() {
  SyncBlock& b = block();
  BlockLock lock(b);
  if (b.count >= b.maximum) return false;
  ++b.count;
  pthread_cond_broadcast(&b.cond);
  return true;
}

// ---- events -------------------------------------------------------------------------------

SharedEvent::SharedEvent(std::unique_ptr<Mapping> mapping) : mapping_(std::move(mapping)) {}
SharedEvent::~SharedEvent() = default;

std::unique_ptr<SharedEvent> SharedEvent::CreateOrOpen(std::u16string_view name, bool initialState) {
  std::unique_ptr<Mapping> mapping = shared_detail::MapSyncBlock(name, initialState ? 1 : 0, 1);
  if (!mapping) return nullptr;
  return std::unique_ptr<SharedEvent>(new SharedEvent(std::move(mapping)));
}

bool SharedEvent::Remove(std::u16string_view name) { return shared_detail::RemoveObject(name); }
SyncBlock& SharedEvent::block() const { return *reinterpret_cast<SyncBlock*>(mapping_->data); }

void SharedEvent::Set() {
  SyncBlock& b = block();
  BlockLock lock(b);
  b.count = 1;
  // Never kAnyGeneration, so that a waiter's "seen" never matches by accident.
  b.generation = b.generation + 1 == kAnyGeneration ? 0 : b.generation + 1;
  pthread_cond_broadcast(&b.cond);
}

void SharedEvent::Reset() {
  SyncBlock& b = block();
  BlockLock lock(b);
  b.count = 0;
}

bool SharedEvent::IsSet() const {
  SyncBlock& b = block();
  BlockLock lock(b);
  return b.count != 0;
}

uint32_t SharedEvent::Generation() const {
  SyncBlock& b = block();
  BlockLock lock(b);
  return b.generation;
}

bool SharedEvent::Wait(DWORD milliseconds, uint32_t seenGeneration) {
  SyncBlock& b = block();
  const timespec deadline = DeadlineAfter(milliseconds);
  BlockLock lock(b);
  const uint32_t wakes = b.wakes;
  for (;;) {
    if (b.count != 0 && b.generation != seenGeneration) return true;
    if (b.wakes != wakes || !lock.WaitUntil(deadline)) return false;
  }
}

void SharedEvent::WakeWaiters() {
  SyncBlock& b = block();
  BlockLock lock(b);
  ++b.wakes;
  pthread_cond_broadcast(&b.cond);
}

}  // namespace platform
