// The H.245 control messages (MULTIMEDIA-SYSTEM-CONTROL, version 2, aligned PER): the subset
// that the H.245 engine sends and reads, root `MultimediaSystemControlMessage`. One descriptor
// module of 1172 descriptors, built as one object, depth-first in component order: every
// struct here declares its members in that order, so member order is id order.
//
// What the engine does not use is left without descriptor: a root alternative so left is read
// as its index alone (right where H.245 gives it NULL), an addition so left is skipped by its
// length and never sent. Later versions' additions are skipped the same way.
//
// Descriptors hold no bounds: an INTEGER whose range starts above 0 is put and got as its
// offset from the lower bound (a capability table entry number 1..65535 as 0..65534, a G.711
// frame count 1..256 as 0..255, a dynamic payload type 96..127 as 0..31).
//
// A shape that occurs in several places (a non-standard parameter, a capability, a transport
// address, the logical-channel parameters) is a separate set of descriptors in each, so that
// its entries in one place never share keys with those in another.
#pragma once

#include <cstdint>

#include "asn1_types.h"

namespace h245 {

// nonStandard (as a component or alternative) or nonStandardParameter (as an element).
struct NonStandardParameter {
  NonStandardParameter(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice nonStandardIdentifier;
  asn1_object_id object;
  asn1_sequence h221NonStandard;
  asn1_int8 t35CountryCode;
  asn1_int8 t35Extension;
  asn1_int16 manufacturerCode;
  asn1_octet_string data;

 private:
  const asn1_type* components_[2];
  const asn1_type* identifier_alternatives_[2];
  const asn1_type* h221_components_[3];
};

struct H261VideoCapability {
  H261VideoCapability(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int qcifMPI;  // 1..4, offset
  asn1_int cifMPI;   // 1..4, offset
  asn1_bool temporalSpatialTradeOffCapability;
  asn1_int maxBitRate;  // 1..19200, offset
  asn1_bool stillimageTransmission;

 private:
  const asn1_type* components_[5];
};

struct H263VideoCapability {
  H263VideoCapability(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int sqcifMPI;  // each MPI 1..32, offset
  asn1_int qcifMPI;
  asn1_int cifMPI;
  asn1_int cif4MPI;
  asn1_int cif16MPI;
  asn1_int maxBitRate;  // 1..192400, offset
  asn1_bool unrestrictedVector;
  asn1_bool arithmeticCoding;
  asn1_bool advancedPrediction;
  asn1_bool pbFrames;
  asn1_bool temporalSpatialTradeOffCapability;
  asn1_int hrd_B;
  asn1_int bppMaxKb;

 private:
  const asn1_type* components_[13];
};

struct VideoCapability {
  VideoCapability(uint32_t* module, const char* name);

  asn1_choice root;
  NonStandardParameter nonStandard;
  H261VideoCapability h261VideoCapability;
  H263VideoCapability h263VideoCapability;

 private:
  const asn1_type* alternatives_[5];
};

struct G7231Capability {
  G7231Capability(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 maxAl_sduAudioFrames;  // 1..256, offset
  asn1_bool silenceSuppression;

 private:
  const asn1_type* components_[2];
};

// Frame counts 1..256, each put as its offset.
struct AudioCapability {
  AudioCapability(uint32_t* module, const char* name);

  asn1_choice root;
  NonStandardParameter nonStandard;
  asn1_int8 g711Alaw64k;
  asn1_int8 g711Alaw56k;
  asn1_int8 g711Ulaw64k;
  asn1_int8 g711Ulaw56k;
  asn1_int8 g722_64k;
  asn1_int8 g722_56k;
  asn1_int8 g722_48k;
  G7231Capability g7231;
  asn1_int8 g728;
  asn1_int8 g729;
  asn1_int8 g729AnnexA;
  asn1_int8 g729wAnnexB;        // addition 0
  asn1_int8 g729AnnexAwAnnexB;  // addition 1

 private:
  const asn1_type* alternatives_[16];
};

// Alternatives 1-6 and additions 0-3 are NULL in H.245 and share the one descriptor `null`:
// only the choice's index tells them apart.
struct DataProtocolCapability {
  DataProtocolCapability(uint32_t* module, const char* name);

