// tshark judges the RAS messages the codec writes, as datagrams between UDP ports 1719: every
// fixture reads as its alternative and sequence number, none malformed, and the values of the
// rows peers rely on read as they were put. Without tshark these cases fail, naming
// scripts/setup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "h225_ras.h"
#include "ras_fixtures.h"
#include "tshark_oracle.h"

using namespace ras_fixtures;
using strings = std::vector<std::string>;

namespace {

tshark_oracle::result judge(const std::vector<tshark_oracle::frame>& frames,
                            const strings& fields) {
  return tshark_oracle::decode(tshark_oracle::transport::ras_udp_1719, frames, fields);
}

}  // namespace

TEST(RasOracle, EveryMessageReadsAsPut) {
  const std::vector<message> messages = all_messages();
  std::vector<tshark_oracle::frame> frames;
  for (const message& m : messages) frames.push_back(m.wire);
  const auto r =
      judge(frames, {"h225.RasMessage", "h225.requestSeqNum", "h225.cryptoTokens", "h235.hash",
                     "h235.random", "h235.sendersID"});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    const message& m = messages[i];
    const auto& f = r.frames[i];
    EXPECT_FALSE(f.malformed) << m.name;
    EXPECT_EQ(f.fields[0], strings{std::to_string(m.index)}) << m.name;
    // the sequence numbers were put less 1: message i carries its index + 1
    EXPECT_EQ(f.fields[1], strings{std::to_string(m.index + 1)}) << m.name;
    // a message that carries tokens shows both, each hash 12 zero octets; 200 went out with
    // its sign octet
    if (!f.fields[2].empty()) {
      EXPECT_EQ(f.fields[2], strings{"2"}) << m.name;
      EXPECT_EQ(f.fields[3], strings(2, std::string(24, '0'))) << m.name;
      EXPECT_EQ(f.fields[4], strings{"200"}) << m.name;
      EXPECT_EQ(f.fields[5], strings{"ep1"}) << m.name;
    }
  }
}

TEST(RasOracle, RowsReadAsPut) {
  const std::vector<tshark_oracle::frame> frames = {
      unregistration_request(42, kLoopback, 1720, "12#*3,"),
      registration_reject(h225::RegistrationRejectReason::DUPLICATE_ALIAS, 3),
      registration_reject(6, 0),
  };
  const auto r = judge(frames, {"h225.requestSeqNum", "h225.ipV4_port", "h225.dialledDigits",
                                "h225.rejectReason", "h225.duplicateAlias"});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), frames.size());
  for (const auto& f : r.frames) EXPECT_FALSE(f.malformed);
  EXPECT_EQ(r.frames[0].fields[0], strings{"42"});
  EXPECT_EQ(r.frames[0].fields[1], strings{"1720"});
  EXPECT_EQ(r.frames[0].fields[2], strings{"12#*3,"});
  EXPECT_EQ(r.frames[1].fields[3], strings{"4"});
  EXPECT_EQ(r.frames[1].fields[4], strings{"3"});
  EXPECT_EQ(r.frames[1].fields[2], (strings{"200", "201", "202"}));
  EXPECT_EQ(r.frames[2].fields[3], strings{"6"});
  EXPECT_TRUE(r.frames[2].fields[4].empty());
}

TEST(RasOracle, InformationReportOfEightCallsKeepsEveryElement) {
  const auto r = judge({info_request_response(8, 2)},
                       {"h225.perCallInfo", "h225.perCallInfo_item_element",
                        "h225.RTPSession_element", "h225.audio"});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), 1u);
  const auto& f = r.frames[0];
  EXPECT_FALSE(f.malformed);
  EXPECT_EQ(f.fields[0], strings{"8"});
  EXPECT_EQ(f.fields[1].size(), 8u);
  EXPECT_EQ(f.fields[2].size(), 16u);
  EXPECT_EQ(f.fields[3], strings(8, "2"));
}
