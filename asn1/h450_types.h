// The arguments and results of the H.450 operations the stack codes: H.450.2 call transfer,
// H.450.3 diversion, H.450.4 hold, H.450.5 park and pickup, H.450.6 call waiting, H.450.7
// message waiting, H.450.8 name identification and H.450.9 call completion.
//
// They follow those Recommendations' modules with these departures, which peers see:
// - the extension alternatives (`extensionSeq`) stand as NULL, so an argument carrying the
//   standard's extension there cannot be decoded;
// - `divertingLegInformation4` has the components of the first diverting-leg argument (the
//   engine fills both alike), not the order H.450.3 gives it;
// - the names keep the system's spelling (`nominatzedNr`, `longAtg`).
//
// Like the H.225.0 common types (h225_common.h), a class takes its own id first, then its
// members theirs in declaration order, depth first; a top-level type that several operations
// share is one object of h450::Types. Constrained integers stand in their offset form
// (`diversionCounter` 1 is put as 0).
#pragma once

#include <cstdint>

#include "asn1_types.h"
#include "h225_common.h"

namespace h450 {

// ArgumentExtension (also the whole of DummyArg and DummyRes) and MixedExtension.
struct Extension : asn1_choice {
  static constexpr uint32_t EXTENSION_SEQ = 0;
  static constexpr uint32_t NON_STANDARD_DATA = 1;

  Extension(uint32_t* m, const char* name);
  asn1_null extensionSeq;
  h225::NonStandardParameter nonStandardData;

 private:
  const asn1_type* alternatives_[2];
};

// `extensionArgs` (or `extensionArg`): a list of MixedExtension.
struct ExtensionList : h225::list_of<Extension> {
  ExtensionList(uint32_t* m, const char* name, const char* element_name = "seq")
      : list_of(m, name, element_name) {}
};

// A sequence whose only component is its optional extension list (holdArgs and the H.450.5
// results).
struct ExtensionOnly : asn1_sequence {
  ExtensionOnly(uint32_t* m, const char* name, const char* element_name = "seq");
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[1];
};

struct EndpointAddress : asn1_sequence {
  EndpointAddress(uint32_t* m, const char* name);
  h225::list_of<h225::AliasAddress> destinationAddress;
  h225::AliasAddress remoteExtensionAddress;

 private:
  const asn1_type* components_[2];
};

// A space and the ten digits, then 0 to 4 again to fill 16 codes: a character is coded by its
// first position.
inline constexpr const char* kCallIdentityAlphabet = " 012345678901234";

struct CallIdentity : asn1_ia5_string {
  CallIdentity(uint32_t* m, const char* name)
      : asn1_ia5_string(m, name, 0, 4, 3, 4, kCallIdentityAlphabet) {}
};

// BMPString (1..128): the names and infos of transfer and diversion.
struct Info : asn1_word_string {
  Info(uint32_t* m, const char* name) : asn1_word_string(m, name, 1, 128, 7) {}
};

// ---- H.450.2 call transfer

// CTInitiateArg and CTIdentifyRes.
struct CtInitiateArg : asn1_sequence {
  CtInitiateArg(uint32_t* m, const char* name);
  CallIdentity callIdentity;
  EndpointAddress reroutingNumber;
  Extension argumentExtension;

 private:
  const asn1_type* components_[3];
};

struct CtSetupArg : asn1_sequence {
  CtSetupArg(uint32_t* m, const char* name);
  CallIdentity callIdentity;
  EndpointAddress transferringNumber;
  Extension argumentExtension;

 private:
  const asn1_type* components_[3];
};

struct CtCompleteArg : asn1_sequence {
  CtCompleteArg(uint32_t* m, const char* name);
  asn1_enumerated endDesignation;
  EndpointAddress redirectionNumber;
  asn1_octet_string basicCallInfoElements;
  Info redirectionInfo;
  asn1_enumerated callStatus;
  Extension argumentExtension;

 private:
  const asn1_type* components_[6];
};

// ---- H.450.3 call diversion

struct ActivateDiversionQArg : asn1_sequence {
  ActivateDiversionQArg(uint32_t* m, const char* name);
  asn1_enumerated procedure;
  asn1_enumerated basicService;
  EndpointAddress divertedToAddress;
  EndpointAddress servedUserNr;
  EndpointAddress activatingUserNr;
  Extension extension;