  asn1_choice root;
  NonStandardParameter nonStandard;
  asn1_null null;
  asn1_null tcp;  // addition 5
  asn1_null udp;  // addition 6

 private:
  const asn1_type* alternatives_[14];
};

// Its rate management and UDP error correction are choices of NULL alternatives: their index
// is the value.
struct T38FaxProfile {
  T38FaxProfile(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_bool fillBitRemoval;
  asn1_bool transcodingJBIG;
  asn1_bool transcodingMMR;
  asn1_int8 version;                 // addition 0
  asn1_choice t38FaxRateManagement;  // addition 1
  asn1_sequence t38FaxUdpOptions;    // addition 2
  asn1_int t38FaxMaxBuffer;          // unconstrained
  asn1_int t38FaxMaxDatagram;        // unconstrained
  asn1_choice t38FaxUdpEC;

 private:
  const asn1_type* components_[6];
  const asn1_type* udp_options_components_[3];
};

struct T38Fax {
  T38Fax(uint32_t* module, const char* name);

  asn1_sequence root;
  DataProtocolCapability t38FaxProtocol;
  T38FaxProfile t38FaxProfile;

 private:
  const asn1_type* components_[2];
};

struct DataApplicationCapability {
  DataApplicationCapability(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice application;
  NonStandardParameter nonStandard;
  DataProtocolCapability t120;
  DataProtocolCapability dsm_cc;
  DataProtocolCapability userData;
  DataProtocolCapability t434;
  DataProtocolCapability h224;
  asn1_null dsvdControl;
  DataProtocolCapability h222DataPartitioning;
  T38Fax t38fax;  // addition 2 of application
  asn1_int maxBitRate;

 private:
  const asn1_type* components_[2];
  const asn1_type* application_alternatives_[14];
};

struct UserInputCapability {
  UserInputCapability(uint32_t* module, const char* name);

  asn1_choice root;
  asn1_sequence_of nonStandard;
  NonStandardParameter nonStandardParameter;

 private:
  const asn1_type* alternatives_[6];
};

struct Capability {
  Capability(uint32_t* module, const char* name);

  asn1_choice root;
  NonStandardParameter nonStandard;
  VideoCapability receiveVideoCapability;
  VideoCapability transmitVideoCapability;
  VideoCapability receiveAndTransmitVideoCapability;
  AudioCapability receiveAudioCapability;
  AudioCapability transmitAudioCapability;
  AudioCapability receiveAndTransmitAudioCapability;
  DataApplicationCapability receiveDataApplicationCapability;
  DataApplicationCapability transmitDataApplicationCapability;
  DataApplicationCapability receiveAndTransmitDataApplicationCapability;
  UserInputCapability receiveUserInputCapability;             // addition 3
  UserInputCapability transmitUserInputCapability;            // addition 4
  UserInputCapability receiveAndTransmitUserInputCapability;  // addition 5

 private:
  const asn1_type* alternatives_[18];
};

struct CapabilityTableEntry {
  CapabilityTableEntry(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 capabilityTableEntryNumber;  // offset
  Capability capability;

 private:
  const asn1_type* components_[2];
};

// Three list levels: descriptors, their simultaneous sets, the entry numbers of each set.
struct CapabilityDescriptor {
  CapabilityDescriptor(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 capabilityDescriptorNumber;
  asn1_sequence_of simultaneousCapabilities;
  asn1_sequence_of alternativeCapabilitySet;
  asn1_int16 capabilityTableEntryNumber;  // offset

 private:
  const asn1_type* components_[2];
};

struct TerminalCapabilitySet {
  TerminalCapabilitySet(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 sequenceNumber;
  asn1_object_id protocolIdentifier;
  asn1_choice multiplexCapability;
  NonStandardParameter nonStandard;
  asn1_sequence_of capabilityTable;
  CapabilityTableEntry capabilityTableEntry;
  asn1_sequence_of capabilityDescriptors;
  CapabilityDescriptor capabilityDescriptor;

 private:
  const asn1_type* components_[5];
  const asn1_type* multiplex_alternatives_[4];
};

struct MasterSlaveDetermination {
  MasterSlaveDetermination(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 terminalType;
  asn1_int statusDeterminationNumber;

 private:
  const asn1_type* components_[2];
};

struct IpAddress {
  IpAddress(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_octet_array network;
  asn1_int16 tsapIdentifier;

 private:
  const asn1_type* components_[2];
};

// mediaChannel or mediaControlChannel: IPv4 only.
struct TransportAddress {
  TransportAddress(uint32_t* module, const char* name);

