/*
 * Constructs the descriptors for the arguments and results of the H.450 operations, from call
 * transfer to call completion. Each constructor hands its base a component count, a presence table
 * and an array of pointers to its own members; that array gives the coding order, and the presence
 * table must match it entry by entry. Small factory functions supply the enumerations and strings
 * that several types share. Types builds the complete set from one id counter, so the order in
 * which members are declared fixes the ids, whatever the order of the initialiser lists.
 */
#include "h450_types.h"

namespace h450 {

namespace {

constexpr uint8_t O = asn1_sequence::OPTIONAL;
constexpr uint8_t kExtensible = 1;
constexpr uint8_t kClosed = 0;

// Presence tables: 0 mandatory, O optional, one octet per root component.
constexpr uint8_t kOptional[8] = {O, O, O, O, O, O, O, O};
// The kLastOptional tables suit sequences in which only the final component may be absent, usually
// the extension list. The digit is the component count and must equal the count passed to the
// base.
constexpr uint8_t kLastOptional2[2] = {0, O};
constexpr uint8_t kLastOptional3[3] = {0, 0, O};
constexpr uint8_t kLastOptional4[4] = {0, 0, 0, O};
constexpr uint8_t kLastOptional5[5] = {0, 0, 0, 0, O};
constexpr uint8_t kLastOptional6[6] = {0, 0, 0, 0, 0, O};
// Same layout as kLastOptional2, but here the optional last component is remoteExtensionAddress
// rather than an extension list.
constexpr const uint8_t* kEndpointAddress = kLastOptional2;
// Unlike the rerouting number of ctInitiateArg, transferringNumber may be absent, so only
// callIdentity is certain.
constexpr uint8_t kCtSetupArg[3] = {0, O, O};
// Only endDesignation and redirectionNumber are mandatory; the four components after them each
// have a presence bit.
constexpr uint8_t kCtCompleteArg[6] = {0, 0, O, O, O, O};
// Differs from kLastOptional5 in its second entry alone: an interrogation may leave out
// basicService.
constexpr uint8_t kInterrogateDiversionQ[5] = {0, O, 0, 0, O};
// remoteEnabled has a presence bit as well as a value, so a reader must tell an absent flag from
// one received as false.
constexpr uint8_t kIntResult[6] = {0, 0, 0, 0, O, O};
// Seven of the fourteen entries are optional: originalReroutingReason, callingPartySubaddress and
// the last five. In the packed encoding the sequence thus opens with the extension bit and seven
// presence bits. callingNumber, the ninth, is mandatory between two optional neighbours, so a
// shifted entry would misread what follows.
constexpr uint8_t kCallReroutingArg[14] = {0, O, 0, 0, 0, 0, 0, O, 0, O, O, O, O, O};
// The reason, the subscription option and the nominated number are mandatory; the redirecting
// number and both names may be absent.
constexpr uint8_t kDivertingLeg1[7] = {0, 0, 0, O, O, O, O};
// Only the counter and the latest reason are mandatory, so the diverting and original called
// numbers may both be missing from a received argument.
constexpr uint8_t kDivertingLeg2[8] = {0, 0, O, O, O, O, O, O};
constexpr uint8_t kDivertingLeg3[4] = {0, O, O, O};
constexpr uint8_t kCpRequestArg[5] = {0, 0, 0, O, O};
// Optional and mandatory entries alternate: parkedToPosition may be absent, while parkCondition
// after it may not.
constexpr uint8_t kCpRequestRes[4] = {0, O, 0, O};
constexpr uint8_t kGroupIndicationOnArg[7] = {0, 0, 0, 0, 0, O, O};
// retrieveAddress, the fourth entry, is mandatory although the two before it are optional.
constexpr uint8_t kPickrequArg[6] = {0, O, O, 0, O, O};
constexpr uint8_t kMwiActivateArg[8] = {0, 0, O, O, O, O, O, O};
constexpr uint8_t kMwiDeactivateArg[5] = {0, 0, O, O, O};
constexpr uint8_t kMwiInterrogateResElt[7] = {0, O, O, O, O, O, O};
// ccIdentifier is optional, while service and can_retain_service after it are mandatory;
// retain_sig_connection may be absent, which differs from being present and false.
constexpr uint8_t kCcRequestArg[7] = {0, 0, O, 0, 0, O, O};

// The enumerations several types share, each a fresh descriptor where it is used.
asn1_enumerated DiversionReason(uint32_t* m, const char* name) { return {m, name, 1, 4, 2}; }
// The last three arguments are the extension flag, the number of root values and the index width
// in bits. Three values need two bits, which leaves index 3 without a meaning. Returning a braced
// list builds the descriptor directly in the member it initialises, so no copy is made.
asn1_enumerated SubscriptionOption(uint32_t* m, const char* name) { return {m, name, 1, 3, 2}; }
asn1_enumerated Procedure(uint32_t* m) { return {m, "procedure", 1, 4, 2}; }
// One root value needs no index bits, so on the wire a root value is nothing but a cleared
// extension bit.
asn1_enumerated DiversionBasicService(uint32_t* m) { return {m, "basicService", 1, 1, 0}; }
// The BasicService of H.450.7 and the service of H.450.9.
asn1_enumerated ServiceOf40(uint32_t* m, const char* name) { return {m, name, 0, 40, 6}; }
asn1_int DiversionCounter(uint32_t* m) { return {m, "diversionCounter", 4}; }
// Lengths 12 to 19 are eight possibilities, hence three length bits; a 15-character string is sent
// with length offset 3. Characters take eight bits each, with no alphabet table to map them.
asn1_ia5_string Timestamp(uint32_t* m) { return {m, "timestamp", 12, 19, 3, 8, nullptr}; }
// Lengths 1 to 20 need five bits, coded as an offset from 1: a 20-octet subaddress has offset 19.
// The patterns for offsets 20 to 31 lie outside the range.
asn1_octet_string Subaddress(uint32_t* m, const char* name) { return {m, name, 1, 20, 5}; }
asn1_octet_string Unconstrained(uint32_t* m, const char* name) { return {m, name, 0, 0, 0}; }

}  // namespace

// The choice is closed, so no extension bit precedes its single index bit, and no third
// alternative can be added without breaking peers.
Extension::Extension(uint32_t* m, const char* name)
    : asn1_choice(m, name, kClosed, 2, 1, alternatives_, 0),
      extensionSeq(m, "extensionSeq"),
      nonStandardData(m, "nonStandardData"),
      alternatives_{&extensionSeq, &nonStandardData} {}

// Serves operations whose argument is nothing but an optional extension list. The caller names the
// list's element, which lets differently labelled arguments share this type.
ExtensionOnly::ExtensionOnly(uint32_t* m, const char* name, const char* element_name)
    : asn1_sequence(m, name, kExtensible, 1, components_, kOptional, 0),
      extensionArgs(m, "extensionArgs", element_name),
      components_{&extensionArgs} {}

// An endpoint is a list of aliases and, optionally, one further address; a reader must check that
// the second is present before using it.
EndpointAddress::EndpointAddress(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kEndpointAddress, 0),
      destinationAddress(m, "destinationAddress", "aliasAddress"),
      remoteExtensionAddress(m, "remoteExtensionAddress"),
      components_{&destinationAddress, &remoteExtensionAddress} {}

// ---- H.450.2

CtInitiateArg::CtInitiateArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 3, components_, kLastOptional3, 0),
      callIdentity(m, "callIdentity"),
      reroutingNumber(m, "reroutingNumber"),
      argumentExtension(m, "argumentExtension"),
      components_{&callIdentity, &reroutingNumber, &argumentExtension} {}