 private:
  const asn1_type* components_[6];
};

// DeactivateDiversionQArg and InterrogateDiversionQ: they differ in the name of the second
// number and in whether `basicService` is optional.
struct DiversionQueryArg : asn1_sequence {
  DiversionQueryArg(uint32_t* m, const char* name, const char* user_name,
                    bool basic_service_optional);
  asn1_enumerated procedure;
  asn1_enumerated basicService;
  EndpointAddress servedUserNr;
  EndpointAddress userNr;  // deactivatingUserNr or interrogatingUserNr
  Extension extension;

 private:
  const asn1_type* components_[5];
};

struct IntResult : asn1_sequence {
  IntResult(uint32_t* m, const char* name);
  EndpointAddress servedUserNr;
  asn1_enumerated basicService;
  asn1_enumerated procedure;
  EndpointAddress divertedToAddress;
  asn1_bool remoteEnabled;
  Extension extension;

 private:
  const asn1_type* components_[6];
};

// SIZE (0..29): the 5-bit count field holds up to 31, so the bound is the descriptor's.
struct IntResultList : asn1_sequence_of {
  static constexpr uint16_t kMaxResults = 29;
  IntResultList(uint32_t* m, const char* name)
      : asn1_sequence_of(m, name, 5, 0, &intResult, kMaxResults), intResult(m, "intResult") {}
  IntResult intResult;
};

struct CheckRestrictionArg : asn1_sequence {
  CheckRestrictionArg(uint32_t* m, const char* name);
  EndpointAddress servedUserNr;
  asn1_enumerated basicService;
  EndpointAddress divertedToNr;
  Extension extension;

 private:
  const asn1_type* components_[4];
};

struct UserSpecificSubaddress : asn1_sequence {
  UserSpecificSubaddress(uint32_t* m, const char* name);
  asn1_octet_string subaddressInformation;
  asn1_bool oddCountIndicator;

 private:
  const asn1_type* components_[2];
};

struct PartySubaddress : asn1_choice {
  PartySubaddress(uint32_t* m, const char* name);
  UserSpecificSubaddress userSpecificSubaddress;
  asn1_octet_string nsapSubaddress;

 private:
  const asn1_type* alternatives_[2];
};

struct CallReroutingArg : asn1_sequence {
  CallReroutingArg(uint32_t* m, const char* name);
  asn1_enumerated reroutingReason;
  asn1_enumerated originalReroutingReason;
  EndpointAddress calledAddress;
  asn1_int diversionCounter;
  asn1_octet_string h225InfoElement;
  EndpointAddress lastReroutingNr;
  asn1_enumerated subscriptionOption;
  PartySubaddress callingPartySubaddress;
  EndpointAddress callingNumber;
  Info callingInfo;
  EndpointAddress originalCalledNr;
  Info redirectingInfo;
  Info originalCalledInfo;
  Extension extension;

 private:
  const asn1_type* components_[14];
};

// DivertingLegInformation1, and the system's DivertingLegInformation4.
struct DivertingLegInformation1Arg : asn1_sequence {
  DivertingLegInformation1Arg(uint32_t* m, const char* name);
  asn1_enumerated diversionReason;
  asn1_enumerated subscriptionOption;
  EndpointAddress nominatzedNr;
  Info nominatedInfo;
  EndpointAddress redirectingNr;
  Info redirectingInfo;
  Extension extension;

 private:
  const asn1_type* components_[7];
};

struct DivertingLegInformation2Arg : asn1_sequence {
  DivertingLegInformation2Arg(uint32_t* m, const char* name);
  asn1_int diversionCounter;
  asn1_enumerated diversionReason;
  asn1_enumerated originalDiversionReason;
  EndpointAddress divertingNr;
  EndpointAddress originalCalledNr;
  Info redirectingInfo;
  Info originalCalledInfo;
  Extension extension;

 private:
  const asn1_type* components_[8];
};

struct DivertingLegInformation3Arg : asn1_sequence {
  DivertingLegInformation3Arg(uint32_t* m, const char* name);
  asn1_bool presentationAllowedIndicator;
  EndpointAddress redirectionNr;
  Info redirectionInfo;
  Extension extension;

