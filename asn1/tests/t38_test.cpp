// T.38 packets: descriptor ids, the wire of a small UDPTL packet, field data lengths, an
// over-long primary IFP, and the keys of primary and secondary IFP entries.
#include <gtest/gtest.h>

#include "asn1_stream.h"
#include "asn1_test_support.h"
#include "t38.h"
#include "t38_packets.h"

using namespace asn1_test;

TEST(T38, DescriptorIdsFollowTheThreeRoots) {
  const t38::Descriptors& t = t38::descriptors();
  EXPECT_EQ(t.udptl.root.id, 0);
  EXPECT_EQ(t.udptl.fec_seq.id, 9);
  EXPECT_EQ(t.primary.root.id, 10);
  EXPECT_EQ(t.primary.field_data.id, 17);
  EXPECT_EQ(t.secondary.root.id, 18);
  EXPECT_EQ(t.secondary.field_data.id, 25);
  EXPECT_EQ(t.module, 26u);
}

TEST(T38, SmallPacketWire) {
  const bytes wire = t38_test::small_packet();
  EXPECT_EQ(wire, (bytes{0x00, 0x05, 0x01, 0x02, 0x00, 0x00}));
  const t38::Descriptors& t = t38::descriptors();
  t38_test::context back;
  EXPECT_EQ(t38_test::decode(wire, back), 0);
  EXPECT_EQ(t.udptl.seq_number.get(back.c), 5u);
  EXPECT_EQ(t.primary.type_of_msg.get(back.c), 0u);
  EXPECT_EQ(t.primary.t30_indicator.get(back.c), 1u);
  EXPECT_FALSE(t.primary.data_field.present(back.c));
}

TEST(T38, LargePacketRoundTrip) {
  const bytes wire = t38_test::large_packet(300, 3);
  // 00 06, the open type's two-octet length, the IFP: data field of one 300-octet field
  EXPECT_EQ(wire[0], 0x00);
  EXPECT_EQ(wire[1], 0x06);
  const t38::Descriptors& t = t38::descriptors();
  t38_test::context back;
  EXPECT_EQ(t38_test::decode(wire, back), 0);
  EXPECT_EQ(t.udptl.secondary_ifp_packets.get(back.c), 3u);
  int32_t length = 0;
  back.c.set_index(0);
  t.primary.field_data.get(back.c, &length);
  EXPECT_EQ(length, 300);
  back.c.set_index(2);
  EXPECT_EQ(t.secondary.t30_indicator.get(back.c), 7u);
}

TEST(T38, FieldDataLengthIsLessOne) {
  const bytes wire = t38_test::large_packet(300, 0);
  // the open type's length 0x131, the IFP octet, one field, its type, presence and 01 2B
  const bytes head = {0x00, 0x06, 0x81, 0x31, 0xC0, 0x01, 0x80, 0x01, 0x2B};
  ASSERT_EQ(wire.size(), head.size() + 300 + 2);
  EXPECT_EQ(bytes(wire.begin(), wire.begin() + 9), head);
  EXPECT_EQ(bytes(wire.end() - 2, wire.end()), (bytes{0x00, 0x00}));
}

TEST(T38, OverLongPrimaryIsSkippedToItsEnd) {
  // The primary IFP's stated length 4 holds its octet 02 and three octets more.
  const bytes wire = {0x00, 0x07, 0x04, 0x02, 0xEE, 0xEE, 0xEE, 0x00, 0x00};
  const t38::Descriptors& t = t38::descriptors();
  t38_test::context back;
  EXPECT_EQ(t38_test::decode(wire, back), 0);
  EXPECT_EQ(t.udptl.seq_number.get(back.c), 7u);
  EXPECT_EQ(t.udptl.error_recovery.get(back.c), 0u);
  EXPECT_TRUE(t.udptl.secondary_ifp_packets.present(back.c));
}

TEST(T38, PrimaryAndSecondaryKeysDiffer) {
  const t38::Descriptors& t = t38::descriptors();
  EXPECT_NE(t.primary.type_of_msg.id, t.secondary.type_of_msg.id);
  t38_test::context back;
  ASSERT_EQ(t38_test::decode(t38_test::large_packet(4, 1), back), 0);
  EXPECT_EQ(t.primary.type_of_msg.get(back.c), 1u);
  EXPECT_EQ(t.secondary.type_of_msg.get(back.c), 0u);
  EXPECT_EQ(t.secondary.t30_indicator.get(back.c), 7u);
}

TEST(T38, FecPacketsFollowTheIntegerRule) {
  const bytes wire = t38_test::encode([](asn1_context& c) {
    const t38::Descriptors& t = t38::descriptors();
    t38_test::put_header(c, 1);
    t.primary.root.put(c);
    t.primary.type_of_msg.put(c, 0);
    t.primary.t30_indicator.put(c, 0);
    t.udptl.error_recovery.put(c, 1);
    t.udptl.fec_info.put(c);
    t.udptl.fec_packets.put(c, 200);
    t.udptl.fec_data.put(c, 0);
  });
  EXPECT_EQ(wire, (bytes{0x00, 0x01, 0x01, 0x00, 0x80, 0x02, 0x00, 0xC8, 0x00}));
}
