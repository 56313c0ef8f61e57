/*
 * Formats a channel connect event's text with its two fields.
 */
#include "channel_events.h"

int CHANNEL_CONNECT::print_name(char* buffer, int size) {
  return print_event_text(buffer, size, "CHANNEL_CONNECT(%i,%i)", first, second);
}
