/*
 * Gives the MODULE events their printed names and frees the packets they carry. Events that print
 * a name alone find it in a table by code; the two upload events format their flags through one
 * helper.
 */
#include "module_events.h"

#include <cstdio>
#include <iterator>

#include "packet.h"

namespace {

constexpr const char* kNames[] = {
    "MODULE_STOP",          "MODULE_STOP_RESULT",  "MODULE_UPDATE",        "MODULE_UPDATE_RESULT",
    "MODULE_LOGIN",         "MODULE_LOGIN_DIGEST", "MODULE_LOGIN_RESULT",  "MODULE_CMD",
    "MODULE_CMD_RESULT",    "MODULE_UPLOAD",       "MODULE_UPLOAD_RESULT", "MODULE_LOGOUT",
    "MODULE_LOGOUT_RESULT", "MODULE_RESET_NOTIFY",
};

int print_flags(char* buffer, int size, const char* format, unsigned a, unsigned b) {
  if (buffer == nullptr || size <= 0) return 0;
  const int length = std::snprintf(buffer, static_cast<size_t>(size), format, a, b);
  // snprintf answers the length the whole text needed, so a cut text counts as size - 1, the
  // characters stored.
  return length < size ? length : size - 1;
}

}  // namespace

const char* module_event_name(uint32_t code) {
  // Unsigned subtraction lets one comparison reject both sides: 0x1FF wraps to 0xFFFFFFFF, while
  // 0x20D gives 13, the last entry.
  const uint32_t index = code - MODULE_STOP_CODE;
  return index < std::size(kNames) ? kNames[index] : nullptr;
}

void discard_packet(packet*& data) {
  delete data;
  data = nullptr;
}

int MODULE_UPLOAD::print_name(char* buffer, int size) {
  return print_flags(buffer, size, "MODULE_UPLOAD start=%x, complete=%x", start, complete);
}

int MODULE_UPLOAD_RESULT::print_name(char* buffer, int size) {
  return print_flags(buffer, size, "MODULE_UPLOAD_RESULT complete=%x", complete, 0);
}
