/*
 * Builds the descriptor tree for the H.225.0 user-to-user information of call signalling, in the
 * form a PER codec needs. A sequence or choice constructor gives its base the root count, the
 * presence table or index width, and the number of additions, then builds its components from the
 * same id counter m. Its pointer array lists them in encoding order, root first and additions
 * after, with nullptr keeping the place of a component that has no descriptor. h225_uuie() builds
 * the whole tree on its first call and returns that same object afterwards.
 */
#include "h225_uuie.h"

namespace h225 {

namespace {

// Marks a component that may be absent. PER gives each such root component one bit in the
// preamble, while an entry of 0 gets no bit.
constexpr uint8_t O = asn1_sequence::OPTIONAL;
// Presence tables, one octet per root component.
constexpr uint8_t kMandatory[4] = {0, 0, 0, 0};
// Used by sequences of two and of four root components. Entries past the root count are surplus,
// so a table may be longer than the sequence but never shorter.
constexpr uint8_t kSecondOptional[4] = {0, O, 0, 0};
// Has exactly three entries, so it cannot serve a sequence with four root components.
constexpr uint8_t kThirdOptional[3] = {0, 0, O};
// For four-component sequences whose first two components are required.
constexpr uint8_t kLastTwoOptional[4] = {0, 0, O, O};
constexpr uint8_t kFirstOptional[4] = {O, 0, 0, 0};
// Seven entries are optional: slots 1, 2, 4 to 7 and 11. This order must follow the first thirteen
// pointers of Setup_UUIE, or a presence bit would be read for the wrong component.
constexpr uint8_t kSetup[13] = {0, O, O, 0, O, O, O, O, 0, 0, 0, O, 0};
// Only the protocol identifier and the reason, the first and last components, are required.
constexpr uint8_t kFacility[5] = {0, O, O, O, 0};
// Covers the eight root components only; the three additions of Progress_UUIE have no entry
// because presence of additions is signalled separately.
constexpr uint8_t kProgress[8] = {0, 0, O, 0, O, O, O, O};

// Passed by every sequence and choice below. The type has an extension marker, so its encoding
// begins with an extension bit even where the addition count is 0, as in UserData.
constexpr uint8_t kExtensible = 1;

}  // namespace

// The array has 13 + 26 = 39 slots, and addition n sits at slot 12 + n: fastStart, addition 7, is
// at slot 19. Dropping a nullptr would move every later addition down by one. The base constructor
// runs before the members and the array are initialised, so it can take the address of components_
// but must not read the entries. Since the entries point into this object, a memberwise copy would
// still refer to the original.
Setup_UUIE::Setup_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 13, components_, kSetup, 26),
      protocolIdentifier(m, "protocolIdentifier"),
      h245Address(m, "h245Address"),
      sourceAddress(m, "sourceAddress", "aliasAddress"),
      sourceInfo(m, "sourceInfo"),
      destinationAddress(m, "destinationAddress", "aliasAddress"),
      destCallSignalAddress(m, "destCallSignalAddress"),
      destExtraCallInfo(m, "destExtraCallInfo", "aliasAddress"),
      destExtraCRV(m, "destExtraCRV", "callReferenceValue"),
      activeMC(m, "activeMC"),
      conferenceID(m, "conferenceID"),
      conferenceGoal(m, "conferenceGoal", 3, 2),
      callService(m, "callService"),
      callType(m, "callType", 4, 2),
      sourceCallSignalAddress(m, "sourceCallSignalAddress"),
      remoteExtensionAddress(m, "h245Address"),
      callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      fastStart(m, "fastStart", "openLogicalChannel", 0, 0, 0),
      mediaWaitForConnect(m, "mediaWaitForConnect"),
      canOverlapSend(m, "canOverlapSend"),
      endpointIdentifier(m, "endpointIdentifier"),
      multipleCalls(m, "multipleCalls"),
      maintainConnection(m, "maintainConnection"),
      symmetricOperationRequired(m, "symmetricOperationRequired"),
      parallelH245Control(m, "parallelH245Control", "seq", 0, 0, 0),
      components_{&protocolIdentifier, &h245Address, &sourceAddress, &sourceInfo,
                  &destinationAddress, &destCallSignalAddress, &destExtraCallInfo,
                  &destExtraCRV, &activeMC, &conferenceID, &conferenceGoal, &callService,
                  &callType,
                  // additions 1-26
                  &sourceCallSignalAddress, &remoteExtensionAddress, &callIdentifier,
                  nullptr /* h245SecurityCapability */, nullptr /* tokens */, &cryptoTokens,
                  &fastStart, &mediaWaitForConnect, &canOverlapSend, &endpointIdentifier,
                  &multipleCalls, &maintainConnection, nullptr /* connectionParameters */,
                  nullptr /* language */, nullptr /* presentationIndicator */,
                  nullptr /* screeningIndicator */, nullptr /* serviceControl */,
                  &symmetricOperationRequired, nullptr /* capacity */,
                  nullptr /* circuitInfo */, nullptr /* desiredProtocols */,
                  nullptr /* neededFeatures */, nullptr /* desiredFeatures */,
                  nullptr /* supportedFeatures */, &parallelH245Control,
                  nullptr /* additionalSourceAddresses */} {}