  asn1_choice root;
  asn1_choice unicastAddress;
  IpAddress unicastIpAddress;
  asn1_choice multicastAddress;
  IpAddress multicastIpAddress;

 private:
  const asn1_type* alternatives_[2];
  const asn1_type* unicast_alternatives_[5];
  const asn1_type* multicast_alternatives_[2];
};

struct H2250LogicalChannelParameters {
  H2250LogicalChannelParameters(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_sequence_of nonStandard;
  NonStandardParameter nonStandardParameter;
  asn1_int8 sessionID;
  asn1_int associatedSessionID;  // 1..255, offset
  TransportAddress mediaChannel;
  asn1_bool mediaGuaranteedDelivery;
  TransportAddress mediaControlChannel;
  asn1_bool mediaControlGuaranteedDelivery;
  asn1_bool silenceSuppression;
  asn1_sequence destination;
  asn1_int mcuNumber;
  asn1_int terminalNumber;
  asn1_int dynamicRTPPayloadType;  // 96..127, offset
  asn1_choice mediaPacketization;

 private:
  const asn1_type* components_[11];
  const asn1_type* destination_components_[2];
};

struct DataType {
  DataType(uint32_t* module, const char* name);

  asn1_choice root;
  asn1_null nullData;
  VideoCapability videoData;
  AudioCapability audioData;
  DataApplicationCapability data;

 private:
  const asn1_type* alternatives_[6];
};

struct ForwardLogicalChannelParameters {
  ForwardLogicalChannelParameters(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 portNumber;
  DataType dataType;
  asn1_choice multiplexParameters;
  H2250LogicalChannelParameters h2250LogicalChannelParameters;  // addition 0
  asn1_null none;                                               // addition 1

 private:
  const asn1_type* components_[3];
  const asn1_type* multiplex_alternatives_[5];
};

struct ReverseLogicalChannelParameters {
  ReverseLogicalChannelParameters(uint32_t* module, const char* name);

  asn1_sequence root;
  DataType dataType;
  asn1_choice multiplexParameters;
  H2250LogicalChannelParameters h2250LogicalChannelParameters;  // addition 0

 private:
  const asn1_type* components_[2];
  const asn1_type* multiplex_alternatives_[3];
};

// Also a root of its own: the open-logical-channel structures of fast start.
struct OpenLogicalChannel {
  OpenLogicalChannel(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forwardLogicalChannelNumber;  // 1..65535, offset
  ForwardLogicalChannelParameters forwardLogicalChannelParameters;
  ReverseLogicalChannelParameters reverseLogicalChannelParameters;

 private:
  const asn1_type* components_[3];
};

struct CloseLogicalChannel {
  CloseLogicalChannel(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forwardLogicalChannelNumber;
  asn1_choice source;
  asn1_choice reason;  // addition 0

 private:
  const asn1_type* components_[3];
};

struct RequestChannelClose {
  RequestChannelClose(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forwardLogicalChannelNumber;
  asn1_choice reason;  // addition 1

 private:
  const asn1_type* components_[3];
};

struct AudioMode {
  AudioMode(uint32_t* module, const char* name);

  asn1_choice root;
  NonStandardParameter nonStandard;
  asn1_choice g723;
  asn1_int8 g729wAnnexB;        // addition 0
  asn1_int8 g729AnnexAwAnnexB;  // addition 1

