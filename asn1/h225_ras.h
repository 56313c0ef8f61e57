// The H.225.0 RAS messages (RasMessage of version 4) that the endpoint and gatekeeper engines
// exchange, with the components they use: one descriptor module, ids 0-1693, built in one
// place (ras()). Common types are those of h225_common.h, constructed per use.
//
// Stored forms the engines convert: `requestSeqNum` is the sequence number less 1 (so 42 is
// put as 41); `timeToLive`, `irrFrequency`, `ssrc`, `sessionId` and the token time stamps are
// the value less 1; `bandWidth` and `callReferenceValue` stand as they are.
#pragma once

#include <cstdint>

#include "asn1_types.h"
#include "h225_common.h"

namespace h225 {

// The alternative's number doubles as its slot in alternatives_, so nonStandard belongs at index 6
// of eight. The other seven alternatives have no member here.
struct AuthenticationMechanism : asn1_choice {
  static constexpr uint32_t NON_STANDARD = 6;
  // Members are built in declaration order and draw their ids from the shared counter m, so moving
  // a field renumbers it and whatever is built after it. The pointer array holds the encoding
  // order separately.
  AuthenticationMechanism(uint32_t* m, const char* name);
  H235NonStandardParameter nonStandard;

 private:
  const asn1_type* alternatives_[8];
};

// Four members for four slots: a component added here needs the array enlarged as well.
struct AlternateGK : asn1_sequence {
  AlternateGK(uint32_t* m, const char* name);
  TransportAddress rasAddress;
  Identifier gatekeeperIdentifier;
  asn1_bool needToRegister;
  asn1_int priority;

 private:
  const asn1_type* components_[4];
};

struct AltGKInfo : asn1_sequence {
  AltGKInfo(uint32_t* m, const char* name);
  list_of<AlternateGK> alternateGatekeeper;
  asn1_bool altGKisPermanent;

 private:
  const asn1_type* components_[2];
};

struct GatekeeperRequest : asn1_sequence {
  GatekeeperRequest(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  asn1_object_id protocolIdentifier;
  NonStandardParameter nonStandardData;
  TransportAddress rasAddress;
  EndpointType endpointType;
  Identifier gatekeeperIdentifier;
  QseriesOptions callServices;
  Aliases endpointAlias;  // named terminalAlias
  // The endpoint offers a list of mechanisms, and GatekeeperConfirm answers with the single
  // authenticationMode. algorithmOIDs and algorithmOID pair up in the same way.
  list_of<AuthenticationMechanism> authenticationCapability;
  list_of<asn1_object_id> algorithmOIDs;
  asn1_null supportsAltGK;

 private:
  // Sixteen slots for eleven members. A slot stands for a position in the message, so components
  // without a member still count towards the size.
  const asn1_type* components_[16];
};

struct GatekeeperConfirm : asn1_sequence {
  GatekeeperConfirm(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  asn1_object_id protocolIdentifier;
  NonStandardParameter nonStandardData;
  Identifier gatekeeperIdentifier;
  TransportAddress rasAddress;
  AuthenticationMechanism authenticationMode;
  asn1_object_id algorithmOID;

 private:
  // Seven members share twelve slots, so five positions have no member.
  const asn1_type* components_[12];
};

struct GatekeeperReject : asn1_sequence {
  GatekeeperReject(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  asn1_object_id protocolIdentifier;
  NonStandardParameter nonStandardData;
  Identifier gatekeeperIdentifier;
  // The alternatives carry no data, so the chosen index is the whole value.
  NullChoice rejectReason;
  // Names other gatekeepers the endpoint can turn to after the refusal; RegistrationReject carries
  // the same structure.
  AltGKInfo altGKInfo;

 private:
  const asn1_type* components_[9];
};

struct RegistrationRequest : asn1_sequence {
  RegistrationRequest(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  asn1_object_id protocolIdentifier;
  NonStandardParameter nonStandardData;
  asn1_bool discoveryComplete;
  TransportAddresses callSignalAddress;
  TransportAddresses rasAddress;
  EndpointType terminalType;
  Aliases terminalAlias;
  Identifier gatekeeperIdentifier;
  VendorIdentifier endpointVendor;
  // A lifetime of 60 seconds is put as 59; storing 60 here would request 61.
  Int32 timeToLive;
  CryptoTokens cryptoTokens;
  // In H.225.0 this marks a registration that refreshes an existing one instead of creating it.
  asn1_bool keepAlive;
  Identifier endpointIdentifier;
  asn1_bool willSupplyUUIEs;

 private:
  // Fifteen members for eighteen slots; three positions have no member.
  const asn1_type* components_[18];
};

struct RegistrationConfirm : asn1_sequence {
  RegistrationConfirm(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  asn1_object_id protocolIdentifier;
  NonStandardParameter nonStandardData;
  TransportAddresses callSignalAddress;
  Aliases terminalAlias;
  Identifier gatekeeperIdentifier;
  // The gatekeeper assigns this identifier. The endpoint quotes it in the later messages that have
  // a field of the same name, such as AdmissionRequest and DisengageRequest.
  Identifier endpointIdentifier;
  Int32 timeToLive;
  CryptoTokens cryptoTokens;
  // Pairs with needResponse in InfoRequestResponse: the gatekeeper states here whether it will
  // answer reports that ask for it.
  asn1_bool willRespondToIRR;

 private:
  const asn1_type* components_[14];
};

// Root index 4 duplicateAlias carries the aliases; the other reasons are bare indexes.
struct RegistrationRejectReason : asn1_choice {
  static constexpr uint32_t DUPLICATE_ALIAS = 4;
  RegistrationRejectReason(uint32_t* m, const char* name);
  Aliases duplicateAlias;  // named rejectReason

