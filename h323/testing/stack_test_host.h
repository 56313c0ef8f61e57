// The stack test host: the kernel as the endpoints set it up (five levels, budget 500 ms,
// masks 1, 2, 4, 8, 16), ticked by hand instead of by the timer thread, on a millisecond clock
// that moves 20 ms per tick (and as far as a scenario's handlers say they worked), with the
// stack's trace lines, error reports and debug output captured.
//
// The kernel cannot be reset: one host per process, one scenario per process.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class kernel_level;
class packet;
class pkernel_debug;

namespace sdk_testing {

struct Report {
  std::string file;
  uint32_t line = 0;
  bool fatal = false;
  std::string text;
};

// The bytes of a packet the stack handed over (a report, a trace record) as text; deletes it.
std::string TakeText(packet* p);

class StackTestHost {
 public:
  static constexpr int LEVELS = 5;
  static constexpr uint32_t BUDGET_MS = 500;
  static constexpr uint32_t TICK_MS = 20;

  // The process's host: made (levels registered, clock and captures installed) on first use.
  static StackTestHost& instance();

  // Kernel::init: what was sent so far is delivered, and levels run from now on.
  void init();
  kernel_level* level(int index) const { return levels_[index]; }

  // One tick as the timer thread makes it: the clock moves 20 ms, then tick, idle and the
  // clearing of the level times.
  void tick(int count = 1);
  // A tick after which the kernel did not get to idle.
  void busy_tick(int count = 1);
  // A handler's work: the clock moves on by that much.
  void spend_ms(uint32_t ms);
  uint32_t now_ms() const;

  // Lines traced through the stack's trace, in order; reports through the error hook.
  const std::vector<std::string>& trace_lines() const;
  const std::vector<Report>& reports() const;
  // The debug output (UTF-8) written since the last clear.
  std::vector<std::string> debug_output() const;
  void clear_captures();
  // Trace lines also go to stderr (for death tests, which see only the dying process's
  // stderr).
  void echo_trace(bool on);

  // A start text as the client side sends it: each "start" line goes to the module manager
  // (with the kernel mutex held). The recording module class "recorder" is registered.
  void start_lines(const char* text);

  // The global debug object (created on first call) with the host's capture as its first
  // tracer: trace_lines() then holds what the debug object formats.
  pkernel_debug& debug();

  // Accelerated ticks: a host thread runs the timer thread's tick handler (under the kernel
  // mutex) back to back, the clock moving 20 ms each, until `done` holds (checked with the
  // kernel mutex held, between ticks) or `max_protocol_ms` of clock time have passed. Answers
  // whether `done` held. Minutes of protocol time take well under a second.
  bool run_accelerated(const std::function<bool()>& done, uint32_t max_protocol_ms);

 private:
  StackTestHost();
  void run_ticks(int count, bool reach_idle);

  kernel_level* levels_[LEVELS];
};

}  // namespace sdk_testing
