// tshark judges the H.245 messages the stack sends: every field it decodes equals what was put,
// and no frame is malformed. One tshark run for all of them. Without tshark these cases fail,
// naming scripts/setup.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "h245_fixtures.h"
#include "tshark_oracle.h"

namespace {

using values = std::vector<std::string>;
namespace fx = h245_fixtures;

// The expected list is compared whole, so a missing, extra or reordered occurrence fails as surely
// as a wrong value. Values are the text tshark prints: 0x123456 is expected as "1193046", and the
// returned function octets 0A 00 as "0a00".
struct field_value {
  std::string field;
  values expected;  // every occurrence in the frame, in order
};

// A row judges just the fields it lists. A field asked for by another row is fetched for this
// frame too, but nothing here compares it, so a new field in a message goes unjudged until its row
// names it.
struct judged_frame {
  const char* name;
  fx::bytes frame;
  std::vector<field_value> fields;
};

// The fast-start channel stands alone in H.225.0; as a request its OLC follows the octet 03
// (message choice and request index, 8 bits), so its own alignment is kept.
fx::bytes as_request(const fx::bytes& open_logical_channel) {
  // Bit by bit 03 is 0 00 0 0011: extension bit, request (0) in two bits, extension bit,
  // openLogicalChannel (3) in four. Exactly one octet goes in front, so no bit of the channel has
  // to be shifted.
  fx::bytes frame = {0x03};
  frame.insert(frame.end(), open_logical_channel.begin(), open_logical_channel.end());
  return frame;
}

// Decimal text for a long row of numbers. The nine-set message uses it for 21 entries: its sets
// hold 4, 1 and 2 numbers in turn, 7 for each three sets, and three such rounds make 21.
values numbers(const std::vector<uint32_t>& v) {
  values text;
  for (uint32_t n : v) text.push_back(std::to_string(n));
  return text;
}

// Each row sets the arguments of a fixture beside what tshark must show for them. INTEGERs are
// expected at their real value, not as the offset from the lower bound that the descriptors store
// (20 here, 20 - 1 in a descriptor's get). Choices and enumerations are expected as their index,
// so reason 2 of closeLogicalChannel is "2".
std::vector<judged_frame> frames() {
  const std::string fwd = "h245.forwardLogicalChannelNumber";
  // The same field name serves requests and their answers, so one column holds the sequence number
  // of terminalCapabilitySet, its acknowledgement, requestMode and the round-trip pair.
  const std::string seq = "h245.sequenceNumber";
  return {
      {"masterSlaveDetermination",
       fx::master_slave_determination(60, 0x123456),
       {{"h245.terminalType", {"60"}}, {"h245.statusDeterminationNumber", {"1193046"}}}},
      {"terminalCapabilitySet",
       fx::terminal_capability_set(1, 3),
       {{seq, {"1"}},
        {"h245.protocolIdentifier", {"0.0.8.245.0.2"}},
        {"h245.capabilityTableEntryNumber", {"1", "2", "3", "4", "5", "6", "7"}},
        {"h245.g711Ulaw64k", {"20"}},
        {"h245.g729AnnexA", {"2"}},
        {"h245.t38FaxMaxBuffer", {"200"}},
        {"h245.t38FaxMaxDatagram", {"1400"}},
        {"h245.receiveUserInputCapability", {"4", "1"}},
        {"h245.simultaneousCapabilities", {"3"}},
        {"h245.CapabilityTableEntryNumber", {"1", "2", "3", "4", "5", "6", "7"}}}},
      {"openLogicalChannel",
       fx::open_logical_channel(1, 5001),
       {{fwd, {"1"}},
        {"h245.multiplexParameters", {"3"}},
        {"h245.sessionID", {"1"}},
        {"h245.ip4_network", {"127.0.0.1"}},
        {"h245.tsapIdentifier", {"5001"}}}},
      {"closeLogicalChannel",
       fx::close_logical_channel(1, 2),
       {{fwd, {"1"}}, {"h245.source", {"0"}}, {"h245.reason", {"2"}}}},
      {"requestChannelClose",
       fx::request_channel_close(2, 3),
       {{fwd, {"2"}}, {"h245.reason", {"3"}}}},
      {"requestMode",
       fx::request_mode(4),
       {{seq, {"4"}},
        {"h245.requestedModes", {"2"}},
        {"h245.ModeDescription", {"1", "1"}},
        {"h245.t38FaxMaxBuffer", {"200"}},
        {"h245.bitRate", {"144"}},
        {"h245.audioMode", {"3"}}}},
      {"roundTripDelayRequest", fx::round_trip_delay_request(5), {{seq, {"5"}}}},
      {"masterSlaveDeterminationAck",
       fx::master_slave_determination_ack(1),
       {{"h245.decision", {"1"}}}},
      {"masterSlaveDeterminationReject",
       fx::master_slave_determination_reject(),
       {{"h245.cause", {"0"}}}},
      {"terminalCapabilitySetAck", fx::terminal_capability_set_ack(9), {{seq, {"9"}}}},
      {"openLogicalChannelAck",
       fx::open_logical_channel_ack(1, 5000),
       {{fwd, {"1"}}, {"h245.sessionID", {"1"}}, {"h245.tsapIdentifier", {"5000", "5001"}}}},
      {"openLogicalChannelReject",
       fx::open_logical_channel_reject(3, 2),
       {{fwd, {"3"}}, {"h245.cause", {"2"}}}},
      {"closeLogicalChannelAck", fx::close_logical_channel_ack(1), {{fwd, {"1"}}}},
      {"requestChannelCloseAck", fx::request_channel_close_ack(2), {{fwd, {"2"}}}},
      // h245.response is the message's own choice first, then the acknowledgement's.
      {"requestModeAck",
       fx::request_mode_ack(4, 1),
       {{seq, {"4"}}, {"h245.response", {"14", "1"}}}},
      {"requestModeReject", fx::request_mode_reject(4, 2), {{seq, {"4"}}, {"h245.cause", {"2"}}}},
      {"roundTripDelayResponse", fx::round_trip_delay_response(5), {{seq, {"5"}}}},
      {"sendTerminalCapabilitySet",
       fx::send_terminal_capability_set(3),
       {{"h245.capabilityTableEntryNumbers", {"3"}},
        {"h245.CapabilityTableEntryNumber", {"1", "2", "3"}},
        {"h245.CapabilityDescriptorNumber", {"0"}}}},
      {"flowControlCommand",
       fx::flow_control_command(1, 640),
       {{"h245.logicalChannelNumber", {"1"}}, {"h245.maximumBitRate", {"640"}}}},
      {"endSessionCommand", fx::end_session_command(), {{"h245.endSessionCommand", {"1"}}}},
      {"openLogicalChannelConfirm", fx::open_logical_channel_confirm(7), {{fwd, {"7"}}}},
      {"userInput alphanumeric",
       fx::user_input_alphanumeric("12#*"),
       {{"h245.alphanumeric", {"12#*"}}}},
      {"userInput signal",
       fx::user_input_signal('#', 160),
       {{"h245.signalType", {"#"}}, {"h245.duration", {"160"}}}},
      {"functionNotSupported",
       fx::function_not_supported(1, {0x0A, 0x00}),
       {{"h245.cause", {"1"}}, {"h245.returnedFunction", {"0a00"}}}},
      {"fast-start openLogicalChannel",
       as_request(fx::fast_start_open_logical_channel(2, 5004)),
       {{fwd, {"2"}},
        {"h245.dataType", {"1", "3"}},
        {"h245.multiplexParameters", {"4", "2"}},
        {"h245.g711Ulaw64k", {"20"}},
        {"h245.tsapIdentifier", {"5004", "5005"}}}},
      // Nine sets, each with every element it was given.
      {"terminalCapabilitySet, 9 simultaneous sets",
       fx::terminal_capability_set(2, 9),
       {{"h245.simultaneousCapabilities", {"9"}},
        {"h245.AlternativeCapabilitySet", {"4", "1", "2", "4", "1", "2", "4", "1", "2"}},
        {"h245.CapabilityTableEntryNumber",
         numbers({1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7, 1, 2, 3, 4, 5, 6, 7})}}},
      // The peer's row the decode tests read: tshark agrees on what it holds.
      {"terminalCapabilitySet with an H.2250 multiplex capability",
       fx::terminal_capability_set_h2250_multiplex(),
       {{"h245.multiplexCapability", {"4"}},
        {"h245.maximumAudioDelayJitter", {"60"}},
        {"h245.g711Ulaw64k", {"20"}}}},
  };
}

}  // namespace