// Groups six additions that CallProceeding, Connect, Alerting and Facility share. It fixes no
// positions: each owner places the members in its own array, so fastConnectRefused is addition 8,
// 12, 11 and 11 in those four.
CallAdditions::CallAdditions(uint32_t* m)
    : callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      fastStart(m, "fastStart", "openLogicalChannel", 0, 0, 0),
      multipleCalls(m, "multipleCalls"),
      maintainConnection(m, "maintainConnection"),
      fastConnectRefused(m, "fastConnectRefused") {}

// Three root slots come first, so addition n is at slot 2 + n and cryptoTokens, addition 4, is at
// slot 6. The three nullptr entries count towards the 9.
CallProceeding_UUIE::CallProceeding_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 3, components_, kThirdOptional, 9),
      protocolIdentifier(m, "protocolIdentifier"),
      destinationInfo(m, "destinationInfo"),
      h245Address(m, "h245Address"),
      additions(m),
      components_{&protocolIdentifier, &destinationInfo, &h245Address,
                  // additions 1-9
                  &additions.callIdentifier, nullptr /* h245SecurityMode */,
                  nullptr /* tokens */, &additions.cryptoTokens, &additions.fastStart,
                  &additions.multipleCalls, &additions.maintainConnection,
                  &additions.fastConnectRefused, nullptr /* featureSet */} {}

// h245Address comes before destinationInfo here, the reverse of CallProceeding and Alerting. That
// is why the optional mark is on the second entry; with kThirdOptional, destinationInfo would be
// treated as the component that may be absent.
Connect_UUIE::Connect_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kSecondOptional, 15),
      protocolIdentifier(m, "protocolIdentifier"),
      h245Address(m, "h245Address"),
      destinationInfo(m, "destinationInfo"),
      conferenceID(m, "conferenceID"),
      additions(m),
      components_{&protocolIdentifier, &h245Address, &destinationInfo, &conferenceID,
                  // additions 1-15
                  &additions.callIdentifier, nullptr /* h245SecurityMode */,
                  nullptr /* tokens */, &additions.cryptoTokens, &additions.fastStart,
                  &additions.multipleCalls, &additions.maintainConnection,
                  nullptr /* language */, nullptr /* connectedAddress */,
                  nullptr /* presentationIndicator */, nullptr /* screeningIndicator */,
                  &additions.fastConnectRefused, nullptr /* serviceControl */,
                  nullptr /* capacity */, nullptr /* featureSet */} {}