 private:
  const asn1_type* alternatives_[16];
};

struct DataMode {
  DataMode(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice application;
  NonStandardParameter nonStandard;
  T38Fax t38fax;  // addition 2 of application
  asn1_int bitRate;

 private:
  const asn1_type* components_[2];
  const asn1_type* application_alternatives_[14];
};

// h223ModeParameters is a single bit here: a mode element that carries H.223 parameters is
// not decodable, and the engine never sends one.
struct ModeElement {
  ModeElement(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice type;
  NonStandardParameter nonStandard;
  AudioMode audioMode;
  DataMode dataMode;
  asn1_bool h223ModeParameters;

 private:
  const asn1_type* components_[2];
  const asn1_type* type_alternatives_[5];
};

// Two list levels: the mode descriptions, the elements of each.
struct RequestMode {
  RequestMode(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 sequenceNumber;
  asn1_sequence_of requestModes;
  asn1_sequence_of modeDescription;
  ModeElement modeElement;

 private:
  const asn1_type* components_[2];
};

// A message of one sequence number: terminalCapabilitySetAck, roundTripDelayRequest and
// roundTripDelayResponse.
struct SequenceNumbered {
  SequenceNumbered(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int8 sequenceNumber;

 private:
  const asn1_type* components_[1];
};

// A message of one logical channel number: closeLogicalChannelAck, requestChannelCloseAck and
// openLogicalChannelConfirm.
struct ChannelNumbered {
  ChannelNumbered(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forwardLogicalChannelNumber;

 private:
  const asn1_type* components_[1];
};

struct RequestMessage {
  RequestMessage(uint32_t* module, const char* name);

  asn1_choice root;
  MasterSlaveDetermination masterSlaveDetermination;
  TerminalCapabilitySet terminalCapabilitySet;
  OpenLogicalChannel openLogicalChannel;
  CloseLogicalChannel closeLogicalChannel;
  RequestChannelClose requestChannelClose;
  RequestMode requestMode;
  SequenceNumbered roundTripDelayRequest;

 private:
  const asn1_type* alternatives_[11];
};

struct MasterSlaveDeterminationAck {
  MasterSlaveDeterminationAck(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice decision;  // 0 master, 1 slave

 private:
  const asn1_type* components_[1];
};

struct MasterSlaveDeterminationReject {
  MasterSlaveDeterminationReject(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice cause;

 private:
  const asn1_type* components_[1];
};

struct H2250LogicalChannelAckParameters {
  H2250LogicalChannelAckParameters(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_sequence_of nonStandard;
  NonStandardParameter nonStandardParameter;
  asn1_int sessionID;  // 1..255, offset
  TransportAddress mediaChannel;
  TransportAddress mediaControlChannel;
  asn1_int dynamicRTPPayloadType;  // 96..127, offset
  asn1_bool flowControlToZero;     // addition 0

 private:
  const asn1_type* components_[6];
};

struct AckReverseLogicalChannelParameters {
  AckReverseLogicalChannelParameters(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 reverseLogicalChannelNumber;  // offset
  asn1_int16 portNumber;
  asn1_choice multiplexParameters;
  H2250LogicalChannelParameters h2250LogicalChannelParameters;  // addition 0

 private:
  const asn1_type* components_[3];
  const asn1_type* multiplex_alternatives_[2];
};

struct OpenLogicalChannelAck {
  OpenLogicalChannelAck(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forwardLogicalChannelNumber;
  AckReverseLogicalChannelParameters reverseLogicalChannelParameters;
  asn1_choice forwardMultiplexAckParameters;  // addition 1
  H2250LogicalChannelAckParameters h2250LogicalChannelAckParameters;

 private:
  const asn1_type* components_[5];
  const asn1_type* forward_multiplex_alternatives_[1];
};

struct OpenLogicalChannelReject {
  OpenLogicalChannelReject(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_int16 forwardLogicalChannelNumber;
  asn1_choice cause;

 private:
  const asn1_type* components_[2];
};

// requestModeAck (response) and requestModeReject (cause): a sequence number and a choice of
// NULL alternatives.
struct RequestModeAnswer {
  RequestModeAnswer(uint32_t* module, const char* name, const char* choice_name,
                    uint8_t choice_root_count, uint8_t choice_index_width);

  asn1_sequence root;
  asn1_int8 sequenceNumber;
  asn1_choice choice;

 private:
  const asn1_type* components_[2];
};

struct ResponseMessage {
  ResponseMessage(uint32_t* module, const char* name);