 private:
  const asn1_type* components_[4];
};

// ---- H.450.5 call park and pickup

// CpRequestArg and CpSetupArg.
struct CpRequestArg : asn1_sequence {
  CpRequestArg(uint32_t* m, const char* name);
  EndpointAddress parkingNumber;
  EndpointAddress parkedNumber;
  EndpointAddress parkedToNumber;
  asn1_int16 parkedToPosition;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[5];
};

// CpRequestRes and CpSetupRes.
struct CpRequestRes : asn1_sequence {
  CpRequestRes(uint32_t* m, const char* name);
  EndpointAddress parkedToNumber;
  asn1_int16 parkedToPosition;
  asn1_enumerated parkCondition;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[4];
};

struct GroupIndicationOnArg : asn1_sequence {
  GroupIndicationOnArg(uint32_t* m, const char* name);
  h225::CallIdentifier callPickupId;
  EndpointAddress groupMemberUserNumber;
  asn1_enumerated retrieveCallType;
  EndpointAddress partyToRetrieve;
  EndpointAddress retrieveAddress;
  asn1_int16 parkPosition;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[7];
};

// GroupIndicationOffArg (`groupMemberUserNumber`) and PickupArg (`picking-upNumber`).
struct PickupIdAndNumber : asn1_sequence {
  PickupIdAndNumber(uint32_t* m, const char* name, const char* number_name);
  h225::CallIdentifier callPickupId;
  EndpointAddress number;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[3];
};

struct PickrequArg : asn1_sequence {
  PickrequArg(uint32_t* m, const char* name);
  EndpointAddress picking_upNumber;
  h225::CallIdentifier callPickupId;
  EndpointAddress partyToRetrieve;
  EndpointAddress retrieveAddress;
  asn1_int16 parkPosition;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[6];
};

struct PickrequRes : asn1_sequence {
  PickrequRes(uint32_t* m, const char* name);
  h225::CallIdentifier callPickupId;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[2];
};

struct PickExeArg : asn1_sequence {
  PickExeArg(uint32_t* m, const char* name);
  h225::CallIdentifier callPickupId;
  EndpointAddress picking_upNumber;
  EndpointAddress partyToRetrieve;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[4];
};

// CpNotifyArg and CpickupNotifyArg.
struct CpNotifyArg : asn1_sequence {
  CpNotifyArg(uint32_t* m, const char* name);
  EndpointAddress picking_upNumber;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[2];
};

// ---- H.450.6 call waiting

struct CallWaitingArg : asn1_sequence {
  CallWaitingArg(uint32_t* m, const char* name);
  asn1_int8 nbOfAddWaitingCalls;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[2];
};

// ---- H.450.7 message waiting indication (BasicService: 40 values, not extensible)

struct MsgCentreId : asn1_choice {
  static constexpr uint32_t INTEGER = 0;
  static constexpr uint32_t PARTY_NUMBER = 1;
  static constexpr uint32_t NUMERIC_STRING = 2;

  MsgCentreId(uint32_t* m, const char* name);
  asn1_int16 integer;
  EndpointAddress partyNumber;
  asn1_ia5_string numericString;

 private:
  const asn1_type* alternatives_[3];
};

struct MwiActivateArg : asn1_sequence {
  MwiActivateArg(uint32_t* m, const char* name);
  EndpointAddress servedUserNr;
  asn1_enumerated basicService;
  MsgCentreId msgCentreId;
  asn1_int16 nbOfMessages;
  EndpointAddress originatingNr;
  asn1_ia5_string timestamp;
  asn1_int priority;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[8];
};

// MWIDeactivateArg and MWIInterrogateArg.
struct MwiDeactivateArg : asn1_sequence {
  MwiDeactivateArg(uint32_t* m, const char* name);
  EndpointAddress servedUserNr;
  asn1_enumerated basicService;
  MsgCentreId msgCentreId;
  asn1_bool callbackReq;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[5];
};

struct MwiInterrogateResElt : asn1_sequence {
  MwiInterrogateResElt(uint32_t* m, const char* name);
  asn1_enumerated basicService;
  MsgCentreId msgCentreId;
  asn1_int16 nbOfMessages;
  EndpointAddress originatingNr;
  asn1_ia5_string timestamp;
  asn1_int priority;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[7];
};

// SIZE (1..64): the count is coded less one in 6 bits.
struct MwiInterrogateRes : asn1_sequence_of {
  static constexpr uint16_t kMaxElements = 64;
  MwiInterrogateRes(uint32_t* m, const char* name)
      : asn1_sequence_of(m, name, 6, 1, &seq, kMaxElements), seq(m, "seq") {}
  MwiInterrogateResElt seq;
};

// ---- H.450.8 name identification

// NamePresentationAllowed (two alternatives) and NamePresentationRestricted (three, the last
// `restrictedNull`).
struct NamePresentation : asn1_choice {
  static constexpr uint32_t SIMPLE_NAME = 0;
  static constexpr uint32_t EXTENDED_NAME = 1;
  static constexpr uint32_t RESTRICTED_NULL = 2;

  NamePresentation(uint32_t* m, const char* name, uint8_t root_count = 2);
  asn1_octet_string simpleName;
  asn1_word_string extendedName;

