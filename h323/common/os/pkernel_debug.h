// The process's one debug object: texts and events go to the tracers (newest first), data
// dumps into the trace buffer. It installs itself as the stack's trace output, event trace and
// the reports' trace sink.
#pragma once

#include <atomic>
#include <cstdint>

#include "debug.h"
#include "mutex.h"
#include "set.h"
#include "tracer.h"

// The tracer set: a find without a predicate visits every tracer with the arguments as key.
class tracer_set : public Set<tracer> {
 public:
  bool match(tracer* member, const void* key) override;
};

class pkernel_debug : public debug {
 public:
  static constexpr int DEFAULT_SIZE = 1000;

  // The global debug object over size bytes (1000 for 0) of memory, or of the heap for none.
  // A second one ends the process.
  static pkernel_debug* create(int size, void* memory);
  // The global debug object, or none.
  static pkernel_debug* global();

  pkernel_debug(void* memory, int size, bool reset);
  ~pkernel_debug() override;

  bool accept_text(uint32_t time, const char* text, int length, bool continuation) override;
  bool accept_event(uint32_t time, const char* from_name, const char* to_name, serial* from,
                    serial* to, event* e) override;
  void vprintf(const char* format, va_list args) override;
  void trace_event(serial* from, serial* to, event* e) override;

  void set_trace(bool on);
  bool trace_on() const { return trace_switch.load(std::memory_order_relaxed); }
  void add_tracer(tracer* t);
  void remove_tracer(tracer* t);

 private:
  // A line that arrives on the thread that is writing one (a trace from inside a tracer or an
  // event print) is dropped; a line of another thread waits for the mutex.
  bool enter_once();
  void leave();
  void format_event(uint32_t time, serial* from, serial* to, event* e);

  V323Oreda::Mutex lock{"pkernel_debug"};
  // The id of the thread that is writing a line, 0 when none.
  std::atomic<uint32_t> busy{0};
  std::atomic<bool> trace_switch{true};
  tracer_set tracers;
  uint32_t* heap_memory = nullptr;
};
