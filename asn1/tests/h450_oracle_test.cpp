// tshark judges the H.450 APDUs the engine sends (dissector h4501): the byte rows of the frame,
// then an invoke per local code and a return result per result type in one run, each with the
// fields it was given and none malformed. divertingLegInformation4 stays out: the system gives
// it the first diverting leg's components, which tshark reads by H.450.3's own order.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "h450_fixtures.h"
#include "tshark_oracle.h"

namespace {

using strings = std::vector<std::string>;

// Fields looked at in every frame, and what the fixtures put into some of them.
const strings kFields = {
    "h450.ros.local",         "h450.ros.invokeId",       "h450.2.callIdentity",
    "h225.dialledDigits",     "h450.3.diversionCounter", "h450.3.procedure",
    "h450.5.parkCondition",   "h450.5.parkedToPosition", "h450.6.nbOfAddWaitingCalls",
    "h450.7.nbOfMessages",    "h450.7.numericString",    "h450.7.timestamp",
    "h450.8.simpleName",      "h450.9.service",          "h450.3.remoteEnabled",
};

size_t field(const std::string& name) {
  for (size_t i = 0; i < kFields.size(); ++i) {
    if (kFields[i] == name) return i;
  }
  ADD_FAILURE() << "not asked: " << name;
  return 0;
}

// What a type's fixture puts, as tshark shows it.
const std::multimap<std::string, std::pair<std::string, strings>> kExpected = {
    {"ctInitiateArg", {"h450.2.callIdentity", {"12"}}},
    {"ctInitiateArg", {"h225.dialledDigits", {"123"}}},
    {"ctSetupArg", {"h450.2.callIdentity", {"34"}}},
    {"ctIdentifyRes", {"h450.2.callIdentity", {"12"}}},
    {"activateDiversionQ", {"h225.dialledDigits", {"300", "201", "201"}}},
    {"activateDiversionQ", {"h450.3.procedure", {"2"}}},
    {"callReroutingArgs", {"h450.3.diversionCounter", {"1"}}},
    {"divertingLegInformation2", {"h450.3.diversionCounter", {"3"}}},
    {"intResultList", {"h450.3.procedure", {"0", "1"}}},
    {"cpRequestArg", {"h450.5.parkedToPosition", {"5"}}},
    {"cpRequestRes", {"h450.5.parkCondition", {"3"}}},
    {"cpSetupRes", {"h450.5.parkCondition", {"3"}}},
    {"callWaitingArg", {"h450.6.nbOfAddWaitingCalls", {"2"}}},
    {"mwiActivateArg", {"h450.7.nbOfMessages", {"3"}}},
    {"mwiActivateArg", {"h450.7.numericString", {"5000"}}},
    {"mwiActivateArg", {"h450.7.timestamp", {"20261218035500"}}},
    {"mwiInterrogateRes", {"h450.7.nbOfMessages", {"4", "5"}}},
    {"nameIdentificationArg", {"h450.8.simpleName", {"416c696365"}}},
    {"ccRequestArg", {"h450.9.service", {"1"}}},
};

}  // namespace

TEST(H450Oracle, ByteRows) {
  const std::vector<tshark_oracle::frame> frames = {
      h450_fixtures::ct_initiate_invoke(),
      h450_fixtures::apdu({h450_fixtures::return_result(200, 0, nullptr)}),
      {0x00, 0x01, 0x40, 0x01, 0xC8},  // 200 without its sign octet
  };
  const auto r = tshark_oracle::decode("h4501", frames, kFields);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), 3u);
  for (const auto& f : r.frames) EXPECT_FALSE(f.malformed);
  EXPECT_EQ(r.frames[0].fields[field("h450.ros.local")], strings{"9"});
  EXPECT_EQ(r.frames[0].fields[field("h450.2.callIdentity")], strings{"12"});
  EXPECT_EQ(r.frames[1].fields[field("h450.ros.invokeId")], strings{"200"});
  EXPECT_EQ(r.frames[2].fields[field("h450.ros.invokeId")], strings{"-56"});
}

TEST(H450Oracle, EveryOperationAndResultDecodesAsPut) {
  std::vector<h450_fixtures::message> messages;
  for (h450_fixtures::message& m : h450_fixtures::invokes()) {
    if (m.name != "divertingLegInformation4") messages.push_back(std::move(m));
  }
  const size_t invoke_count = messages.size();
  for (h450_fixtures::message& m : h450_fixtures::results()) messages.push_back(std::move(m));
  std::vector<tshark_oracle::frame> frames;
  for (const auto& m : messages) frames.push_back(m.wire);

  const auto r = tshark_oracle::decode("h4501", frames, kFields);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), messages.size());
  for (size_t i = 0; i < messages.size(); ++i) {
    const h450_fixtures::message& m = messages[i];
    const auto& f = r.frames[i];
    const std::string what = m.name + (i < invoke_count ? " invoke " : " result ") +
                             std::to_string(m.code);
    EXPECT_FALSE(f.malformed) << what;
    EXPECT_EQ(f.fields[field("h450.ros.local")], strings{std::to_string(m.code)}) << what;
    const auto [from, to] = kExpected.equal_range(m.name);
    for (auto it = from; it != to; ++it) {
      EXPECT_EQ(f.fields[field(it->second.first)], it->second.second) << what << " "
                                                                     << it->second.first;
    }
  }
}