// The middle component is optional here, so this layout cannot be exchanged with CtInitiateArg
// although both have three components: this one has two presence bits, that one has one.
CtSetupArg::CtSetupArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 3, components_, kCtSetupArg, 0),
      callIdentity(m, "callIdentity"),
      transferringNumber(m, "transferringNumber"),
      argumentExtension(m, "argumentExtension"),
      components_{&callIdentity, &transferringNumber, &argumentExtension} {}

// endDesignation and callStatus each have two root values and thus one index bit, plus an
// extension bit. callStatus is optional, so its absence is a third state for the reader.
CtCompleteArg::CtCompleteArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 6, components_, kCtCompleteArg, 0),
      endDesignation(m, "endDesignation", 1, 2, 1),
      redirectionNumber(m, "redirectionNumber"),
      basicCallInfoElements(Unconstrained(m, "basicCallInfoElements")),
      redirectionInfo(m, "redirectionInfo"),
      callStatus(m, "callStatus", 1, 2, 1),
      argumentExtension(m, "argumentExtension"),
      components_{&endDesignation,  &redirectionNumber, &basicCallInfoElements,
                  &redirectionInfo, &callStatus,        &argumentExtension} {}

// ---- H.450.3

ActivateDiversionQArg::ActivateDiversionQArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 6, components_, kLastOptional6, 0),
      procedure(Procedure(m)),
      basicService(DiversionBasicService(m)),
      divertedToAddress(m, "divertedToAddress"),
      servedUserNr(m, "servedUserNr"),
      activatingUserNr(m, "activatingUserNr"),
      extension(m, "extension"),
      components_{&procedure,    &basicService,     &divertedToAddress,
                  &servedUserNr, &activatingUserNr, &extension} {}

