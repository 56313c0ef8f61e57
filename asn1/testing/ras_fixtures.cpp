/*
 * Builds sample RAS messages and turns them into encoded bytes for tests. A per-message function
 * hands build a filler; build makes a context on its own stack, selects the RasMessage
 * alternative, runs the filler and gives the context to encode, which returns the bytes as a
 * vector. The h225 descriptors are shared constants that say where a value goes, while the values
 * live in the asn1_context under the index selected at that moment. Fillers therefore put a
 * SEQUENCE or a CHOICE index before its contents and use put_list for lists. decode goes the other
 * way, from bytes into the caller's context.
 */
#include "ras_fixtures.h"

#include <string>

#include "asn1_stream.h"
#include "h225_ras.h"
#include "packet.h"

namespace ras_fixtures {

// The extern declarations in the header give these const arrays external linkage; without them a
// const at namespace scope is visible only in the file that defines it.
const uint8_t kLoopback[4] = {127, 0, 0, 1};
// The first octet counts the ones after it, so a longer or shorter identifier needs a new count.
// 0x91 0x4A is one arc in base 128: 0x11 * 128 + 0x4A = 2250.
const uint8_t kProtocolIdentifier[] = {6, 0x00, 0x08, 0x91, 0x4A, 0x00, 0x04};
const uint8_t kConferenceId[16] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                   0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

namespace {

// 0.0.8.235.0.2.5 (hashed token) and 0.0.8.235.0.2.6 (HMAC-SHA1-96), length-prefixed.
const uint8_t kTokenOid[] = {7, 0x00, 0x08, 0x81, 0x6B, 0x00, 0x02, 0x05};
// Differs from kTokenOid in the last arc only. 0x81 0x6B is the arc 1 * 128 + 107 = 235.
const uint8_t kHashOid[] = {7, 0x00, 0x08, 0x81, 0x6B, 0x00, 0x02, 0x06};
// Shares no octet value with kConferenceId, so the two 16-octet ids can be told apart in an
// encoding. The put keeps a pointer to it until build encodes, hence the static storage.
const uint8_t kGuid[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                           0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};
const uint8_t kZeroHash[12] = {};

constexpr uint16_t kRasPort = 1719;
constexpr uint16_t kSignallingPort = 1720;

const h225::RasMessage& root() { return ras().root; }

// The length is in UTF-16 units without the terminator: u"gk1" gives 3, and a character outside
// the basic plane would count as 2.
void put_text(asn1_context& c, const asn1_word_string& s, const char16_t* text) {
  s.put(c, text, static_cast<int32_t>(std::char_traits<char16_t>::length(text)));
}

void put_h221(asn1_context& c, const h225::H221NonStandard& h) {
  h.put(c);
  h.t35CountryCode.put(c, 0xB5);
  h.t35Extension.put(c, 0);
  h.manufacturerCode.put(c, 0x1234);
}

void put_non_standard(asn1_context& c, const h225::NonStandardParameter& p) {
  p.put(c);
  // Index 1 selects h221NonStandard, the alternative filled next; the index and the member used
  // have to agree.
  p.nonStandardIdentifier.put(c, 1);
  put_h221(c, p.nonStandardIdentifier.h221NonStandard);
  p.data.put(c, "xy", 2);
}

void put_endpoint_type(asn1_context& c, const h225::EndpointType& e) {
  e.put(c);
  e.vendor.put(c);
  put_h221(c, e.vendor.vendor);
  e.vendor.productId.put(c, "ep", 2);
  // Put without components: the presence of this SEQUENCE is what marks the endpoint as a
  // terminal.
  e.terminal.put(c);
  e.mc.put(c, false);
  e.undefinedNode.put(c, false);
}

void put_vendor(asn1_context& c, const h225::VendorIdentifier& v) {
  v.put(c);
  put_h221(c, v.vendor);
  v.versionId.put(c, "4", 1);
}

void put_addresses(asn1_context& c, const h225::TransportAddresses& list, uint16_t port) {
  // put_list has selected the element before it calls the lambda, so list.element already refers
  // to the right one. With a single element the index itself is not needed.
  put_list(c, list, 1, [&](uint32_t) { put_ipv4(c, list.element, kLoopback, port); });
}

void put_e164_list(asn1_context& c, const h225::Aliases& list, const char* digits) {
  put_list(c, list, 1, [&](uint32_t) { put_e164(c, list.element, digits); });
}

void put_call_identifier(asn1_context& c, const h225::CallIdentifier& id) {
  id.put(c);
  id.guid.put(c, kGuid);
}

void put_hashed_token(asn1_context& c, const h225::HashedToken& t) {
  t.put(c);
  t.algorithmOID.put(c, kHashOid);
  // H.235 makes paramS mandatory but its components optional, so it is put empty rather than left
  // out.
  t.paramS.put(c);
  // The length of a BIT STRING is in bits: 96 is the 12 octets of kZeroHash times 8. Change both
  // together.
  t.hash.put(c, kZeroHash, 96);
}

bytes gatekeeper_request() {
  return build(h225::RasMessage::GATEKEEPER_REQUEST, [](asn1_context& c) {
    const h225::GatekeeperRequest& m = root().gatekeeperRequest;
    m.put(c);
    // The range of requestSeqNum starts at 1 and the put takes the distance from that bound, so 0
    // is number 1. The values put across these messages follow the alternative's position in
    // RasMessage as H.225.0 orders it, which leaves out 14, 18 to 20 and 23.
    m.requestSeqNum.put(c, 0);
    m.protocolIdentifier.put(c, kProtocolIdentifier);
    put_ipv4(c, m.rasAddress, kLoopback, kRasPort);
    put_endpoint_type(c, m.endpointType);
    put_list(c, m.endpointAlias, 1,
             [&](uint32_t) { put_h323_id(c, m.endpointAlias.element, u"ep1"); });
    // pwdHash, a NULL alternative: the bare index
    put_list(c, m.authenticationCapability, 1,
             [&](uint32_t) { m.authenticationCapability.element.put(c, 2); });
    put_list(c, m.algorithmOIDs, 1, [&](uint32_t) { m.algorithmOIDs.element.put(c, kHashOid); });
    // A NULL component has no value; putting it only records that it is present.
    m.supportsAltGK.put(c);
  });
}

bytes gatekeeper_confirm() {
  return build(h225::RasMessage::GATEKEEPER_CONFIRM, [](asn1_context& c) {
    const h225::GatekeeperConfirm& m = root().gatekeeperConfirm;
    m.put(c);
    m.requestSeqNum.put(c, 1);
    m.protocolIdentifier.put(c, kProtocolIdentifier);
    put_text(c, m.gatekeeperIdentifier, u"gk1");
    put_ipv4(c, m.rasAddress, kLoopback, kRasPort);
    // Takes up what gatekeeper_request offers: index 2 is its pwdHash capability, and the
    // algorithm below is the one in its algorithmOIDs.
    m.authenticationMode.put(c, 2);
    m.algorithmOID.put(c, kHashOid);
  });
}

bytes gatekeeper_reject() {
  return build(h225::RasMessage::GATEKEEPER_REJECT, [](asn1_context& c) {
    const h225::GatekeeperReject& m = root().gatekeeperReject;
    m.put(c);
    m.requestSeqNum.put(c, 2);
    m.protocolIdentifier.put(c, kProtocolIdentifier);
    put_text(c, m.gatekeeperIdentifier, u"gk1");
    m.rejectReason.put(c, 0);
    const h225::AltGKInfo& alt = m.altGKInfo;
    alt.put(c);
    // This list hangs off a plain SEQUENCE, not off an element of another list, so it can be put
    // at the current level without enter and set_mask.
    put_list(c, alt.alternateGatekeeper, 1, [&](uint32_t) {
      const h225::AlternateGK& gk = alt.alternateGatekeeper.element;
      gk.put(c);
      put_ipv4(c, gk.rasAddress, kLoopback, 1718);
      put_text(c, gk.gatekeeperIdentifier, u"gk2");
      gk.needToRegister.put(c, true);
      gk.priority.put(c, 1);
    });
    alt.altGKisPermanent.put(c, false);
  });
}

bytes registration_request() {
  return build(h225::RasMessage::REGISTRATION_REQUEST, [](asn1_context& c) {
    const h225::RegistrationRequest& m = root().registrationRequest;
    m.put(c);
    m.requestSeqNum.put(c, 3);
    m.protocolIdentifier.put(c, kProtocolIdentifier);
    m.discoveryComplete.put(c, true);
    put_addresses(c, m.callSignalAddress, kSignallingPort);
    put_addresses(c, m.rasAddress, kRasPort);
    put_endpoint_type(c, m.terminalType);
    // Each element keeps its own CHOICE index, so one list can mix an e164 and an h323_ID alias.
    // The count of 2 has to match the indices the lambda handles, or an element would be left
    // without a value.
    put_list(c, m.terminalAlias, 2, [&](uint32_t i) {
      if (i == 0) put_e164(c, m.terminalAlias.element, "201");
      if (i == 1) put_h323_id(c, m.terminalAlias.element, u"ep1");
    });
    put_text(c, m.gatekeeperIdentifier, u"gk1");
    put_vendor(c, m.endpointVendor);
    // TimeToLive also starts at 1, so 299 stands for 300 seconds.
    m.timeToLive.put(c, 299);
    put_tokens(c, m.cryptoTokens);
    m.keepAlive.put(c, false);
    m.willSupplyUUIEs.put(c, false);
  });
}

bytes registration_confirm() {
  return build(h225::RasMessage::REGISTRATION_CONFIRM, [](asn1_context& c) {
    const h225::RegistrationConfirm& m = root().registrationConfirm;
    m.put(c);
    m.requestSeqNum.put(c, 4);
    m.protocolIdentifier.put(c, kProtocolIdentifier);
    put_addresses(c, m.callSignalAddress, kSignallingPort);
    put_e164_list(c, m.terminalAlias, "201");
    put_text(c, m.gatekeeperIdentifier, u"gk1");
    put_text(c, m.endpointIdentifier, u"EP0001");
    m.timeToLive.put(c, 299);
    put_tokens(c, m.cryptoTokens);
    m.willRespondToIRR.put(c, false);
  });
}

bytes unregistration_confirm() {
  // The index given to build and the member of root() that is filled must name the same
  // alternative. The compiler does not check this, and the RasConfirm type is no help because
  // disengageConfirm uses it too.
  return build(h225::RasMessage::UNREGISTRATION_CONFIRM, [](asn1_context& c) {
    const h225::RasConfirm& m = root().unregistrationConfirm;
    m.put(c);
    m.requestSeqNum.put(c, 7);
    put_tokens(c, m.cryptoTokens);
  });
}

bytes unregistration_reject() {
  return build(h225::RasMessage::UNREGISTRATION_REJECT, [](asn1_context& c) {
    const h225::RasReject& m = root().unregistrationReject;
    m.put(c);
    m.requestSeqNum.put(c, 8);
    m.rejectReason.put(c, 1);
    put_non_standard(c, m.nonStandardData);
  });
}

bytes admission_request() {
  return build(h225::RasMessage::ADMISSION_REQUEST, [](asn1_context& c) {
    const h225::AdmissionRequest& m = root().admissionRequest;
    m.put(c);
    m.requestSeqNum.put(c, 9);
    m.callType.put(c, 0);
    m.callModel.put(c, 1);
    put_text(c, m.endpointIdentifier, u"EP0001");
    put_e164_list(c, m.destinationInfo, "202");
    put_ipv4(c, m.destCallSignalAddress, kLoopback, kSignallingPort);
    put_list(c, m.srcInfo, 2, [&](uint32_t i) {
      if (i == 0) put_e164(c, m.srcInfo.element, "201");
      if (i == 1) put_h323_id(c, m.srcInfo.element, u"ep1");
    });
    put_ipv4(c, m.srcCallSignalAddress, kLoopback, kSignallingPort);
    m.bandWidth.put(c, 1280);
    // The bandwidth and disengage requests repeat this call reference, conference id and call
    // identifier, so they describe the same call. Change them together to keep that.
    m.callReferenceValue.put(c, 5);
    m.conferenceID.put(c, kConferenceId);
    m.activeMC.put(c, false);
    m.answerCall.put(c, false);
    m.canMapAlias.put(c, true);
    put_call_identifier(c, m.callIdentifier);
    put_tokens(c, m.cryptoTokens);
    m.willSupplyUUIEs.put(c, false);
  });
}

bytes admission_confirm() {
  return build(h225::RasMessage::ADMISSION_CONFIRM, [](asn1_context& c) {
    const h225::AdmissionConfirm& m = root().admissionConfirm;
    m.put(c);
    m.requestSeqNum.put(c, 10);
    m.bandWidth.put(c, 1280);
    m.callModel.put(c, 0);
    put_ipv4(c, m.destCallSignalAddress, kLoopback, kSignallingPort);
    // The range starts at 1 here as well: 29 stands for 30 seconds.
    m.irrFrequency.put(c, 29);
    put_tokens(c, m.cryptoTokens);
  });
}

bytes admission_reject() {
  return build(h225::RasMessage::ADMISSION_REJECT, [](asn1_context& c) {
    const h225::RasReject& m = root().admissionReject;
    m.put(c);
    m.requestSeqNum.put(c, 11);
    // RasReject also serves unregistration_reject and disengage_reject, but H.225.0 gives each
    // message its own reason CHOICE. The same index therefore means a different reason in each,
    // and cannot be carried over from one to another.
    m.rejectReason.put(c, 4);
    put_tokens(c, m.cryptoTokens);
  });
}

bytes bandwidth_request() {
  return build(h225::RasMessage::BANDWIDTH_REQUEST, [](asn1_context& c) {
    const h225::BandwidthRequest& m = root().bandwidthRequest;
    m.put(c);
    m.requestSeqNum.put(c, 12);
    put_text(c, m.endpointIdentifier, u"EP0001");
    m.conferenceID.put(c, kConferenceId);
    m.callReferenceValue.put(c, 5);
    m.callType.put(c, 0);
    m.bandWidth.put(c, 640);
    put_call_identifier(c, m.callIdentifier);
    m.answeredCall.put(c, true);
  });
}

bytes bandwidth_confirm() {
  return build(h225::RasMessage::BANDWIDTH_CONFIRM, [](asn1_context& c) {
    const h225::BandwidthConfirm& m = root().bandwidthConfirm;
    m.put(c);
    m.requestSeqNum.put(c, 13);
    m.bandWidth.put(c, 640);
    put_tokens(c, m.cryptoTokens);
  });
}

bytes disengage_request() {
  return build(h225::RasMessage::DISENGAGE_REQUEST, [](asn1_context& c) {
    const h225::DisengageRequest& m = root().disengageRequest;
    m.put(c);
    m.requestSeqNum.put(c, 15);
    put_text(c, m.endpointIdentifier, u"EP0001");
    m.conferenceID.put(c, kConferenceId);
    m.callReferenceValue.put(c, 5);
    m.disengageReason.put(c, 1);
    put_call_identifier(c, m.callIdentifier);
    put_tokens(c, m.cryptoTokens);
    m.answeredCall.put(c, true);
  });
}

bytes disengage_confirm() {
  return build(h225::RasMessage::DISENGAGE_CONFIRM, [](asn1_context& c) {
    const h225::RasConfirm& m = root().disengageConfirm;
    m.put(c);
    m.requestSeqNum.put(c, 16);
    put_tokens(c, m.cryptoTokens);
  });
}

bytes disengage_reject() {
  return build(h225::RasMessage::DISENGAGE_REJECT, [](asn1_context& c) {
    const h225::RasReject& m = root().disengageReject;
    m.put(c);
    m.requestSeqNum.put(c, 17);
    m.rejectReason.put(c, 0);
    // Of the three RasReject messages this one carries both optional parts; unregistration_reject
    // has only the non-standard data and admission_reject only the tokens.
    put_non_standard(c, m.nonStandardData);
    put_tokens(c, m.cryptoTokens);
  });
}

bytes info_request() {
  return build(h225::RasMessage::INFO_REQUEST, [](asn1_context& c) {
    const h225::InfoRequest& m = root().infoRequest;
    m.put(c);
    m.requestSeqNum.put(c, 21);
    m.callReferenceValue.put(c, 5);
    put_ipv4(c, m.replyAddress, kLoopback, kRasPort);
    put_call_identifier(c, m.callIdentifier);
    put_tokens(c, m.cryptoTokens);
  });
}

bytes unknown_message_response() {
  return build(h225::RasMessage::UNKNOWN_MESSAGE_RESPONSE, [](asn1_context& c) {
    const h225::UnknownMessageResponse& m = root().unknownMessageResponse;
    m.put(c);
    m.requestSeqNum.put(c, 24);
    put_tokens(c, m.cryptoTokens);
  });
}

void put_channel(asn1_context& c, const h225::TransportChannelInfo& t, uint16_t port) {
  t.put(c);
  put_ipv4(c, t.recvAddress, kLoopback, port);
}

// Call `call` of an information report: its audio sessions form the nested list.
void put_call(asn1_context& c, const h225::list_of<h225::PerCallInfo>& calls, uint32_t call,
              int sessions) {
  const h225::PerCallInfo& p = calls.element;
  p.put(c);
  // Values that depend on `call` make the elements distinguishable: call 1 gets reference 101,
  // originator false and ssrc 0x1001, call 0 gets 100, true and 0x1000.
  p.callReferenceValue.put(c, 100 + call);
  p.conferenceID.put(c, kConferenceId);
  p.originator.put(c, call % 2 == 0);
  // The caller's put_list has selected this call. Entering the list opens a level below it, so
  // that the put_list for the sessions, which sets the index to 0 at its start and end, does not
  // move the selection away from this call.
  const uint32_t outer = calls.enter(c);
  put_list(c, p.audio, static_cast<uint32_t>(sessions), [&](uint32_t j) {
    const h225::RTPSession& s = p.audio.element;
    // RTP takes the even port and RTCP the next one: session 0 has 5004 and 5005, session 1 has
    // 5006 and 5007.
    const auto port = static_cast<uint16_t>(5004 + 2 * j);
    s.put(c);
    put_channel(c, s.rtpAddress, port);
    put_channel(c, s.rtcpAddress, static_cast<uint16_t>(port + 1));
    // 13 is the length of the text without its terminator and is counted by hand, so it changes
    // with the text.
    s.cname.put(c, "ep1@127.0.0.1", 13);
    s.ssrc.put(c, 0x1000 + call);
    s.sessionId.put(c, 0);  // session 1
    s.associatedSessionIds.put(c, 0);
  });
  // Returns to the level of the calls with this call still selected. Without it the components
  // below would be put at the level of the sessions.
  c.set_mask(outer);
  put_channel(c, p.h245, 2000);
  put_channel(c, p.callSignaling, kSignallingPort);
  p.callType.put(c, 0);
  p.bandWidth.put(c, 1280);
  p.callModel.put(c, 0);
  put_call_identifier(c, p.callIdentifier);
}

}  // namespace

bytes encode(const asn1_type* root, asn1_context& c) {
  // get_packet hands over a packet that has to be deleted here, also when the write fails. flush
  // comes first so that the packet is complete, and the octets are copied to wire before the
  // delete.
  asn1_out out;
  const bool ok = c.write(root, out);
  out.flush();
  packet* p = out.get_packet();
  bytes wire;
  if (ok) {
    wire.resize(static_cast<size_t>(p->length));
    p->look_head(wire.data(), p->length);
  }
  delete p;
  return wire;
}

int32_t decode(const asn1_type* root, const bytes& wire, asn1_context& c) {
  packet* p = new packet(wire.data(), static_cast<int>(wire.size()));
  asn1_in in(p);
  c.read(root, in);
  // left() is taken while the packet still exists, since the stream reads from it.
  const int32_t left = in.left();
  delete p;
  return left;
}

// The table and the content buffer live in this stack frame, so the context must not be kept after
// the call; the returned bytes are a separate copy. Pointers the filler puts have to stay valid
// until encode returns, which is after the filler has ended: an octet array local to the filler
// would be gone by then.
bytes build(uint32_t index, const std::function<void(asn1_context&)>& fill) {
  asn1_entry table[kLargeEntries];
  alignas(8) uint8_t content[kLargeContent];
  asn1_context c(table, kLargeEntries, content, kLargeContent, false);
  root().put(c, index);
  fill(c);
  return encode(&root(), c);
}

void put_ipv4(asn1_context& c, const h225::TransportAddress& t, const uint8_t* ip,
              uint16_t port) {
  // Alternative 0 is ipAddress, the member filled below. `ip` must point to 4 octets that outlive
  // the encode, because its put keeps the pointer.
  t.put(c, 0);
  t.ipAddress.put(c);
  t.ipAddress.ip.put(c, ip);
  t.ipAddress.port.put(c, port);
}

void put_e164(asn1_context& c, const h225::AliasAddress& a, const char* digits) {
  a.put(c, h225::AliasAddress::E164);
  // The length comes from the terminator: "201" gives 3.
  a.e164.put(c, digits, static_cast<int32_t>(std::char_traits<char>::length(digits)));
}

void put_h323_id(asn1_context& c, const h225::AliasAddress& a, const char16_t* text) {
  a.put(c, h225::AliasAddress::H323_ID);
  put_text(c, a.h323_ID, text);
}

void put_tokens(asn1_context& c, const h225::CryptoTokens& tokens) {
  // One reference serves both elements: it names the element's descriptor, and the index put_list
  // selects decides whose values are put.
  const h225::CryptoH323Token& t = tokens.element;
  put_list(c, tokens, 2, [&](uint32_t i) {
    if (i == 0) {
      t.put(c, h225::CryptoH323Token::CRYPTO_EP_PWD_HASH);
      const h225::CryptoEPPwdHash& h = t.cryptoEPPwdHash;
      h.put(c);
      put_h323_id(c, h.alias, u"ep1");
      h.timestamp.put(c, 999999);
      put_hashed_token(c, h.token);
      return;
    }
    t.put(c, h225::CryptoH323Token::NESTED_CRYPTO_TOKEN);
    // Two choices are nested here: the outer index picks the nested token, this one picks its
    // hashed form. Both must be put before the components below.
    t.nestedCryptoToken.put(c, h225::CryptoToken::CRYPTO_HASHED_TOKEN);
    const h225::CryptoHashedToken& h = t.nestedCryptoToken.cryptoHashedToken;
    h.put(c);
    h.tokenOID.put(c, kTokenOid);
    h.hashedVals.put(c);
    h.hashedVals.tokenOID.put(c, kTokenOid);
    h.hashedVals.timestamp.put(c, 999999);
    put_text(c, h.hashedVals.generalID, u"gk1");
    h.hashedVals.random.put(c, 200);
    put_text(c, h.hashedVals.sendersID, u"ep1");
    put_hashed_token(c, h.token);
  });
}

bytes unregistration_request(uint16_t seq, const uint8_t* ip, uint16_t port, const char* e164) {
  return build(h225::RasMessage::UNREGISTRATION_REQUEST, [&](asn1_context& c) {
    const h225::UnregistrationRequest& m = root().unregistrationRequest;
    m.put(c);
    // Turns the real number into the distance from 1: seq 7 puts 6. seq has to be at least 1,
    // because 0 - 1u wraps to 4294967295.
    m.requestSeqNum.put(c, seq - 1u);
    put_list(c, m.callSignalAddress, 1,
             [&](uint32_t) { put_ipv4(c, m.callSignalAddress.element, ip, port); });
    put_e164_list(c, m.endpointAlias, e164);
  });
}

bytes info_request_response(int calls, int sessions) {
  return build(h225::RasMessage::INFO_REQUEST_RESPONSE, [&](asn1_context& c) {
    const h225::InfoRequestResponse& m = root().infoRequestResponse;
    m.put(c);
    m.requestSeqNum.put(c, 22);
    put_endpoint_type(c, m.endpointType);
    put_text(c, m.endpointIdentifier, u"EP0001");
    put_ipv4(c, m.rasAddress, kLoopback, kRasPort);
    put_addresses(c, m.callSignalAddress, kSignallingPort);
    put_e164_list(c, m.endpointAlias, "201");
    // put_list selects call i and put_call fills it, including its nested sessions. Counts must
    // not be negative, as the casts would turn them into huge values. At the header's estimate of
    // 50 entries a call, kLargeEntries gives room for roughly 20 calls.
    put_list(c, m.perCallInfo, static_cast<uint32_t>(calls),
             [&](uint32_t i) { put_call(c, m.perCallInfo, i, sessions); });
    m.needResponse.put(c, false);
  });
}

bytes registration_reject(uint32_t reason, int aliases) {
  return build(h225::RasMessage::REGISTRATION_REJECT, [&](asn1_context& c) {
    const h225::RegistrationReject& m = root().registrationReject;
    m.put(c);
    m.requestSeqNum.put(c, 5);
    m.protocolIdentifier.put(c, kProtocolIdentifier);
    m.rejectReason.put(c, reason);
    // Among the reasons only duplicateAlias gets a value here; for another reason the index alone
    // is put and `aliases` is ignored.
    if (reason == h225::RegistrationRejectReason::DUPLICATE_ALIAS) {
      const h225::Aliases& list = m.rejectReason.duplicateAlias;
      put_list(c, list, static_cast<uint32_t>(aliases), [&](uint32_t i) {
        // Two aliases become "200" and "201"; an index of 10 gives "2010". The string lasts for
        // one element only, unlike the constants used for octet arrays.
        const std::string digits = "20" + std::to_string(i);
        put_e164(c, list.element, digits.c_str());
      });
    }
    put_text(c, m.gatekeeperIdentifier, u"gk1");
    put_tokens(c, m.cryptoTokens);
  });
}

std::vector<message> all_messages() {
  using R = h225::RasMessage;
  // Each call encodes the messages afresh. The arguments reach the nested cases: duplicateAlias
  // brings a list inside the reason, two calls put a session list under an outer index other than
  // 0, and seq 7 keeps unregistrationRequest in line with the other sequence numbers.
  return {
      {"gatekeeperRequest", R::GATEKEEPER_REQUEST, gatekeeper_request()},
      {"gatekeeperConfirm", R::GATEKEEPER_CONFIRM, gatekeeper_confirm()},
      {"gatekeeperReject", R::GATEKEEPER_REJECT, gatekeeper_reject()},
      {"registrationRequest", R::REGISTRATION_REQUEST, registration_request()},
      {"registrationConfirm", R::REGISTRATION_CONFIRM, registration_confirm()},
      {"registrationReject", R::REGISTRATION_REJECT,
       registration_reject(h225::RegistrationRejectReason::DUPLICATE_ALIAS, 2)},
      {"unregistrationRequest", R::UNREGISTRATION_REQUEST,
       unregistration_request(7, kLoopback, kSignallingPort, "201")},
      {"unregistrationConfirm", R::UNREGISTRATION_CONFIRM, unregistration_confirm()},
      {"unregistrationReject", R::UNREGISTRATION_REJECT, unregistration_reject()},
      {"admissionRequest", R::ADMISSION_REQUEST, admission_request()},
      {"admissionConfirm", R::ADMISSION_CONFIRM, admission_confirm()},
      {"admissionReject", R::ADMISSION_REJECT, admission_reject()},
      {"bandwidthRequest", R::BANDWIDTH_REQUEST, bandwidth_request()},
      {"bandwidthConfirm", R::BANDWIDTH_CONFIRM, bandwidth_confirm()},
      {"disengageRequest", R::DISENGAGE_REQUEST, disengage_request()},
      {"disengageConfirm", R::DISENGAGE_CONFIRM, disengage_confirm()},
      {"disengageReject", R::DISENGAGE_REJECT, disengage_reject()},
      {"infoRequest", R::INFO_REQUEST, info_request()},
      {"infoRequestResponse", R::INFO_REQUEST_RESPONSE, info_request_response(2, 1)},
      {"unknownMessageResponse", R::UNKNOWN_MESSAGE_RESPONSE, unknown_message_response()},
  };
}

}  // namespace ras_fixtures
