// The RAS tree in one translation unit: its ids follow the member order below, alternative by
// alternative, depth first.
#include "h225_ras.h"

namespace h225 {

namespace {

// These constants reuse names from h225_common.cpp without a clash, because both sets live in
// unnamed namespaces. kMandatory is longer here, so the two are not interchangeable.
constexpr uint8_t O = asn1_sequence::OPTIONAL;
constexpr uint8_t kMandatory[16] = {};
constexpr uint8_t kExtensible = 1;

// Presence of the root components, message by message.
constexpr uint8_t kAlternateGK[4] = {0, O, 0, 0};
// Each array is read slot by slot against the component table of its message. Here slots 2, 5, 6
// and 7 are optional: nonStandardData, gatekeeperIdentifier, callServices and endpointAlias.
// Reordering a table without its flags would change the meaning of the presence bits.
constexpr uint8_t kGatekeeperRequest[8] = {0, 0, O, 0, 0, O, O, O};
constexpr uint8_t kGatekeeperAnswer[5] = {0, 0, O, O, 0};  // GCF, GRJ
constexpr uint8_t kRegistrationRequest[10] = {0, 0, O, 0, 0, 0, 0, O, O, 0};
constexpr uint8_t kRegistrationConfirm[7] = {0, 0, O, 0, O, O, 0};
constexpr uint8_t kUnregistrationRequest[5] = {0, 0, O, O, O};
// Named by position rather than by message, as is the next array, because more than one message
// can use the same pattern: kThirdOptional serves both RasReject and BandwidthConfirm.
constexpr uint8_t kSecondOptional[2] = {0, O};
constexpr uint8_t kThirdOptional[3] = {0, 0, O};
// Seven of the sixteen root components are optional, so the root starts with seven presence bits,
// in this order: callModel, destinationInfo, destCallSignalAddress, destExtraCallInfo,
// srcCallSignalAddress, nonStandardData and callServices.
constexpr uint8_t kAdmissionRequest[16] = {0, 0, O, 0, O, O, O, 0, O, 0, 0, O, O, 0, 0, 0};
constexpr uint8_t kAdmissionConfirm[6] = {0, 0, 0, 0, O, O};
constexpr uint8_t kBandwidthRequest[7] = {0, 0, 0, 0, O, 0, O};
constexpr uint8_t kDisengageRequest[6] = {0, 0, 0, 0, 0, O};
constexpr uint8_t kInfoRequest[4] = {0, 0, O, O};
constexpr uint8_t kInfoRequestResponse[8] = {O, 0, 0, 0, 0, 0, O, O};
// The five optional slots are nonStandardData, originator, audio, video and data; the signalling
// channels, call type, bandwidth and call model are always coded.
constexpr uint8_t kPerCallInfo[12] = {O, 0, 0, O, O, O, O, 0, 0, 0, 0, 0};
constexpr uint8_t kBothOptional[2] = {O, O};

}  // namespace

// nonStandard is index 6, the last of seven root alternatives in a 3-bit index. The null after it
// is the one addition, which is not part of that index range.
AuthenticationMechanism::AuthenticationMechanism(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 7, 3, alternatives_, 1),
      nonStandard(m, "nonStandard"),
      // dhExch, pwdSymEnc, pwdHash, certSign, ipsec, tls; authenticationBES
      alternatives_{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &nonStandard, nullptr} {}

// priority is 7 bits wide, so it runs from 0 to 127. Only gatekeeperIdentifier may be absent,
// which gives a single presence bit.
AlternateGK::AlternateGK(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kAlternateGK, 0),
      rasAddress(m, "rasAddress"),
      gatekeeperIdentifier(m, "gatekeeperIdentifier"),
      needToRegister(m, "needToRegister"),
      priority(m, "priority", 7),
      components_{&rasAddress, &gatekeeperIdentifier, &needToRegister, &priority} {}

// GatekeeperReject and RegistrationReject both carry this as their first addition. Both components
// are mandatory, so altGKisPermanent is coded even when the list of gatekeepers is empty.
AltGKInfo::AltGKInfo(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kMandatory, 0),
      alternateGatekeeper(m, "alternateGatekeeper", "seq"),
      altGKisPermanent(m, "altGKisPermanent"),
      components_{&alternateGatekeeper, &altGKisPermanent} {}

// Slots 0 to 7 are the root and 8 to 15 the additions. The nulls put authenticationCapability at
// 11, algorithmOIDs at 12 and supportsAltGK at 15, that is, the fourth, fifth and eighth
// additions. The member endpointAlias has the descriptor name terminalAlias, so the two names
// differ when a descriptor is identified by its name.
GatekeeperRequest::GatekeeperRequest(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 8, components_, kGatekeeperRequest, 8),
      requestSeqNum(m, "requestSeqNum"),
      protocolIdentifier(m, "protocolIdentifier"),
      nonStandardData(m, "nonStandardData"),
      rasAddress(m, "rasAddress"),
      endpointType(m, "endpointType"),
      gatekeeperIdentifier(m, "gatekeeperIdentifier"),
      callServices(m, "callServices"),
      endpointAlias(m, "terminalAlias", "aliasAddress"),
      authenticationCapability(m, "authenticationCapability", "authenticationMechanism"),
      algorithmOIDs(m, "algorithmOIDs", "OID"),
      supportsAltGK(m, "supportsAltGK"),
      // alternateEndpoints, tokens, cryptoTokens; ...; integrity, integrityCheckValue
      components_{&requestSeqNum, &protocolIdentifier, &nonStandardData, &rasAddress,
                  &endpointType, &gatekeeperIdentifier, &callServices, &endpointAlias,
                  nullptr, nullptr, nullptr, &authenticationCapability, &algorithmOIDs,
                  nullptr, nullptr, &supportsAltGK} {}

// The request offers lists of mechanisms and algorithms; the confirm has one of each, in
// authenticationMode and algorithmOID. They are the second and fifth additions, slots 6 and 9, so
// a confirm that carries neither is still well formed and callers have to check for their
// presence.
GatekeeperConfirm::GatekeeperConfirm(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 5, components_, kGatekeeperAnswer, 7),
      requestSeqNum(m, "requestSeqNum"),
      protocolIdentifier(m, "protocolIdentifier"),
      nonStandardData(m, "nonStandardData"),
      gatekeeperIdentifier(m, "gatekeeperIdentifier"),
      rasAddress(m, "rasAddress"),
      authenticationMode(m, "authenticationMode"),
      algorithmOID(m, "algorithmOID"),
      // alternateGatekeeper; tokens, cryptoTokens; integrity, integrityCheckValue
      components_{&requestSeqNum, &protocolIdentifier, &nonStandardData, &gatekeeperIdentifier,
                  &rasAddress, nullptr, &authenticationMode, nullptr, nullptr, &algorithmOID,
                  nullptr, nullptr} {}

// The 4 and 2 given to rejectReason are its root count and index width: four root reasons are
// numbered 0 to 3 in two bits. The same pairing of count and width recurs in the other reasons,
// call types and call models below, and the two numbers have to be changed together.
GatekeeperReject::GatekeeperReject(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 5, components_, kGatekeeperAnswer, 4),
      requestSeqNum(m, "requestSeqNum"),
      protocolIdentifier(m, "protocolIdentifier"),
      nonStandardData(m, "nonStandardData"),
      gatekeeperIdentifier(m, "gatekeeperIdentifier"),
      rejectReason(m, "rejectReason", 4, 2),
      altGKInfo(m, "altGKInfo"),
      // tokens, cryptoTokens, integrityCheckValue
      components_{&requestSeqNum, &protocolIdentifier, &nonStandardData, &gatekeeperIdentifier,
                  &rejectReason, &altGKInfo, nullptr, nullptr, nullptr} {}

// callSignalAddress and rasAddress are lists here, while GatekeeperRequest has a single
// rasAddress. gatekeeperIdentifier belongs to the root, but endpointIdentifier is the seventh
// addition, slot 16, so it can be sent only with the extension bit set. timeToLive, cryptoTokens,
// keepAlive and willSupplyUUIEs are additions too, at slots 11, 13, 15 and 17.
RegistrationRequest::RegistrationRequest(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 10, components_, kRegistrationRequest, 8),
      requestSeqNum(m, "requestSeqNum"),
      protocolIdentifier(m, "protocolIdentifier"),
      nonStandardData(m, "nonStandardData"),
      discoveryComplete(m, "discoveryComplete"),
      callSignalAddress(m, "callSignalAddress", "transportAddress"),
      rasAddress(m, "rasAddress", "transportAddress"),
      terminalType(m, "terminalType"),
      terminalAlias(m, "terminalAlias", "aliasAddress"),
      gatekeeperIdentifier(m, "gatekeeperIdentifier"),
      endpointVendor(m, "endpointVendor"),
      timeToLive(m, "timeToLive"),
      cryptoTokens(m, "cryptoTokens"),
      keepAlive(m, "keepAlive"),
      endpointIdentifier(m, "endpointIdentifier"),
      willSupplyUUIEs(m, "willSupplyUUIEs"),
      // alternateEndpoints; tokens; integrityCheckValue
      components_{&requestSeqNum, &protocolIdentifier, &nonStandardData, &discoveryComplete,
                  &callSignalAddress, &rasAddress, &terminalType, &terminalAlias,
                  &gatekeeperIdentifier, &endpointVendor, nullptr, &timeToLive, nullptr,
                  &cryptoTokens, nullptr, &keepAlive, &endpointIdentifier, &willSupplyUUIEs} {}

// endpointIdentifier is a mandatory root component here, in slot 6, unlike in the request. The
// described additions are timeToLive at slot 8, cryptoTokens at 10 and willRespondToIRR at 12. The
// closing null stands for the seventh addition, which is part of the count given to the base.
RegistrationConfirm::RegistrationConfirm(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 7, components_, kRegistrationConfirm, 7),
      requestSeqNum(m, "requestSeqNum"),
      protocolIdentifier(m, "protocolIdentifier"),
      nonStandardData(m, "nonStandardData"),
      callSignalAddress(m, "callSignalAddress", "transportAddress"),
      terminalAlias(m, "terminalAlias", "aliasAddress"),
      gatekeeperIdentifier(m, "gatekeeperIdentifier"),
      endpointIdentifier(m, "endpointIdentifier"),
      timeToLive(m, "timeToLive"),
      cryptoTokens(m, "cryptoTokens"),
      willRespondToIRR(m, "willRespondToIRR"),
      // alternateGatekeeper; tokens; integrityCheckValue; preGrantedARQ
      components_{&requestSeqNum, &protocolIdentifier, &nonStandardData, &callSignalAddress,
                  &terminalAlias, &gatekeeperIdentifier, &endpointIdentifier, nullptr,
                  &timeToLive, nullptr, &cryptoTokens, nullptr, &willRespondToIRR, nullptr} {}

// duplicateAlias is the one reason with described content: index 4, whose value is a list of
// aliases. Its descriptor is named rejectReason, just like the choice that RegistrationReject
// builds around it, so the name alone does not tell the two apart.
RegistrationRejectReason::RegistrationRejectReason(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 8, 3, alternatives_, 0),
      duplicateAlias(m, "rejectReason", "aliasAddress"),
      alternatives_{nullptr, nullptr, nullptr, nullptr, &duplicateAlias, nullptr, nullptr,
                    nullptr} {}

// The order of the initialisers and the order of the table differ: cryptoTokens is listed before
// altGKInfo, but the table has altGKInfo in slot 5 and cryptoTokens in slot 7. The first order
// concerns ids and the second the wire, so neither should be rearranged to match the other.
RegistrationReject::RegistrationReject(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 5, components_, kGatekeeperAnswer, 4),
      requestSeqNum(m, "requestSeqNum"),
      protocolIdentifier(m, "protocolIdentifier"),
      nonStandardData(m, "nonStandardData"),
      rejectReason(m, "rejectReason"),
      gatekeeperIdentifier(m, "gatekeeperIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      altGKInfo(m, "altGKInfo"),
      // tokens; integrityCheckValue
      components_{&requestSeqNum, &protocolIdentifier, &nonStandardData, &rejectReason,
                  &gatekeeperIdentifier, &altGKInfo, nullptr, &cryptoTokens, nullptr} {}

// reason is the sixth addition, slot 10, so a sender that leaves out its additions gives no reason
// at all. endpointIdentifier is optional as well; of the root, only requestSeqNum and
// callSignalAddress are sure to be there.
UnregistrationRequest::UnregistrationRequest(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 5, components_, kUnregistrationRequest, 6),
      requestSeqNum(m, "requestSeqNum"),
      callSignalAddress(m, "callSignalAddress", "transportAddress"),
      endpointAlias(m, "endpointAlias", "aliasAddress"),
      nonStandardData(m, "nonStandardData"),
      endpointIdentifier(m, "endpointIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      reason(m, "reason", 4, 2),
      // alternateEndpoints, gatekeeperIdentifier, tokens; integrityCheckValue
      components_{&requestSeqNum, &callSignalAddress, &endpointAlias, &nonStandardData,
                  &endpointIdentifier, nullptr, nullptr, nullptr, &cryptoTokens, nullptr,
                  &reason} {}

// One layout for two messages: RasMessage builds it once as unregistrationConfirm and once as
// disengageConfirm, each with its own ids. cryptoTokens is the second addition, slot 3.
RasConfirm::RasConfirm(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kSecondOptional, 3),
      requestSeqNum(m, "requestSeqNum"),
      nonStandardData(m, "nonStandardData"),
      cryptoTokens(m, "cryptoTokens"),
      // tokens; integrityCheckValue
      components_{&requestSeqNum, &nonStandardData, nullptr, &cryptoTokens, nullptr} {}

// One class for several rejects that differ in their reasons and number of additions. The table is
// sized for the longest, three root slots plus seven additions, and `additions` tells the base how
// many count: with 4, as for unregistrationReject, slots 0 to 6 are used and 7 to 9 are idle. The
// value may not exceed 7, or the base would be told of slots past the end, and it must be at least
// 3 for cryptoTokens in slot 5 to be reachable. reason_width has to fit reason_root: 3 reasons
// take 2 bits, 8 take 3.
RasReject::RasReject(uint32_t* m, const char* name, uint8_t reason_root, uint8_t reason_width,
                     uint8_t additions)
    : asn1_sequence(m, name, kExtensible, 3, components_, kThirdOptional, additions),
      requestSeqNum(m, "requestSeqNum"),
      rejectReason(m, "rejectReason", reason_root, reason_width),
      nonStandardData(m, "nonStandardData"),
      cryptoTokens(m, "cryptoTokens"),
      // altGKInfo, tokens; after the tokens, up to five more
      components_{&requestSeqNum, &rejectReason, &nonStandardData, nullptr, nullptr,
                  &cryptoTokens, nullptr, nullptr, nullptr, nullptr} {}

// The sixteen root components fill slots 0 to 15 and the ten additions 16 to 25. conferenceID is
// in the root, but callIdentifier is an addition, slot 17, so a request may arrive without it.
// Four nulls follow, which put cryptoTokens in slot 22 as the seventh addition; two more put
// willSupplyUUIEs in slot 25 as the tenth.
AdmissionRequest::AdmissionRequest(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 16, components_, kAdmissionRequest, 10),
      requestSeqNum(m, "requestSeqNum"),
      callType(m, "callType", 4, 2),
      callModel(m, "callModel", 2, 1),
      endpointIdentifier(m, "endpointIdentifier"),
      destinationInfo(m, "destinationInfo", "aliasAddress"),
      destCallSignalAddress(m, "destCallSignalAddress"),
      destExtraCallInfo(m, "destExtraCallInfo", "aliasAddress"),
      srcInfo(m, "srcInfo", "aliasAddress"),
      srcCallSignalAddress(m, "srcCallSignalAddress"),
      bandWidth(m, "bandWidth"),
      callReferenceValue(m, "callReferenceValue"),
      nonStandardData(m, "nonStandardData"),
      callServices(m, "callServices"),
      conferenceID(m, "conferenceID"),
      activeMC(m, "activeMC"),
      answerCall(m, "answerCall"),
      canMapAlias(m, "canMapAlias"),
      callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      willSupplyUUIEs(m, "willSupplyUUIEs"),
      // srcAlternatives, destAlternatives, gatekeeperIdentifier, tokens; integrityCheckValue,
      // transportQOS
      components_{&requestSeqNum, &callType, &callModel, &endpointIdentifier, &destinationInfo,
                  &destCallSignalAddress, &destExtraCallInfo, &srcInfo, &srcCallSignalAddress,
                  &bandWidth, &callReferenceValue, &nonStandardData, &callServices,
                  &conferenceID, &activeMC, &answerCall, &canMapAlias, &callIdentifier,
                  nullptr, nullptr, nullptr, nullptr, &cryptoTokens, nullptr, nullptr,
                  &willSupplyUUIEs} {}

// cryptoTokens lands in slot 12, after six root slots and six nulls. The thirteen nulls behind it
// bring the table to the 26 entries announced to the base; a change in the number of additions has
// to be made in both places.
AdmissionConfirm::AdmissionConfirm(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 6, components_, kAdmissionConfirm, 20),
      requestSeqNum(m, "requestSeqNum"),
      bandWidth(m, "bandWidth"),
      callModel(m, "callModel", 2, 1),
      destCallSignalAddress(m, "destCallSignalAddress"),
      irrFrequency(m, "irrFrequency"),
      nonStandardData(m, "nonStandardData"),
      cryptoTokens(m, "cryptoTokens"),
      // Of the twenty additions only the seventh, cryptoTokens, is described.
      components_{&requestSeqNum, &bandWidth, &callModel,
                  &destCallSignalAddress, &irrFrequency, &nonStandardData,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &cryptoTokens,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, nullptr, nullptr, nullptr, nullptr} {}

// The six additions are laid out as in DisengageRequest, with cryptoTokens fourth and answeredCall
// sixth. The root is one component longer here, so they sit in slots 10 and 12 instead of 9 and
// 11. callType is optional, so its value means something only when its presence bit was set.
BandwidthRequest::BandwidthRequest(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 7, components_, kBandwidthRequest, 6),
      requestSeqNum(m, "requestSeqNum"),
      endpointIdentifier(m, "endpointIdentifier"),
      conferenceID(m, "conferenceID"),
      callReferenceValue(m, "callReferenceValue"),
      callType(m, "callType", 4, 2),
      bandWidth(m, "bandWidth"),
      nonStandardData(m, "nonStandardData"),
      callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      answeredCall(m, "answeredCall"),
      // gatekeeperIdentifier, tokens; integrityCheckValue
      components_{&requestSeqNum, &endpointIdentifier, &conferenceID, &callReferenceValue,
                  &callType, &bandWidth, &nonStandardData, &callIdentifier, nullptr, nullptr,
                  &cryptoTokens, nullptr, &answeredCall} {}

// This has the root pattern of RasReject, with the third component optional, but no altGKInfo
// among its additions. cryptoTokens is therefore the second addition, slot 4, and not the third.
BandwidthConfirm::BandwidthConfirm(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 3, components_, kThirdOptional, 3),
      requestSeqNum(m, "requestSeqNum"),
      bandWidth(m, "bandWidth"),
      nonStandardData(m, "nonStandardData"),
      cryptoTokens(m, "cryptoTokens"),
      // tokens; integrityCheckValue
      components_{&requestSeqNum, &bandWidth, &nonStandardData, nullptr, &cryptoTokens,
                  nullptr} {}

// Three root reasons need two index bits, which leaves the root value 3 without a meaning.
// disengageReason is mandatory, unlike callType in the same slot of BandwidthRequest.
DisengageRequest::DisengageRequest(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 6, components_, kDisengageRequest, 6),
      requestSeqNum(m, "requestSeqNum"),
      endpointIdentifier(m, "endpointIdentifier"),
      conferenceID(m, "conferenceID"),
      callReferenceValue(m, "callReferenceValue"),
      disengageReason(m, "disengageReason", 3, 2),
      nonStandardData(m, "nonStandardData"),
      callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      answeredCall(m, "answeredCall"),
      // gatekeeperIdentifier, tokens; integrityCheckValue
      components_{&requestSeqNum, &endpointIdentifier, &conferenceID, &callReferenceValue,
                  &disengageReason, &nonStandardData, &callIdentifier, nullptr, nullptr,
                  &cryptoTokens, nullptr, &answeredCall} {}

// callReferenceValue is mandatory, so a request that is not about one particular call still has to
// carry a value there. replyAddress may be absent. callIdentifier is the first addition, slot 4,
// and cryptoTokens the third, slot 6.
InfoRequest::InfoRequest(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kInfoRequest, 5),
      requestSeqNum(m, "requestSeqNum"),
      callReferenceValue(m, "callReferenceValue"),
      nonStandardData(m, "nonStandardData"),
      replyAddress(m, "replyAddress"),
      callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      // tokens; integrityCheckValue, uuiesRequested
      components_{&requestSeqNum, &callReferenceValue, &nonStandardData, &replyAddress,
                  &callIdentifier, nullptr, &cryptoTokens, nullptr, nullptr} {}

// Both addresses are optional and independent of each other. A channel with neither is still valid
// and is coded as an extension bit and two clear presence bits, so each address needs its own
// presence check.
TransportChannelInfo::TransportChannelInfo(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kBothOptional, 0),
      sendAddress(m, "sendAddress"),
      recvAddress(m, "recvAddress"),
      components_{&sendAddress, &recvAddress} {}

// All six components are mandatory, so associatedSessionIds is coded even when there are none, as
// a count of zero.
RTPSession::RTPSession(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 6, components_, kMandatory, 0),
      rtpAddress(m, "rtpAddress"),
      rtcpAddress(m, "rtcpAddress"),
      cname(m, "cname", 0, 0, 0),
      ssrc(m, "ssrc"),
      sessionId(m, "sessionId"),
      associatedSessionIds(m, "associatedSessionIds", "seq"),
      components_{&rtpAddress, &rtcpAddress, &cname, &ssrc, &sessionId, &associatedSessionIds} {}

// Twelve root slots and five additions. callIdentifier is the first addition, slot 12, and
// substituteConfIDs the fourth, slot 15. The nulls between them mean that tokens inside a per-call
// entry are not described; the cryptoTokens that can be reached belong to the InfoRequestResponse
// around it.
PerCallInfo::PerCallInfo(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 12, components_, kPerCallInfo, 5),
      nonStandardData(m, "nonStandardData"),
      callReferenceValue(m, "callReferenceValue"),
      conferenceID(m, "conferenceID"),
      originator(m, "originator"),
      audio(m, "audio", "seq"),
      video(m, "video", "seq"),
      data(m, "data", "seq"),
      h245(m, "h245"),
      callSignaling(m, "callSignaling"),
      callType(m, "callType", 4, 2),
      bandWidth(m, "bandWidth"),
      callModel(m, "callModel", 2, 1),
      callIdentifier(m, "callIdentifier"),
      substituteConfIDs(m, "substituteConfIDs", "seq"),
      // tokens, cryptoTokens; pdu
      components_{&nonStandardData, &callReferenceValue, &conferenceID, &originator, &audio,
                  &video, &data, &h245, &callSignaling, &callType, &bandWidth, &callModel,
                  &callIdentifier, nullptr, nullptr, &substituteConfIDs, nullptr} {}

// nonStandardData comes first here and requestSeqNum second, whereas the other messages have
// requestSeqNum in slot 0. Code that takes the first component for the sequence number would go
// wrong on this one. The perCallInfo list has one element descriptor, named CallInfo, for all its
// entries. cryptoTokens is the second addition, slot 9, and needResponse the fourth, slot 11.
InfoRequestResponse::InfoRequestResponse(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 8, components_, kInfoRequestResponse, 4),
      nonStandardData(m, "nonStandardData"),
      requestSeqNum(m, "requestSeqNum"),
      endpointType(m, "endpointType"),
      endpointIdentifier(m, "endpointIdentifier"),
      rasAddress(m, "rasAddress"),
      callSignalAddress(m, "callSignalAddress", "transportAddress"),
      endpointAlias(m, "endpointAlias", "aliasAddress"),
      perCallInfo(m, "perCallInfo", "CallInfo"),
      cryptoTokens(m, "cryptoTokens"),
      needResponse(m, "needResponse"),
      // tokens; integrityCheckValue
      components_{&nonStandardData, &requestSeqNum, &endpointType, &endpointIdentifier,
                  &rasAddress, &callSignalAddress, &endpointAlias, &perCallInfo, nullptr,
                  &cryptoTokens, nullptr, &needResponse} {}

// requestSeqNum is the whole root and is mandatory, so no root presence bits are coded.
// cryptoTokens is the second addition, slot 2.
UnknownMessageResponse::UnknownMessageResponse(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 1, components_, kMandatory, 3),
      requestSeqNum(m, "requestSeqNum"),
      cryptoTokens(m, "cryptoTokens"),
      // tokens; integrityCheckValue
      components_{&requestSeqNum, nullptr, &cryptoTokens, nullptr} {}

// The slot in the table is the choice index, so a null may not be removed: admissionRequest is 9,
// coded 01001, and infoRequest is 21 only because the nulls at 14 and 18 to 20 are counted.
// Twenty-five root messages need five bits; slots 25 to 29 are the additions, which PER numbers
// separately from 0. The numbers given to the three RasReject members are root reasons, index
// width and additions, so admissionReject has 8 reasons in 3 bits and 7 additions.
RasMessage::RasMessage(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 25, 5, alternatives_, 5),
      gatekeeperRequest(m, "gatekeeperRequest"),
      gatekeeperConfirm(m, "gatekeeperConfirm"),
      gatekeeperReject(m, "gatekeeperReject"),
      registrationRequest(m, "registrationRequest"),
      registrationConfirm(m, "registrationConfirm"),
      registrationReject(m, "registrationReject"),
      unregistrationRequest(m, "unregistrationRequest"),
      unregistrationConfirm(m, "unregistrationConfirm"),
      unregistrationReject(m, "unregistrationReject", 3, 2, 4),
      admissionRequest(m, "admissionRequest"),
      admissionConfirm(m, "admissionConfirm"),
      admissionReject(m, "admissionReject", 8, 3, 7),
      bandwidthRequest(m, "bandwidthRequest"),
      bandwidthConfirm(m, "bandwidthConfirm"),
      disengageRequest(m, "disengageRequest"),
      disengageConfirm(m, "disengageConfirm"),
      disengageReject(m, "disengageReject", 2, 1, 3),
      infoRequest(m, "infoRequest"),
      infoRequestResponse(m, "infoRequestResponse"),
      unknownMessageResponse(m, "unknownMessageResponse"),
      // bandwidthReject, the location messages, nonStandardMessage and the five additions
      // travel as their bare index.
      alternatives_{&gatekeeperRequest,      &gatekeeperConfirm,     &gatekeeperReject,
                    &registrationRequest,    &registrationConfirm,   &registrationReject,
                    &unregistrationRequest,  &unregistrationConfirm, &unregistrationReject,
                    &admissionRequest,       &admissionConfirm,      &admissionReject,
                    &bandwidthRequest,       &bandwidthConfirm,      nullptr,
                    &disengageRequest,       &disengageConfirm,      &disengageReject,
                    nullptr,                 nullptr,                nullptr,
                    &infoRequest,            &infoRequestResponse,   nullptr,
                    &unknownMessageResponse, nullptr,                nullptr,
                    nullptr,                 nullptr,                nullptr} {}

}  // namespace h225

// The tree is built on the first call and then lives until the program ends. C++ makes that first
// construction safe against concurrent callers, and a call from another static initialiser also
// gets a finished tree. Later calls return the same object, so its ids and the addresses held in
// its tables stay valid for as long as callers keep the reference.
const h225::ras_descriptors& ras() {
  static const h225::ras_descriptors descriptors;
  return descriptors;
}