TEST(H245Oracle, EveryMessageDecodesAsPut) {
  // This order is kept from here on: wire gets one frame for each row, and index i later ties row
  // i to decoded frame i. A row must not be skipped while wire is filled, or the later rows would
  // be judged against the wrong frame.
  const std::vector<judged_frame> judged = frames();
  std::vector<tshark_oracle::frame> wire;
  std::vector<std::string> fields;
  for (const judged_frame& f : judged) {
    // An empty frame holds no message to judge. The test ends here, before tshark is run, and
    // names the fixture that gave nothing.
    ASSERT_FALSE(f.frame.empty()) << f.name;
    wire.push_back(f.frame);
    for (const field_value& v : f.fields) {
      // Collects the fields of the rows without duplicates, in the order first met; the position
      // becomes the column of the result. Four rows name h245.cause, yet it is asked for once.
      if (std::find(fields.begin(), fields.end(), v.field) == fields.end()) {
        fields.push_back(v.field);
      }
    }
  }
  // The frames go in as bare messages, with nothing in front of them, and the fields of each
  // decoded frame come back in the order of the list passed here.
  const auto r = tshark_oracle::decode("h245dg", wire, fields);
  ASSERT_TRUE(r.ok) << r.error;
  // Guards the indexing below: with fewer decoded frames than rows, r.frames[i] would run past the
  // end.
  ASSERT_EQ(r.frames.size(), judged.size());
  for (size_t i = 0; i < judged.size(); ++i) {
    // Adds the message name to a failure in this round, since the checks below would otherwise
    // show just values.
    SCOPED_TRACE(judged[i].name);
    // An expectation, not an assertion: a malformed frame still has its fields compared, which
    // shows how far it was read, and the messages after it are judged as well.
    EXPECT_FALSE(r.frames[i].malformed);
    for (const field_value& v : judged[i].fields) {
      // The search succeeds because the first loop put each row's fields into the list. The first
      // row gives h245.terminalType column 0 and h245.statusDeterminationNumber column 1;
      // h245.sequenceNumber, first met in the second row, gets column 2.
      const size_t column =
          static_cast<size_t>(std::find(fields.begin(), fields.end(), v.field) - fields.begin());
      EXPECT_EQ(r.frames[i].fields[column], v.expected) << v.field;
    }
  }
}
