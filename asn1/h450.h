// The H.450 descriptor module: the supplementary-service APDU (H4501SupplementaryService) that
// the H.450 engine codes into each octet string of `h4501SupplementaryService`, the Remote
// Operations frame inside it, the resolvers that find an operation's argument and result from
// its code, and the system's two private operations.
//
// Ids: the argument and result types (h450_types.h) and the private arguments 0-1762,
// `h450Argument` 1763, `h450Result` 1764, `h450Error` 1765, the Remote Operations choice
// 1766-1790, the supplementary-service sequence 1791-1813. The whole module is one object
// (h450::Descriptors), so its ids never depend on the order of static initialisers.
//
// The private operations are invoked with a global code: the private identifier
// 1.3.6.1.4.1.<enterprise>.2 and one more arc, 1 media information, 2 remote control. Any peer
// can send them: this module only decodes them; the engines decide whom to obey.
#pragma once

#include <cstdint>
#include <span>

#include "asn1_types.h"
#include "h225_common.h"
#include "h450_types.h"
#include "oid.h"

// The enterprise arc under which the operator's private operations live: both peers of the
// private operations must use the same, and a build for an operator sets the operator's own
// (-DBRENMOOR_H450_ENTERPRISE=N). The default is the number reserved for documentation, which
// no operator owns.
#ifndef BRENMOOR_H450_ENTERPRISE
#define BRENMOOR_H450_ENTERPRISE 32473
#endif

namespace h450 {

inline constexpr uint32_t kPrivateEnterprise = BRENMOOR_H450_ENTERPRISE;
inline constexpr uint32_t kPrivateMediaInfo = 1;
inline constexpr uint32_t kPrivateRemoteControl = 2;

// ---- the private operations' arguments

// The media statistics of one direction of a call.
struct MediaInfo : asn1_sequence {
  MediaInfo(uint32_t* m, const char* name);
  asn1_int16 coder;
  asn1_int16 packet;
  asn1_bool sc;
  asn1_bool cn;
  asn1_int rtpRoundTripAverage;
  asn1_int rtpRoundTripMaximum;
  asn1_int rtpJitterAverage;
  asn1_int rtpJitterMaximum;
  asn1_int rtpPacketLoss;

 private:
  const asn1_type* components_[9];
};

struct MediaInfoArgs : asn1_sequence {
  MediaInfoArgs(uint32_t* m, const char* name);
  MediaInfo primaryReceive;
  MediaInfo primaryTransmit;

 private:
  const asn1_type* components_[2];
};

// `control` carries only the index of the control operation (0 or 1; above 1 an extension
// index without content).
struct RemoteControlArgs : asn1_sequence {
  RemoteControlArgs(uint32_t* m, const char* name);
  asn1_choice control;

 private:
  const asn1_type* components_[1];
};

// ---- the Remote Operations frame

// An operation or error code.
struct Code : asn1_choice {
  static constexpr uint32_t LOCAL = 0;
  static constexpr uint32_t GLOBAL = 1;

  Code(uint32_t* m, const char* name);
  asn1_int local;
  asn1_object_id global;

 private:
  const asn1_type* alternatives_[2];
};

struct Invoke : asn1_sequence {
  Invoke(uint32_t* m, const char* name, const asn1_any* argument);
  asn1_int16 invokeId;
  asn1_int linkId;
  Code opcode;

 private:
  const asn1_type* components_[4];
};

struct ResultOf : asn1_sequence {
  ResultOf(uint32_t* m, const char* name, const asn1_any* result);
  Code opcode;

 private:
  const asn1_type* components_[2];
};

struct ReturnResult : asn1_sequence {
  ReturnResult(uint32_t* m, const char* name, const asn1_any* result);
  asn1_int invokeId;
  ResultOf result;

 private:
  const asn1_type* components_[2];
};

struct ReturnError : asn1_sequence {
  ReturnError(uint32_t* m, const char* name, const asn1_any* error);
  asn1_int invokeId;
  Code errcode;

