// The H.225.0 (version 4) user-user information that the call-signalling engine carries in
// the user-user element of its Q.931 messages: H323-UserInformation, rooted at
// h225_uuie().h323_UserInformation, one descriptor module of its own (ids 0-1493).
//
// H.450 APDUs, tunnelled H.245 messages and fast-start proposals travel as opaque octet
// strings: the engines encode them with their own trees first.
//
// As in h225_common.h, a class takes its own id first, then its members in declaration order
// (the additions after the root components), so the member order below is the wire's order
// and fixes the ids. A table entry of none is a component or alternative the engines never
// send: root entries of none are optional and fail the decode when a peer sets them; additions
// and extension alternatives of none are skipped by their length.
//
// Members are named after the components, so every body has its `protocolIdentifier`. The
// descriptor names, which only the traces show, keep the spellings the traces have always
// had: `protoclIdentifier` (alerting, information, facility, setup acknowledge, notify),
// `protocolIdentiofier` (release complete), and `h245Address` for Setup's
// remoteExtensionAddress.
#pragma once

#include <cstdint>

#include "asn1_types.h"
#include "h225_common.h"

namespace h225 {

// Indexes of h323_message_body: the root bodies, then the additions.
enum MessageBody : uint32_t {
  BODY_SETUP = 0,
  BODY_CALL_PROCEEDING = 1,
  BODY_CONNECT = 2,
  BODY_ALERTING = 3,
  BODY_INFORMATION = 4,
  BODY_RELEASE_COMPLETE = 5,
  BODY_FACILITY = 6,
  BODY_PROGRESS = 7,
  BODY_EMPTY = 8,
  BODY_STATUS = 9,
  BODY_STATUS_INQUIRY = 10,
  BODY_SETUP_ACKNOWLEDGE = 11,
  BODY_NOTIFY = 12,
};

// The values of Setup-UUIE's conferenceGoal that the engines put.
enum ConferenceGoal : uint32_t {
  GOAL_CREATE = 0,
  GOAL_CALL_INDEPENDENT_SUPPLEMENTARY_SERVICE = 4,  // the second addition, coded empty
};

using OctetStringList = list_of<asn1_octet_string>;  // unconstrained octet strings

struct Setup_UUIE : asn1_sequence {
  Setup_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  TransportAddress h245Address;
  Aliases sourceAddress;
  EndpointType sourceInfo;
  Aliases destinationAddress;
  TransportAddress destCallSignalAddress;
  Aliases destExtraCallInfo;
  list_of<asn1_int16> destExtraCRV;
  asn1_bool activeMC;
  ConferenceId conferenceID;
  NullChoice conferenceGoal;
  QseriesOptions callService;
  NullChoice callType;
  // additions
  TransportAddress sourceCallSignalAddress;
  AliasAddress remoteExtensionAddress;
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;
  OctetStringList fastStart;
  asn1_bool mediaWaitForConnect;
  asn1_bool canOverlapSend;
  Identifier endpointIdentifier;
  asn1_bool multipleCalls;
  asn1_bool maintainConnection;
  asn1_null symmetricOperationRequired;
  OctetStringList parallelH245Control;

 private:
  const asn1_type* components_[13 + 26];
};

// The described additions that CALL PROCEEDING, CONNECT, ALERTING and FACILITY share, in
// their order (each body's table places them among its undescribed ones). Not a descriptor:
// its members take their ids where the group stands, after the body's root components.
struct CallAdditions {
  explicit CallAdditions(uint32_t* m);
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;
  OctetStringList fastStart;
  asn1_bool multipleCalls;
  asn1_bool maintainConnection;
  asn1_null fastConnectRefused;
};

struct CallProceeding_UUIE : asn1_sequence {
  CallProceeding_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  EndpointType destinationInfo;
  TransportAddress h245Address;
  CallAdditions additions;

 private:
  const asn1_type* components_[3 + 9];
};

struct Connect_UUIE : asn1_sequence {
  Connect_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  TransportAddress h245Address;
  EndpointType destinationInfo;
  ConferenceId conferenceID;
  CallAdditions additions;

 private:
  const asn1_type* components_[4 + 15];
};

struct Alerting_UUIE : asn1_sequence {
  Alerting_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  EndpointType destinationInfo;
  TransportAddress h245Address;
  CallAdditions additions;

 private:
  const asn1_type* components_[3 + 14];
};

struct Information_UUIE : asn1_sequence {
  Information_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  // additions
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;
  OctetStringList fastStart;
  asn1_null fastConnectRefused;

 private:
  const asn1_type* components_[1 + 6];
};

struct ReleaseComplete_UUIE : asn1_sequence {
  ReleaseComplete_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  NullChoice reason;  // ReleaseCompleteReason
  // additions
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;

 private:
  const asn1_type* components_[2 + 9];
};

struct Facility_UUIE : asn1_sequence {
  // FacilityReason values the engines put.
  static constexpr uint32_t CALL_FORWARDED = 1;
  static constexpr uint32_t UNDEFINED_REASON = 3;
  static constexpr uint32_t TRANSPORTED_INFORMATION = 10;  // the seventh addition

  Facility_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  TransportAddress alternativeAddress;
  Aliases alternativeAliasAddress;
  ConferenceId conferenceID;
  NullChoice reason;
  CallAdditions additions;