// One layout serves two operations. Deactivation passes false and has one presence bit, for the
// extension; interrogation passes true and has a second one, for basicService. The flag must agree
// with the operation, since a missing or extra bit shifts everything after it. user_name changes
// only the descriptor's name, not the coding.
DiversionQueryArg::DiversionQueryArg(uint32_t* m, const char* name, const char* user_name,
                                     bool basic_service_optional)
    : asn1_sequence(m, name, kExtensible, 5, components_,
                    basic_service_optional ? kInterrogateDiversionQ : kLastOptional5, 0),
      procedure(Procedure(m)),
      basicService(DiversionBasicService(m)),
      servedUserNr(m, "servedUserNr"),
      userNr(m, user_name),
      extension(m, "extension"),
      components_{&procedure, &basicService, &servedUserNr, &userNr, &extension} {}

// servedUserNr comes first here, whereas the activation and query arguments start with procedure.
// The pointer array must keep this order, because it is the order on the wire.
IntResult::IntResult(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 6, components_, kIntResult, 0),
      servedUserNr(m, "servedUserNr"),
      basicService(DiversionBasicService(m)),
      procedure(Procedure(m)),
      divertedToAddress(m, "divertedToAddress"),
      remoteEnabled(m, "remoteEnabled"),
      extension(m, "extension"),
      components_{&servedUserNr,      &basicService,  &procedure,
                  &divertedToAddress, &remoteEnabled, &extension} {}

// The served user, the service and the target number are all mandatory, leaving a single presence
// bit for the extension.
CheckRestrictionArg::CheckRestrictionArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kLastOptional4, 0),
      servedUserNr(m, "servedUserNr"),
      basicService(DiversionBasicService(m)),
      divertedToNr(m, "divertedToNr"),
      extension(m, "extension"),
      components_{&servedUserNr, &basicService, &divertedToNr, &extension} {}

UserSpecificSubaddress::UserSpecificSubaddress(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kLastOptional2, 0),
      subaddressInformation(Subaddress(m, "subaddressInformation")),
      oddCountIndicator(m, "oddCountIndicator"),
      components_{&subaddressInformation, &oddCountIndicator} {}

// Both alternatives hold 1 to 20 octets, but only the user-specific form can also carry the
// odd-count indicator, so a reader must test which one was chosen before taking the octets.
PartySubaddress::PartySubaddress(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 2, 1, alternatives_, 0),
      userSpecificSubaddress(m, "userSpecificSubaddress"),
      nsapSubaddress(Subaddress(m, "nsapSubaddress")),
      alternatives_{&userSpecificSubaddress, &nsapSubaddress} {}

