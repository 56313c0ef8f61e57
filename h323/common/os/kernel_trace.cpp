/*
 * Forwards trace lines and event traces through two replaceable function pointers. Each setter
 * hands back the previous pointer, so whoever installs an output can restore the old one later.
 */
#include "kernel_trace.h"

namespace {

// Touched only under the kernel section, like everything the kernel traces from.
trace_writer g_trace_writer = nullptr;
event_tracer g_event_tracer = nullptr;

}  // namespace

void trace_printf(const char* format, ...) {
  // Leaves before va_start, so no va_end is owed.
  if (g_trace_writer == nullptr) return;
  va_list args;
  va_start(args, format);
  g_trace_writer(format, args);
  va_end(args);
}

trace_writer set_trace_writer(trace_writer writer) {
  trace_writer old = g_trace_writer;
  g_trace_writer = writer;
  return old;
}

void trace_event(serial* from, serial* to, event* e) {
  if (g_event_tracer != nullptr) g_event_tracer(from, to, e);
}

event_tracer set_event_tracer(event_tracer tracer) {
  event_tracer old = g_event_tracer;
  g_event_tracer = tracer;
  return old;
}
