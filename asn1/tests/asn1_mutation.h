// The codec's mutation run, shared by the tests of every descriptor tree: seeded mutations of
// well-formed messages (bit flips, octets set to 00, 80 or FF, truncations, insertions), decoded
// with tracing on and re-encoded when clean. The sanitizers watch for any fault; the checks are
// that the context never counts past capacity + 1, the trace stays bounded, and every strict
// prefix of a clean message reads short.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "asn1_stream.h"
#include "asn1_types.h"
#include "asn1_test_support.h"

namespace asn1_test {

// A well-formed message and the root descriptor it is read with.
struct vector_case {
  const asn1_type* root;
  bytes wire;
};

// Counts the trace lines of one decode (formatting each, so the formatter is watched too).
inline int g_lines = 0;
inline void count_line(const char* format, va_list args) {
  char text[512];
  trace_format(text, sizeof text, format, args);
  ++g_lines;
}

// Room for the largest message of any tree (a capability set, a SETUP with fast start).
constexpr int kMutationEntries = 400;
constexpr int kMutationContent = 8000;

struct decoded {
  int32_t left;
  int32_t count;
};

inline decoded decode(const vector_case& v, const bytes& wire, bool reencode) {
  test_context<kMutationEntries, kMutationContent> ctx(true);
  packet* p = packet_of(wire);
  asn1_in in(p);
  ctx.c.read(v.root, in);
  const decoded d = {in.left(), ctx.c.count};
  delete p;
  if (reencode && d.left == 0) {
    // Whatever decoded cleanly encodes or fails cleanly.
    ctx.c.index = 0;
    ctx.c.mask = 0xFFFF;
    asn1_out out;
    ctx.c.write(v.root, out);
    delete out.get_packet();
  }
  return d;
}

inline bytes mutate(const bytes& wire, std::mt19937& rng) {
  bytes m = wire;
  const int kind = static_cast<int>(rng() % 4);
  const size_t at = m.empty() ? 0 : rng() % m.size();
  switch (kind) {
    case 0:
      if (!m.empty()) m[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      break;
    case 1: {
      static const uint8_t values[] = {0x00, 0x80, 0xFF};
      if (!m.empty()) m[at] = values[rng() % 3];
      break;
    }
    case 2:
      m.resize(at);
      break;
    default:
      m.insert(m.begin() + static_cast<long>(at), static_cast<uint8_t>(rng()));
      break;
  }
  return m;
}

// Every strict prefix of each (well-formed) vector reads short.
inline void check_prefixes_read_short(const std::vector<vector_case>& cases) {
  const trace_writer previous = set_trace_writer(count_line);
  for (const vector_case& v : cases) {
    ASSERT_FALSE(v.wire.empty());
    ASSERT_EQ(decode(v, v.wire, false).left, 0) << v.root->name;
    for (size_t n = 0; n < v.wire.size(); ++n) {
      const bytes prefix(v.wire.begin(), v.wire.begin() + static_cast<long>(n));
      EXPECT_LT(decode(v, prefix, false).left, 0) << v.root->name << " prefix " << n;
    }
  }
  set_trace_writer(previous);
}

// Decodes `count` seeded mutations of the vectors, in turn.
inline void run_mutations(const std::vector<vector_case>& cases, int count, uint32_t seed) {
  const trace_writer previous = set_trace_writer(count_line);
  std::mt19937 rng(seed);
  for (int i = 0; i < count; ++i) {
    const vector_case& v = cases[static_cast<size_t>(i) % cases.size()];
    bytes wire = mutate(v.wire, rng);
    if (rng() % 4 == 0) wire = mutate(wire, rng);
    g_lines = 0;
    const decoded d = decode(v, wire, true);
    ASSERT_LE(d.count, kMutationEntries + 1) << v.root->name << " mutation " << i;
    // One line per entry and per structure at most, and the error lines.
    ASSERT_LE(g_lines, 2 * (kMutationEntries + 1) + 64) << v.root->name << " mutation " << i;
  }
  set_trace_writer(previous);
}

}  // namespace asn1_test
