#include "plkernel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>

uint32_t pl_last_error() { return static_cast<uint32_t>(errno); }

void pl_set_last_error(uint32_t code) { errno = static_cast<int>(code); }

namespace {

// The system's own text for `code`, or nullptr when it has none (glibc answers an unknown
// number with "Unknown error <n>", which is not a message of the system's table).
const char* SystemMessage(uint32_t code, char* scratch, size_t size) {
  const char* text = strerror_r(static_cast<int>(code), scratch, size);
  if (text == nullptr || std::strncmp(text, "Unknown error", 13) == 0) return nullptr;
  return text;
}

// Drops a trailing line feed, then (each looked at once, in this order) a carriage return, a
// blank and a full stop: a sentence ending ".\r\n" loses all three.
void TrimMessageEnd(char* text) {
  size_t length = std::strlen(text);
  for (char end : {'\n', '\r', ' ', '.'}) {
    if (length > 0 && text[length - 1] == end) text[--length] = '\0';
  }
}

}  // namespace

void pl_error_text(uint32_t code, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) {
    pl_set_last_error(code);
    return;
  }
  char scratch[256];
  if (const char* message = SystemMessage(code, scratch, sizeof scratch)) {
    std::snprintf(buffer, size, "%s", message);
    TrimMessageEnd(buffer);
  } else {
    std::snprintf(buffer, size, "error %lu, class '%s' (see <%s>)", static_cast<unsigned long>(code),
                  "unknown", "unknown");
  }
  pl_set_last_error(code);
}

char pl_path_separator() { return '/'; }
