// What the fuzz targets of the descriptor trees share: a received message read through its
// root as the engines read one, with tracing on (every line formatted, so that the formatter
// reads what the decoder gives it); a message that decodes cleanly is encoded again from its
// context, which must either succeed or fail cleanly.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "asn1_stream.h"
#include "asn1_types.h"
#include "kernel_trace.h"
#include "trace_format.h"

namespace asn1_fuzz {

inline void FormatLine(const char* format, va_list args) {
  char text[512];
  trace_format(text, sizeof text, format, args);
}

inline void Require(bool condition, const char* promise) {
  if (condition) return;
  std::fprintf(stderr, "broken promise: %s\n", promise);
  std::abort();
}

// A context of Entries entries and Content content octets, the engine's for this message.
template <int Entries, int Content>
void DecodeAndEncodeAgain(const asn1_type* root, const uint8_t* data, size_t size) {
  static const trace_writer installed = set_trace_writer(FormatLine);
  (void)installed;
  asn1_entry table[Entries];
  alignas(8) uint8_t content[Content];
  asn1_context c(table, Entries, content, sizeof content, true);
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
