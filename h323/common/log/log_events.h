// The LOG events (class 0x0C): the remote log module's own start, and the log texts that the
// protocol engines send it.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "event.h"
#include "module_events.h"

class packet;

enum : uint32_t {
  LOG_START_CODE = 0xC00,
  LOG_PACKET_CODE = 0xC01,
};

struct log_no_fields {};

// The log module sends it to itself, so that its start work runs in the kernel.
struct LOG_START : event_of<LOG_START, log_no_fields> {
  LOG_START() : event_of(LOG_START_CODE) {}
  int print_name(char* buffer, int size) override;
};

struct log_packet_fields {
  packet* data;  // the text; owned by the event until the receiver takes it
  uint8_t flag;  // 1: the text is an HTTP query already and goes out unchanged
};

// The receiver takes the text over; one nobody took is deleted by discard.
struct LOG_PACKET : packet_event<event_of<LOG_PACKET, log_packet_fields>> {
  // The most characters of a text formatted by the constructors, name and class included.
  static constexpr int MAX_FORMATTED = 999;

  LOG_PACKET(packet* data, uint8_t flag);
  // "name class " in front of the text, traced as "LOG <text>".
  LOG_PACKET(const char* name, uint16_t log_class, packet* text);
  // A new text of "name class " and the formatted arguments, traced as "LOG <text>".
  LOG_PACKET(const char* name, uint16_t log_class, const char* format, ...);
  // The same, untraced.
  LOG_PACKET(const char* name, uint16_t log_class, const char* format, va_list args);

  int print_name(char* buffer, int size) override;
};