 private:
  const asn1_type* components_[3];
};

struct Problem : asn1_choice {
  Problem(uint32_t* m, const char* name);
  asn1_int general;
  asn1_int invoke;
  asn1_int returnResult;
  asn1_int returnError;

 private:
  const asn1_type* alternatives_[4];
};

struct Reject : asn1_sequence {
  Reject(uint32_t* m, const char* name);
  asn1_int invokeId;
  Problem problem;

 private:
  const asn1_type* components_[2];
};

struct Ros : asn1_choice {
  static constexpr uint32_t INVOKE = 0;
  static constexpr uint32_t RETURN_RESULT = 1;
  static constexpr uint32_t RETURN_ERROR = 2;
  static constexpr uint32_t REJECT = 3;

  Ros(uint32_t* m, const char* name, const asn1_any* argument, const asn1_any* result,
      const asn1_any* error);
  Invoke invoke;
  ReturnResult result;
  ReturnError returnError;
  Reject reject;

 private:
  const asn1_type* alternatives_[4];
};

// ---- the supplementary-service APDU

struct NetworkFacilityExtension : asn1_sequence {
  NetworkFacilityExtension(uint32_t* m, const char* name);
  asn1_choice sourceEntity;  // endpoint, anyEntity
  h225::AliasAddress sourceEntityAddress;
  asn1_choice destinationEntity;
  h225::AliasAddress destinationEntityAddress;

 private:
  const asn1_type* components_[4];
};

struct ServiceApdus : asn1_choice {
  ServiceApdus(uint32_t* m, const char* name, const Ros* ros);
  asn1_sequence_of rosApdus;

 private:
  const asn1_type* alternatives_[1];
};

struct SupplementaryService : asn1_sequence {
  SupplementaryService(uint32_t* m, const char* name, const Ros* ros);
  NetworkFacilityExtension networkFacilityExtension;
  // discardAnyUnrecognizedInvokePdu, clearCallIfAnyInvokePduNotRecognized,
  // rejectAnyUnrecognizedInvokePdu
  asn1_choice interpretationApdu;
  ServiceApdus serviceApdu;

 private:
  const asn1_type* components_[3];
};

// ---- the open types and their resolvers

struct Descriptors;

// The argument of an invoke: by the local code's row of the operation table, or by the
// private identifier's next arc for a global code.
struct ArgumentType : asn1_any {
  ArgumentType(uint32_t* m, const Descriptors& d) : asn1_any(m, "h450Argument"), d(d) {}
  const asn1_type* resolve(const asn1_context_base& c) const override;
  const Descriptors& d;
};

// The result of a return result: by the local code's row; global codes have none.
struct ResultType : asn1_any {
  ResultType(uint32_t* m, const Descriptors& d) : asn1_any(m, "h450Result"), d(d) {}
  const asn1_type* resolve(const asn1_context_base& c) const override;
  const Descriptors& d;
};

// Error parameters are never coded: a received one is skipped by its length.
using ErrorType = asn1_any;

// One row of the operation table: a local code, its argument and its result (none where the
// operation has none).
struct Operation {
  uint32_t code;
  const asn1_type* argument;
  const asn1_type* result;
};

// The whole module, built in this order.
struct Descriptors {
  Descriptors();

  // The row of a local code, or none for a code the system does not code.
  const Operation* operation(uint32_t local_code) const;
  std::span<const Operation> operations() const { return operations_; }
  // The private argument a global code names, or none.
  const asn1_type* private_argument(const uint8_t* global_code) const;

  uint32_t module = 0;
  Types types;
  // Length-prefixed contents: the private identifier and its two operation codes.
  object_id privateIdentifier;
  object_id mediaInfoCode;
  object_id remoteControlCode;
  MediaInfoArgs mediaInfoArgs;
  RemoteControlArgs remoteControlArgs;
  ArgumentType h450Argument;
  ResultType h450Result;
  ErrorType h450Error;
  Ros ros;
  SupplementaryService apdu;

 private:
  static constexpr int kOperations = 42;
  Operation operations_[kOperations];
};

// Built on first use (so never before what it needs, whatever the link order).
const Descriptors& descriptors();

}  // namespace h450
