// The bit reader and writer: error state past the end, bit order across octets, alignment,
// skips that stay inside the packet, and positions in written and side packets.
#include <gtest/gtest.h>

#include "asn1_stream.h"
#include "asn1_test_support.h"

using namespace asn1_test;

// A failed read yields zero and takes left() one further below zero, here to -1 and then -2, so a
// caller may run many reads and check once at the end.
TEST(BitReader, EmptyPacketGoesNegativeAndStays) {
  packet p;
  asn1_in in(&p);
  EXPECT_FALSE(in.read_bit());
  EXPECT_EQ(in.left(), -1);
  EXPECT_EQ(in.read_bits(3), 0u);
  EXPECT_EQ(in.left(), -2);
}

// After 3 + 8 bits the cursor is inside 0xCD with five bits unread; align drops them, and the next
// octet is 0xEF.
TEST(BitReader, BitsAcrossOctetsThenAlign) {
  packet* p = packet_of({0xAB, 0xCD, 0xEF});
  asn1_in in(p);
  EXPECT_EQ(in.read_bits(3), 0x5u);         // 101
  EXPECT_EQ(in.read_octet(), 0x5Eu);        // 01011 110
  in.align();
  EXPECT_EQ(in.read_octet(), 0xEFu);
  EXPECT_EQ(in.left(), 0);
  delete p;
}

// Starting in the middle of an octet, the 32-bit field touches five octets: the low half of 0x12,
// three whole ones and the high half of 0x9A.
TEST(BitReader, WideFieldsReadInPieces) {
  packet* p = packet_of({0x12, 0x34, 0x56, 0x78, 0x9A});
  asn1_in in(p);
  EXPECT_EQ(in.read_bits(4), 0x1u);
  EXPECT_EQ(in.read_bits(32), 0x23456789u);
  EXPECT_EQ(in.read_bits(4), 0xAu);
  EXPECT_EQ(in.left(), 0);
  delete p;
}

// Octet reads are all or nothing: with four octets there and five asked for, nothing is copied and
// left() becomes 4 - 5 = -1.
TEST(BitReader, ReadOctetsShortLeavesTargetAndFails) {
  packet* p = packet_of({1, 2, 3, 4});
  asn1_in in(p);
  uint8_t target[5] = {9, 9, 9, 9, 9};
  in.read_octets(target, 5);
  for (uint8_t b : target) EXPECT_EQ(b, 9);
  EXPECT_EQ(in.left(), -1);
  delete p;
}

TEST(BitReader, SkipsNeverMoveBackNorOutOfThePacket) {
  packet* p = packet_of({1, 2, 3, 4});
  asn1_in in(p);
  in.skip(2);
  // The target lies behind the cursor, so the call changes nothing and the next octet read is
  // still the third.
  in.skip_to(1);
  EXPECT_EQ(in.offset(), 2);
  EXPECT_EQ(in.read_octet(), 3);
  in.skip(100);
  EXPECT_LT(in.left(), 0);
  segment* seg = nullptr;
  int32_t offset = -1;
  in.position(seg, offset);  // the cursor stayed in (or at the end of) the packet
  EXPECT_TRUE(seg == nullptr || offset <= seg->len);
  delete p;
}

// The mark keeps the bit position as well as the octet: two bits into 0xF0, the next eight are
// 110000 and 00, twice the same. The offset of 2 counts the octet that is only partly read.
TEST(BitReader, MarkAndReset) {
  packet* p = packet_of({0xF0, 0x0F});
  asn1_in in(p);
  in.read_bits(2);
  in.mark();
  EXPECT_EQ(in.read_bits(8), 0xC0u);
  in.reset();
  EXPECT_EQ(in.read_bits(8), 0xC0u);
  EXPECT_EQ(in.offset(), 2);
  delete p;
}

TEST(BitReader, ReadsAcrossSegments) {
  packet* p = packet_of({0x01, 0x02});
  packet* tail = packet_of({0x03, 0x04});
  p->join(tail);
  // Without two segments the reads below would cross no boundary and prove nothing.
  ASSERT_NE(p->first, p->last);
  asn1_in in(p);
  in.read_bits(4);
  EXPECT_EQ(in.read_bits(16), 0x1020u);
  EXPECT_EQ(in.read_bits(12), 0x304u);
  EXPECT_EQ(in.left(), 0);
  delete p;
}

TEST(BitWriter, CollectsBitsIntoOctets) {
  struct Row {
    std::vector<std::pair<uint32_t, int>> writes;
    bool flush;
    bytes expected;
  };
  // Ten one bits make one full octet and two pending bits: without a flush only 0xFF is in the
  // packet, with it the rest is padded with zeros to 0xC0. The last row writes 2 + 32 = 34 bits,
  // hence five octets.
  const Row rows[] = {
      {{{5, 3}}, true, {0xA0}},
      {{}, true, {}},
      {{{1, 1}, {0x1FF, 9}}, false, {0xFF}},
      {{{1, 1}, {0x1FF, 9}}, true, {0xFF, 0xC0}},
      {{{0xFFFFFFFF, 3}}, true, {0xE0}},  // bits above n are masked off
      {{{3, 2}, {0x12345678, 32}}, true, {0xC4, 0x8D, 0x15, 0x9E, 0x00}},
  };
  for (const Row& row : rows) {
    asn1_out out;
    for (auto [v, n] : row.writes) out.write_bits(v, n);
    if (row.flush) out.flush();
    packet* p = out.get_packet();
    EXPECT_EQ(bytes_of(p), row.expected);
    delete p;
  }
}

TEST(BitWriter, PositionOfEmptyAndFullPackets) {
  asn1_out out;
  // Values that position would not give, so the checks show that it sets both.
  segment* seg = reinterpret_cast<segment*>(1);
  int32_t offset = -1;
  out.position(seg, offset);
  EXPECT_EQ(seg, nullptr);
  EXPECT_EQ(offset, 0);

  // Fill the last segment to its end: the position names where the next octet lands.
  out.write_octet(1);
  // The room can only be read now, since the first octet is what brings a segment into being.
  const int room = out.get_packet()->last->tail_room;
  std::vector<uint8_t> filler(static_cast<size_t>(room), 7);
  out.write_octets(filler.data(), room);
  ASSERT_EQ(out.get_packet()->last->tail_room, 0);
  out.position(seg, offset);
  out.write_octet(0x55);
  EXPECT_EQ(seg->data[offset], 0x55);
  EXPECT_EQ(out.length(), room + 2);
  delete out.get_packet();
}

// A length in front of contents not yet measured: the contents go into a side packet, the length
// into the outer one, and then the side packet is appended. A position noted in the side packet
// must still reach its octet afterwards.
TEST(BitWriter, SidePacketPositionsSurviveAppend) {
  asn1_out out;
  out.write_octet(0x11);
  packet* outer = out.set_packet(nullptr);
  out.write_octet(0x22);
  segment* seg = nullptr;
  int32_t offset = 0;
  out.position(seg, offset);
  out.write_octet(0x33);
  packet* side = out.set_packet(outer);
  out.write_octet(1);
  out.append_packet(side);
  EXPECT_EQ(bytes_of(out.get_packet()), (bytes{0x11, 0x01, 0x22, 0x33}));
  EXPECT_EQ(seg->data[offset], 0x33);
  delete out.get_packet();
}