 private:
  // Eight slots although only duplicateAlias has a member, because the array is indexed by the
  // reason number.
  const asn1_type* alternatives_[8];
};

struct RegistrationReject : asn1_sequence {
  RegistrationReject(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  asn1_object_id protocolIdentifier;
  NonStandardParameter nonStandardData;
  RegistrationRejectReason rejectReason;
  Identifier gatekeeperIdentifier;
  CryptoTokens cryptoTokens;  // takes its ids before altGKInfo
  AltGKInfo altGKInfo;

 private:
  // Position in this array decides where a component is encoded, so it need not follow the order
  // of the fields above.
  const asn1_type* components_[9];
};

struct UnregistrationRequest : asn1_sequence {
  UnregistrationRequest(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  TransportAddresses callSignalAddress;
  Aliases endpointAlias;
  NonStandardParameter nonStandardData;
  Identifier endpointIdentifier;
  CryptoTokens cryptoTokens;
  // Declared after cryptoTokens, so it takes the higher ids of the two.
  NullChoice reason;

 private:
  const asn1_type* components_[11];
};

// The shape unregistrationConfirm and disengageConfirm share.
struct RasConfirm : asn1_sequence {
  // The two messages differ only in the name passed here and in the ids drawn from m.
  RasConfirm(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  NonStandardParameter nonStandardData;
  CryptoTokens cryptoTokens;

 private:
  const asn1_type* components_[5];
};

// unregistrationReject, admissionReject and disengageReject: a reason of reason_root NULL
// alternatives and `additions` additions of which only the third, cryptoTokens, is described.
struct RasReject : asn1_sequence {
  // reason_width is the number of bits that holds indexes 0 to reason_root - 1: eight reasons need
  // 3 bits, nine need 4. The two must be changed together.
  RasReject(uint32_t* m, const char* name, uint8_t reason_root, uint8_t reason_width,
            uint8_t additions);
  asn1_int16 requestSeqNum;
  NullChoice rejectReason;
  NonStandardParameter nonStandardData;
  CryptoTokens cryptoTokens;

