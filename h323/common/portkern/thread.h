// Thread: a named thread whose life-cycle transitions are checked and reported.
#pragma once

#include <atomic>
#include <cstdint>

#include "plthread.h"

namespace V323Oreda {

class Thread : public plThread {
 public:
  enum State : int32_t { created = 1, running = 2, zombie = 3, dead = 4 };

  Thread();
  // A thread still running is reported, stopped and waited for, so that it never outlives its
  // object. Its on_stop is no longer the derived class's by then: a class whose body waits on
  // something of its own stops and waits for its thread in its own destructor.
  ~Thread() override;

  // From created or dead: starts run(context) in a new thread registered under `name`.
  bool start(void* context, const char* name);
  // From running: on_stop, then zombie. The body must end by itself.
  void stop();
  // From running or zombie: waits for the body to end, then dead. At once otherwise.
  bool wait();
  // The platform cannot kill threads: reported as failed.
  bool kill();

  // Tells the body to end; the default leaves that to stop_requested().
  virtual void on_stop() {}
  // "t(<name>:<platform thread>:ts(<state>))".
  virtual const char* print(char* buffer) const;

  State state() const { return state_.load(); }
  const char* name() const { return name_; }
  // Set by stop() until the next start: a body without a stop signal of its own polls it.
  bool stop_requested() const { return stop_requested_.load(); }

 private:
  bool check_state(const char* operation, State first, State second) const;

  std::atomic<State> state_{created};
  char name_[128] = "unknown thread";
  std::atomic<bool> stop_requested_{false};
};

// "created", "running", "zombie", "dead" or "unknown".
const char* thread_state_text(int32_t state);

}  // namespace V323Oreda
