// Helpers shared by the sync tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#include "platform/handles.h"
#include "platform/sync.h"

namespace sync_test {

// The bound of every wait that is expected to succeed: long enough for a loaded machine.
constexpr DWORD kLongWait = 10000;

// Closes a handle at the end of its scope.
class Handle {
 public:
  explicit Handle(HANDLE handle = nullptr) : handle_(handle) {}
  ~Handle() {
    if (handle_) CloseHandle(handle_);
  }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      if (handle_) CloseHandle(handle_);
      handle_ = other.release();
    }
    return *this;
  }
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, nullptr); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HANDLE handle_;
};

// Polls until the condition holds or kLongWait has passed; returns the condition's last value.
inline bool EventuallyTrue(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLongWait);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Gives threads that announced they are about to wait the moment to block. Tests stay correct
// without it; it only makes them exercise the blocked path rather than the immediate one.
inline void LetWaitersBlock() { std::this_thread::sleep_for(std::chrono::milliseconds(30)); }

}  // namespace sync_test