// Root and first seven additions match CallProceeding_UUIE. Three address and indicator entries
// then push fastConnectRefused back from addition 8 to 11, which is slot 13.
Alerting_UUIE::Alerting_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 3, components_, kThirdOptional, 14),
      protocolIdentifier(m, "protoclIdentifier"),
      destinationInfo(m, "destinationInfo"),
      h245Address(m, "h245Address"),
      additions(m),
      components_{&protocolIdentifier, &destinationInfo, &h245Address,
                  // additions 1-14
                  &additions.callIdentifier, nullptr /* h245SecurityMode */,
                  nullptr /* tokens */, &additions.cryptoTokens, &additions.fastStart,
                  &additions.multipleCalls, &additions.maintainConnection,
                  nullptr /* alertingAddress */, nullptr /* presentationIndicator */,
                  nullptr /* screeningIndicator */, &additions.fastConnectRefused,
                  nullptr /* serviceControl */, nullptr /* capacity */,
                  nullptr /* featureSet */} {}

// Only the first entry of kMandatory applies. The additions are built one by one because
// multipleCalls and maintainConnection, which CallAdditions would bring with their ids, are not
// part of this message.
Information_UUIE::Information_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 1, components_, kMandatory, 6),
      protocolIdentifier(m, "protoclIdentifier"),
      callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      fastStart(m, "fastStart", "openLogicalChannel", 0, 0, 0),
      fastConnectRefused(m, "fastConnectRefused"),
      components_{&protocolIdentifier,
                  // additions 1-6
                  &callIdentifier, nullptr /* tokens */, &cryptoTokens, &fastStart,
                  &fastConnectRefused, nullptr /* circuitInfo */} {}

// The twelve root reasons need a 4-bit index, since 3 bits reach only eight. The reason itself is
// optional, so a reader must allow for a release without one.
ReleaseComplete_UUIE::ReleaseComplete_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kSecondOptional, 9),
      protocolIdentifier(m, "protocolIdentiofier"),
      reason(m, "reason", 12, 4),
      callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      components_{&protocolIdentifier, &reason,
                  // additions 1-9
                  &callIdentifier, nullptr /* tokens */, &cryptoTokens,
                  nullptr /* busyAddress */, nullptr /* presentationIndicator */,
                  nullptr /* screeningIndicator */, nullptr /* capacity */,
                  nullptr /* serviceControl */, nullptr /* featureSet */} {}

// Two undescribed entries follow callIdentifier, so cryptoTokens is addition 5 here and not 4 as
// in the other users of CallAdditions. With five root slots, that puts it at slot 9. The four root
// reasons fit a 2-bit index.
Facility_UUIE::Facility_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 5, components_, kFacility, 16),
      protocolIdentifier(m, "protoclIdentifier"),
      alternativeAddress(m, "alternativeAddress"),
      alternativeAliasAddress(m, "alternativeAliasAddress", "alternativeAliasAddress"),
      conferenceID(m, "conferenceID"),
      reason(m, "reason", 4, 2),
      additions(m),
      components_{&protocolIdentifier, &alternativeAddress, &alternativeAliasAddress,
                  &conferenceID, &reason,
                  // additions 1-16
                  &additions.callIdentifier, nullptr /* destExtraCallInfo */,
                  nullptr /* remoteExtensionAddress */, nullptr /* tokens */,
                  &additions.cryptoTokens, nullptr /* conferences */, nullptr /* h245Address */,
                  &additions.fastStart, &additions.multipleCalls, &additions.maintainConnection,
                  &additions.fastConnectRefused,
                  nullptr /* serviceControl */, nullptr /* circuitInfo */,
                  nullptr /* featureSet */, nullptr /* destinationInfo */,
                  nullptr /* h245SecurityMode */} {}

// Three alternatives take a 2-bit index. Slots 1 and 2 are null because those alternatives carry
// no content, and the index alone tells them apart.
SecurityServiceMode::SecurityServiceMode(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 3, 2, alternatives_, 0),
      nonStandard(m, "nonStandard"),
      alternatives_{&nonStandard, nullptr /* none */, nullptr /* default */} {}

// Only nonStandard may be absent, so the preamble has a single presence bit after the extension
// bit. With no additions, the array ends after the four root components.
SecurityCapabilities::SecurityCapabilities(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kFirstOptional, 0),
      nonStandard(m, "nonStandard"),
      encryption(m, "encryption"),
      authentication(m, "authentication"),
      integrity(m, "integrity"),
      components_{&nonStandard, &encryption, &authentication, &integrity} {}