// The initialiser list, the pointer array and kCallReroutingArg run in parallel over fourteen
// positions. Adding a component means changing all three, the count passed to the base and the
// size of the array.
CallReroutingArg::CallReroutingArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 14, components_, kCallReroutingArg, 0),
      reroutingReason(DiversionReason(m, "reroutingReason")),
      originalReroutingReason(DiversionReason(m, "originalReroutingReason")),
      calledAddress(m, "calledAddress"),
      diversionCounter(DiversionCounter(m)),
      h225InfoElement(Unconstrained(m, "h225InfoElement")),
      lastReroutingNr(m, "lastReroutingNr"),
      subscriptionOption(SubscriptionOption(m, "subscriptionOption")),
      callingPartySubaddress(m, "callingPartySubaddress"),
      callingNumber(m, "callingNumber"),
      callingInfo(m, "callingInfo"),
      originalCalledNr(m, "originalCalledNr"),
      redirectingInfo(m, "redirectingInfo"),
      originalCalledInfo(m, "originalCalledInfo"),
      extension(m, "extension"),
      components_{&reroutingReason,    &originalReroutingReason, &calledAddress,
                  &diversionCounter,   &h225InfoElement,         &lastReroutingNr,
                  &subscriptionOption, &callingPartySubaddress,  &callingNumber,
                  &callingInfo,        &originalCalledNr,        &redirectingInfo,
                  &originalCalledInfo, &extension} {}

// The nominated number is mandatory but the redirecting number is not, so code that reports a
// diversion must cope with not knowing who redirected the call.
DivertingLegInformation1Arg::DivertingLegInformation1Arg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 7, components_, kDivertingLeg1, 0),
      diversionReason(DiversionReason(m, "diversionReason")),
      subscriptionOption(SubscriptionOption(m, "subscriptionOption")),
      nominatzedNr(m, "nominatzedNr"),
      nominatedInfo(m, "nominatedInfo"),
      redirectingNr(m, "redirectingNr"),
      redirectingInfo(m, "redirectingInfo"),
      extension(m, "extension"),
      components_{&diversionReason, &subscriptionOption, &nominatzedNr, &nominatedInfo,
                  &redirectingNr,   &redirectingInfo,    &extension} {}

// diversionReason describes the latest diversion and is mandatory; originalDiversionReason is
// separate and optional, so its absence must not be read as reason 0.
DivertingLegInformation2Arg::DivertingLegInformation2Arg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 8, components_, kDivertingLeg2, 0),
      diversionCounter(DiversionCounter(m)),
      diversionReason(DiversionReason(m, "diversionReason")),
      originalDiversionReason(DiversionReason(m, "originalDiversionReason")),
      divertingNr(m, "divertingNr"),
      originalCalledNr(m, "originalCalledNr"),
      redirectingInfo(m, "redirectingInfo"),
      originalCalledInfo(m, "originalCalledInfo"),
      extension(m, "extension"),
      components_{&diversionCounter, &diversionReason,    &originalDiversionReason,
                  &divertingNr,      &originalCalledNr,   &redirectingInfo,
                  &originalCalledInfo, &extension} {}

// presentationAllowedIndicator is the one component certain to arrive; the redirection number it
// accompanies can be missing even when the indicator is true.
DivertingLegInformation3Arg::DivertingLegInformation3Arg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kDivertingLeg3, 0),
      presentationAllowedIndicator(m, "presentationAllowedIndicator"),
      redirectionNr(m, "redirectionNr"),
      redirectionInfo(m, "redirectionInfo"),
      extension(m, "extension"),
      components_{&presentationAllowedIndicator, &redirectionNr, &redirectionInfo, &extension} {}

// ---- H.450.5

CpRequestArg::CpRequestArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 5, components_, kCpRequestArg, 0),
      parkingNumber(m, "parkingNumber"),
      parkedNumber(m, "parkedNumber"),
      parkedToNumber(m, "parkedToNumber"),
      parkedToPosition(m, "parkedToPosition"),
      extensionArgs(m, "extensionArgs"),
      components_{&parkingNumber, &parkedNumber, &parkedToNumber, &parkedToPosition,
                  &extensionArgs} {}

// parkCondition has four root values, so two index bits use every pattern; a fifth value would
// have to come through the extension marker.
CpRequestRes::CpRequestRes(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kCpRequestRes, 0),
      parkedToNumber(m, "parkedToNumber"),
      parkedToPosition(m, "parkedToPosition"),
      parkCondition(m, "parkCondition", 1, 4, 2),
      extensionArgs(m, "extensionArgs"),
      components_{&parkedToNumber, &parkedToPosition, &parkCondition, &extensionArgs} {}

