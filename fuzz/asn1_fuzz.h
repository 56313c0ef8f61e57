// What the fuzz targets of the ASN.1 decoders share: the decoders trace with every line
// formatted (so that the formatter reads what the decoder gives it), and a broken promise
// aborts for libFuzzer to report.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// What the fuzz targets of the descriptor trees share: a received message read through its
// root descriptor by the aligned-PER decoder, as an engine reads one, with tracing on and every
// trace line formatted (so that the formatter reads what the decoder gives it). A message that
// decodes cleanly is encoded again from its context, which must either succeed or fail cleanly.
#include <cstddef>
#include <cstdint>
#include "asn1_stream.h"
#include "asn1_types.h"
#include "kernel_trace.h"
#include "trace_format.h"

namespace asn1_fuzz {

inline void format_line(const char* format, va_list args) {
inline void FormatLine(const char* format, va_list args) {
  char text[512];
  trace_format(text, sizeof text, format, args);
}

// Once per process: trace lines go to format_line.
inline void format_trace_lines() {
  static const trace_writer installed = set_trace_writer(format_line);
  (void)installed;
}

inline void require(bool condition, const char* promise) {
inline void Require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

// Entries and Content: the context size the engine gives such a message.
template <int Entries, int Content>
void DecodeAndEncodeAgain(const asn1_type* root, const uint8_t* data, size_t size) {
  static const trace_writer installed = set_trace_writer(FormatLine);
  (void)installed;
  asn1_entry table[Entries];
  alignas(8) uint8_t content[Content];
  asn1_context c(table, Entries, content, Content, true);
  packet* p = new packet(data, static_cast<int>(size));
  asn1_in in(p);
  c.read(root, in);
  Require(c.count <= Entries + 1, "the context counts at most capacity + 1");
  if (in.left() == 0) {
    c.index = 0;
    c.mask = 0xFFFF;
    asn1_out out;
    c.write(root, out);
    delete out.get_packet();
  }
  delete p;
}

}  // namespace asn1_fuzz