 private:
  // Sized for the largest of the three messages. The three members other than cryptoTokens take
  // root slots, which leaves room for at most seven additions.
  const asn1_type* components_[10];
};

struct AdmissionRequest : asn1_sequence {
  AdmissionRequest(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  NullChoice callType;
  NullChoice callModel;
  Identifier endpointIdentifier;
  Aliases destinationInfo;
  TransportAddress destCallSignalAddress;
  Aliases destExtraCallInfo;
  Aliases srcInfo;
  TransportAddress srcCallSignalAddress;
  // No offset applies, so a bandwidth of 0 can be stored, as 0.
  Int32 bandWidth;
  // Same type as requestSeqNum but without its offset: call reference 42 is put as 42, while
  // sequence number 42 is put as 41.
  asn1_int16 callReferenceValue;
  NonStandardParameter nonStandardData;
  QseriesOptions callServices;
  ConferenceId conferenceID;
  asn1_bool activeMC;
  // Both sides of a call request admission; this flag tells the answering side from the calling
  // one.
  asn1_bool answerCall;
  asn1_bool canMapAlias;
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;
  asn1_bool willSupplyUUIEs;

 private:
  // Twenty members for twenty-six slots; six positions have no member.
  const asn1_type* components_[26];
};

struct AdmissionConfirm : asn1_sequence {
  AdmissionConfirm(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  // The bandwidth the gatekeeper grants, which need not equal the amount requested in
  // AdmissionRequest.
  Int32 bandWidth;
  NullChoice callModel;
  TransportAddress destCallSignalAddress;
  // An interval of 10 seconds between reports is put as 9.
  asn1_int16 irrFrequency;
  NonStandardParameter nonStandardData;
  CryptoTokens cryptoTokens;

 private:
  // Only seven of the twenty-six positions have a member, so the field list says little about the
  // length of the message.
  const asn1_type* components_[26];
};

struct BandwidthRequest : asn1_sequence {
  BandwidthRequest(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  Identifier endpointIdentifier;
  ConferenceId conferenceID;
  asn1_int16 callReferenceValue;
  NullChoice callType;
  Int32 bandWidth;
  NonStandardParameter nonStandardData;
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;
  // Plays the part of answerCall in AdmissionRequest, for a call already admitted;
  // DisengageRequest has it too.
  asn1_bool answeredCall;

 private:
  const asn1_type* components_[13];
};

struct BandwidthConfirm : asn1_sequence {
  BandwidthConfirm(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  Int32 bandWidth;
  NonStandardParameter nonStandardData;
  CryptoTokens cryptoTokens;

 private:
  const asn1_type* components_[6];
};

struct DisengageRequest : asn1_sequence {
  DisengageRequest(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  Identifier endpointIdentifier;
  ConferenceId conferenceID;
  asn1_int16 callReferenceValue;
  NullChoice disengageReason;
  NonStandardParameter nonStandardData;
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;
  asn1_bool answeredCall;

 private:
  const asn1_type* components_[12];
};

struct InfoRequest : asn1_sequence {
  InfoRequest(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  asn1_int16 callReferenceValue;
  NonStandardParameter nonStandardData;
  // Where the InfoRequestResponse is to be sent, which can differ from the address the request
  // came from.
  TransportAddress replyAddress;
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;

 private:
  const asn1_type* components_[9];
};

struct TransportChannelInfo : asn1_sequence {
  TransportChannelInfo(uint32_t* m, const char* name);
  TransportAddress sendAddress;
  TransportAddress recvAddress;

 private:
  const asn1_type* components_[2];
};

// Each of the two channel members holds a send and a receive address, so one session describes up
// to four addresses.
struct RTPSession : asn1_sequence {
  RTPSession(uint32_t* m, const char* name);
  TransportChannelInfo rtpAddress;
  TransportChannelInfo rtcpAddress;
  asn1_octet_string cname;
  Int32 ssrc;
  // One octet with the offset applied: session 1 is put as 0 and session 255 as 254.
  asn1_int8 sessionId;
  list_of<asn1_int8> associatedSessionIds;

 private:
  const asn1_type* components_[6];
};

// One call's entry in InfoRequestResponse.perCallInfo. It has no sequence number because the
// enclosing message carries it.
struct PerCallInfo : asn1_sequence {
  PerCallInfo(uint32_t* m, const char* name);
  NonStandardParameter nonStandardData;
  asn1_int16 callReferenceValue;
  ConferenceId conferenceID;
  asn1_bool originator;
  list_of<RTPSession> audio;
  list_of<RTPSession> video;
  // Data channels list bare address pairs, without the RTP fields that audio and video entries
  // have.
  list_of<TransportChannelInfo> data;
  TransportChannelInfo h245;
  TransportChannelInfo callSignaling;
  NullChoice callType;
  Int32 bandWidth;
  NullChoice callModel;
  CallIdentifier callIdentifier;
  list_of<ConferenceId> substituteConfIDs;

