// What the fuzz targets of the descriptor trees share: a received message read through its root
// descriptor by the aligned-PER decoder, as an engine reads one, with tracing on and every trace
// line formatted (so that the formatter reads what the decoder gives it). A message that decodes
// cleanly is encoded again from its context, which must either succeed or fail cleanly; a broken
// promise aborts for libFuzzer to report.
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

// What a target does with a message that decoded cleanly before it is encoded again: nothing.
struct no_check {
  void operator()(asn1_context&, packet*) const {}
};

// Entries and Content: the context size the engine gives such a message. `check` sees the
// context and the received packet of a clean decode, as the engine would next.
template <int Entries, int Content, typename Check = no_check>
void decode_and_encode_again(const asn1_type* root, const uint8_t* data, size_t size,
                             Check check = {}) {
  format_trace_lines();
  asn1_entry table[Entries];
  alignas(8) uint8_t content[Content];
  asn1_context c(table, Entries, content, Content, true);
  packet* p = new packet(data, static_cast<int>(size));
  asn1_in in(p);
  c.read(root, in);
  require(c.count <= Entries + 1, "the context counts at most capacity + 1");
  if (in.left() == 0) {
    check(c, p);
    c.index = 0;
    c.mask = 0xFFFF;
    asn1_out out;
    c.write(root, out);
    delete out.get_packet();
  }
  delete p;
}

}  // namespace asn1_fuzz
