// The periodic platform timer whose expiries drive the kernel's 20 ms tick.
#pragma once

#include <atomic>
#include <cstdint>

class plTimer {
 public:
  plTimer();
  virtual ~plTimer();
  plTimer(const plTimer&) = delete;
  plTimer& operator=(const plTimer&) = delete;

  // Runs the timer loop in the calling thread: the first expiry one period from now, then one
  // every period, each handed to tick(context) in this thread. Returns true once stop() has
  // been noticed (at the next expiry), false when the timer could not be armed.
  bool wait_periodic(void* context, uint32_t milli);
  // From any thread.
  void stop();

 protected:
  // One call per expiry the system delivers; expiries that pass while a tick runs are not made
  // up (the kernel counts the ticks it gets).
  virtual void tick(void* context) = 0;

 private:
  int timer_;
  void* context_ = nullptr;
  std::atomic<bool> stop_{false};
};