 private:
  const asn1_type* components_[17];
};

// nonStandardData is declared ahead of requestSeqNum, the reverse of the other messages here, so
// it takes the lower ids.
struct InfoRequestResponse : asn1_sequence {
  InfoRequestResponse(uint32_t* m, const char* name);
  NonStandardParameter nonStandardData;
  asn1_int16 requestSeqNum;
  EndpointType endpointType;
  Identifier endpointIdentifier;
  TransportAddress rasAddress;
  TransportAddresses callSignalAddress;
  Aliases endpointAlias;
  list_of<PerCallInfo> perCallInfo;
  CryptoTokens cryptoTokens;
  asn1_bool needResponse;

 private:
  const asn1_type* components_[12];
};

struct UnknownMessageResponse : asn1_sequence {
  UnknownMessageResponse(uint32_t* m, const char* name);
  asn1_int16 requestSeqNum;
  CryptoTokens cryptoTokens;

 private:
  const asn1_type* components_[4];
};

// The root. Indexes 14 (bandwidthReject), 18-20 (location), 23 (nonStandardMessage) and the
// five additions decode as their bare index.
struct RasMessage : asn1_choice {
  // Values count up from 0 and must match the slots of alternatives_: REGISTRATION_REQUEST is 3,
  // ADMISSION_REQUEST 9, INFO_REQUEST 21 and UNKNOWN_MESSAGE_RESPONSE 24. An entry inserted in the
  // middle would shift those after it, so names without a member stay listed.
  enum index : uint32_t {
    GATEKEEPER_REQUEST, GATEKEEPER_CONFIRM, GATEKEEPER_REJECT,
    REGISTRATION_REQUEST, REGISTRATION_CONFIRM, REGISTRATION_REJECT,
    UNREGISTRATION_REQUEST, UNREGISTRATION_CONFIRM, UNREGISTRATION_REJECT,
    ADMISSION_REQUEST, ADMISSION_CONFIRM, ADMISSION_REJECT,
    BANDWIDTH_REQUEST, BANDWIDTH_CONFIRM, BANDWIDTH_REJECT,
    DISENGAGE_REQUEST, DISENGAGE_CONFIRM, DISENGAGE_REJECT,
    LOCATION_REQUEST, LOCATION_CONFIRM, LOCATION_REJECT,
    INFO_REQUEST, INFO_REQUEST_RESPONSE, NON_STANDARD_MESSAGE, UNKNOWN_MESSAGE_RESPONSE,
  };

  RasMessage(uint32_t* m, const char* name);
  GatekeeperRequest gatekeeperRequest;
  GatekeeperConfirm gatekeeperConfirm;
  GatekeeperReject gatekeeperReject;
  RegistrationRequest registrationRequest;
  RegistrationConfirm registrationConfirm;
  RegistrationReject registrationReject;
  UnregistrationRequest unregistrationRequest;
  // Sharing a type does not share ids: this and disengageConfirm are separate objects, each with a
  // range of its own.
  RasConfirm unregistrationConfirm;
  RasReject unregistrationReject;
  AdmissionRequest admissionRequest;
  AdmissionConfirm admissionConfirm;
  RasReject admissionReject;
  BandwidthRequest bandwidthRequest;
  BandwidthConfirm bandwidthConfirm;
  DisengageRequest disengageRequest;
  RasConfirm disengageConfirm;
  RasReject disengageReject;
  InfoRequest infoRequest;
  InfoRequestResponse infoRequestResponse;
  UnknownMessageResponse unknownMessageResponse;

 private:
  // Twenty-five named indexes plus five additions make thirty. Twenty have a member above; the
  // other ten are the bare indexes.
  const asn1_type* alternatives_[30];
};

struct ras_descriptors {
  ras_descriptors() : root(&module, "RasMessage") {}

  // Must stay declared before root, whose constructor draws ids through &module. In the reverse
  // order this initializer would reset the counter after the tree was built.
  uint32_t module = 0;
  RasMessage root;
};

}  // namespace h225

// The RAS tree, built on first use (so never before what it needs, whatever the link order).
const h225::ras_descriptors& ras();
