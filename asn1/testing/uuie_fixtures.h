// The user-user information the call-signalling engine sends, one builder per body, built as
// the engine builds it: for the encode tests, tshark, the mutation runs and the fuzz corpus.
// Each message carries protocolIdentifier 0.0.8.2250.0.4; the opaque octet strings it carries
// (a tunnelled H.245 message, a fast-start proposal, an H.450 APDU) are the byte rows below.
#pragma once

#include <cstdint>
#include <vector>


namespace uuie_fixtures {

using bytes = std::vector<uint8_t>;

// The context size the signalling engine gives a message.
constexpr int kEntries = 200;
constexpr int kContent = 2400;

// H.245 masterSlaveDetermination: terminal type 60, determination number 0x123456.
extern const bytes kMasterSlaveDetermination;
// H.245 OpenLogicalChannel 1: G.711 mu-law, 20 frames, session 1, RTCP at 127.0.0.1:5005.
extern const bytes kFastStartChannel;
// H.450.2 ctInitiate invoke: invoke id 1, callIdentity "12", reroutingNumber e164 "123".
extern const bytes kCtInitiate;
// A tunnelled signalling message's content.
extern const bytes kTunnelledContent;

// What the builders put, for the tests that read it back.
extern const uint8_t kCallId[16];
extern const uint8_t kConferenceId[16];
constexpr uint16_t kH245Port = 40001;
constexpr uint16_t kSignallingPort = 1720;

// A SETUP with aliases, endpoint type, addresses, the two tokens of the RAS fixtures (the
// hashed one's hash all zero), fast start and symmetricOperationRequired;
// with GOAL_CALL_INDEPENDENT_SUPPLEMENTARY_SERVICE it carries the ctInitiate APDU instead of
// the fast-start proposal.
bytes setup(uint32_t conference_goal);
bytes call_proceeding();    // h245Address, fast start, provisionalRespToH245Tunneling
bytes alerting();           // fastConnectRefused
bytes connect();            // h245Address, conferenceID, fast start
bytes information();
bytes release_complete();   // reason securityDenied (an addition)
// Reason transportedInformation (an addition), the ctInitiate APDU, and kTunnelledContent as
// a tunnelled signalling message of protocol 2.999.1.
bytes facility();
bytes progress();           // h245Address, fast start
bytes empty_with_h245();    // the empty body tunnelling the MSD, in a FACILITY
bytes setup_acknowledge();
bytes notify();             // no H323-UU-PDU additions: the body follows the first octets

// A message with its Q.931 message type.
struct message {
  const char* name;
  uint8_t q931_type;
  bytes uuie;
};
// One message per body, in the order of the bodies, and the call-independent SETUP.
std::vector<message> messages();

// The UUIE as the engine sends it on TCP: TPKT, the Q.931 header (discriminator 08, a
// two-octet call reference, the type) and the user-user element (7E, a two-octet length,
// discriminator 05, the UUIE).
bytes q931_frame(uint8_t q931_type, uint16_t call_reference, const bytes& uuie);

}  // namespace uuie_fixtures
