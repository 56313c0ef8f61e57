// The H.245 messages the stack sends, one builder each, encoded through the H.245 descriptors
// (MultimediaSystemControlMessage; the fast-start channel through openLogicalChannel alone).
// Values are given as they stand on the wire (a channel number 1..65535, a frame count 1..256):
// the builders put the offsets the descriptors hold. A builder answers no octets when the
// encode fails.
//
// Addresses are 127.0.0.1. Nested lists are put the way the engines put them: each level's
// count before its elements.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace h245_fixtures {

using bytes = std::vector<uint8_t>;

// The capability table of terminal_capability_set, entry numbers 1 to 7: G.711 µ-law and
// A-law (20 frames each), G.729 Annex A (2 frames), G.723.1 (1 frame), T.38 fax over UDP
// (t38FaxMaxBuffer 200, t38FaxMaxDatagram 1400, transferred TCF, redundancy), user input as
// DTMF and as basic strings. Its simultaneous sets take, in turn, {1, 2, 3, 4}, {5}, {6, 7}.
constexpr uint32_t kCapabilityTableEntries = 7;
constexpr uint32_t kT38FaxMaxBuffer = 200;
constexpr uint32_t kT38FaxMaxDatagram = 1400;
// The entry numbers of simultaneous set `set` (counted from 0).
std::vector<uint32_t> simultaneous_set(uint32_t set);

// requests
bytes master_slave_determination(uint32_t terminal_type, uint32_t status_determination_number);
bytes terminal_capability_set(uint32_t sequence_number, uint32_t simultaneous_sets);
// Forward G.711 µ-law audio (20 frames), session 1, RTCP at rtcp_port.
bytes open_logical_channel(uint32_t channel, uint16_t rtcp_port);
// Source user; the reason (an addition) as its index.
bytes close_logical_channel(uint32_t channel, uint32_t reason);
bytes request_channel_close(uint32_t channel, uint32_t reason);
// Two mode descriptions: T.38 fax over UDP at 144 (units of 100 bit/s), then G.711 µ-law.
bytes request_mode(uint32_t sequence_number);
bytes round_trip_delay_request(uint32_t sequence_number);

// responses
bytes master_slave_determination_ack(uint32_t decision);
bytes master_slave_determination_reject();
bytes terminal_capability_set_ack(uint32_t sequence_number);
// The forward multiplex acknowledgement: session 1, RTP at rtp_port, RTCP at rtp_port + 1.
bytes open_logical_channel_ack(uint32_t channel, uint16_t rtp_port);
bytes open_logical_channel_reject(uint32_t channel, uint32_t cause);
bytes close_logical_channel_ack(uint32_t channel);
bytes request_channel_close_ack(uint32_t channel);
bytes request_mode_ack(uint32_t sequence_number, uint32_t response);
bytes request_mode_reject(uint32_t sequence_number, uint32_t cause);
bytes round_trip_delay_response(uint32_t sequence_number);

// commands
// A specific request for the table entries 1 to `entries` and capability descriptor 0.
bytes send_terminal_capability_set(uint32_t entries);
bytes flow_control_command(uint32_t channel, uint32_t maximum_bit_rate);
bytes end_session_command();

// indications
bytes open_logical_channel_confirm(uint32_t channel);
bytes user_input_alphanumeric(const std::string& text);
// One of "0123456789#*ABCD!", with its duration in milliseconds.
bytes user_input_signal(char signal_type, uint32_t duration);
bytes function_not_supported(uint32_t cause, const bytes& returned_function);

// The reverse channel of fast start, as carried in H.225.0: no forward media (nullData,
// multiplexParameters none), G.711 µ-law received at rtp_port (RTCP at rtp_port + 1),
// session 1.
bytes fast_start_open_logical_channel(uint32_t channel, uint16_t rtp_port);

// Received from peers, never sent: a capability set (sequence number 1) whose multiplex
// capability is an H.2250 capability (maximumAudioDelayJitter 60), an addition of that choice
// that the descriptors leave undescribed, followed by a capability table of one entry: number
// 1, G.711 µ-law received at 20 frames.
bytes terminal_capability_set_h2250_multiplex();

struct message {
  const char* name;
  bytes wire;
  bool fast_start;  // encoded with openLogicalChannel as its root
};
// Every builder once, with the values the tests and the fuzz corpus use.
std::vector<message> all_messages();

}  // namespace h245_fixtures
