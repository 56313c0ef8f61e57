/*
 * Builds H.225.0 call-signalling messages as encoded octets, ready for tests to decode or send. A
 * builder hands encode a lambda that puts values into a fresh context, addressing them through the
 * descriptor tree of h225_uuie(), and encode then runs the encoder from the root of that tree. The
 * descriptors are shared by all builders and hold no message values, so one message leaves nothing
 * behind for the next. messages pairs the results with their Q.931 types, and q931_frame wraps one
 * such result for TCP.
 */
#include "uuie_fixtures.h"

#include <string>

#include "h225_uuie.h"
#include "ras_fixtures.h"

namespace uuie_fixtures {

// The third octet, 0x3C, is the terminal type 60, and the last three are the determination number
// as it stands.
const bytes kMasterSlaveDetermination = {0x01, 0x00, 0x3C, 0x80, 0x12, 0x34, 0x56};
const bytes kFastStartChannel = {0x00, 0x00, 0x00, 0x0C, 0x60, 0x13, 0x80, 0x0A, 0x04,
                                 0x00, 0x01, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x13, 0x8D};
const bytes kCtInitiate = {0x00, 0x01, 0x10, 0x00, 0x01, 0x00, 0x01, 0x09, 0x08,
                           0x10, 0x23, 0x00, 0x01, 0x01, 0x00, 0x45, 0x60};
const bytes kTunnelledContent = {0x01, 0x02, 0x03};
// The octets count up from 0x10, and those of kConferenceId from 0xC0, so the two share no value:
// a mix-up of the identifiers or a shift by one octet shows in a comparison.
const uint8_t kCallId[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                             0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};
const uint8_t kConferenceId[16] = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                                   0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};

namespace {

using namespace h225;
using ras_fixtures::kLoopback;
using ras_fixtures::put_e164;
using ras_fixtures::put_h323_id;
using ras_fixtures::put_ipv4;
using ras_fixtures::put_list;

// 2.999.1, an identifier under the arc kept for examples, length-prefixed.
constexpr uint8_t kExampleProtocol[] = {3, 0x88, 0x37, 0x01};
constexpr uint8_t kQ931Discriminator = 0x08;
constexpr uint8_t kUserUser = 0x7E;
// The first content octet of the user-user element, so the element's length counts it.
constexpr uint8_t kX208Coded = 0x05;
// Additions are numbered on from the root alternatives: the twelve root reasons take 0 to 11, the
// first addition 12 and this one 13.
constexpr uint32_t kSecurityDenied = 13;  // the second ReleaseCompleteReason addition

// Shortcuts into the descriptor tree. They return descriptors, not values; the values live in the
// context passed to put.
const H323_UU_PDU& pdu() { return h225_uuie().h323_UserInformation.h323_uu_pdu; }
const H323MessageBody& body() { return pdu().h323_message_body; }

void put_call_identifier(const CallIdentifier& id, asn1_context& c) {
  id.put(c);
  id.guid.put(c, kCallId);
}

// Puts a list of exactly one element: the count first, then the element at the index the context
// already has.
void put_octets(const OctetStringList& list, asn1_context& c, const bytes& octets) {
  list.put(c, 1);
  list.element.put(c, octets.data(), static_cast<int32_t>(octets.size()));
}

// A terminal of our make: the vendor, no more.
void put_endpoint(const EndpointType& e, asn1_context& c) {
  // Static storage keeps the characters valid after this function returns, which is when the
  // encoder runs.
  static const std::string product = "brenmoor";
  static const std::string version = "1.0";
  e.put(c);
  e.vendor.put(c);
  e.vendor.vendor.put(c);
  e.vendor.vendor.t35CountryCode.put(c, 9);
  e.vendor.vendor.t35Extension.put(c, 0);
  e.vendor.vendor.manufacturerCode.put(c, 0x1234);
  e.vendor.productId.put(c, product.data(), static_cast<int32_t>(product.size()));
  e.vendor.versionId.put(c, version.data(), static_cast<int32_t>(version.size()));
  e.terminal.put(c);
  // Both flags are mandatory in an EndpointType, so they are put even when false; leaving them out
  // would not mean false.
  e.mc.put(c, false);
  e.undefinedNode.put(c, false);
}

// The root, the PDU and the body's index; the body's own sequence and protocol identifier.
void put_header(asn1_context& c, uint32_t index, const asn1_sequence& uuie,
                const asn1_object_id& protocol) {
  // The order runs from the outermost type inwards. index selects the alternative of the body
  // choice and must name the same body that uuie and protocol belong to, as in BODY_SETUP with
  // body().setup.
  h225_uuie().h323_UserInformation.put(c);
  pdu().put(c);
  body().put(c, index);
  uuie.put(c);
  protocol.put(c, ras_fixtures::kProtocolIdentifier);
}

// Runs fill on an empty context of the engine's size, with tracing off, and encodes what it put.
// The entry table and the content buffer end with this call, while the returned vector owns its
// octets.
template <class Fill>
bytes encode(Fill fill) {
  asn1_entry table[kEntries];
  alignas(8) uint8_t content[kContent];
  asn1_context c(table, kEntries, content, kContent, false);
  fill(c);
  return ras_fixtures::encode(&h225_uuie().h323_UserInformation, c);
}

// A body that carries its protocol identifier and the call identifier, no more.
template <class Body>
bytes identified(uint32_t index, const Body& b) {
  // Capturing by reference is enough here, because encode calls the lambda before it returns.
  return encode([&](asn1_context& c) {
    put_header(c, index, b, b.protocolIdentifier);
    put_call_identifier(b.callIdentifier, c);
  });
}

}  // namespace

