// tshark judges the user information the signalling engine sends: every body in its Q.931
// message inside TPKT, as on TCP port 1720, with the H.245, fast-start and H.450 octet strings
// it carries decoded by their own dissectors. Fields must equal what was put and no frame may
// be malformed. Without tshark these cases fail, naming scripts/setup.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tshark_oracle.h"
#include "uuie_fixtures.h"

namespace {

using values = std::vector<std::string>;
using fields = std::map<std::string, values>;

const values kPresent = {"1"};
const std::string kConferenceId = "c0c1c2c3-c4c5-c6c7-c8c9-cacbcccdcecf";
const fields kFastStart = {{"h245.forwardLogicalChannelNumber", {"1"}},
                           {"h245.g711Ulaw64k", {"20"}},
                           {"h245.tsapIdentifier", {"5005"}}};
// Its rerouting number shows as dialled digits too.
const fields kCtInitiate = {{"h450.ros.local", {"9"}},
                            {"h450.2.callIdentity", {"12"}},
                            {"h225.dialledDigits", {"123"}}};
// The second h323_ID is the alias of the password token.
const fields kSetup = {{"h225.h323_ID", {"alice", "ep1"}},
                       {"h225.h245Tunnelling", {"1"}},
                       {"h225.cryptoTokens", {"2"}},
                       {"h225.dialledDigits", {"1234", "5678"}},
                       {"h225.ipV4_port", {"1720", "40000"}},
                       {"h225.conferenceID", {kConferenceId}}};

// a with the fields of b; b's values win.
fields merged(fields a, const fields& b) {
  for (const auto& [name, v] : b) a[name] = v;
  return a;
}

// What tshark must show of each message of uuie_fixtures::messages(), besides its Q.931
// type, its body index, the protocol identifier and the call identifier.
std::vector<fields> expected() {
  return {
      merged(merged(kSetup, {{"h225.symmetricOperationRequired_element", kPresent}}), kFastStart),
      merged(merged(kSetup, kCtInitiate),
             {{"h225.callIndependentSupplementaryService_element", kPresent},
              {"h225.dialledDigits", {"1234", "5678", "123"}}}),
      merged({{"h225.h245IpPort", {"40001"}},
              {"h225.h245Tunnelling", {"1"}},
              {"h225.provisionalRespToH245Tunnelling_element", kPresent}},
             kFastStart),
      merged({{"h225.h245IpPort", {"40001"}}, {"h225.conferenceID", {kConferenceId}}},
             kFastStart),
      {{"h225.fastConnectRefused_element", kPresent}},
      {},
      {{"h225.reason", {"13"}}},
      merged({{"h225.reason", {"10"}},
              {"h225.conferenceID", {kConferenceId}},
              {"h225.tunnelledProtocolObjectID", {"2.999.1"}},
              {"h225.messageContent", {"1"}}},
             kCtInitiate),
      merged({{"h225.h245IpPort", {"40001"}}}, kFastStart),
      {{"h225.empty_element", kPresent},
       {"h225.h245Tunnelling", {"1"}},
       {"h245.terminalType", {"60"}},
       {"h245.statusDeterminationNumber", {"1193046"}}},
      {},
      {},
  };
}

}  // namespace

TEST(UuieOracle, EveryBodyDecodesAsPut) {
  const std::vector<uuie_fixtures::message> messages = uuie_fixtures::messages();
  const std::vector<fields> wanted = expected();
  ASSERT_EQ(messages.size(), wanted.size());

  std::vector<std::string> asked = {"q931.message_type", "h225.h323_message_body",
                                    "h225.protocolIdentifier", "h225.guid"};
  std::set<std::string> extra;
  for (const fields& f : wanted) {
    for (const auto& [name, v] : f) extra.insert(name);
  }
  asked.insert(asked.end(), extra.begin(), extra.end());
  std::vector<tshark_oracle::frame> frames;
  for (size_t i = 0; i < messages.size(); ++i) {
    frames.push_back(uuie_fixtures::q931_frame(messages[i].q931_type,
                                               static_cast<uint16_t>(i + 1), messages[i].uuie));
  }

  const auto r =
      tshark_oracle::decode(tshark_oracle::transport::signalling_tcp_1720, frames, asked);
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.frames.size(), messages.size());
  const std::vector<std::string> bodies = {"0", "0", "1", "2", "3", "4", "5",
                                           "6", "7", "8", "11", "12"};
  for (size_t i = 0; i < messages.size(); ++i) {
    SCOPED_TRACE(messages[i].name);
    const tshark_oracle::decoded_frame& f = r.frames[i];
    EXPECT_FALSE(f.malformed);
    char type[8];
    std::snprintf(type, sizeof type, "0x%02x", messages[i].q931_type);
    EXPECT_EQ(f.fields[0], values{type});
    EXPECT_EQ(f.fields[1], values{bodies[i]});
    const bool empty_body = bodies[i] == "8";
    EXPECT_EQ(f.fields[2], empty_body ? values{} : values{"0.0.8.2250.0.4"});
    EXPECT_EQ(f.fields[3], empty_body ? values{} : values{"10111213-1415-1617-1819-1a1b1c1d1e1f"});
    for (size_t k = 4; k < asked.size(); ++k) {
      const auto want = wanted[i].find(asked[k]);
      EXPECT_EQ(f.fields[k], want != wanted[i].end() ? want->second : values{}) << asked[k];
    }
  }
}
