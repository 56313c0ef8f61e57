// What the fuzz targets of the ASN.1 decoders share: the decoders trace with every line
// formatted (so that the formatter reads what the decoder gives it), and a broken promise
// aborts for libFuzzer to report.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kernel_trace.h"
#include "trace_format.h"

namespace asn1_fuzz {

inline void format_line(const char* format, va_list args) {
  char text[512];
  trace_format(text, sizeof text, format, args);
}

// Once per process: trace lines go to format_line.
inline void format_trace_lines() {
  static const trace_writer installed = set_trace_writer(format_line);
  (void)installed;
}

inline void require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

}  // namespace asn1_fuzz