  asn1_choice root;
  MasterSlaveDeterminationAck masterSlaveDeterminationAck;
  MasterSlaveDeterminationReject masterSlaveDeterminationReject;
  SequenceNumbered terminalCapabilitySetAck;
  OpenLogicalChannelAck openLogicalChannelAck;
  OpenLogicalChannelReject openLogicalChannelReject;
  ChannelNumbered closeLogicalChannelAck;
  ChannelNumbered requestChannelCloseAck;
  RequestModeAnswer requestModeAck;     // choice: response
  RequestModeAnswer requestModeReject;  // choice: cause
  SequenceNumbered roundTripDelayResponse;

 private:
  const asn1_type* alternatives_[19];
};

// Alternative 0, specificRequest, names what is asked for; alternative 1 (H.245's
// genericRequest) asks for everything.
struct SendTerminalCapabilitySet {
  SendTerminalCapabilitySet(uint32_t* module, const char* name);

  asn1_choice root;
  asn1_sequence specificRequest;
  asn1_bool multiplexCapability;
  asn1_sequence_of capabilityTableEntryNumbers;
  asn1_int16 capabilityTableEntryNumber;  // offset
  asn1_sequence_of capabilityDescriptorNumbers;
  asn1_int8 capabilityDescriptorNumber;
  asn1_null genericRequest;

 private:
  const asn1_type* alternatives_[2];
  const asn1_type* specific_components_[3];
};

struct FlowControlCommand {
  FlowControlCommand(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice scope;
  asn1_int16 logicalChannelNumber;  // offset
  asn1_int16 resourceID;
  asn1_null wholeMultiplex;
  asn1_choice restriction;
  asn1_int maximumBitRate;
  asn1_null noRestriction;

 private:
  const asn1_type* components_[2];
  const asn1_type* scope_alternatives_[3];
  const asn1_type* restriction_alternatives_[2];
};

struct EndSessionCommand {
  EndSessionCommand(uint32_t* module, const char* name);

  asn1_choice root;
  NonStandardParameter nonStandard;
  asn1_null disconnect;
  asn1_choice gstnOptions;

 private:
  const asn1_type* alternatives_[3];
};

struct CommandMessage {
  CommandMessage(uint32_t* module, const char* name);

  asn1_choice root;
  SendTerminalCapabilitySet sendTerminalCapabilitySet;
  FlowControlCommand flowControlCommand;
  EndSessionCommand endSessionCommand;

 private:
  const asn1_type* alternatives_[7];
};

// signalType is one character of "0123456789#*ABCD!".
struct UserInputSignal {
  UserInputSignal(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_ia5_string signalType;
  asn1_int16 duration;  // 1..65535, offset
  asn1_sequence rtp;
  asn1_int timestamp;
  asn1_int expirationTime;
  asn1_int16 logicalChannelNumber;  // offset

 private:
  const asn1_type* components_[3];
  const asn1_type* rtp_components_[3];
};

struct UserInputIndication {
  UserInputIndication(uint32_t* module, const char* name);

  asn1_choice root;
  NonStandardParameter nonStandard;
  asn1_ia5_string alphanumeric;
  UserInputSignal signal;  // addition 1

 private:
  const asn1_type* alternatives_[5];
};

struct FunctionNotSupported {
  FunctionNotSupported(uint32_t* module, const char* name);

  asn1_sequence root;
  asn1_choice cause;
  asn1_octet_string returnedFunction;

 private:
  const asn1_type* components_[2];
};

struct IndicationMessage {
  IndicationMessage(uint32_t* module, const char* name);

  asn1_choice root;
  ChannelNumbered openLogicalChannelConfirm;
  UserInputIndication userInput;
  FunctionNotSupported functionNotSupported;  // addition 4

 private:
  const asn1_type* alternatives_[19];
};

struct MultimediaSystemControlMessage {
  MultimediaSystemControlMessage(uint32_t* module, const char* name);

  asn1_choice root;
  RequestMessage request;
  ResponseMessage response;
  CommandMessage command;
  IndicationMessage indication;

 private:
  const asn1_type* alternatives_[4];
};

struct Descriptors {
  Descriptors();

  uint32_t module = 0;  // 1172 once built
  MultimediaSystemControlMessage message;
};

// Built on first use (so never before what it needs, whatever the link order).
const Descriptors& descriptors();

}  // namespace h245
