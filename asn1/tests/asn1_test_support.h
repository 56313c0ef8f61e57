// What the codec's tests share: packets from and to octet vectors, a value context with its
// own storage, and the trace lines written while a case runs.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "asn1_context.h"
#include "kernel_trace.h"
#include "packet.h"
#include "trace_format.h"

namespace asn1_test {

using bytes = std::vector<uint8_t>;

inline packet* packet_of(const bytes& b) {
  return new packet(b.data(), static_cast<int>(b.size()));
}

inline bytes bytes_of(packet* p) {
  bytes b(static_cast<size_t>(p->length));
  p->look_head(b.data(), p->length);
  return b;
}

// A context with its own entry table and content buffer.
template <int Entries = 200, int Content = 2400>
struct test_context {
  explicit test_context(bool trace = false) : c(table, Entries, content, Content, trace) {}
  asn1_entry table[Entries];
  alignas(8) uint8_t content[Content];
  asn1_context c;
};

// Collects the trace lines written while it lives.
class trace_capture {
 public:
  trace_capture() { previous_ = set_trace_writer(&trace_capture::write); lines().clear(); }
  ~trace_capture() { set_trace_writer(previous_); }
  static std::vector<std::string>& lines() {
    static std::vector<std::string> captured;
    return captured;
  }

 private:
  static void write(const char* format, va_list args) {
    char text[1024];
    const int n = trace_format(text, sizeof text, format, args);
    lines().emplace_back(text, static_cast<size_t>(n));
  }
  trace_writer previous_;
};

}  // namespace asn1_test
