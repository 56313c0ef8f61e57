// Where the kernel's own trace lines and its event-delivery traces go.
//
// The stack's trace belongs to the debug object, which formats lines with the stack's own
// directives (not the C library's) and hands them to its tracers. The kernel, the pools and the
// packets only call the two entry points below; the debug object installs itself as their
// output when it starts. Until something is installed, both do nothing: a process without a
// debug object has no stack trace.
#pragma once

#include <cstdarg>

class serial;
struct event;

// One trace line in the stack's format directives.
void trace_printf(const char* format, ...);

using trace_writer = void (*)(const char* format, va_list args);
// Installs the output of trace_printf (none removes it); returns the one it replaces.
trace_writer set_trace_writer(trace_writer writer);

// The trace of one event delivery, made when the sender's or the receiver's trace flag is set.
void trace_event(serial* from, serial* to, event* e);

using event_tracer = void (*)(serial* from, serial* to, event* e);
// Installs the event trace (none removes it); returns the one it replaces.
event_tracer set_event_tracer(event_tracer tracer);
