#include "report_text.h"

#include <cstdarg>
#include <cstdio>

#include "idebug.h"
#include "packet.h"

void put_report_text(packet* out, const char* format, ...) {
  char text[FORMAT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (length <= 0) return;
  if (length >= static_cast<int>(sizeof text)) length = sizeof text - 1;
  out->put_tail(text, length);
}