 protected:
  const asn1_type* alternatives_[3];
};

struct NamePresentationRestricted : NamePresentation {
  NamePresentationRestricted(uint32_t* m, const char* name);
  asn1_null restrictedNull;
};

struct Name : asn1_choice {
  static constexpr uint32_t PRESENTATION_ALLOWED = 0;
  static constexpr uint32_t PRESENTATION_RESTRICTED = 1;
  static constexpr uint32_t NOT_AVAILABLE = 2;

  Name(uint32_t* m, const char* name);
  NamePresentation namePresentationAllowed;
  NamePresentationRestricted namePresentationRestricted;
  asn1_null nameNotAvailable;

 private:
  const asn1_type* alternatives_[3];
};

struct NameIdentificationArg : asn1_sequence {
  NameIdentificationArg(uint32_t* m, const char* name);
  Name name;
  ExtensionList extensionArg;

 private:
  const asn1_type* components_[2];
};

// ---- H.450.9 call completion (the service: 40 values, not extensible)

struct CcRequestArg : asn1_sequence {
  CcRequestArg(uint32_t* m, const char* name);
  EndpointAddress numberA;
  EndpointAddress numberB;
  h225::CallIdentifier ccIdentifier;
  asn1_enumerated service;
  asn1_bool can_retain_service;
  asn1_bool retain_sig_connection;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[7];
};

struct CcRequestRes : asn1_sequence {
  CcRequestRes(uint32_t* m, const char* name);
  asn1_bool retain_service;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[2];
};

struct CcShortArg : asn1_sequence {
  CcShortArg(uint32_t* m, const char* name);
  h225::CallIdentifier ccIdentifier;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[2];
};

struct CcLongArg : asn1_sequence {
  CcLongArg(uint32_t* m, const char* name);
  EndpointAddress numberA;
  EndpointAddress numberB;
  h225::CallIdentifier ccIdentifier;
  asn1_enumerated service;
  ExtensionList extensionArgs;

 private:
  const asn1_type* components_[5];
};

struct CcArg : asn1_choice {
  static constexpr uint32_t SHORT_ARG = 0;
  static constexpr uint32_t LONG_ARG = 1;

  CcArg(uint32_t* m, const char* name);
  CcShortArg shortArg;
  CcLongArg longAtg;

 private:
  const asn1_type* alternatives_[2];
};

// Every top-level argument and result type, in the order they take their ids (from 0).
struct Types {
  explicit Types(uint32_t* m);

  // H.450.2
  Extension dummy;
  CtInitiateArg ctInitiateArg;
  CtSetupArg ctSetupArg;
  CtInitiateArg ctIdentifyRes;
  CtCompleteArg ctCompleteArg;
  // H.450.3
  ActivateDiversionQArg activateDiversionQ;
  DiversionQueryArg deactivateDiversionQ;
  DiversionQueryArg interrogateDiversionQ;
  IntResultList intResultList;
  CheckRestrictionArg checkRestrictionArgs;
  CallReroutingArg callReroutingArgs;
  DivertingLegInformation1Arg divertingLegInformation1;
  DivertingLegInformation2Arg divertingLegInformation2;
  DivertingLegInformation3Arg divertingLegInformation3;
  DivertingLegInformation1Arg divertingLegInformation4;
  // H.450.4
  ExtensionOnly holdArgs;
  // H.450.5
  CpRequestArg cpRequestArg;
  CpRequestRes cpRequestRes;
  CpRequestArg cpSetupArg;
  CpRequestRes cpSetupRes;
  GroupIndicationOnArg groupIndicationOnArg;
  PickupIdAndNumber groupIndicationOffArg;
  PickrequArg pickuprequArg;
  PickrequRes pickuprequRes;
  PickupIdAndNumber pickupArg;
  PickExeArg pickExeArg;
  CpNotifyArg cpNotifyArg;
  CpNotifyArg cpickupNotifyArg;
  ExtensionOnly groupIndicationOnRes;
  ExtensionOnly groupIndicationOffRes;
  ExtensionOnly pickupRes;
  ExtensionOnly pickExeRes;
  // H.450.6
  CallWaitingArg callWaitingArg;
  // H.450.7
  MwiActivateArg mwiActivateArg;
  MwiDeactivateArg mwiDeactivateArg;
  MwiDeactivateArg mwiInterrogateArg;
  MwiInterrogateRes mwiInterrogateRes;
  ExtensionList mwiDummyRes;
  // H.450.8
  NameIdentificationArg nameIdentificationArg;
  // H.450.9
  CcRequestArg ccRequestArg;
  CcRequestRes ccRequestRes;
  CcArg ccArg;
  CcShortArg ccShortArg;
  CcLongArg ccLongArg;
};

}  // namespace h450