GroupIndicationOnArg::GroupIndicationOnArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 7, components_, kGroupIndicationOnArg, 0),
      callPickupId(m, "callPickupId"),
      groupMemberUserNumber(m, "groupMemberUserNumber"),
      retrieveCallType(m, "retrieveCallType", 1, 2, 1),
      partyToRetrieve(m, "partyToRetrieve"),
      retrieveAddress(m, "retrieveAddress"),
      parkPosition(m, "parkPosition"),
      extensionArgs(m, "extensionArgs"),
      components_{&callPickupId,    &groupMemberUserNumber, &retrieveCallType, &partyToRetrieve,
                  &retrieveAddress, &parkPosition,          &extensionArgs} {}

// Shared by groupIndicationOffArg and pickupArg, which code identically and differ only in the
// name given to the number component.
PickupIdAndNumber::PickupIdAndNumber(uint32_t* m, const char* name, const char* number_name)
    : asn1_sequence(m, name, kExtensible, 3, components_, kLastOptional3, 0),
      callPickupId(m, "callPickupId"),
      number(m, number_name),
      extensionArgs(m, "extensionArgs"),
      components_{&callPickupId, &number, &extensionArgs} {}

// The descriptor name has a hyphen where the C++ member needs an underscore; a lookup or trace by
// name must use "picking-upNumber".
PickrequArg::PickrequArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 6, components_, kPickrequArg, 0),
      picking_upNumber(m, "picking-upNumber"),
      callPickupId(m, "callPickupId"),
      partyToRetrieve(m, "partyToRetrieve"),
      retrieveAddress(m, "retrieveAddress"),
      parkPosition(m, "parkPosition"),
      extensionArgs(m, "extensionArgs"),
      components_{&picking_upNumber, &callPickupId, &partyToRetrieve,
                  &retrieveAddress,  &parkPosition, &extensionArgs} {}

// callPickupId is mandatory, as in H.450.5: a peer's result carries no presence bit for it.
PickrequRes::PickrequRes(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kLastOptional2, 0),
      callPickupId(m, "callPickupId"),
      extensionArgs(m, "extensionArgs"),
      components_{&callPickupId, &extensionArgs} {}

// callPickupId and partyToRetrieve are mandatory, as in H.450.5: a peer's argument carries no
// presence bits for them.
PickExeArg::PickExeArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kLastOptional4, 0),
      callPickupId(m, "callPickupId"),
      picking_upNumber(m, "picking-upNumber"),
      partyToRetrieve(m, "partyToRetrieve"),
      extensionArgs(m, "extensionArgs"),
      components_{&callPickupId, &picking_upNumber, &partyToRetrieve, &extensionArgs} {}

// Both components are optional, so an empty notification is valid and takes three bits: the
// extension bit and two cleared presence bits.
CpNotifyArg::CpNotifyArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kOptional, 0),
      picking_upNumber(m, "picking-upNumber"),
      extensionArgs(m, "extensionArgs"),
      components_{&picking_upNumber, &extensionArgs} {}

// ---- H.450.6

CallWaitingArg::CallWaitingArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kOptional, 0),
      nbOfAddWaitingCalls(m, "nbOfAddWaitingCalls"),
      extensionArgs(m, "extensionArgs"),
      components_{&nbOfAddWaitingCalls, &extensionArgs} {}

// ---- H.450.7

MsgCentreId::MsgCentreId(uint32_t* m, const char* name)
    : asn1_choice(m, name, kClosed, 3, 2, alternatives_, 0),
      integer(m, "integer"),
      partyNumber(m, "partyNumber"),
      numericString(m, "numericString", 1, 10, 4, 4, kCallIdentityAlphabet),
      alternatives_{&integer, &partyNumber, &numericString} {}

// Only the served user and the service are mandatory. A message count, an originator or a
// timestamp may each be absent, and an absent count is not the same as a count of zero.
MwiActivateArg::MwiActivateArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 8, components_, kMwiActivateArg, 0),
      servedUserNr(m, "servedUserNr"),
      basicService(ServiceOf40(m, "basicService")),
      msgCentreId(m, "msgCentreId"),
      nbOfMessages(m, "nbOfMessages"),
      originatingNr(m, "originatingNr"),
      timestamp(Timestamp(m)),
      priority(m, "priority", 4),
      extensionArgs(m, "extensionArgs"),
      components_{&servedUserNr,  &basicService, &msgCentreId, &nbOfMessages,
                  &originatingNr, &timestamp,    &priority,    &extensionArgs} {}

