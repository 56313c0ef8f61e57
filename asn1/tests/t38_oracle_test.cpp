// tshark judges the T.38 packets the codec writes: the fields it decodes, and that none is
// malformed. Without tshark these cases fail, naming scripts/setup.
#include <gtest/gtest.h>

#include "t38_packets.h"
#include "tshark_oracle.h"

// Passes frames to tshark and compares the fields it reports with the values written into them. In
// a result, fields[i] lists the values found for the i-th name requested, in the order of the
// frames given; a field that occurs several times has several entries. Each test asserts ok before
// it looks at a frame, since a failed run has nothing to index.
TEST(T38Oracle, PacketsDecodeAsWritten) {
  const std::vector<tshark_oracle::frame> frames = {t38_test::small_packet(),
                                                    t38_test::large_packet(300, 0),
                                                    t38_test::large_packet(300, 3)};
  const auto r = tshark_oracle::decode(
      "t38_udp", frames, {"t38.seq_number", "t38.t30_indicator", "t38.field_data"});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), 3u);
  for (const auto& f : r.frames) EXPECT_FALSE(f.malformed);
  EXPECT_EQ(r.frames[0].fields[0], std::vector<std::string>{"5"});
  EXPECT_EQ(r.frames[0].fields[1], std::vector<std::string>{"1"});
  EXPECT_EQ(r.frames[1].fields[0], std::vector<std::string>{"6"});
  ASSERT_EQ(r.frames[1].fields[2].size(), 1u);
  EXPECT_EQ(r.frames[1].fields[2][0].size(), 600u);  // 300 octets in hex
  // The primary of this packet carries data and no indicator, so the three values can come only
  // from the secondaries.
  EXPECT_EQ(r.frames[2].fields[1].size(), 3u);        // the three secondaries
}

TEST(T38Oracle, OverLongPrimaryStillReadsErrorRecovery) {
  // After sequence number 00 07, the length 04 covers 02 and three surplus octets EE. Error
  // recovery is found as 0 only if reading resumes after the stated length, not where the inner
  // packet's own content ends.
  const tshark_oracle::frame f = {0x00, 0x07, 0x04, 0x02, 0xEE, 0xEE, 0xEE, 0x00, 0x00};
  const auto r = tshark_oracle::decode("t38_udp", {f}, {"t38.seq_number", "t38.error_recovery"});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.frames[0].fields[0], std::vector<std::string>{"7"});
  EXPECT_EQ(r.frames[0].fields[1], std::vector<std::string>{"0"});
}

// The framing that later protocols use: datagrams to UDP 1719 and segments to TCP 1720.
TEST(TsharkOracle, RealTransportFraming) {
  const std::vector<tshark_oracle::frame> frames = {std::vector<uint8_t>(20, 0x00),
                                                    std::vector<uint8_t>(3, 0x11)};
  const auto udp = tshark_oracle::decode(tshark_oracle::transport::ras_udp_1719, frames,
                                         {"udp.dstport", "udp.length"});
  ASSERT_TRUE(udp.ok) << udp.error;
  EXPECT_EQ(udp.frames[0].fields[0], std::vector<std::string>{"1719"});
  // The UDP length includes its 8-octet header: 20 and 8 make 28, 3 and 8 make 11. tcp.len counts
  // the payload alone, so the same second frame gives 3 there.
  EXPECT_EQ(udp.frames[0].fields[1], std::vector<std::string>{"28"});
  EXPECT_EQ(udp.frames[1].fields[1], std::vector<std::string>{"11"});
  const auto tcp = tshark_oracle::decode(tshark_oracle::transport::signalling_tcp_1720, frames,
                                         {"tcp.dstport", "tcp.len"});
  ASSERT_TRUE(tcp.ok) << tcp.error;
  EXPECT_EQ(tcp.frames[0].fields[0], std::vector<std::string>{"1720"});
  EXPECT_EQ(tcp.frames[1].fields[1], std::vector<std::string>{"3"});
}
