/*
 * Creates modules from start lines and keeps them in a doubly linked list in start order, which
 * lookups, broadcasts and cpu reports walk. Module classes register first; start_module then finds
 * one by name, lets it create the module and appends the result. Events go out through send_event
 * to each module's serial. Stopping a module only sends it an event: it stays listed until forget
 * takes it out. The cpu figures cover the time since report_stamp, which reset_cpu sets together
 * with clearing the accounts.
 */
#include "modman.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "kernel.h"
#include "kernel_trace.h"
#include "module.h"
#include "module_events.h"
#include "packet.h"

namespace {

void append(packet* out, const char* text) {
  out->put_tail(text, static_cast<int>(std::strlen(text)));
}

// One line of the cpu report. Every figure counts milliseconds, the unit of the accounts: the
// total, its low 32 bits, and its share of the elapsed time per ten thousand (64-bit, so that
// a long run does not overflow it).
void append_cpu_line(packet* out, const char* name, uint64_t total_ms, uint32_t elapsed_clock) {
  // The factor 8 brings milliseconds to the unit of elapsed_clock. 500 ms in 80000 clock units
  // give 40000000 / 80000 = 500, which is 5 percent. The caller must rule out an elapsed time of
  // 0.
  const uint64_t per_ten_thousand = total_ms * 8 * 10000 / elapsed_clock;
  char line[128];
  std::snprintf(line, sizeof line, "    %-10s cpu-time=%18" PRIu64 " %8u %4u\r\n", name, total_ms,
                static_cast<uint32_t>(total_ms), static_cast<uint32_t>(per_ten_thousand));
  append(out, line);
}

}  // namespace

modman& modman::instance() {
  static modman manager;
  return manager;
}

// Constructing the manager also makes it known to the kernel.
modman::modman() : serial(nullptr, "MODMAN", 0, false, nullptr) { kernel().set_manager(this); }

void modman::add_class(module_class* kind) {
  KernelSection section;
  // Added at the head, so of two classes with the same name the one registered last is found.
  kind->next = classes;
  classes = kind;
}

module_class* modman::find_class(const char* name) const {
  for (module_class* kind = classes; kind != nullptr; kind = kind->next) {
    if (std::strcmp(kind->name, name) == 0) return kind;
  }
  return nullptr;
}

// Trailing return type: clang takes a line that starts with `module` for a module declaration.
auto modman::find(const char* name) const -> module* {
  // Instance names are not checked for duplicates; the module started first wins.
  for (module* m = first; m != nullptr; m = m->next) {
    if (std::strcmp(m->name, name) == 0) return m;
  }
  return nullptr;
}

void modman::start_module(int argc, char** argv) {
  KernelSection section;
  // Both a class name and an instance name are needed; a shorter line is ignored without a trace.
  if (argc < 2) return;
  module_class* kind = find_class(argv[0]);
  if (kind == nullptr) {
    trace_printf("%s not found", argv[0]);
    return;
  }
  trace_printf("start %s %s", argv[0], argv[1]);
  starting = kind;
  // The class name is dropped, so create sees the instance name as its argv[0].
  module* created = kind->create(argc - 1, argv + 1);
  starting = nullptr;
  if (created == nullptr) return;
  // Linked only after create has returned: until then the new module cannot be found by name and
  // gets no broadcast.
  created->previous = last;
  created->next = nullptr;
  if (last != nullptr) {
    last->next = created;
  } else {
    first = created;
  }
  last = created;
}

void modman::forget(module* gone) {
  KernelSection section;
  // The list is searched for the address first, so a module that was never linked in, or has
  // already left, changes nothing.
  for (module* m = first; m != nullptr; m = m->next) {
    if (m != gone) continue;
    (m->previous != nullptr ? m->previous->next : first) = m->next;
    (m->next != nullptr ? m->next->previous : last) = m->previous;
    m->next = m->previous = nullptr;
    return;
  }
}

serial* modman::find_module(const char* name) {
  KernelSection section;
  module* found = find(name);
  return found != nullptr ? found->get_serial() : nullptr;
}

void modman::module_command(int argc, char** argv) {
  KernelSection section;
  if (argc < 2) return;
  // The command gets its words without the module's name, and its result is dropped.
  if (module* found = find(argv[0])) found->command(argc - 1, argv + 1);
}

void modman::stop_module(const char* name) {
  KernelSection section;
  if (module* found = find(name)) {
    MODULE_STOP stop;
    send_event(found->get_serial(), &stop);
  }
}

void modman::broadcast(event* e, bool forward) {
  KernelSection section;
  char name[128];
  e->print_name(name, sizeof name);
  trace_printf("modman: broadcasting %s", name);
  // The link to the following module is read after the send, so a module must not be destroyed
  // while send_event runs for it.
  for (module* m = forward ? first : last; m != nullptr; m = forward ? m->next : m->previous) {
    send_event(m->get_serial(), e);
  }
}

void modman::reset_notify(uint16_t pass) {
  KernelSection section;
  for (module* m = first; m != nullptr; m = m->next) {
    // A module without this serial has not asked for the notice.
    if (m->reset_notify == nullptr) continue;
    // Each module gets a record of its own, while broadcast passes one record to all.
    MODULE_RESET_NOTIFY notify(reset_notify_fields{pass});
    send_event(m->reset_notify, &notify);
  }
}

packet* modman::print_modules() {
  KernelSection section;
  packet* out = new packet();
  append(out, "modules\r\n");
  // Unsigned subtraction stays right when the clock wraps: a stamp of 0xFFFFFFF0 and a clock of
  // 0x10 give 0x20.
  const uint32_t elapsed = kernel().clock() - report_stamp;
  // Leaves just the heading, because the shares below divide by this value.
  if (elapsed == 0) return out;
  for (module* m = first; m != nullptr; m = m->next) {
    append_cpu_line(out, m->name, m->account.total_ms, elapsed);
  }
  append(out, "\r\n");
  // The account of idle_task_of(1) counts as load although it has no line of its own, so Total can
  // exceed the sum of the lines above it.
  uint64_t total = idle_task_of(1).module::account.total_ms;
  for (module* m = first; m != nullptr; m = m->next) total += m->account.total_ms;
  append_cpu_line(out, "Total", total, elapsed);
  const uint64_t idle = idle_task_of(0).module::account.total_ms;
  // Both are 0 right after a reset, and the division below would fail. With a total of 300 and 900
  // idle the load is 300 * 100 / 1200 = 25 percent.
  if (total + idle != 0) {
    char line[128];
    std::snprintf(line, sizeof line, "    %-10s %3u%%     %18" PRIu64 " idle ticks\r\n", "Load",
                  static_cast<unsigned>(total * 100 / (total + idle)), idle);
    append(out, line);
  }
  return out;
}

void modman::reset_cpu() {
  KernelSection section;
  for (module* m = first; m != nullptr; m = m->next) m->account.total_ms = 0;
  idle_task_of(0).module::account.total_ms = 0;
  idle_task_of(1).module::account.total_ms = 0;
  // Set in the same section as the accounts are cleared, so that times and elapsed clock cover the
  // same span.
  report_stamp = kernel().clock();
}

void modman::serial_event(serial* from, event* e) {
  // Only the close event is passed on to the listeners; other codes are ignored.
  if (e->code != SERIAL_CLOSE_CODE) return;
  for (int i = 0; i < listener_count; ++i) send_event(listeners[i], e);
}