// Has the same first three components as the activation argument, but not its presence layout:
// three presence bits here against six there.
MwiDeactivateArg::MwiDeactivateArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 5, components_, kMwiDeactivateArg, 0),
      servedUserNr(m, "servedUserNr"),
      basicService(ServiceOf40(m, "basicService")),
      msgCentreId(m, "msgCentreId"),
      callbackReq(m, "callbackReq"),
      extensionArgs(m, "extensionArgs"),
      components_{&servedUserNr, &basicService, &msgCentreId, &callbackReq, &extensionArgs} {}

// One element of the interrogation result. It does not repeat the served user, and with only
// basicService mandatory it may say nothing more than that a service has an entry.
MwiInterrogateResElt::MwiInterrogateResElt(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 7, components_, kMwiInterrogateResElt, 0),
      basicService(ServiceOf40(m, "basicService")),
      msgCentreId(m, "msgCentreId"),
      nbOfMessages(m, "nbOfMessages"),
      originatingNr(m, "originatingNr"),
      timestamp(Timestamp(m)),
      priority(m, "priority", 4),
      extensionArgs(m, "extensionArgs"),
      components_{&basicService, &msgCentreId, &nbOfMessages, &originatingNr,
                  &timestamp,    &priority,    &extensionArgs} {}

// ---- H.450.8

NamePresentation::NamePresentation(uint32_t* m, const char* name, uint8_t root_count)
    : asn1_choice(m, name, kExtensible, root_count, root_count - 1, alternatives_, 0),
      simpleName(m, "simpleName", 1, 50, 6),
      extendedName(m, "extendedName", 1, 256, 9),
      alternatives_{&simpleName, &extendedName, nullptr} {}

// Passes a root count of 3, which widens the index from one bit to two. The base computes the
// width as the count minus one, which is right for 2 and 3 but not for 4, where it would give
// three bits instead of two.
NamePresentationRestricted::NamePresentationRestricted(uint32_t* m, const char* name)
    : NamePresentation(m, name, 3), restrictedNull(m, "restrictedNull") {
  // The base fills its first two slots and leaves the third null, because it has no member for it.
  // Without this assignment the third root alternative would have no descriptor.
  alternatives_[RESTRICTED_NULL] = &restrictedNull;
}

// Three root alternatives take two index bits. nameNotAvailable is an explicit answer, distinct
// from a message that carries no name argument at all.
Name::Name(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 3, 2, alternatives_, 0),
      namePresentationAllowed(m, "namePresentationAllowed"),
      namePresentationRestricted(m, "namePresentationRestricted"),
      nameNotAvailable(m, "nameNotAvailable"),
      alternatives_{&namePresentationAllowed, &namePresentationRestricted, &nameNotAvailable} {}

// The constructor parameter hides the member called name, so the plain identifier goes to the base
// while this->name puts the member's address into the array.
NameIdentificationArg::NameIdentificationArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kLastOptional2, 0),
      name(m, "name"),
      extensionArg(m, "extensionArg"),
      components_{&this->name, &extensionArg} {}

// ---- H.450.9

CcRequestArg::CcRequestArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 7, components_, kCcRequestArg, 0),
      numberA(m, "numberA"),
      numberB(m, "numberB"),
      ccIdentifier(m, "ccIdentifier"),
      service(ServiceOf40(m, "service")),
      can_retain_service(m, "can_retain_service"),
      retain_sig_connection(m, "retain_sig_connection"),
      extensionArgs(m, "extensionArgs"),
      components_{&numberA,  &numberB,  &ccIdentifier, &service, &can_retain_service,
                  &retain_sig_connection, &extensionArgs} {}

// retain_service is mandatory, so a result always states it; only the extension list can be
// missing.
CcRequestRes::CcRequestRes(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kLastOptional2, 0),
      retain_service(m, "retain_service"),
      extensionArgs(m, "extensionArgs"),
      components_{&retain_service, &extensionArgs} {}