H245Security::H245Security(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 4, 2, alternatives_, 0),
      nonStandard(m, "nonStandard"),
      tls(m, "tls"),
      ipsec(m, "ipsec"),
      alternatives_{&nonStandard, nullptr /* noSecurity */, &tls, &ipsec} {}

// callIdentifier, tokens, cryptoTokens and fastStart belong to the root here, whereas in
// Alerting_UUIE they are additions. CallAdditions therefore does not fit, and the members are
// built directly. Eight root slots put the three additions at slots 8 to 10. h245SecurityMode and
// tokens also have descriptors here, unlike in the messages above.
Progress_UUIE::Progress_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 8, components_, kProgress, 3),
      protocolIdentifier(m, "protocolIdentifier"),
      destinationInfo(m, "destinationInfo"),
      h245Address(m, "h245Address"),
      callIdentifier(m, "callIdentifier"),
      h245SecurityMode(m, "h245SecurityMode"),
      tokens(m, "tokens", "Tokens"),
      cryptoTokens(m, "CryptoTokens"),
      fastStart(m, "fastStart", "openLogicalChannel", 0, 0, 0),
      multipleCalls(m, "multipleCalls"),
      maintainConnection(m, "maintainConnection"),
      fastConnectRefused(m, "fastConnectRefused"),
      components_{&protocolIdentifier, &destinationInfo, &h245Address, &callIdentifier,
                  &h245SecurityMode, &tokens, &cryptoTokens, &fastStart,
                  // additions 1-3
                  &multipleCalls, &maintainConnection, &fastConnectRefused} {}

// All four slots are filled, including tokens, and kLastTwoOptional lets tokens and cryptoTokens
// be left out independently.
SetupAcknowledge_UUIE::SetupAcknowledge_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kLastTwoOptional, 0),
      protocolIdentifier(m, "protoclIdentifier"),
      callIdentifier(m, "callIdentifier"),
      tokens(m, "tokens", "Tokens"),
      cryptoTokens(m, "cryptoTokens"),
      components_{&protocolIdentifier, &callIdentifier, &tokens, &cryptoTokens} {}

// Here a null entry lies inside the root. The count stays 4 and tokens keeps its place in the
// presence table, so cryptoTokens remains at slot 3 with the second presence bit. Shortening the
// array would misalign both.
Notify_UUIE::Notify_UUIE(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kLastTwoOptional, 0),
      protocolIdentifier(m, "protoclIdentifier"),
      callIdentifier(m, "callIdentifier"),
      cryptoTokens(m, "cryptoTokens"),
      components_{&protocolIdentifier, &callIdentifier, nullptr /* tokens */,
                  &cryptoTokens} {}

// The seven root alternatives use a 3-bit index. Additions follow in the same array, so progress
// is at slot 7, setupAcknowledge at 11 and notify at 12. The two null status entries hold slots 9
// and 10; removing them would give the last two the wrong numbers.
H323MessageBody::H323MessageBody(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 7, 3, alternatives_, 6),
      setup(m, "setup"),
      callProceeding(m, "callProceeding"),
      connect(m, "connect"),
      alerting(m, "alerting"),
      information(m, "information"),
      releaseComplete(m, "releaseComplete"),
      facility(m, "facility"),
      progress(m, "progress"),
      empty(m, "empty"),
      setupAcknowledge(m, "setupAcknowledge"),
      notify(m, "notify"),
      alternatives_{&setup, &callProceeding, &connect, &alerting, &information,
                    &releaseComplete, &facility,
                    // additions 1-6
                    &progress, &empty, nullptr /* status */, nullptr /* statusInquiry */,
                    &setupAcknowledge, &notify} {}

// Both strings hold 1 to 64 characters. That is 64 possible lengths, so the length, sent less 1,
// fits the 6 bits given after the bounds. Changing a bound means working out this width again.
TunnelledProtocolAlternateIdentifier::TunnelledProtocolAlternateIdentifier(uint32_t* m,
                                                                           const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kSecondOptional, 0),
      protocolType(m, "protocolType", 1, 64, 6, 8, nullptr),
      protocolVariant(m, "protocolVariant", 1, 64, 6, 8, nullptr),
      components_{&protocolType, &protocolVariant} {}

