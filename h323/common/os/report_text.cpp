/*
 * Formats each piece into a stack buffer first, because put_tail needs the finished bytes and
 * their length.
 */
#include "report_text.h"

#include <cstdarg>

#include "idebug.h"
#include "packet.h"
#include "trace_format.h"

void put_report_text(packet* out, const char* format, ...) {
  char text[FORMAT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  const int length = str_vnprintf(text, sizeof text, format, args);
  va_end(args);
  out->put_tail(text, length);
}
