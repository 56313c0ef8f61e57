// Events, semaphores and mutexes (inside the sync area). State changes happen with SyncMutex()
// held.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/text.h"
#include "waitable.h"

namespace platform::sync_detail {

class Event final : public Waitable {
 public:
  Event(bool manualReset, bool signalled) : manualReset_(manualReset), signalled_(signalled) {}

  bool IsSignalled() const override { return signalled_; }
  bool Take(WaitBlock&) override;

  void Set();
  void Reset() { signalled_ = false; }
  void Pulse();

 private:
  const bool manualReset_;
  bool signalled_;
};

class Semaphore final : public Waitable {
 public:
  Semaphore(LONG count, LONG maximum) : count_(count), maximum_(maximum) {}

  bool IsSignalled() const override { return count_ > 0; }
  bool Take(WaitBlock&) override;

  // False when the count would pass the maximum (nothing changes then).
  bool Release(LONG count, LONG* previous);

 private:
  LONG count_;
  const LONG maximum_;
};

class Mutex final : public Waitable, public std::enable_shared_from_this<Mutex> {
 public:
  bool IsSignalled() const override { return owner_ == 0; }
  bool IsSignalledFor(DWORD threadId) const override { return owner_ == 0 || owner_ == threadId; }
  bool Take(WaitBlock& block) override;

  // Takes the mutex (or one more level of it) for a thread it is open to; true when it had been
  // abandoned.
  bool Acquire(DWORD threadId, ThreadState& thread);
  // False when the thread does not own the mutex.
  bool Release(DWORD threadId, ThreadState& thread);
  // The owner ended; the next taker is told.
  void Abandon();

 private:
  DWORD owner_ = 0;
  LONG recursion_ = 0;
  bool abandoned_ = false;
};

// Runs f on the object a handle names, with SyncMutex() held; FALSE (ERROR_INVALID_HANDLE) when
// the handle names no T.
template <class T, class F>
BOOL WithLocked(HANDLE handle, F&& f) {
  std::shared_ptr<T> object = LookupHandle<T>(handle);  // outlives the lock
  if (!object) return FALSE;
  std::lock_guard lock(SyncMutex());
  return f(*object);
}

// A narrow (Windows-1252) object name as the wide name the W functions take; null stays null.
class WideName {
 public:
  explicit WideName(LPCSTR name) : null_(name == nullptr) {
    if (name) text_ = AnsiToWide(name);
  }
  LPCWSTR get() const { return null_ ? nullptr : text_.c_str(); }

 private:
  bool null_;
  std::u16string text_;
};

}  // namespace platform::sync_detail