// Two root alternatives need a single index bit: 0 for the object identifier, 1 for the alternate
// identifier.
TunnelledProtocolId::TunnelledProtocolId(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 2, 1, alternatives_, 0),
      tunnelledProtocolObjectID(m, "tunnelledProtocolObjectID"),
      tunnelledProtocolAlternateID(m, "tunnelledProtocolAlternateID"),
      alternatives_{&tunnelledProtocolObjectID, &tunnelledProtocolAlternateID} {}

// subIdentifier is optional, but when present it must have at least one character, so an empty
// string is no substitute for leaving it out.
TunnelledProtocol::TunnelledProtocol(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kSecondOptional, 0),
      id(m, "id"),
      subIdentifier(m, "subIdentifier", 1, 64, 6, 8, nullptr),
      components_{&id, &subIdentifier} {}

// messageContent passes 0, 0, 0 where a bounded string gives its lower bound, upper bound and
// length width. It is required, while the last two components may be absent.
TunnelledSignallingMessage::TunnelledSignallingMessage(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kLastTwoOptional, 0),
      tunnelledProtocolID(m, "tunnelledProtocolID"),
      messageContent(m, "messageContent", "seq", 0, 0, 0),
      tunnellingRequired(m, "tunnellingRequired"),
      nonStandardData(m, "nonStandardData"),
      components_{&tunnelledProtocolID, &messageContent, &tunnellingRequired,
                  &nonStandardData} {}

// Only the message body and nonStandardData are root components; everything to do with tunnelling
// is an addition. Addition n is at slot 1 + n, so h245Tunneling is at slot 3, h245Control at 4 and
// tunnelledSignallingMessage at 7. The two nullptr entries before the last of these keep it there.
H323_UU_PDU::H323_UU_PDU(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kSecondOptional, 9),
      h323_message_body(m, "h323_message_body"),
      nonStandardData(m, "nonStandardData"),
      h4501SupplementaryService(m, "h4501SupplementaryService", "seq", 0, 0, 0),
      h245Tunneling(m, "h245Tunneling"),
      h245Control(m, "h245Control", "seq", 0, 0, 0),
      tunnelledSignallingMessage(m, "tunnelledSignallingMessage"),
      provisionalRespToH245Tunneling(m, "provisionalRespToH245Tunneling"),
      components_{&h323_message_body, &nonStandardData,
                  // additions 1-9
                  &h4501SupplementaryService, &h245Tunneling, &h245Control,
                  nullptr /* nonStandardControl */, nullptr /* callLinkage */,
                  &tunnelledSignallingMessage, &provisionalRespToH245Tunneling,
                  nullptr /* stimulusControl */, nullptr /* genericData */} {}

// Both components are required. The data is 1 to 131 octets long, and 131 possible lengths need 8
// bits because 7 bits cover only 128.
UserData::UserData(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kMandatory, 0),
      protocol_discriminator(m, "protocol_discriminator"),
      user_information(m, "user_information", 1, 131, 8),
      components_{&protocol_discriminator, &user_information} {}

// The outermost sequence. user_data may be absent, but h323_uu_pdu is required, so every value has
// a message body.
H323_UserInformation::H323_UserInformation(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kSecondOptional, 0),
      h323_uu_pdu(m, "h323_uu_pdu"),
      user_data(m, "user_data"),
      components_{&h323_uu_pdu, &user_data} {}

// The whole tree is built by this one initializer, with &module as the counter every constructor
// below it advances. The counter must therefore be initialised before this member.
uuie_descriptors::uuie_descriptors() : h323_UserInformation(&module, "h323_UserInformation") {}

}  // namespace h225

// Callers share one const tree and must not free it. The reference stays valid until static
// objects are destroyed at exit.
const h225::uuie_descriptors& h225_uuie() {
  // A function-local static is initialised when control first reaches it, and C++ makes concurrent
  // first callers wait for that to finish. Static initialisers in other source files can therefore
  // call this at any point.
  static const h225::uuie_descriptors descriptors;
  return descriptors;
}