// The goal is written into the message and also decides what it carries: the call-independent goal
// brings the supplementary-service APDU, any other goal the fast-start proposal.
bytes setup(uint32_t conference_goal) {
  return encode([&](asn1_context& c) {
    const Setup_UUIE& s = body().setup;
    put_header(c, BODY_SETUP, s, s.protocolIdentifier);
    const AliasAddress& source = s.sourceAddress.element;
    // Both aliases go through the same element descriptor and differ by list position: 0 is the
    // H.323 identifier, 1 the dialled number.
    put_list(c, s.sourceAddress, 2, [&](uint32_t i) {
      i == 0 ? put_h323_id(c, source, u"alice") : put_e164(c, source, "1234");
    });
    put_endpoint(s.sourceInfo, c);
    put_list(c, s.destinationAddress, 1,
             [&](uint32_t) { put_e164(c, s.destinationAddress.element, "5678"); });
    put_ipv4(c, s.destCallSignalAddress, kLoopback, kSignallingPort);
    s.activeMC.put(c, false);
    s.conferenceID.put(c, kConferenceId);
    s.conferenceGoal.put(c, conference_goal);
    s.callType.put(c, 0);  // pointToPoint
    // The source port differs from kSignallingPort, so a test can tell the two addresses apart
    // although both are loopback.
    put_ipv4(c, s.sourceCallSignalAddress, kLoopback, 40000);
    put_call_identifier(s.callIdentifier, c);
    ras_fixtures::put_tokens(c, s.cryptoTokens);
    s.mediaWaitForConnect.put(c, false);
    s.canOverlapSend.put(c, false);
    s.multipleCalls.put(c, false);
    // The APDU is an addition of the PDU, beside the body, whereas fastStart and
    // symmetricOperationRequired are fields of the SETUP itself.
    if (conference_goal == GOAL_CALL_INDEPENDENT_SUPPLEMENTARY_SERVICE) {
      put_octets(pdu().h4501SupplementaryService, c, kCtInitiate);
    } else {
      put_octets(s.fastStart, c, kFastStartChannel);
      s.symmetricOperationRequired.put(c);
    }
    pdu().h245Tunneling.put(c, true);
  });
}

bytes call_proceeding() {
  return encode([](asn1_context& c) {
    const CallProceeding_UUIE& p = body().callProceeding;
    put_header(c, BODY_CALL_PROCEEDING, p, p.protocolIdentifier);
    put_endpoint(p.destinationInfo, c);
    put_ipv4(c, p.h245Address, kLoopback, kH245Port);
    // This body reaches its later fields through additions, as do Alerting, Connect and Facility;
    // Setup, Progress and ReleaseComplete hold callIdentifier directly.
    put_call_identifier(p.additions.callIdentifier, c);
    put_octets(p.additions.fastStart, c, kFastStartChannel);
    pdu().h245Tunneling.put(c, true);
    // Put without a value: its presence is the whole information.
    pdu().provisionalRespToH245Tunneling.put(c);
  });
}

bytes alerting() {
  return encode([](asn1_context& c) {
    const Alerting_UUIE& a = body().alerting;
    put_header(c, BODY_ALERTING, a, a.protocolIdentifier);
    put_endpoint(a.destinationInfo, c);
    put_call_identifier(a.additions.callIdentifier, c);
    a.additions.fastConnectRefused.put(c);
  });
}

bytes connect() {
  return encode([](asn1_context& c) {
    const Connect_UUIE& k = body().connect;
    put_header(c, BODY_CONNECT, k, k.protocolIdentifier);
    put_ipv4(c, k.h245Address, kLoopback, kH245Port);
    put_endpoint(k.destinationInfo, c);
    k.conferenceID.put(c, kConferenceId);
    put_call_identifier(k.additions.callIdentifier, c);
    put_octets(k.additions.fastStart, c, kFastStartChannel);
  });
}

