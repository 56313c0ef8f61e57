// 100,000 seeded mutations of the T.38 packets and of a tree of every other descriptor type
// (see asn1_mutation.h for what is checked).
#include <gtest/gtest.h>

#include "asn1_mutation.h"
#include "t38.h"
#include "t38_packets.h"

using namespace asn1_test;

namespace {

// Descriptors of every type code the T.38 trees do not use, in one extensible sequence.
struct mixed_tree {
  // The arrays below point at members of this same object, so a copy would still refer to the
  // original's descriptors. Use the one instance that mixed() hands out.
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
  // Two root alternatives share a one-bit index; words, number 2, lies outside the root and is the
  // single addition.
  asn1_choice choice{&module, "choice", 1, 2, 1, alternatives, 1};
  // The first eight entries are the root components, matched one to one by presence; the trailing
  // null and words are the two additions.
  const asn1_type* components[10] = {&boolean, &int0,  &bits, &array4, &e164,
                                     &oid,     &outer, &choice, &null, &words};
  const uint8_t presence[8] = {0, 2, 2, 2, 2, 2, 2, 0};
  asn1_sequence root{&module, "mixed", 1, 8, components, presence, 2};
};

const mixed_tree& mixed() {
  static const mixed_tree tree;
  return tree;
}

// Encodes one valid packet that fills the whole tree, as the starting point for mutations. The
// result is empty when the write fails.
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
  // enter() moves into the outer element at the current index and returns the mask that set_mask()
  // restores afterwards. Elements get 0, 1, 2 and then 16, 17, 18, so no two are alike.
  for (uint32_t i = 0; i < 2; ++i) {
    c.set_index(i);
    const uint32_t m = t.outer.enter(c);
    for (uint32_t j = 0; j < 3; ++j) {
      c.set_index(j);
      t.element.put(c, i * 16 + j);
    }
    // The index still stands at 2 after the loop; the inner count belongs at index 0 of the
    // entered element.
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

std::vector<vector_case> vectors() {
  const t38::Descriptors& t = t38::descriptors();
  return {
      {&t.udptl.root, t38_test::small_packet()},
      {&t.udptl.root, t38_test::large_packet(300, 3)},
      {&t.udptl.root, t38_test::large_packet(4, 1)},
      {&t.udptl.root, {0x00, 0x07, 0x04, 0x02, 0xEE, 0xEE, 0xEE, 0x00, 0x00}},
      {&mixed().root, mixed_packet()},
  };
}

}  // namespace

TEST(CodecMutations, EveryStrictPrefixReadsShort) { check_prefixes_read_short(vectors()); }

// The seed is a constant, so a failing mutation comes up again on the next run.
TEST(CodecMutations, HundredThousandMutations) { run_mutations(vectors(), 100000, 20261218); }
