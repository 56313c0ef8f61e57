/*
 * Puts one global object between the stack's trace hooks and the registered tracers. The
 * constructor publishes the object and installs three hook functions, which load the pointer and
 * do nothing while it is null. Printed lines and events enter through vprintf and trace_event,
 * take the mutex and mark the writing thread; the base class then calls back into accept_text or
 * accept_event, and a search over the tracer set delivers the line. The destructor undoes the
 * installation in reverse.
 */
#include "pkernel_debug.h"

#include "event.h"
#include "idebug.h"
#include "kernel.h"
#include "kernel_trace.h"
#include "memman.h"
#include "packet.h"
#include "plthread.h"
#include "trace_format.h"

namespace {

// The release store in the constructor pairs with the acquire loads: a thread that sees the
// pointer also sees the base and members initialised.
std::atomic<pkernel_debug*> g_debug{nullptr};

constexpr int DUMP_PIECE = 16;

void write_line(const char* format, va_list args) {
  if (pkernel_debug* d = g_debug.load(std::memory_order_acquire)) d->vprintf(format, args);
}

void write_event(serial* from, serial* to, event* e) {
  if (pkernel_debug* d = g_debug.load(std::memory_order_acquire)) d->trace_event(from, to, e);
}

// The text goes in as an argument of "%s", so a percent sign in a report is not read as a
// directive.
void write_report(const char* text) {
  if (pkernel_debug* d = g_debug.load(std::memory_order_acquire)) trace_printf(d, "%s", text);
}

}  // namespace

// Answering false keeps the search going, which turns a find into a broadcast; true would end it
// at the first tracer.
bool tracer_set::match(tracer* member, const void* key) {
  const auto* args = static_cast<const tracerArgs*>(key);
  switch (args->cmd) {
    case tracerArgs::SET_TRACE:
      member->set_trace(args->on);
      break;
    case tracerArgs::TRACE:
      member->trace(args->time, args->text, args->length, args->continuation);
      break;
    default:
      SDK_FAIL("bad cmd in tracerArgs");
  }
  return false;
}

pkernel_debug* pkernel_debug::create(int size, void* memory) {
  if (g_debug.load(std::memory_order_acquire) != nullptr) {
    assertion_failed(__FILE__, __LINE__, "!debug",
                     "pkernel_debug::create: global debug ptr already set - cannot have more "
                     "than 1 debugs");
  }
  if (size <= 0) size = DEFAULT_SIZE;
  // Rounded up to whole zeroed words: 1000 bytes take 250 words, 1001 take 251. Memory given by
  // the caller leaves heap null, so the destructor's delete[] then does nothing.
  uint32_t* heap = memory == nullptr ? new uint32_t[(size + 3) / 4]() : nullptr;
  // The global new: the serials' own delete frees nothing, so it cannot be the one that undoes
  // a failed construction here.
  auto* created = ::new pkernel_debug(heap != nullptr ? heap : memory, size, true);
  created->heap_memory = heap;
  return created;
}

pkernel_debug* pkernel_debug::global() { return g_debug.load(std::memory_order_acquire); }

pkernel_debug::pkernel_debug(void* memory, int size, bool reset) : debug(memory, size, reset) {
  // Published before the hooks are installed, so a hook that fires at once finds its object.
  g_debug.store(this, std::memory_order_release);
  debug_packet_receiver = this;
  set_trace_writer(write_line);
  set_event_tracer(write_event);
  set_error_trace_sink(write_report);
}

pkernel_debug::~pkernel_debug() {
  if (g_debug.load(std::memory_order_acquire) != this) {
    assertion_failed(__FILE__, __LINE__, "this == debug", "current debug is not debug!?");
  }
  set_error_trace_sink(nullptr);
  set_event_tracer(nullptr);
  set_trace_writer(nullptr);
  debug_packet_receiver = nullptr;
  g_debug.store(nullptr, std::memory_order_release);
  // The tracers belong to their modules: the set only lets go of them.
  while (tracers.anchor != nullptr) tracers.remove(tracers.anchor->member);
  delete[] heap_memory;
}