 private:
  const asn1_type* components_[5 + 16];
};

// Root indexes 0 nonStandard, 1 none and 2 default (NULL).
struct SecurityServiceMode : asn1_choice {
  SecurityServiceMode(uint32_t* m, const char* name);
  NonStandardParameter nonStandard;

 private:
  const asn1_type* alternatives_[3];
};

struct SecurityCapabilities : asn1_sequence {
  SecurityCapabilities(uint32_t* m, const char* name);
  NonStandardParameter nonStandard;
  SecurityServiceMode encryption;
  SecurityServiceMode authentication;
  SecurityServiceMode integrity;

 private:
  const asn1_type* components_[4];
};

// Root indexes 0 nonStandard, 1 noSecurity (NULL), 2 tls, 3 ipsec.
struct H245Security : asn1_choice {
  H245Security(uint32_t* m, const char* name);
  NonStandardParameter nonStandard;
  SecurityCapabilities tls;
  SecurityCapabilities ipsec;

 private:
  const asn1_type* alternatives_[4];
};

struct Progress_UUIE : asn1_sequence {
  Progress_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  EndpointType destinationInfo;
  TransportAddress h245Address;
  CallIdentifier callIdentifier;
  H245Security h245SecurityMode;
  list_of<ClearToken> tokens;
  CryptoTokens cryptoTokens;
  OctetStringList fastStart;
  // additions
  asn1_bool multipleCalls;
  asn1_bool maintainConnection;
  asn1_null fastConnectRefused;

 private:
  const asn1_type* components_[8 + 3];
};

struct SetupAcknowledge_UUIE : asn1_sequence {
  SetupAcknowledge_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  CallIdentifier callIdentifier;
  list_of<ClearToken> tokens;
  CryptoTokens cryptoTokens;

 private:
  const asn1_type* components_[4];
};

// Its tokens component is not described: a NOTIFY carrying clear tokens cannot be decoded.
struct Notify_UUIE : asn1_sequence {
  Notify_UUIE(uint32_t* m, const char* name);
  asn1_object_id protocolIdentifier;
  CallIdentifier callIdentifier;
  CryptoTokens cryptoTokens;

 private:
  const asn1_type* components_[4];
};

struct H323MessageBody : asn1_choice {
  H323MessageBody(uint32_t* m, const char* name);
  Setup_UUIE setup;
  CallProceeding_UUIE callProceeding;
  Connect_UUIE connect;
  Alerting_UUIE alerting;
  Information_UUIE information;
  ReleaseComplete_UUIE releaseComplete;
  Facility_UUIE facility;
  // additions
  Progress_UUIE progress;
  asn1_null empty;
  SetupAcknowledge_UUIE setupAcknowledge;
  Notify_UUIE notify;

 private:
  const asn1_type* alternatives_[7 + 6];
};

struct TunnelledProtocolAlternateIdentifier : asn1_sequence {
  TunnelledProtocolAlternateIdentifier(uint32_t* m, const char* name);
  asn1_ia5_string protocolType;
  asn1_ia5_string protocolVariant;

 private:
  const asn1_type* components_[2];
};

// Root indexes 0 tunnelledProtocolObjectID, 1 tunnelledProtocolAlternateID.
struct TunnelledProtocolId : asn1_choice {
  TunnelledProtocolId(uint32_t* m, const char* name);
  asn1_object_id tunnelledProtocolObjectID;
  TunnelledProtocolAlternateIdentifier tunnelledProtocolAlternateID;

 private:
  const asn1_type* alternatives_[2];
};

struct TunnelledProtocol : asn1_sequence {
  TunnelledProtocol(uint32_t* m, const char* name);
  TunnelledProtocolId id;
  asn1_ia5_string subIdentifier;

 private:
  const asn1_type* components_[2];
};

struct TunnelledSignallingMessage : asn1_sequence {
  TunnelledSignallingMessage(uint32_t* m, const char* name);
  TunnelledProtocol tunnelledProtocolID;
  OctetStringList messageContent;
  asn1_null tunnellingRequired;
  NonStandardParameter nonStandardData;

 private:
  const asn1_type* components_[4];
};

struct H323_UU_PDU : asn1_sequence {
  H323_UU_PDU(uint32_t* m, const char* name);
  H323MessageBody h323_message_body;
  NonStandardParameter nonStandardData;
  // additions
  OctetStringList h4501SupplementaryService;
  asn1_bool h245Tunneling;
  OctetStringList h245Control;
  TunnelledSignallingMessage tunnelledSignallingMessage;
  asn1_null provisionalRespToH245Tunneling;

 private:
  const asn1_type* components_[2 + 9];
};

struct UserData : asn1_sequence {
  UserData(uint32_t* m, const char* name);
  asn1_int8 protocol_discriminator;
  asn1_octet_string user_information;

 private:
  const asn1_type* components_[2];
};

struct H323_UserInformation : asn1_sequence {
  H323_UserInformation(uint32_t* m, const char* name);
  H323_UU_PDU h323_uu_pdu;
  UserData user_data;

 private:
  const asn1_type* components_[2];
};

// The module and its root, built together.
struct uuie_descriptors {
  uuie_descriptors();

  uint32_t module = 0;
  H323_UserInformation h323_UserInformation;
};

}  // namespace h225

// Built on first use (so never before what it needs, whatever the link order).
const h225::uuie_descriptors& h225_uuie();
