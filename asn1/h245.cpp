/*
 * Builds the tree of PER descriptors for H.245 control messages, from the four-way message choice
 * down to single integers and flags; no encoding or decoding is done here. A class here typically
 * sets up its root with the shape of the type, then its members, then the pointer tables that root
 * was given. One counter, m, is handed down through the constructors, so construction order, which
 * C++ takes from the class declarations and not from these initialiser lists, decides the
 * numbering. The tables are indexed by wire position, root entries first and extension additions
 * after them, so an entry cannot be moved or dropped without changing the protocol. Users reach
 * the single shared tree through descriptors().
 */
#include "h245.h"

namespace h245 {

namespace {

// Marks a component whose presence is signalled by a bit in the sequence's preamble; a 0 in the
// tables below means the component is mandatory and has no such bit.
constexpr uint8_t O = asn1_sequence::OPTIONAL;
// Shared by the sequences without optional root components. It must stay at least as long as the
// largest root count used with it, and its entries must all stay 0.
constexpr uint8_t kMandatory[16] = {};
// A presence table has one flag per root component, in table order. Here the two MPI values are
// optional, so two preamble bits follow the extension bit.
constexpr uint8_t kH261Presence[5] = {O, O, 0, 0, 0};
// Seven optional entries out of 13: the five picture-format intervals in front and hrd_B and
// bppMaxKb at the end. The six between them are always coded.
constexpr uint8_t kH263Presence[13] = {O, O, O, O, O, 0, 0, 0, 0, 0, 0, O, O};
// Covers root components only. OpenLogicalChannelAck uses these two flags with a table of five,
// because the presence of its three additions travels in the extension bitmap instead.
constexpr uint8_t kSecondOptional[2] = {0, O};
constexpr uint8_t kLastOptional[3] = {0, 0, O};
constexpr uint8_t kFirstOptional[3] = {O, 0, 0};
// Only the sequence number and the protocol identifier are mandatory, so a set without any
// capabilities can still be coded.
constexpr uint8_t kTerminalCapabilitySetPresence[5] = {0, 0, O, O, O};
// The single 0 belongs to sessionID, the second component; the other ten each have a presence bit.
constexpr uint8_t kH2250Presence[11] = {O, 0, O, O, O, O, O, O, O, O, O};
constexpr uint8_t kAllOptional[5] = {O, O, O, O, O};
constexpr uint8_t kLastTwoOptional[3] = {0, O, O};
constexpr uint8_t kFirstTwoOptional[3] = {O, O, 0};

// For the choices whose alternatives are all NULL and left without descriptor: the index is the
// whole value.
constexpr const asn1_type* const* kNoAlternatives = nullptr;

}  // namespace

// For a sequence, root's numbers are the extension flag, the count of root components and, last,
// the count of additions: here 0, 2 and 0. The tables are handed over before they are filled, so
// root may keep their addresses but must not read them during construction. The identifier is a
// choice of 2, so its index takes 1 bit: 0 for object, 1 for h221NonStandard. Both nested levels
// are kept flat in this class, each with its own table.
NonStandardParameter::NonStandardParameter(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kMandatory, 0),
      nonStandardIdentifier(m, "nonStandardIdentifier", 0, 2, 1, identifier_alternatives_, 0),
      object(m, "object"),
      h221NonStandard(m, "h221NonStandard", 0, 3, h221_components_, kMandatory, 0),
      t35CountryCode(m, "t35CountryCode"),
      t35Extension(m, "t35Extension"),
      manufacturerCode(m, "manufacturerCode"),
      data(m, "data", 0, 0, 0),
      components_{&nonStandardIdentifier, &data},
      identifier_alternatives_{&object, &h221NonStandard},
      h221_components_{&t35CountryCode, &t35Extension, &manufacturerCode} {}

// The number after an integer's name is its width in bits, taken from the size of the H.245 range:
// 1..4 has four values and needs 2 bits, 1..19200 needs 15, since 2^14 is 16384 and 2^15 is 32768.
// No lower bound is given here, only the width.
H261VideoCapability::H261VideoCapability(uint32_t* m, const char* name)
    : root(m, name, 1, 5, components_, kH261Presence, 0),
      qcifMPI(m, "qcifMPI", 2),
      cifMPI(m, "cifMPI", 2),
      temporalSpatialTradeOffCapability(m, "temporalSpatialTradeOffCapability"),
      maxBitRate(m, "maxBitRate", 15),
      stillimageTransmission(m, "stillimageTransmission"),
      components_{&qcifMPI, &cifMPI, &temporalSpatialTradeOffCapability, &maxBitRate,
                  &stillimageTransmission} {}

// Widths follow the ranges again: 1..32 takes 5 bits, 1..192400 takes 18 because 2^17 is only
// 131072, and 0..524287 takes exactly 19. The 13 table entries must line up one to one with
// kH263Presence, so a component inserted in one has to be inserted in the other at the same place.
H263VideoCapability::H263VideoCapability(uint32_t* m, const char* name)
    : root(m, name, 1, 13, components_, kH263Presence, 0),
      sqcifMPI(m, "sqcifMPI", 5),
      qcifMPI(m, "qcifMPI", 5),
      cifMPI(m, "cifMPI", 5),
      cif4MPI(m, "cif4MPI", 5),
      cif16MPI(m, "cif16MPI", 5),
      maxBitRate(m, "maxBitRate", 18),
      unrestrictedVector(m, "unrestrictedVector"),
      arithmeticCoding(m, "arithmeticCoding"),
      advancedPrediction(m, "advancedPrediction"),
      pbFrames(m, "pbFrames"),
      temporalSpatialTradeOffCapability(m, "temporalSpatialTrageOffCapability"),
      hrd_B(m, "hrd_B", 19),
      bppMaxKb(m, "bppMaxKb", 16),
      components_{&sqcifMPI,
                  &qcifMPI,
                  &cifMPI,
                  &cif4MPI,
                  &cif16MPI,
                  &maxBitRate,
                  &unrestrictedVector,
                  &arithmeticCoding,
                  &advancedPrediction,
                  &pbFrames,
                  &temporalSpatialTradeOffCapability,
                  &hrd_B,
                  &bppMaxKb} {}

// For a choice, root's numbers are the extension flag, the count of root alternatives, the index
// width in bits and, last, the count of additions. Five alternatives need 3 bits, as 2 bits reach
// only four. The null entries at 2 and 4 hold the places of alternatives without a descriptor;
// without the first one, H.263 would be sent as index 2 instead of 3.
VideoCapability::VideoCapability(uint32_t* m, const char* name)
    : root(m, name, 1, 5, 3, alternatives_, 0),
      nonStandard(m, "nonStandard"),
      h261VideoCapability(m, "h261VideoCapability"),
      h263VideoCapability(m, "h263VideoCapability"),
      alternatives_{&nonStandard.root, &h261VideoCapability.root, nullptr,
                    &h263VideoCapability.root, nullptr} {}

G7231Capability::G7231Capability(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kMandatory, 0),
      maxAl_sduAudioFrames(m, "maxAl_sduAudioFrames"),
      silenceSuppression(m, "silenceSuppression"),
      components_{&maxAl_sduAudioFrames, &silenceSuppression} {}

// The table has 14 root alternatives and 2 additions, 16 entries in all. The nulls at 12 and 13
// complete the root, so g729wAnnexB stands at 14 and g729AnnexAwAnnexB at 15. On the wire these
// two do not use the 4-bit index: the extension bit is set and they are numbered from 0 again, 14
// - 14 = 0 and 15 - 14 = 1.
AudioCapability::AudioCapability(uint32_t* m, const char* name)
    : root(m, name, 1, 14, 4, alternatives_, 2),
      nonStandard(m, "nonStandard"),
      g711Alaw64k(m, "g711Alaw64k"),
      g711Alaw56k(m, "g711Alaw56k"),
      g711Ulaw64k(m, "g711Ulaw64k"),
      g711Ulaw56k(m, "g711Ulaw56k"),
      g722_64k(m, "g722-64k"),
      g722_56k(m, "g722-56k"),
      g722_48k(m, "g722-48k"),
      g7231(m, "g7231"),
      g728(m, "g728"),
      g729(m, "g729"),
      g729AnnexA(m, "g729AnnexA"),
      g729wAnnexB(m, "g729wAnnexB"),
      g729AnnexAwAnnexB(m, "g729AnnexAwAnnexB"),
      alternatives_{&nonStandard.root, &g711Alaw64k, &g711Alaw56k, &g711Ulaw64k,
                    &g711Ulaw56k,      &g722_64k,    &g722_56k,    &g722_48k,
                    &g7231.root,       &g728,        &g729,        &g729AnnexA,
                    nullptr,           nullptr,      &g729wAnnexB, &g729AnnexAwAnnexB} {}

// Ten alternatives, at 1 to 10, carry no value and share the one `null` descriptor, so only the
// choice index tells them apart. With 7 root alternatives, entries 1 to 6 are root and 7 to 10 are
// already additions. tcp at 12 and udp at 13 have descriptors of their own and travel as additions
// 5 and 6.
DataProtocolCapability::DataProtocolCapability(uint32_t* m, const char* name)
    : root(m, name, 1, 7, 3, alternatives_, 7),
      nonStandard(m, "nonStandard"),
      null(m, "null"),
      tcp(m, "tcp"),
      udp(m, "udp"),
      alternatives_{
          &nonStandard.root, &null, &null, &null, &null, &null, &null, &null, &null, &null, &null,
          nullptr,           &tcp,  &udp} {}

// The three flags are the root; version, rate management and UDP options are additions, each sent
// with its own length so that a decoder that does not know them can skip them. Their absence is
// therefore possible although the presence table is kMandatory, which speaks for the root alone.
// Within the UDP options the two sizes are optional and t38FaxUdpEC is required.
T38FaxProfile::T38FaxProfile(uint32_t* m, const char* name)
    : root(m, name, 1, 3, components_, kMandatory, 3),
      fillBitRemoval(m, "fillBitRemoval"),
      transcodingJBIG(m, "transcodingJBIG"),
      transcodingMMR(m, "transcodingMMR"),
      version(m, "version"),
      t38FaxRateManagement(m, "t38FaxRateManagement", 1, 2, 1, kNoAlternatives, 0),
      t38FaxUdpOptions(m, "t38FaxUdpOptions", 0, 3, udp_options_components_, kFirstTwoOptional, 0),
      // H.245's unconstrained INTEGERs: two's complement, so 200 is 02 00 C8.
      t38FaxMaxBuffer(m, "t38FaxMaxBuffer", 0),
      t38FaxMaxDatagram(m, "t38FaxMaxDatagram", 0),
      t38FaxUdpEC(m, "t38FaxUdpEC", 1, 2, 1, kNoAlternatives, 0),
      components_{&fillBitRemoval, &transcodingJBIG,      &transcodingMMR,
                  &version,        &t38FaxRateManagement, &t38FaxUdpOptions},
      udp_options_components_{&t38FaxMaxBuffer, &t38FaxMaxDatagram, &t38FaxUdpEC} {}

// Pairs the transport choice with the fax profile. Both members are classes, so the table points
// at their root descriptors and not at the objects themselves.
T38Fax::T38Fax(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kMandatory, 0),
      t38FaxProtocol(m, "t38FaxProtocol"),
      t38FaxProfile(m, "t38FaxProfile"),
      components_{&t38FaxProtocol.root, &t38FaxProfile.root} {}

// The application choice has 10 root alternatives and 4 additions. t38fax stands at 12, so it is
// sent as addition 12 - 10 = 2, and the nulls at 10 and 11 are what keep it there. Most
// applications carry a DataProtocolCapability, while dsvdControl is a plain descriptor without a
// root. maxBitRate takes the full 32 bits and applies to whichever application is chosen.
DataApplicationCapability::DataApplicationCapability(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      application(m, "application", 1, 10, 4, application_alternatives_, 4),
      nonStandard(m, "nonStandard"),
      t120(m, "t120"),
      dsm_cc(m, "dsm-cc"),
      userData(m, "userData"),
      t434(m, "t434"),
      h224(m, "h224"),
      dsvdControl(m, "dsvdControl"),
      h222DataPartitioning(m, "h222DataPartitioning"),
      t38fax(m, "t38fax"),
      maxBitRate(m, "maxBitRate", 32),
      components_{&application, &maxBitRate},
      application_alternatives_{
          &nonStandard.root, &t120.root, &dsm_cc.root, &userData.root, nullptr,
          &t434.root,        &h224.root, nullptr,      &dsvdControl,   &h222DataPartitioning.root,
          nullptr,           nullptr,    &t38fax.root, nullptr} {}

// The list is given the address of its element before the element is constructed, which is valid
// because only the address is taken. Its size is 1 to 16, coded in 4 bits. The other five
// alternatives have no descriptor, so the table tells nothing about them beyond their index.
UserInputCapability::UserInputCapability(uint32_t* m, const char* name)
    : root(m, name, 1, 6, 3, alternatives_, 0),
      nonStandard(m, "nonStandard", 4, 1, &nonStandardParameter.root),
      nonStandardParameter(m, "nonStandardParameter"),
      alternatives_{&nonStandard, nullptr, nullptr, nullptr, nullptr, nullptr} {}

// Each media type comes in three directions, receive, transmit and both, with a separate subtree
// for each, so a reader must use the descriptors of the alternative actually chosen. The root ends
// at index 11, and the five nulls at 10 to 14 span that border. The user input capabilities at 15
// to 17 are therefore additions 3 to 5.
Capability::Capability(uint32_t* m, const char* name)
    : root(m, name, 1, 12, 4, alternatives_, 6),
      nonStandard(m, "nonStandard"),
      receiveVideoCapability(m, "receiveVideoCapability"),
      transmitVideoCapability(m, "transmitVideoCapability"),
      receiveAndTransmitVideoCapability(m, "receiveAndTransmitVideoCapability"),
      receiveAudioCapability(m, "receiveAudioCapability"),
      transmitAudioCapability(m, "transmitAudioCapability"),
      receiveAndTransmitAudioCapability(m, "receiveAndTransmitAudioCapability"),
      receiveDataApplicationCapability(m, "receiveDataApplicationCapability"),
      transmitDataApplicationCapability(m, "transmitDataApplicationCapability"),
      receiveAndTransmitDataApplicationCapability(m, "receiveAndTransmitDataApplicationCapability"),
      receiveUserInputCapability(m, "receiveUserInputCapability"),
      transmitUserInputCapability(m, "transmitUserInputCapability"),
      receiveAndTransmitUserInputCapability(m, "receiveAndTransmitUserInputCapability"),
      alternatives_{&nonStandard.root,
                    &receiveVideoCapability.root,
                    &transmitVideoCapability.root,
                    &receiveAndTransmitVideoCapability.root,
                    &receiveAudioCapability.root,
                    &transmitAudioCapability.root,
                    &receiveAndTransmitAudioCapability.root,
                    &receiveDataApplicationCapability.root,
                    &transmitDataApplicationCapability.root,
                    &receiveAndTransmitDataApplicationCapability.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &receiveUserInputCapability.root,
                    &transmitUserInputCapability.root,
                    &receiveAndTransmitUserInputCapability.root} {}

// The capability may be left out, and then only the entry number is sent. A reader has to check
// for its presence before using anything below it.
CapabilityTableEntry::CapabilityTableEntry(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kSecondOptional, 0),
      capabilityTableEntryNumber(m, "capabilityTableEntryNumber"),
      capability(m, "capability"),
      components_{&capabilityTableEntryNumber, &capability.root} {}

// Two nested lists end in a table entry number: all sets in the outer list hold at the same time,
// and one member is picked from each inner set. For example {{1, 2}, {5}} means entry 1 or 2
// together with entry 5. There is one descriptor per level however many elements a message has, so
// a value is addressed by descriptor plus the index at each level.
CapabilityDescriptor::CapabilityDescriptor(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kSecondOptional, 0),
      capabilityDescriptorNumber(m, "capabilityDescriptorNumber"),
      simultaneousCapabilities(m, "simultaneousCapabilities", 9, 1, &alternativeCapabilitySet),
      alternativeCapabilitySet(m, "alternativeCapabilitySet", 9, 1, &capabilityTableEntryNumber),
      capabilityTableEntryNumber(m, "capabilityTableEntryNumber"),
      components_{&capabilityDescriptorNumber, &simultaneousCapabilities} {}

// The table of capabilities and the descriptors that combine its entries are both lists, linked
// only by the entry numbers; nothing here checks that a number used in a descriptor exists in the
// table. In the multiplex choice only nonStandard, index 0 of the four root alternatives, has a
// descriptor.
TerminalCapabilitySet::TerminalCapabilitySet(uint32_t* m, const char* name)
    : root(m, name, 1, 5, components_, kTerminalCapabilitySetPresence, 0),
      sequenceNumber(m, "sequenceNumber"),
      protocolIdentifier(m, "protocolIdentifier"),
      multiplexCapability(m, "multiplexCapability", 1, 4, 2, multiplex_alternatives_, 0),
      nonStandard(m, "nonStandard"),
      capabilityTable(m, "capabilityTable", 9, 1, &capabilityTableEntry.root),
      capabilityTableEntry(m, "capabilityTableEntry"),
      capabilityDescriptors(m, "capabilityDescriptors", 9, 1, &capabilityDescriptor.root),
      capabilityDescriptor(m, "capabilityDescriptor"),
      components_{&sequenceNumber, &protocolIdentifier, &multiplexCapability, &capabilityTable,
                  &capabilityDescriptors},
      multiplex_alternatives_{&nonStandard.root, nullptr, nullptr, nullptr} {}

// The random number that settles a tie between equal terminal types covers 0..16777215, exactly 24
// bits. Neither component is optional.
MasterSlaveDetermination::MasterSlaveDetermination(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      terminalType(m, "terminalType"),
      statusDeterminationNumber(m, "statusDeterminationNumber", 24),
      components_{&terminalType, &statusDeterminationNumber} {}

// The network part is a fixed 4 octets, an IPv4 address, so no length is sent with it.
// tsapIdentifier carries the port.
IpAddress::IpAddress(uint32_t* m, const char* name)
    : root(m, name, 0, 2, components_, kMandatory, 0),
      network(m, "network", 4),
      tsapIdentifier(m, "tsapIdentifier"),
      components_{&network, &tsapIdentifier} {}

// Unicast and multicast each hold an IP address of their own, and both are traced as "iPAddress",
// so in a trace the enclosing choice tells which one is meant. Both stand at index 0 of their
// inner choice. The inner widths differ, 3 bits for five unicast alternatives and 1 bit for two
// multicast ones.
TransportAddress::TransportAddress(uint32_t* m, const char* name)
    : root(m, name, 1, 2, 1, alternatives_, 0),
      unicastAddress(m, "unicastAddress", 1, 5, 3, unicast_alternatives_, 0),
      unicastIpAddress(m, "iPAddress"),
      multicastAddress(m, "multicastAddress", 1, 2, 1, multicast_alternatives_, 0),
      multicastIpAddress(m, "iPAddress"),
      alternatives_{&unicastAddress, &multicastAddress},
      unicast_alternatives_{&unicastIpAddress.root, nullptr, nullptr, nullptr, nullptr},
      multicast_alternatives_{&multicastIpAddress.root, nullptr} {}

// A dynamic RTP payload type lies in 96..127, which is 32 values, so 5 bits carry the offset from
// 96: type 101 travels as 5. sessionID is given no width while associatedSessionID has 8 bits,
// since aligned PER codes a range of 256 values as a whole aligned octet but one of 255 as a bit
// field. mediaPacketization has a single root alternative, so its index takes no bits and just the
// extension bit is sent. The 11 entries must match kH2250Presence one to one.
H2250LogicalChannelParameters::H2250LogicalChannelParameters(uint32_t* m, const char* name)
    : root(m, name, 1, 11, components_, kH2250Presence, 0),
      nonStandard(m, "nonStandard", 0, 0, &nonStandardParameter.root),
      nonStandardParameter(m, "nonStandardParameter"),
      sessionID(m, "sessionID"),
      associatedSessionID(m, "associatedSessionID", 8),
      mediaChannel(m, "mediaChannel"),
      mediaGuaranteedDelivery(m, "mediaGuaranteedDelivery"),
      mediaControlChannel(m, "mediaControlChannel"),
      mediaControlGuaranteedDelivery(m, "mediaControlGuranteedDelivery"),
      silenceSuppression(m, "silenceSuppression"),
      destination(m, "destination", 1, 2, destination_components_, kMandatory, 0),
      mcuNumber(m, "mcuNumber", 8),
      terminalNumber(m, "terminalNumber", 8),
      dynamicRTPPayloadType(m, "dynamicRTPPayloadType", 5),
      mediaPacketization(m, "mediaPacketization", 1, 1, 0, kNoAlternatives, 0),
      components_{&nonStandard,
                  &sessionID,
                  &associatedSessionID,
                  &mediaChannel.root,
                  &mediaGuaranteedDelivery,
                  &mediaControlChannel.root,
                  &mediaControlGuaranteedDelivery,
                  &silenceSuppression,
                  &destination,
                  &dynamicRTPPayloadType,
                  &mediaPacketization},
      destination_components_{&mcuNumber, &terminalNumber} {}

// The nulls at 0 and 5 keep nullData, video, audio and data at 1 to 4. nullData carries no
// content, but it has a descriptor so that it can be named as the chosen alternative.
DataType::DataType(uint32_t* m, const char* name)
    : root(m, name, 1, 6, 3, alternatives_, 0),
      nullData(m, "nullData"),
      videoData(m, "videoData"),
      audioData(m, "audioData"),
      data(m, "data"),
      alternatives_{nullptr, &nullData, &videoData.root, &audioData.root, &data.root, nullptr} {}

// Three root multiplex alternatives without a descriptor come first, so the H.225.0 parameters
// stand at index 3 and are sent as addition 0, with `none` following as addition 1. The position
// is particular to this choice: the same parameters are at 2 in the reverse direction and at 1 in
// the acknowledgement, so an index must not be carried from one to another.
ForwardLogicalChannelParameters::ForwardLogicalChannelParameters(uint32_t* m, const char* name)
    : root(m, name, 1, 3, components_, kFirstOptional, 0),
      portNumber(m, "portNumber"),
      dataType(m, "dataType"),
      multiplexParameters(m, "multiplexParameters", 1, 3, 2, multiplex_alternatives_, 2),
      h2250LogicalChannelParameters(m, "h2250LogicalChannelParameters"),
      none(m, "none"),
      components_{&portNumber, &dataType.root, &multiplexParameters},
      multiplex_alternatives_{nullptr, nullptr, nullptr, &h2250LogicalChannelParameters.root,
                              &none} {}

// This direction has two root multiplex alternatives where the forward one has three, so the
// H.225.0 parameters move to index 2 but are still addition 0. The multiplex parameters are
// optional here, and the data type is not.
ReverseLogicalChannelParameters::ReverseLogicalChannelParameters(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kSecondOptional, 0),
      dataType(m, "dataType"),
      multiplexParameters(m, "multiplexParameters", 1, 2, 1, multiplex_alternatives_, 1),
      h2250LogicalChannelParameters(m, "h2250LogicalChannelParameters"),
      components_{&dataType.root, &multiplexParameters},
      multiplex_alternatives_{nullptr, nullptr, &h2250LogicalChannelParameters.root} {}

// The reverse parameters are optional, and their presence is what makes the request one for a
// bidirectional channel. The forward part is always coded.
OpenLogicalChannel::OpenLogicalChannel(uint32_t* m, const char* name)
    : root(m, name, 1, 3, components_, kLastOptional, 0),
      forwardLogicalChannelNumber(m, "forwardLogicalChannelNumber"),
      forwardLogicalChannelParameters(m, "forwardLogicalChannelParameters"),
      reverseLogicalChannelParameters(m, "reverseLogicalChannelParameters"),
      components_{&forwardLogicalChannelNumber, &forwardLogicalChannelParameters.root,
                  &reverseLogicalChannelParameters.root} {}

// The reason is an addition, so a peer may send the message without it, and a reader must allow
// for that. Source and reason are choices without content: their index is the whole value, 1 bit
// for the two sources and 2 bits for the three root reasons.
CloseLogicalChannel::CloseLogicalChannel(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 1),
      forwardLogicalChannelNumber(m, "forwardLogicalChannelNumber"),
      source(m, "source", 0, 2, 1, kNoAlternatives, 0),
      reason(m, "reason", 1, 3, 2, kNoAlternatives, 0),
      components_{&forwardLogicalChannelNumber, &source, &reason} {}

// The null between the channel number and the reason holds the place of the first addition.
// Without it the reason would be marked as addition 0 in the extension bitmap instead of addition
// 1.
RequestChannelClose::RequestChannelClose(uint32_t* m, const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 2),
      forwardLogicalChannelNumber(m, "forwardLogicalChannelNumber"),
      reason(m, "reason", 1, 4, 2, kNoAlternatives, 0),
      components_{&forwardLogicalChannelNumber, nullptr, &reason} {}

// The order differs from AudioCapability: G.723.1 is at 11 here but at 8 there, so an index taken
// from a capability cannot be used as a mode unchanged. The two Annex B alternatives do agree, at
// 14 and 15. g723 is a choice of four without extension, and its 2-bit index is the whole value.
AudioMode::AudioMode(uint32_t* m, const char* name)
    : root(m, name, 1, 14, 4, alternatives_, 2),
      nonStandard(m, "nonStandard"),
      g723(m, "g723", 0, 4, 2, kNoAlternatives, 0),
      g729wAnnexB(m, "g729wAnnexB"),
      g729AnnexAwAnnexB(m, "g729AnnexAwAnnexB"),
      alternatives_{&nonStandard.root, nullptr, nullptr,      nullptr,           nullptr, nullptr,
                    nullptr,           nullptr, nullptr,      nullptr,           nullptr, &g723,
                    nullptr,           nullptr, &g729wAnnexB, &g729AnnexAwAnnexB} {}

// The application table has the same 10 + 4 layout as the one in DataApplicationCapability, with
// t38fax again at 12, sent as addition 2. Only that and nonStandard are described.
DataMode::DataMode(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      application(m, "application", 1, 10, 4, application_alternatives_, 4),
      nonStandard(m, "nonStandard"),
      t38fax(m, "t38fax"),
      bitRate(m, "bitRate", 32),
      components_{&application, &bitRate},
      application_alternatives_{&nonStandard.root, nullptr, nullptr,      nullptr, nullptr,
                                nullptr,           nullptr, nullptr,      nullptr, nullptr,
                                nullptr,           nullptr, &t38fax.root, nullptr} {}

// Audio stands at 2 and data at 3 in the type choice, with nulls for 1 and 4. h223ModeParameters
// is described as a plain descriptor and is optional.
ModeElement::ModeElement(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kSecondOptional, 0),
      type(m, "type", 1, 5, 3, type_alternatives_, 0),
      nonStandard(m, "nonStandard"),
      audioMode(m, "audioMode"),
      dataMode(m, "dataMode"),
      h223ModeParameters(m, "h223ModeParameters"),
      components_{&type, &h223ModeParameters},
      type_alternatives_{&nonStandard.root, nullptr, &audioMode.root, &dataMode.root, nullptr} {}

// The outer list holds the alternative modes in order of preference, and each inner list holds the
// elements that make up one of them. As with capability descriptors, a single modeElement subtree
// serves all elements, and the index at both levels selects the one meant.
RequestMode::RequestMode(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      sequenceNumber(m, "sequenceNumber"),
      requestModes(m, "requestModes", 9, 1, &modeDescription),
      modeDescription(m, "modeDescription", 9, 1, &modeElement.root),
      modeElement(m, "modeElement"),
      components_{&sequenceNumber, &requestModes} {}

// One body for messages whose described content is a sequence number alone. The name passed in is
// what tells such messages apart in a trace.
SequenceNumbered::SequenceNumbered(uint32_t* m, const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 0),
      sequenceNumber(m, "sequenceNumber"),
      components_{&sequenceNumber} {}

// The counterpart for messages that are identified by a logical channel number instead of a
// sequence number.
ChannelNumbered::ChannelNumbered(uint32_t* m, const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 0),
      forwardLogicalChannelNumber(m, "forwardLogicalChannelNumber"),
      components_{&forwardLogicalChannelNumber} {}

// Eleven root alternatives give a 4-bit index. The nulls at 0, 6, 7 and 10 keep the others in
// place: requestMode, for one, must stay at 8 although it is the sixth one with a descriptor.
RequestMessage::RequestMessage(uint32_t* m, const char* name)
    : root(m, name, 1, 11, 4, alternatives_, 0),
      masterSlaveDetermination(m, "masterSlaveDetermination"),
      terminalCapabilitySet(m, "terminalCapabilitySet"),
      openLogicalChannel(m, "openLogicalChannel"),
      closeLogicalChannel(m, "closeLogicalChannel"),
      requestChannelClose(m, "requestChannelClose"),
      requestMode(m, "requestMode"),
      roundTripDelayRequest(m, "roundTripDelayRequest"),
      alternatives_{nullptr,
                    &masterSlaveDetermination.root,
                    &terminalCapabilitySet.root,
                    &openLogicalChannel.root,
                    &closeLogicalChannel.root,
                    &requestChannelClose.root,
                    nullptr,
                    nullptr,
                    &requestMode.root,
                    &roundTripDelayRequest.root,
                    nullptr} {}

// The decision is a choice of two without extension, so 1 bit holds the whole answer. No sequence
// number is sent with it.
MasterSlaveDeterminationAck::MasterSlaveDeterminationAck(uint32_t* m, const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 0),
      decision(m, "decision", 0, 2, 1, kNoAlternatives, 0),
      components_{&decision} {}

// There is a single cause, so its index has no bits; the extension bit in front of it is still
// coded.
MasterSlaveDeterminationReject::MasterSlaveDeterminationReject(uint32_t* m, const char* name)
    : root(m, name, 1, 1, components_, kMandatory, 0),
      cause(m, "cause", 1, 1, 0, kNoAlternatives, 0),
      components_{&cause} {}

// All five root components are optional, so each must be checked for presence before it is read.
// sessionID has 8 bits here, for the range 1..255, unlike in H2250LogicalChannelParameters, which
// includes 0 and uses a whole octet. flowControlToZero is the sixth table entry but has no
// presence flag, as it is an addition.
H2250LogicalChannelAckParameters::H2250LogicalChannelAckParameters(uint32_t* m, const char* name)
    : root(m, name, 1, 5, components_, kAllOptional, 1),
      nonStandard(m, "nonStandard", 0, 0, &nonStandardParameter.root),
      nonStandardParameter(m, "nonStandardParameter"),
      sessionID(m, "sessionID", 8),
      mediaChannel(m, "mediaChannel"),
      mediaControlChannel(m, "mediaControlChannel"),
      dynamicRTPPayloadType(m, "dynamicRTPPayloadType", 5),
      flowControlToZero(m, "flowControlToZero"),
      components_{&nonStandard,           &sessionID,
                  &mediaChannel.root,     &mediaControlChannel.root,
                  &dynamicRTPPayloadType, &flowControlToZero} {}

// Only the channel number is mandatory. The multiplex choice has one undescribed root alternative,
// which needs no index bits, and the H.225.0 parameters at index 1 are its first addition.
AckReverseLogicalChannelParameters::AckReverseLogicalChannelParameters(uint32_t* m,
                                                                       const char* name)
    : root(m, name, 1, 3, components_, kLastTwoOptional, 0),
      reverseLogicalChannelNumber(m, "reverseLogicalChannelNumber"),
      portNumber(m, "portNumber"),
      multiplexParameters(m, "multiplexParameters", 1, 1, 0, multiplex_alternatives_, 1),
      h2250LogicalChannelParameters(m, "h2250LogicalChannelParameters"),
      components_{&reverseLogicalChannelNumber, &portNumber, &multiplexParameters},
      multiplex_alternatives_{nullptr, &h2250LogicalChannelParameters.root} {}

// Entries 2 to 4 are additions, with nulls around forwardMultiplexAckParameters to make it
// addition 1. Being an addition, it can be missing even though a media address would be found
// there, so it has to be tested before use. In its choice the H.225.0 parameters are the only root
// alternative, index 0, whereas the reverse parameters have them as an addition.
OpenLogicalChannelAck::OpenLogicalChannelAck(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kSecondOptional, 3),
      forwardLogicalChannelNumber(m, "forwardLogicalChannelNumber"),
      reverseLogicalChannelParameters(m, "reverseLogicalChannelParameters"),
      forwardMultiplexAckParameters(m, "forwardMultiplexAckParameters", 1, 1, 0,
                                    forward_multiplex_alternatives_, 0),
      h2250LogicalChannelAckParameters(m, "h2250LogicalChannelAckParameters"),
      components_{&forwardLogicalChannelNumber, &reverseLogicalChannelParameters.root, nullptr,
                  &forwardMultiplexAckParameters, nullptr},
      forward_multiplex_alternatives_{&h2250LogicalChannelAckParameters.root} {}

// Six root causes take a 3-bit index, and eight more are additions, so the value runs from 0 to
// 13. From 6 on, the wire carries the number less 6: cause 8 goes as addition 2.
OpenLogicalChannelReject::OpenLogicalChannelReject(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      forwardLogicalChannelNumber(m, "forwardLogicalChannelNumber"),
      cause(m, "cause", 1, 6, 3, kNoAlternatives, 8),
      components_{&forwardLogicalChannelNumber, &cause} {}

// Shared by the acknowledgement and the rejection, which differ just in the name and size of their
// choice. The caller must pass a width that fits the count, since nothing here derives one from
// the other: 2 alternatives go with 1 bit, 3 with 2 bits.
RequestModeAnswer::RequestModeAnswer(uint32_t* m, const char* name, const char* choice_name,
                                     uint8_t choice_root_count, uint8_t choice_index_width)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      sequenceNumber(m, "sequenceNumber"),
      choice(m, choice_name, 1, choice_root_count, choice_index_width, kNoAlternatives, 0),
      components_{&sequenceNumber, &choice} {}

// Nineteen root alternatives exceed the 16 that 4 bits can number, hence a 5-bit index. The run of
// five nulls at 9 to 13 puts requestModeAck at 14, requestModeReject at 15 and
// roundTripDelayResponse at 16. These positions have no fixed relation to those in RequestMessage,
// where requestMode is 8.
ResponseMessage::ResponseMessage(uint32_t* m, const char* name)
    : root(m, name, 1, 19, 5, alternatives_, 0),
      masterSlaveDeterminationAck(m, "masterSlaveDeterminationAck"),
      masterSlaveDeterminationReject(m, "masterSlaveDeterminationReject"),
      terminalCapabilitySetAck(m, "terminalCapabilitySetAck"),
      openLogicalChannelAck(m, "openLogicalChannelAck"),
      openLogicalChannelReject(m, "openLogicalChannelReject"),
      closeLogicalChannelAck(m, "closeLogicalChannelAck"),
      requestChannelCloseAck(m, "requestChannelCloseAck"),
      requestModeAck(m, "requestModeAck", "response", 2, 1),
      requestModeReject(m, "requestModeReject", "cause", 3, 2),
      roundTripDelayResponse(m, "roundTripDelayResponse"),
      alternatives_{nullptr,
                    &masterSlaveDeterminationAck.root,
                    &masterSlaveDeterminationReject.root,
                    &terminalCapabilitySetAck.root,
                    nullptr,
                    &openLogicalChannelAck.root,
                    &openLogicalChannelReject.root,
                    &closeLogicalChannelAck.root,
                    &requestChannelCloseAck.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &requestModeAck.root,
                    &requestModeReject.root,
                    &roundTripDelayResponse.root,
                    nullptr,
                    nullptr} {}

// The entry numbers may be left out, while the flag for the multiplex capability is always sent.
// The two lists differ in size range: up to 65535 table entry numbers, with a 16-bit count,
// against up to 256 descriptor numbers.
SendTerminalCapabilitySet::SendTerminalCapabilitySet(uint32_t* m, const char* name)
    : root(m, name, 1, 2, 1, alternatives_, 0),
      specificRequest(m, "specificRequest", 1, 3, specific_components_, kLastTwoOptional, 0),
      multiplexCapability(m, "multiplexCapability"),
      capabilityTableEntryNumbers(m, "capabilityTableEntryNumbers", 16, 1,
                                  &capabilityTableEntryNumber),
      capabilityTableEntryNumber(m, "capabilityTableEntryNumber"),
      capabilityDescriptorNumbers(m, "capabilityDescriptorNumbers", 9, 1,
                                  &capabilityDescriptorNumber),
      capabilityDescriptorNumber(m, "capabilityDescriptorNumber"),
      // H.245's genericRequest: traced under the name of its neighbour.
      genericRequest(m, "specificRequest"),
      alternatives_{&specificRequest, &genericRequest},
      specific_components_{&multiplexCapability, &capabilityTableEntryNumbers,
                           &capabilityDescriptorNumbers} {}

// Scope and restriction are independent choices, both without extension. wholeMultiplex and
// noRestriction carry no content, so choosing them is the entire statement. The rate has 24 bits,
// for 0..16777215.
FlowControlCommand::FlowControlCommand(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kMandatory, 0),
      scope(m, "scope", 0, 3, 2, scope_alternatives_, 0),
      logicalChannelNumber(m, "logicalChannelNumber"),
      resourceID(m, "resourceID"),
      wholeMultiplex(m, "wholeMultiplex"),
      restriction(m, "restriction", 0, 2, 1, restriction_alternatives_, 0),
      maximumBitRate(m, "maximumBitRate", 24),
      noRestriction(m, "noRestriction"),
      components_{&scope, &restriction},
      scope_alternatives_{&logicalChannelNumber, &resourceID, &wholeMultiplex},
      restriction_alternatives_{&maximumBitRate, &noRestriction} {}

// disconnect carries nothing beyond its index, 1. gstnOptions has no alternative descriptors, so
// its 3-bit index out of five is all there is to read.
EndSessionCommand::EndSessionCommand(uint32_t* m, const char* name)
    : root(m, name, 1, 3, 2, alternatives_, 0),
      nonStandard(m, "nonStandard"),
      disconnect(m, "disconnect"),
      gstnOptions(m, "gstnOptions", 1, 5, 3, kNoAlternatives, 0),
      alternatives_{&nonStandard.root, &disconnect, &gstnOptions} {}

// The described commands stand at 2, 4 and 5 of the seven root alternatives. The nulls between and
// around them keep those numbers.
CommandMessage::CommandMessage(uint32_t* m, const char* name)
    : root(m, name, 1, 7, 3, alternatives_, 0),
      sendTerminalCapabilitySet(m, "sendTerminalCapabilitySet"),
      flowControlCommand(m, "flowControlCommand"),
      endSessionCommand(m, "endSessionCommand"),
      alternatives_{nullptr,
                    nullptr,
                    &sendTerminalCapabilitySet.root,
                    nullptr,
                    &flowControlCommand.root,
                    &endSessionCommand.root,
                    nullptr} {}

// signalType is exactly one character, so it goes without a length. Its alphabet of 17 characters
// would need 5 bits, which aligned PER rounds up to 8, so '5' is sent as 35 hex. Duration and rtp
// are optional; inside rtp the two times are optional and the channel number is required.
UserInputSignal::UserInputSignal(uint32_t* m, const char* name)
    : root(m, name, 1, 3, components_, kLastTwoOptional, 0),
      // The permitted alphabet's codes all fit 8 bits, so PER takes the codes as they are.
      signalType(m, "signalType", 1, 1, 0, 8, nullptr),
      duration(m, "duration"),
      rtp(m, "rtp", 1, 3, rtp_components_, kFirstTwoOptional, 0),
      timestamp(m, "timestamp", 32),
      expirationTime(m, "expirationTime", 32),
      logicalChannelNumber(m, "logicalChannelNumber"),
      components_{&signalType, &duration, &rtp},
      rtp_components_{&timestamp, &expirationTime, &logicalChannelNumber} {}

// The same key press can arrive in two forms: as text in alphanumeric, root index 1, or as a
// signal at index 3, which is addition 3 - 2 = 1. A reader has to handle both alternatives.
UserInputIndication::UserInputIndication(uint32_t* m, const char* name)
    : root(m, name, 1, 2, 1, alternatives_, 3),
      nonStandard(m, "nonStandard"),
      // H.245's GeneralString: a length and the octets.
      alphanumeric(m, "alphanumeric", 0, 0, 0, 8, nullptr),
      signal(m, "signal"),
      alternatives_{&nonStandard.root, &alphanumeric, nullptr, &signal.root, nullptr} {}

// The cause is always present and is fully given by its index. The returned function is an
// optional octet string of any length, not decoded further by this tree.
FunctionNotSupported::FunctionNotSupported(uint32_t* m, const char* name)
    : root(m, name, 1, 2, components_, kSecondOptional, 0),
      cause(m, "cause", 1, 3, 2, kNoAlternatives, 0),
      returnedFunction(m, "returnedFunction", 0, 0, 0),
      components_{&cause, &returnedFunction} {}

// userInput at 13 is the last of the 14 root alternatives, and functionNotSupported at 18 is the
// last of the five additions, sent as number 18 - 14 = 4. The long runs of nulls exist to hold
// these positions, so count the entries after changing them: there must be 14 + 5 = 19.
IndicationMessage::IndicationMessage(uint32_t* m, const char* name)
    : root(m, name, 1, 14, 4, alternatives_, 5),
      openLogicalChannelConfirm(m, "openLogicalChannelConfirm"),
      userInput(m, "userInput"),
      functionNotSupported(m, "functionNotSupported"),
      alternatives_{nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &openLogicalChannelConfirm.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &userInput.root,
                    nullptr,
                    nullptr,
                    nullptr,
                    nullptr,
                    &functionNotSupported.root} {}

// The outermost choice, with a 2-bit index: request 0, response 1, command 2, indication 3. The
// index inside the chosen group then selects the message, so both are needed to identify one;
// index 2 means a capability set in a request and a determination reject in a response.
MultimediaSystemControlMessage::MultimediaSystemControlMessage(uint32_t* m, const char* name)
    : root(m, name, 1, 4, 2, alternatives_, 0),
      request(m, "requestMessage"),
      response(m, "responseMessage"),
      command(m, "commandMessage"),
      indication(m, "indicationMessage"),
      alternatives_{&request.root, &response.root, &command.root, &indication.root} {}

// The address of module is handed to the whole tree as its counter, so module must already hold
// its starting value when message is built. That requires it to be declared before message in the
// class.
Descriptors::Descriptors() : message(&module, "MultimediaSystemControlMessage") {}

// The first call builds the tree and later calls return the same object, so descriptors can be
// compared and kept by address. Since C++11 the initialisation of a local static runs once even if
// several threads arrive together.
const Descriptors& descriptors() {
  // Constructed in place and never copied: the tables hold addresses of members of this very
  // object, and a member-wise copy would still point into the original.
  static const Descriptors d;
  return d;
}

}  // namespace h245
