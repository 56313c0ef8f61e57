// A thread that takes a lock (through the hold function given) and keeps it until released.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "trace_capture.h"

namespace tsplib_testing {

class HoldingThread {
 public:
  // `hold` runs on the new thread: it takes the lock, calls `keep()` while holding it, and
  // lets go when `keep` returns.
  using Hold = std::function<void(const std::function<void()>& keep)>;

  explicit HoldingThread(Hold hold)
      : m_hevtRelease(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_thread([this, hold = std::move(hold)] {
          m_dwThreadId = GetCurrentThreadId();
          hold([this] {
            m_fHolding = true;
            WaitForSingleObject(m_hevtRelease, kTestWait);
          });
        }) {
    EXPECT_TRUE(WaitUntil([this] { return m_fHolding.load(); }));
  }
  ~HoldingThread() {
    Release();
    CloseHandle(m_hevtRelease);
  }
  HoldingThread(const HoldingThread&) = delete;
  HoldingThread& operator=(const HoldingThread&) = delete;

  void Release() {
    SetEvent(m_hevtRelease);
    if (m_thread.joinable()) m_thread.join();
  }
  DWORD ThreadId() const { return m_dwThreadId; }

 private:
  HANDLE m_hevtRelease;
  std::atomic<bool> m_fHolding{false};
  std::atomic<DWORD> m_dwThreadId{0};
  std::thread m_thread;
};

}  // namespace tsplib_testing