bytes information() { return identified(BODY_INFORMATION, body().information); }

bytes release_complete() {
  return encode([](asn1_context& c) {
    const ReleaseComplete_UUIE& r = body().releaseComplete;
    put_header(c, BODY_RELEASE_COMPLETE, r, r.protocolIdentifier);
    // The reason lies past the root alternatives, so this message exercises the extension form of
    // a choice.
    r.reason.put(c, kSecurityDenied);
    put_call_identifier(r.callIdentifier, c);
  });
}

bytes facility() {
  return encode([](asn1_context& c) {
    const Facility_UUIE& f = body().facility;
    put_header(c, BODY_FACILITY, f, f.protocolIdentifier);
    f.conferenceID.put(c, kConferenceId);
    f.reason.put(c, Facility_UUIE::TRANSPORTED_INFORMATION);
    put_call_identifier(f.additions.callIdentifier, c);
    put_octets(pdu().h4501SupplementaryService, c, kCtInitiate);
    const TunnelledSignallingMessage& t = pdu().tunnelledSignallingMessage;
    t.put(c);
    t.tunnelledProtocolID.put(c);
    t.tunnelledProtocolID.id.put(c, 0);
    // The contents start with their length, 3. The first two arcs share one number, 2 * 40 + 999 =
    // 1079 = 8 * 128 + 55, giving 0x88 0x37, and the arc 1 follows.
    t.tunnelledProtocolID.id.tunnelledProtocolObjectID.put(c, kExampleProtocol);
    put_octets(t.messageContent, c, kTunnelledContent);
  });
}

bytes progress() {
  return encode([](asn1_context& c) {
    const Progress_UUIE& p = body().progress;
    put_header(c, BODY_PROGRESS, p, p.protocolIdentifier);
    put_endpoint(p.destinationInfo, c);
    put_ipv4(c, p.h245Address, kLoopback, kH245Port);
    put_call_identifier(p.callIdentifier, c);
    put_octets(p.fastStart, c, kFastStartChannel);
  });
}

bytes empty_with_h245() {
  return encode([](asn1_context& c) {
    // put_header does not fit here: the empty body has neither a sequence nor a protocol
    // identifier to put.
    h225_uuie().h323_UserInformation.put(c);
    pdu().put(c);
    body().put(c, BODY_EMPTY);
    body().empty.put(c);
    pdu().h245Tunneling.put(c, true);
    put_octets(pdu().h245Control, c, kMasterSlaveDetermination);
  });
}

bytes setup_acknowledge() { return identified(BODY_SETUP_ACKNOWLEDGE, body().setupAcknowledge); }

bytes notify() { return identified(BODY_NOTIFY, body().notify); }

// The type is kept beside the UUIE because the body does not determine it for a reader of the
// frame: facility and empty both travel as 0x62.
std::vector<message> messages() {
  return {
      {"setup", 0x05, setup(GOAL_CREATE)},
      {"setup (call independent)", 0x05, setup(GOAL_CALL_INDEPENDENT_SUPPLEMENTARY_SERVICE)},
      {"callProceeding", 0x02, call_proceeding()},
      {"connect", 0x07, connect()},
      {"alerting", 0x01, alerting()},
      {"information", 0x7B, information()},
      {"releaseComplete", 0x5A, release_complete()},
      {"facility", 0x62, facility()},
      {"progress", 0x03, progress()},
      {"empty", 0x62, empty_with_h245()},
      {"setupAcknowledge", 0x0D, setup_acknowledge()},
      {"notify", 0x6E, notify()},
  };
}

// Both lengths are sixteen bits wide, so uuie may have at most 65535 - 13 = 65522 octets; beyond
// that the casts drop the high bits. For a UUIE of 100 octets the TPKT length is 113 (0x0071), its
// own four octets included, and the element length is 101 (0x0065).
bytes q931_frame(uint8_t q931_type, uint16_t call_reference, const bytes& uuie) {
  const size_t element = uuie.size() + 1;  // the discriminator and the UUIE
  const size_t total = uuie.size() + 13;   // TPKT 4, Q.931 header 5, element header 4
  bytes frame = {0x03,
                 0x00,
                 static_cast<uint8_t>(total >> 8),
                 static_cast<uint8_t>(total),
                 kQ931Discriminator,
                 2,
                 static_cast<uint8_t>(call_reference >> 8),
                 static_cast<uint8_t>(call_reference),
                 q931_type,
                 kUserUser,
                 static_cast<uint8_t>(element >> 8),
                 static_cast<uint8_t>(element),
                 kX208Coded};
  frame.reserve(total);
  frame.insert(frame.end(), uuie.begin(), uuie.end());
  return frame;
}

}  // namespace uuie_fixtures
