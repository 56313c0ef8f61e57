/*
 * Builds one linked tree of ASN.1 descriptors for the supplementary-service APDU and finds the
 * type of an operation's open argument or result while a message is coded. The Descriptors
 * constructor creates the parts in declaration order, numbers them through one shared counter and
 * ends with a table tying local operation codes to their types. During coding, the open types'
 * resolve methods read the opcode already held in the context, then look it up in that table or,
 * for a global code, among the private arguments. Coded values stay in the context, so the tree
 * itself remains constant.
 */
#include "h450.h"

#include <iterator>

namespace h450 {

namespace {

constexpr uint8_t O = asn1_sequence::OPTIONAL;
constexpr uint8_t kExtensible = 1;
constexpr uint8_t kClosed = 0;

// Nine entries fit the longest user, MediaInfo; shorter all-mandatory sequences pass the same
// table with their own component count. A longer sequence would need a longer table.
constexpr uint8_t kMandatory[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kOptional[2] = {O, O};
// Entries match components_ by position: invokeId and opcode are mandatory, linkId and the
// argument optional. Reorder the two arrays together.
constexpr uint8_t kInvoke[4] = {0, O, 0, O};
// The result is optional as a whole, so a bare acknowledgement carries invokeId alone, with
// neither opcode nor open type.
constexpr uint8_t kReturnResult[2] = {0, O};
constexpr uint8_t kReturnError[3] = {0, 0, O};
constexpr uint8_t kNetworkFacilityExtension[4] = {0, O, 0, O};
constexpr uint8_t kSupplementaryService[3] = {O, O, 0};

// Arcs of the private identifier 1.3.6.1.4.1.<enterprise>.2.
constexpr uint32_t kPrivateArcs[] = {1, 3, 6, 1, 4, 1, kPrivateEnterprise, 2};

// Appends one arc to the length-prefixed identifier; arc 2, for example, gives the remote control
// code, the private identifier followed by .2.
object_id private_code(const object_id& identifier, uint32_t arc) {
  object_id code;
  oid_append(code, identifier.bytes, 1, &arc);
  return code;
}

object_id private_identifier() {
  object_id identifier;
  oid_encode(identifier, static_cast<int>(std::size(kPrivateArcs)), kPrivateArcs);
  return identifier;
}

}  // namespace

// ---- the private arguments

MediaInfo::MediaInfo(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 9, components_, kMandatory, 0),
      coder(m, "coder"),
      packet(m, "packet"),
      sc(m, "sc"),
      cn(m, "cn"),
      rtpRoundTripAverage(m, "rtpRoundTripAverage", 32),
      rtpRoundTripMaximum(m, "rtpRoundTripMaximum", 32),
      rtpJitterAverage(m, "rtpJitterAverage", 32),
      rtpJitterMaximum(m, "rtpJitterMaximum", 32),
      rtpPacketLoss(m, "rtpPacketLoss", 32),
      components_{&coder,
                  &packet,
                  &sc,
                  &cn,
                  &rtpRoundTripAverage,
                  &rtpRoundTripMaximum,
                  &rtpJitterAverage,
                  &rtpJitterMaximum,
                  &rtpPacketLoss} {}

// The base receives the address of components_ before that array is filled, because bases are
// constructed first; it can keep the pointer but must not read through it yet. The same holds for
// the other descriptors here.
MediaInfoArgs::MediaInfoArgs(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kOptional, 0),
      primaryReceive(m, "primaryReceive"),
      primaryTransmit(m, "primaryTransmit"),
      components_{&primaryReceive, &primaryTransmit} {}

// The choice has no table of alternatives (nullptr): its two root alternatives need one index bit
// and have no content to describe.
RemoteControlArgs::RemoteControlArgs(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 1, components_, kMandatory, 0),
      control(m, "control", kExtensible, 2, 1, nullptr, 0),
      components_{&control} {}

// ---- the Remote Operations frame

Code::Code(uint32_t* m, const char* name)
    : asn1_choice(m, name, kClosed, 2, 1, alternatives_, 0),
      local(m, "local", 0),
      global(m, "global"),
      alternatives_{&local, &global} {}

// The argument is an open type owned by Descriptors, not a member, so it fills the fourth slot by
// pointer and must outlive this frame. It follows opcode because its type is resolved from the
// opcode.
Invoke::Invoke(uint32_t* m, const char* name, const asn1_any* argument)
    : asn1_sequence(m, name, kClosed, 4, components_, kInvoke, 0),
      invokeId(m, "invokeId"),
      linkId(m, "linkId", 0),
      opcode(m, "opcode"),
      components_{&invokeId, &linkId, &opcode, argument} {}

// Both parts are mandatory, so a result value is never coded without the opcode that its resolver
// needs.
ResultOf::ResultOf(uint32_t* m, const char* name, const asn1_any* result)
    : asn1_sequence(m, name, kClosed, 2, components_, kMandatory, 0),
      opcode(m, "opcode"),
      components_{&opcode, result} {}

// The parameter result hides the member of the same name; this->result takes the address of the
// member descriptor, not of the pointer parameter.
ReturnResult::ReturnResult(uint32_t* m, const char* name, const asn1_any* result)
    : asn1_sequence(m, name, kClosed, 2, components_, kReturnResult, 0),
      invokeId(m, "invokeId", 0),
      result(m, "result", result),
      components_{&invokeId, &this->result} {}

ReturnError::ReturnError(uint32_t* m, const char* name, const asn1_any* error)
    : asn1_sequence(m, name, kClosed, 3, components_, kReturnError, 0),
      invokeId(m, "invokeId", 0),
      errcode(m, "errcode"),
      components_{&invokeId, &errcode, error} {}

Problem::Problem(uint32_t* m, const char* name)
    : asn1_choice(m, name, kClosed, 4, 2, alternatives_, 0),
      general(m, "general", 0),
      invoke(m, "invoke", 0),
      returnResult(m, "returnResult", 0),
      returnError(m, "returnError", 0),
      alternatives_{&general, &invoke, &returnResult, &returnError} {}

Reject::Reject(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kClosed, 2, components_, kMandatory, 0),
      invokeId(m, "invokeId", 0),
      problem(m, "problem"),
      components_{&invokeId, &problem} {}

// The order of alternatives_ must agree with the constants INVOKE to REJECT (0 to 3), since the
// choice index selects the slot. Four root alternatives take two index bits.
Ros::Ros(uint32_t* m, const char* name, const asn1_any* argument, const asn1_any* result,
         const asn1_any* error)
    : asn1_choice(m, name, kClosed, 4, 2, alternatives_, 0),
      invoke(m, "invoke", argument),
      result(m, "result", result),
      returnError(m, "returnError", error),
      reject(m, "reject"),
      alternatives_{&invoke, &this->result, &returnError, &reject} {}

// ---- the supplementary-service APDU

NetworkFacilityExtension::NetworkFacilityExtension(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 4, components_, kNetworkFacilityExtension, 0),
      sourceEntity(m, "sourceEntity", kExtensible, 2, 1, nullptr, 0),
      sourceEntityAddress(m, "sourceEntityAddress"),
      destinationEntity(m, "destinationEntity", kExtensible, 2, 1, nullptr, 0),
      destinationEntityAddress(m, "destinationEntityAddress"),
      components_{&sourceEntity, &sourceEntityAddress, &destinationEntity,
                  &destinationEntityAddress} {}

// A single root alternative needs no index bits. The list's element type is the shared ros
// descriptor, which must therefore be constructed earlier.
ServiceApdus::ServiceApdus(uint32_t* m, const char* name, const Ros* ros)
    : asn1_choice(m, name, kExtensible, 1, 0, alternatives_, 0),
      rosApdus(m, "rosApdus", 0, 0, ros),
      alternatives_{&rosApdus} {}

SupplementaryService::SupplementaryService(uint32_t* m, const char* name, const Ros* ros)
    : asn1_sequence(m, name, kExtensible, 3, components_, kSupplementaryService, 0),
      networkFacilityExtension(m, "networkFacilityExtension"),
      interpretationApdu(m, "interpretationApdu", kExtensible, 3, 2, nullptr, 0),
      serviceApdu(m, "serviceApdu", ros),
      components_{&networkFacilityExtension, &interpretationApdu, &serviceApdu} {}

// ---- the resolvers

// The opcode is coded before the open type, so its entry is in the context when the codec
// asks for the argument or the result of the element being coded.
const asn1_type* ArgumentType::resolve(const asn1_context_base& c) const {
  // Local code 9 leads to ctInitiateArg. A null return means that no type is known, either because
  // the code has no row or because its row has no argument.
  const Code& opcode = d.ros.invoke.opcode;
  if (opcode.local.present(c)) {
    const Operation* row = d.operation(opcode.local.get(c));
    return row != nullptr ? row->argument : nullptr;
  }
  // With no local code present, a null here means that the global alternative is absent too, so it
  // is tested before the identifier is matched.
  const uint8_t* global = opcode.global.get(c);
  return global != nullptr ? d.private_argument(global) : nullptr;
}

const asn1_type* ResultType::resolve(const asn1_context_base& c) const {
  // The first result is the frame's ReturnResult, the second the ResultOf inside it. Code 17 gives
  // intResultList, while code 12 has a row but no result and yields null like an unknown code.
  const asn1_int& local = d.ros.result.result.opcode.local;
  if (!local.present(c)) return nullptr;
  const Operation* row = d.operation(local.get(c));
  return row != nullptr ? row->result : nullptr;
}

const Operation* Descriptors::operation(uint32_t local_code) const {
  // The rows are grouped by service rather than sorted (27, 40, 28), so the search is linear; on a
  // duplicate code the first row would win. The returned pointer refers into the table and lives
  // as long as the Descriptors object.
  for (const Operation& row : operations_) {
    if (row.code == local_code) return &row;
  }
  return nullptr;
}

const asn1_type* Descriptors::private_argument(const uint8_t* global_code) const {
  uint32_t arc = 0;
  // Only a match giving one arc after the private identifier counts. Arc 1 selects media
  // information and arc 2 remote control; another arc, such as 3, falls through to null.
  if (oid_match(global_code, privateIdentifier.bytes, 1, &arc) != 1) return nullptr;
  if (arc == kPrivateMediaInfo) return &mediaInfoArgs;
  if (arc == kPrivateRemoteControl) return &remoteControlArgs;
  return nullptr;
}

// Member order matters: the counter starts at 0 before types uses it, the identifier precedes the
// two codes derived from it, and ros precedes apdu. The open types receive *this while it is still
// incomplete, so they only bind the reference. The table must have exactly kOperations (42) rows:
// more do not compile, and fewer leave zeroed rows with code 0 visible through operations().
Descriptors::Descriptors()
    : types(&module),
      privateIdentifier(private_identifier()),
      mediaInfoCode(private_code(privateIdentifier, kPrivateMediaInfo)),
      remoteControlCode(private_code(privateIdentifier, kPrivateRemoteControl)),
      mediaInfoArgs(&module, "MorvaselkinMediaInfoArgs"),
      remoteControlArgs(&module, "MorvaselkinRemoteControlArgs"),
      h450Argument(&module, *this),
      h450Result(&module, *this),
      h450Error(&module, "h450Error"),
      ros(&module, "h4501", &h450Argument, &h450Result, &h450Error),
      apdu(&module, "h4501", &ros),
      operations_{
          // H.450.8 name identification
          {0, &types.nameIdentificationArg, nullptr},
          {1, &types.nameIdentificationArg, nullptr},
          {2, &types.nameIdentificationArg, nullptr},
          {3, &types.nameIdentificationArg, nullptr},
          // H.450.2 call transfer: identify, abandon, initiate, setup, complete
          {7, &types.dummy, &types.ctIdentifyRes},
          {8, &types.dummy, &types.dummy},
          {9, &types.ctInitiateArg, &types.dummy},
          {10, &types.ctSetupArg, &types.dummy},
          {12, &types.ctCompleteArg, nullptr},
          // H.450.3 diversion
          {15, &types.activateDiversionQ, nullptr},
          {16, &types.deactivateDiversionQ, nullptr},
          {17, &types.interrogateDiversionQ, &types.intResultList},
          {18, &types.checkRestrictionArgs, &types.dummy},
          {19, &types.callReroutingArgs, nullptr},
          {20, &types.divertingLegInformation1, nullptr},
          {21, &types.divertingLegInformation2, nullptr},
          {22, &types.divertingLegInformation3, nullptr},
          {100, &types.divertingLegInformation4, nullptr},
          // H.450.9 call completion: ccnrRequest, ccbsRequest, cancel, exec possible, resume,
          // ringout, suspend
          {27, &types.ccRequestArg, &types.ccRequestRes},
          {40, &types.ccRequestArg, &types.ccRequestRes},
          {28, &types.ccArg, nullptr},
          {29, &types.ccArg, nullptr},
          {33, &types.ccArg, nullptr},
          {31, &types.ccShortArg, nullptr},
          {32, &types.ccShortArg, nullptr},
          // H.450.7 message waiting
          {80, &types.mwiActivateArg, &types.mwiDummyRes},
          {81, &types.mwiDeactivateArg, &types.mwiDummyRes},
          {82, &types.mwiInterrogateArg, &types.mwiInterrogateRes},
          // H.450.4 hold: notifications, remote hold and retrieve
          {101, &types.holdArgs, &types.holdArgs},
          {102, &types.holdArgs, &types.holdArgs},
          {103, &types.holdArgs, &types.holdArgs},
          {104, &types.holdArgs, &types.holdArgs},
          // H.450.6 call waiting
          {105, &types.callWaitingArg, nullptr},
          // H.450.5 park and pickup
          {106, &types.cpRequestArg, &types.cpRequestRes},
          {107, &types.cpSetupArg, &types.cpSetupRes},
          {108, &types.groupIndicationOnArg, &types.groupIndicationOnRes},
          {109, &types.groupIndicationOffArg, &types.groupIndicationOffRes},
          {110, &types.pickuprequArg, &types.pickuprequRes},
          {111, &types.pickupArg, &types.pickupRes},
          {112, &types.pickExeArg, &types.pickExeRes},
          {113, &types.cpNotifyArg, nullptr},
          {114, &types.cpickupNotifyArg, nullptr},
      } {}

const Descriptors& descriptors() {
  // A function-local static is initialised once, even when threads race for the first call, and is
  // never moved, so pointers and references between its members stay valid until program exit.
  static const Descriptors d;
  return d;
}

}  // namespace h450
