// The value context: capacities in entries, content blocks, hiding by later puts, the keys of
// nested SEQUENCE OF levels, and the object-identifier helpers.
#include <gtest/gtest.h>

#include <cstring>

#include "asn1_test_support.h"
#include "asn1_types.h"

using namespace asn1_test;

namespace {

uint32_t g_module = 0;
const asn1_int g_int(&g_module, "int", 8);
const asn1_octet_string g_octets(&g_module, "octets", 0, 0, 0);
const asn1_null g_element(&g_module, "element");
// Both lists share one element descriptor. g_inner is never put by these tests, which makes it the
// list without a count for enter.
const asn1_sequence_of g_outer(&g_module, "outer", 0, 0, &g_element);
const asn1_sequence_of g_inner(&g_module, "inner", 0, 0, &g_element);

}  // namespace

// The push that finds the table full returns null and takes count to capacity + 1, and that one
// step past the capacity is how an overflow stays visible afterwards.
TEST(ValueContext, CapacityIsCountedInEntries) {
  for (int capacity : {8, 200, 2400}) {
    std::vector<asn1_entry> table(static_cast<size_t>(capacity));
    uint8_t content[16];
    asn1_context c(table.data(), capacity, content, sizeof content, false);
    for (int i = 0; i < capacity; ++i) ASSERT_NE(c.push(1), nullptr) << capacity;
    EXPECT_EQ(c.push(1), nullptr);
    EXPECT_EQ(c.count, capacity + 1);
    EXPECT_EQ(c.push(1), nullptr);  // every later push fails too
    EXPECT_TRUE(c.overflowed());
  }
}

// In a buffer of 100 octets 79 fit and 80 do not, because a block takes more room than its octets
// alone. A value that does not fit is not present at all, and the context reports the overflow.
TEST(ValueContext, ContentBlockEndsBeforeTheBufferEnd) {
  const uint8_t data[80] = {};
  for (auto [length, fits] : {std::pair{79, true}, std::pair{80, false}}) {
    test_context<8, 100> t;
    g_octets.put(t.c, data, length);
    EXPECT_EQ(g_octets.present(t.c), fits) << length;
    EXPECT_EQ(t.c.overflowed(), !fits);
  }
}

// Reading finds the latest put of a descriptor, so a value can be replaced by putting it again.
TEST(ValueContext, LaterPutHidesEarlier) {
  test_context<> t;
  g_int.put(t.c, 3);
  g_int.put(t.c, 4);
  EXPECT_EQ(g_int.get(t.c), 4u);
  EXPECT_EQ(g_octets.get(t.c, nullptr), nullptr);  // absent: none
}

// Each level of nesting gets its own bits of the key. The outer index sits above the 16-bit mask,
// 1 << 16 = 0x10000; enter widens the mask to 19 bits, so the inner index 2 adds 2 << 19 =
// 0x100000. enter returns the former mask, and setting it again leaves the level.
TEST(ValueContext, NestedSequenceOfKeys) {
  test_context<> t;
  asn1_context& c = t.c;
  g_outer.put(c, 2);
  c.set_index(1);
  EXPECT_EQ(c.index, 0x10000u);
  const uint32_t m = g_outer.enter(c);
  EXPECT_EQ(m, 0xFFFFu);
  EXPECT_EQ(c.get_mask(), 0x7FFFFu);
  c.set_index(2);
  EXPECT_EQ(c.index, 0x110000u);
  c.set_mask(m);
  EXPECT_EQ(c.get_mask(), 0xFFFFu);
}

// The mask grows from 16 to 19 to 22 bits, one step for each enter, although no count was put.
TEST(ValueContext, EnterWithoutCountWidensByThreeBits) {
  test_context<> t;
  EXPECT_EQ(g_inner.enter(t.c), 0xFFFFu);
  EXPECT_EQ(t.c.get_mask(), 0x7FFFFu);
  g_inner.enter(t.c);
  EXPECT_EQ(t.c.get_mask(), 0x3FFFFFu);
}

// The -1 ends the arcs. The result 6 counts the contents without the length octet in front: the
// first two arcs share one octet, and 245 = 1 * 128 + 117 needs two, 0x81 0x75.
TEST(ObjectIdentifier, EncodeAndDecode) {
  const int32_t arcs[] = {0, 0, 8, 245, 0, 2, -1};
  uint8_t contents[32];
  ASSERT_EQ(asn1_oid_encode(arcs, contents, sizeof contents), 6);
  const uint8_t expected[] = {6, 0x00, 0x08, 0x81, 0x75, 0x00, 0x02};
  EXPECT_EQ(std::memcmp(contents, expected, sizeof expected), 0);

  int32_t back[8];
  ASSERT_EQ(asn1_oid_decode(contents, back, 7), 6);
  // Seven entries are compared for six arcs, so the closing -1 is checked too.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(back[i], arcs[i]);
}

// The capacity counts arcs without the closing -1: four arcs pass with a capacity of 4 and fail
// with 3. An arc may fill 32 bits, and then reads as a negative number; a leading 0x9F contributes
// five bits, 5 + 28 = 33, and is refused. In the last row 0x81 announces another octet that never
// comes.
TEST(ObjectIdentifier, DecodeLimits) {
  struct Row {
    bytes contents;
    int capacity;
    int expected;
    std::vector<int32_t> arcs;
  };
  const Row rows[] = {
      {{1, 120}, 4, 2, {3, 0}},
      {{3, 0x28, 1, 2}, 4, 4, {1, 0, 1, 2}},
      {{3, 0x28, 1, 2}, 3, -1, {}},                        // more arcs than asked for
      {{6, 0x28, 0x8F, 0xFF, 0xFF, 0xFF, 0x7E}, 4, 3, {1, 0, -2}},  // 0xFFFFFFFE
      {{6, 0x28, 0x9F, 0xFF, 0xFF, 0xFF, 0x7F}, 4, -1, {}},  // over 32 bits
      {{2, 0x28, 0x81}, 4, -1, {}},                        // cut off
  };
  for (const Row& row : rows) {
    int32_t arcs[8];
    EXPECT_EQ(asn1_oid_decode(row.contents.data(), arcs, row.capacity), row.expected);
    for (size_t i = 0; i < row.arcs.size(); ++i) EXPECT_EQ(arcs[i], row.arcs[i]);
  }
}