bool pkernel_debug::enter_once() {
  const uint32_t me = plThreadId::current().id();
  // Only this thread ever stores its own id: the test needs no lock.
  if (busy.load(std::memory_order_relaxed) == me) return false;
  lock.enter(__FILE__, __LINE__);
  busy.store(me, std::memory_order_relaxed);
  return true;
}

void pkernel_debug::leave() {
  // Cleared while the mutex is still held: after the unlock it could wipe out the id the next
  // thread has just stored.
  busy.store(0, std::memory_order_relaxed);
  lock.leave();
}

void pkernel_debug::vprintf(const char* format, va_list args) {
  if (!enter_once()) return;
  // The qualified call reaches the base class; a virtual one would come back here and be dropped
  // by enter_once.
  debug::vprintf(format, args);
  leave();
}

void pkernel_debug::trace_event(serial* from, serial* to, event* e) {
  if (!enter_once()) return;
  debug::trace_event(from, to, e);
  leave();
}

bool pkernel_debug::accept_text(uint32_t time, const char* text, int length, bool continuation) {
  // The arguments point at the caller's text, and format_event reuses its buffer for the next
  // line, so a tracer that keeps text must copy it.
  const tracerArgs args{tracerArgs::TRACE, false, time, text, length, continuation};
  // Lines come here from vprintf and trace_event, which hold the mutex already: entering it
  // again would only cost (it is recursive, and each entry is watched).
  const bool held = busy.load(std::memory_order_relaxed) == plThreadId::current().id();
  if (!held) lock.enter(__FILE__, __LINE__);
  tracers.find(&args);
  if (!held) lock.leave();
  return false;
}

bool pkernel_debug::accept_event(uint32_t time, const char*, const char*, serial* from, serial* to,
                                 event* e) {
  format_event(time, from, to, e);
  return false;
}

void pkernel_debug::format_event(uint32_t time, serial* from, serial* to, event* e) {
  char line[TEXT_LIMIT + 1];
  int length = str_nprintf(line, sizeof line, "%s.%u -> %s.%u : ", from->name, from->number,
                           to->name, to->number);
  // The name goes behind what is already there: "A.3 -> B.7 : " has 13 characters, so it starts at
  // offset 13 with that much less room.
  length += e->print_name(line + length, static_cast<int>(sizeof line) - length);
  accept_text(time, line, length, false);
  packet** ref = e->packet_ref();
  packet* data = ref != nullptr ? *ref : nullptr;
  if (data == nullptr) return;
  length = str_nprintf(line, sizeof line, "  data(%i),%s", data->length, data->creator);
  accept_text(time, line, length, false);
  packet_ptr cursor;
  uint8_t piece[DUMP_PIECE];
  // Reading through a cursor leaves the packet whole for its receiver. 20 bytes give pieces of 16
  // and 4, then a count of 0 ends the loop.
  for (int count; (count = data->read(cursor, piece, DUMP_PIECE)) > 0;) {
    length = str_nprintf(line, sizeof line, "    %.*#H", count, piece);
    accept_text(time, line, length, true);
  }
}

void pkernel_debug::set_trace(bool on) {
  const tracerArgs args{tracerArgs::SET_TRACE, on, 0, nullptr, 0, false};
  lock.enter(__FILE__, __LINE__);
  // Switch and tracers change under one lock, so two concurrent calls cannot leave them
  // disagreeing; trace_on reads without the lock, hence the atomic.
  trace_switch.store(on, std::memory_order_relaxed);
  tracers.find(&args);
  lock.leave();
}

void pkernel_debug::add_tracer(tracer* t) {
  lock.enter(__FILE__, __LINE__);
  tracers.add(t);
  lock.leave();
}

// Lines are delivered under this lock, so once this returns no other thread is still inside the
// tracer and its owner can destroy it.
void pkernel_debug::remove_tracer(tracer* t) {
  lock.enter(__FILE__, __LINE__);
  tracers.remove(t);
  lock.leave();
}
