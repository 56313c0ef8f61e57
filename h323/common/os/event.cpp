/*
 * Gives events their printed names and holds the defaults of the event base: the name "(?)", no
 * packet and nothing to discard. An event class overrides those that do not suit it.
 */
#include "event.h"

#include <iterator>

#include "timer.h"
#include "trace_format.h"

namespace {

constexpr const char* kClassNames[] = {
    nullptr,  "SERIAL", "MODULE", "PHYS", "LINK", "SIGNAL", "RAS", "SOCKET",
    "CHANNEL", "H323DEBUG", "IP", "CMD", "LOG", "MIB", "PHONE", "FTY",
};

}  // namespace

int print_event_name(char* buffer, int size, const char* name) {
  if (buffer == nullptr || size <= 0) return 0;
  return str_nprintf(buffer, size, "%s", name);
}

const char* event_class_name(uint32_t code) {
  // Class 0 has a null entry, so it is refused like the numbers past the table. Code 0x501 is
  // class 5, "SIGNAL".
  const uint32_t event_class = event_class_of(code);
  if (event_class == 0 || event_class >= std::size(kClassNames)) return "unknown";
  return kClassNames[event_class];
}

int event::print_name(char* buffer, int size) { return print_event_name(buffer, size, "(?)"); }

packet** event::packet_ref() { return nullptr; }

void event::discard() {}

int SERIAL_CLOSE::print_name(char* buffer, int size) {
  return print_event_name(buffer, size, "SERIAL_CLOSE");
}

int SERIAL_RESTART_TIMER::print_name(char* buffer, int size) {
  return print_event_name(buffer, size, "SERIAL_RESTART_TIMER");
}

void SERIAL_RESTART_TIMER::restart() const { moved->start(ticks); }
