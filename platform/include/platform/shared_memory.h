// Objects shared by name between the processes of one user: a section of memory, a semaphore and
// a manual-reset event (what a page-file mapping, a named semaphore and a named event give two
// Windows processes).
//
// They are POSIX shared-memory objects created with mode 0600: only the owning user can open
// them. An existing object of the name that belongs to another user, or that others may open, is
// refused rather than used. Names are the system's own ("QXAProx_Out"): letters, digits, '_',
// '-' and '.'; they live in the namespace of the installation ($BRENMOOR_ROOT), so that two
// installations, or two tests with their own roots, never meet. The objects stay until
// Remove() (a companion may still use them when one side closes).
//
// Waits are bounded by the caller's time-out and measured on the monotonic clock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

namespace shared_detail {
struct Mapping;
struct SyncBlock;
}  // namespace shared_detail

// The POSIX name of a shared object ("/bm-<hash of the root>-QXAProx_Out"); empty for a name
// with characters outside the allowed set.
std::string SharedObjectName(std::u16string_view name);

class SharedSection {
 public:
  // The section of that name, made zero-filled with `size` bytes when it is new. Null when it
  // cannot be made or opened: a bad name, an existing one smaller than `size`, another user's,
  // or one that others may open. *existed tells whether it was there before.
  static std::unique_ptr<SharedSection> CreateOrOpen(std::u16string_view name, size_t size, bool* existed);
  // Removes the name; those who have it open keep their view. False when there was none.
  static bool Remove(std::u16string_view name);

  ~SharedSection();
  SharedSection(const SharedSection&) = delete;
  SharedSection& operator=(const SharedSection&) = delete;

  BYTE* data() const;
  size_t size() const;

 private:
  explicit SharedSection(std::unique_ptr<shared_detail::Mapping> mapping);
  std::unique_ptr<shared_detail::Mapping> mapping_;
};

// A counting semaphore; a count never goes past its maximum.
class SharedSemaphore {
 public:
  // A new one starts with initialCount (<= maximumCount); an existing one keeps its count.
  static std::unique_ptr<SharedSemaphore> CreateOrOpen(std::u16string_view name, LONG initialCount,
                                                       LONG maximumCount);
  static bool Remove(std::u16string_view name);

  ~SharedSemaphore();
  SharedSemaphore(const SharedSemaphore&) = delete;
  SharedSemaphore& operator=(const SharedSemaphore&) = delete;

  // True when one unit was taken within the time.
  bool Wait(DWORD milliseconds);
  // False (nothing changes) when the count is at its maximum.
  bool Release();

 private:
  explicit SharedSemaphore(std::unique_ptr<shared_detail::Mapping> mapping);
  shared_detail::SyncBlock& block() const;
  std::unique_ptr<shared_detail::Mapping> mapping_;
};

// A manual-reset event. Each Set starts a new generation, so that a waiter that has seen what
// one signal brought can wait for the next one while the event stays set.
class SharedEvent {
 public:
  static constexpr uint32_t kAnyGeneration = 0xFFFFFFFF;

  static std::unique_ptr<SharedEvent> CreateOrOpen(std::u16string_view name, bool initialState);
  static bool Remove(std::u16string_view name);

  ~SharedEvent();
  SharedEvent(const SharedEvent&) = delete;
  SharedEvent& operator=(const SharedEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  uint32_t Generation() const;
  // True when the event is set in a generation other than `seenGeneration` (kAnyGeneration:
  // any) within the time. False at the time-out, and early when WakeWaiters was called.
  bool Wait(DWORD milliseconds, uint32_t seenGeneration = kAnyGeneration);
  // Wakes every wait on the event (in every process) without setting it, so that a waiter can
  // look at something else, such as its own shut-down.
  void WakeWaiters();

 private:
  explicit SharedEvent(std::unique_ptr<shared_detail::Mapping> mapping);
  shared_detail::SyncBlock& block() const;
  std::unique_ptr<shared_detail::Mapping> mapping_;
};

}  // namespace platform

using platform::SharedEvent;
using platform::SharedObjectName;
using platform::SharedSection;
using platform::SharedSemaphore;
