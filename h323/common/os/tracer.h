// Where the debug object's lines end up: the trace file logger is one.
#pragma once

#include <cstdint>

class tracer {
 public:
  // The debug object never owns its tracers; the set it keeps them in needs a destructor.
  virtual ~tracer() = default;

  // One line: time is the kernel clock (eighths of a millisecond), text has no line end,
  // continuation marks the dump lines that belong to the line before.
  virtual void trace(uint32_t time, const char* text, int length, bool continuation) = 0;
  // The global trace switch changed.
  virtual void set_trace(bool on) = 0;
};

// What the debug object hands each tracer: command 0 switches, 1 writes a line.
struct tracerArgs {
  enum : int32_t { SET_TRACE = 0, TRACE = 1 };
  int32_t cmd;
  bool on;
  uint32_t time;
  const char* text;
  int length;
  bool continuation;
};
