// The deadlock watchdog: a process-wide registry of deadlines around Mutex waits, checked every
// 2 seconds by its own thread "deadlines", which prints a seven-line report ("DEADLINES: ..." on
// standard output) for each wait past its deadline. It only reports: the wait goes on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>

#include "plmutex.h"
#include "plthread.h"
#include "thread.h"

namespace V323Oreda {
class Mutex;
}

// One registered deadline; 0 is none. Numbers are never reused, so removing a deadline that the
// watchdog has already reported can never remove another one.
using deadline_id = uint64_t;

// "DEADLINES: <text>" and a line feed on standard output.
void deadlines_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

class deadlines : public V323Oreda::Thread {
 public:
  static deadlines& instance();

  // Watches a wait for `mutex` by the calling thread for `seconds` from now. The first call
  // starts the watchdog. None once the watchdog has been stopped.
  deadline_id add(int seconds, const char* action, const V323Oreda::Mutex* mutex, const char* file,
                  int line);
  // The wait ended; nothing when the deadline was already reported (or is none).
  void remove(deadline_id id);
  // Ends the watchdog and waits for it; nothing is watched afterwards.
  void stop();

  void on_stop() override;

 protected:
  void run(void* context) override;

 private:
  using clock = std::chrono::steady_clock;
  struct record {
    clock::time_point time;
    char action[256];
    char file[64];
    int line;
    const V323Oreda::Mutex* mutex;
    plThreadId waiter;
  };

  deadlines();
  void close();
  void report_passed(clock::time_point now);
  static void report(const record& passed);

  plMutex guard_;
  std::map<deadline_id, record> records_;
  deadline_id last_id_ = 0;
  std::atomic<bool> started_{false};
  std::atomic<bool> closing_{false};
  // Taken while the watchdog runs: its pause between checks is a timed wait for it, so that
  // closing wakes it at once instead of after the pause.
  plMutex wake_;
};
