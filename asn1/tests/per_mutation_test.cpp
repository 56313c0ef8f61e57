// 100,000 seeded mutations of the codec's vectors (bit flips, octets set to 00, 80 or FF,
// truncations, insertions), decoded with tracing on and re-encoded when clean: the sanitizers
// watch for any fault, the context never counts past capacity + 1, the trace stays bounded,
// and every strict prefix of a clean message reads short.
#include <gtest/gtest.h>

#include <random>

#include "asn1_stream.h"
#include "asn1_test_support.h"
#include "t38.h"
#include "t38_packets.h"

using namespace asn1_test;

namespace {

// Descriptors of every type code the T.38 trees do not use, in one extensible sequence.
struct mixed_tree {
  uint32_t module = 0;
  asn1_null null{&module, "null"};
  asn1_bool boolean{&module, "bool"};
  asn1_int int0{&module, "int0", 0};
  asn1_int int24{&module, "int24", 24};
  asn1_bitstring bits{&module, "bits", 0, 0, 0};
  asn1_octet_array array4{&module, "array4", 4};
  asn1_ia5_string e164{&module, "e164", 1, 128, 7, 4, "0123456789#*,"};
  asn1_word_string words{&module, "words", 0, 0, 0};
  asn1_object_id oid{&module, "oid"};
  asn1_int8 element{&module, "element"};
  asn1_sequence_of inner{&module, "inner", 3, 0, &element};
  asn1_sequence_of outer{&module, "outer", 0, 0, &inner};
  const asn1_type* alternatives[3] = {&null, &int24, &words};
  asn1_choice choice{&module, "choice", 1, 2, 1, alternatives, 1};
  const asn1_type* components[10] = {&boolean, &int0,  &bits, &array4, &e164,
                                     &oid,     &outer, &choice, &null, &words};
  const uint8_t presence[8] = {0, 2, 2, 2, 2, 2, 2, 0};
  asn1_sequence root{&module, "mixed", 1, 8, components, presence, 2};
};

const mixed_tree& mixed() {
  static const mixed_tree tree;
  return tree;
}

bytes mixed_packet() {
  const mixed_tree& t = mixed();
  test_context<100, 2400> ctx;
  asn1_context& c = ctx.c;
  static const uint8_t octets[4] = {1, 2, 3, 4};
  static const uint8_t oid[] = {3, 0x28, 1, 2};
  t.root.put(c);
  t.boolean.put(c, true);
  t.int0.put(c, 200);
  t.bits.put(c, octets, 32);
  t.array4.put(c, octets);
  t.e164.put(c, "12#*", 4);
  t.oid.put(c, oid);
  t.outer.put(c, 2);
  for (uint32_t i = 0; i < 2; ++i) {
    c.set_index(i);
    const uint32_t m = t.outer.enter(c);
    for (uint32_t j = 0; j < 3; ++j) {
      c.set_index(j);
      t.element.put(c, i * 16 + j);
    }
    c.set_index(0);
    t.inner.put(c, 3);
    c.set_mask(m);
  }
  c.set_index(0);
  t.choice.put(c, 2);  // the described addition
  t.words.put(c, u"Az", 2);
  t.null.put(c);
  asn1_out out;
  if (!c.write(&t.root, out)) return {};
  out.flush();
  packet* p = out.get_packet();
  bytes wire = bytes_of(p);
  delete p;
  return wire;
}

struct vector_case {
  const asn1_type* root;
  bytes wire;
};

std::vector<vector_case> vectors() {
  const t38_descriptors& t = t38();
  return {
      {&t.udptl.root, t38_test::small_packet()},
      {&t.udptl.root, t38_test::large_packet(300, 3)},
      {&t.udptl.root, t38_test::large_packet(4, 1)},
      {&t.udptl.root, {0x00, 0x07, 0x04, 0x02, 0xEE, 0xEE, 0xEE, 0x00, 0x00}},
      {&mixed().root, mixed_packet()},
  };
}

// Counts the trace lines of one decode (formatting each, so the formatter is watched too).
int g_lines = 0;
void count_line(const char* format, va_list args) {
  char text[512];
  trace_format(text, sizeof text, format, args);
  ++g_lines;
}

struct decoded {
  int32_t left;
  int32_t count;
};

decoded decode(const vector_case& v, const bytes& wire, bool reencode) {
  test_context<100, 2400> ctx(true);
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

bytes mutate(const bytes& wire, std::mt19937& rng) {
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

}  // namespace

TEST(CodecMutations, EveryStrictPrefixReadsShort) {
  const trace_writer previous = set_trace_writer(count_line);
  for (const vector_case& v : vectors()) {
    ASSERT_FALSE(v.wire.empty());
    ASSERT_EQ(decode(v, v.wire, false).left, 0);
    for (size_t n = 0; n < v.wire.size(); ++n) {
      const bytes prefix(v.wire.begin(), v.wire.begin() + static_cast<long>(n));
      EXPECT_LT(decode(v, prefix, false).left, 0) << v.root->name << " prefix " << n;
    }
  }
  set_trace_writer(previous);
}

TEST(CodecMutations, HundredThousandMutations) {
  const trace_writer previous = set_trace_writer(count_line);
  const std::vector<vector_case> cases = vectors();
  std::mt19937 rng(20261218);
  for (int i = 0; i < 100000; ++i) {
    const vector_case& v = cases[static_cast<size_t>(i) % cases.size()];
    bytes wire = mutate(v.wire, rng);
    if (rng() % 4 == 0) wire = mutate(wire, rng);
    g_lines = 0;
    const decoded d = decode(v, wire, true);
    ASSERT_LE(d.count, 101) << "mutation " << i;
    // One line per entry and per structure at most, and the error lines.
    ASSERT_LE(g_lines, 2 * 101 + 64) << "mutation " << i;
  }
  set_trace_writer(previous);
}