// Both components are optional, so a receiver cannot count on ccIdentifier to find the request
// being referred to.
CcShortArg::CcShortArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kOptional, 0),
      ccIdentifier(m, "ccIdentifier"),
      extensionArgs(m, "extensionArgs"),
      components_{&ccIdentifier, &extensionArgs} {}

// Shares the all-optional table, although CcRequestArg makes both numbers and the service
// mandatory; each of the five components must be tested before it is read.
CcLongArg::CcLongArg(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 5, components_, kOptional, 0),
      numberA(m, "numberA"),
      numberB(m, "numberB"),
      ccIdentifier(m, "ccIdentifier"),
      service(ServiceOf40(m, "service")),
      extensionArgs(m, "extensionArgs"),
      components_{&numberA, &numberB, &ccIdentifier, &service, &extensionArgs} {}

// The chosen index tells the receiver which form to read: 0 for shortArg, 1 for longAtg. The two
// members are descriptors of their own, separate from ccShortArg and ccLongArg in Types, so a
// value stored under one is not found under the other.
CcArg::CcArg(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 2, 1, alternatives_, 0),
      shortArg(m, "shortArg"),
      longAtg(m, "longAtg"),
      alternatives_{&shortArg, &longAtg} {}

// Every member takes its ids from the same counter, so inserting, removing or moving a member
// shifts the ids of those declared after it. The extra arguments select variants: the deactivation
// and interrogation queries differ in a user name and the basicService flag, and
// groupIndicationOffArg and pickupArg in the name of their number.
Types::Types(uint32_t* m)
    : dummy(m, "dummy"),
      ctInitiateArg(m, "ctInitiateArg"),
      ctSetupArg(m, "ctSetupArg"),
      ctIdentifyRes(m, "ctIdentifyRes"),
      ctCompleteArg(m, "ctCompleteArg"),
      activateDiversionQ(m, "activateDiversionQ"),
      deactivateDiversionQ(m, "deactivateDiversionQ", "deactivatingUserNr", false),
      interrogateDiversionQ(m, "interrogateDiversionQ", "interrogatingUserNr", true),
      intResultList(m, "intResultList"),
      checkRestrictionArgs(m, "checkRestrictionArgs"),
      callReroutingArgs(m, "callReroutingArgs"),
      divertingLegInformation1(m, "divertingLegInformation1"),
      divertingLegInformation2(m, "divertingLegInformation2"),
      divertingLegInformation3(m, "divertingLegInformation3"),
      divertingLegInformation4(m, "divertingLegInformation4"),
      holdArgs(m, "holdArgs", "destinationAddress"),
      cpRequestArg(m, "cpRequestArg"),
      cpRequestRes(m, "cpRequestRes"),
      cpSetupArg(m, "cpSetupArg"),
      cpSetupRes(m, "cpSetupRes"),
      groupIndicationOnArg(m, "groupIndicationOnArg"),
      groupIndicationOffArg(m, "groupIndicationOffArg", "groupMemberUserNumber"),
      pickuprequArg(m, "pickuprequArg"),
      pickuprequRes(m, "pickuprequRes"),
      pickupArg(m, "pickupArg", "picking-upNumber"),
      pickExeArg(m, "pickExeArg"),
      cpNotifyArg(m, "cpNotifyArg"),
      cpickupNotifyArg(m, "cpickupNotifyArg"),
      groupIndicationOnRes(m, "groupIndicationOnRes"),
      groupIndicationOffRes(m, "groupIndicationOffRes"),
      pickupRes(m, "pickupRes"),
      pickExeRes(m, "pickExeRes"),
      callWaitingArg(m, "callWaitingArg"),
      mwiActivateArg(m, "mwiActivateArg"),
      mwiDeactivateArg(m, "mwiDeactivateArg"),
      mwiInterrogateArg(m, "mwiInterrogateArg"),
      mwiInterrogateRes(m, "mwiInterrogateRes"),
      mwiDummyRes(m, "mwiDummyRes"),
      nameIdentificationArg(m, "nameIdentificationArg"),
      ccRequestArg(m, "ccRequestArg"),
      ccRequestRes(m, "ccRequestRes"),
      ccArg(m, "ccArg"),
      ccShortArg(m, "ccShortArg"),
      ccLongArg(m, "ccLongArg") {}

}  // namespace h450
