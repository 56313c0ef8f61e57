// The thread whose periodic platform timer drives the kernel's 20 ms tick.
#pragma once

#include "pltimer.h"
#include "thread.h"

class TimerThread : public plTimer, public V323Oreda::Thread {
 public:
  static constexpr uint32_t PERIOD_MS = 20;

  TimerThread() = default;
  // Stops and joins here, while on_stop is still this class's: the timer loop ends only when
  // its stop flag is set.
  ~TimerThread() override;

 protected:
  void run(void* context) override;
  void on_stop() override;
  void tick(void* context) override;
};
