// The H.225.0 (version 4) types that the user information, the RAS messages and the H.450
// arguments share: non-standard parameters, transport and alias addresses, endpoint types, the
// call identifier, the Q-series options and the H.235 tokens.
//
// A common type is never shared between trees: each place that holds one constructs its own
// instance into the module of its tree, so every instance has ids of its own. A class takes
// its own id first (it is the sequence or choice descriptor), then its members take theirs in
// declaration order, depth first; the tables come last and take none. Members are named after
// the components, so engines reach them as `msg.rasAddress.ipAddress.port`.
//
// Only what the engines use is described: a table entry of none is a component the codec
// leaves out (see asn1_types.h), and such root entries are all optional.
#pragma once

#include <cstdint>

#include "asn1_types.h"

namespace h225 {

// A SEQUENCE OF holding its element (count width 0, lower bound 0 unless given otherwise).
// The element's constructor takes the module, its own name and then any further arguments.
template <class Element>
struct list_of : asn1_sequence_of {
  template <class... Args>
  list_of(uint32_t* m, const char* name, const char* element_name, Args... args)
      : asn1_sequence_of(m, name, 0, 0, &element), element(m, element_name, args...) {}
  Element element;
};

// A CHOICE whose alternatives are all NULL (reasons, call types and models): no alternative
// table, so every index, root or addition, travels as the bare index.
struct NullChoice : asn1_choice {
  NullChoice(uint32_t* m, const char* name, uint8_t root_count, uint8_t index_width)
      : asn1_choice(m, name, 1, root_count, index_width, nullptr, 0) {}
};

struct H221NonStandard : asn1_sequence {
  H221NonStandard(uint32_t* m, const char* name);
  asn1_int8 t35CountryCode;
  asn1_int8 t35Extension;
  asn1_int16 manufacturerCode;

 private:
  const asn1_type* components_[3];
};

struct NonStandardIdentifier : asn1_choice {
  NonStandardIdentifier(uint32_t* m, const char* name);
  asn1_object_id object;
  H221NonStandard h221NonStandard;

 private:
  const asn1_type* alternatives_[2];
};

struct NonStandardParameter : asn1_sequence {
  NonStandardParameter(uint32_t* m, const char* name);
  NonStandardIdentifier nonStandardIdentifier;
  asn1_octet_string data;

 private:
  const asn1_type* components_[2];
};

// The H.235 form: the identifier is an object identifier only.
struct H235NonStandardParameter : asn1_sequence {
  H235NonStandardParameter(uint32_t* m, const char* name);
  asn1_object_id nonStandardIdentifier;
  asn1_octet_string data;

 private:
  const asn1_type* components_[2];
};

struct IpAddress : asn1_sequence {
  IpAddress(uint32_t* m, const char* name);
  asn1_octet_array ip;
  asn1_int16 port;

 private:
  const asn1_type* components_[2];
};

// Only IPv4 is described; the other six root alternatives cannot be decoded.
struct TransportAddress : asn1_choice {
  TransportAddress(uint32_t* m, const char* name);
  IpAddress ipAddress;

 private:
  const asn1_type* alternatives_[7];
};

// Root indexes 0 e164, 1 h323_ID; additions 2 url_ID, 3 transportID (email-ID 4 and
// partyNumber 5 decode as their bare index).
struct AliasAddress : asn1_choice {
  static constexpr uint32_t E164 = 0;
  static constexpr uint32_t H323_ID = 1;
  static constexpr uint32_t URL_ID = 2;
  static constexpr uint32_t TRANSPORT_ID = 3;
  static constexpr const char* kE164Alphabet = "#*,0123456789";

  AliasAddress(uint32_t* m, const char* name);
  asn1_ia5_string e164;
  asn1_word_string h323_ID;
  asn1_ia5_string url_ID;
  TransportAddress transportID;

 private:
  const asn1_type* alternatives_[6];
};

// GatekeeperInfo, McuInfo, TerminalInfo and the capability sets of SupportedProtocols: a
// sequence whose only described component is its non-standard data.
struct NonStandardDataOnly : asn1_sequence {
  NonStandardDataOnly(uint32_t* m, const char* name);
  NonStandardParameter nonStandardData;

 private:
  const asn1_type* components_[1];
};
using GatekeeperInfo = NonStandardDataOnly;
using McuInfo = NonStandardDataOnly;
using TerminalInfo = NonStandardDataOnly;
using H310Caps = NonStandardDataOnly;
using H320Caps = NonStandardDataOnly;
using H32xCaps = NonStandardDataOnly;  // H321Caps to H324Caps
using T120OnlyCaps = NonStandardDataOnly;

struct SupportedPrefix : asn1_sequence {
  SupportedPrefix(uint32_t* m, const char* name);
  NonStandardParameter nonStandardData;
  AliasAddress prefix;

 private:
  const asn1_type* components_[2];
};

struct VoiceCaps : asn1_sequence {
  VoiceCaps(uint32_t* m, const char* name);
  NonStandardParameter nonStandardData;
  list_of<SupportedPrefix> supportedPrefixes;

 private:
  const asn1_type* components_[3];
};

struct SupportedProtocols : asn1_choice {
  SupportedProtocols(uint32_t* m, const char* name);
  NonStandardParameter nonStandardData;
  H310Caps h310;
  H320Caps h320;
  H32xCaps h321;
  H32xCaps h322;
  H32xCaps h323;
  H32xCaps h324;
  VoiceCaps voice;
  T120OnlyCaps t120_only;

 private:
  const asn1_type* alternatives_[9];
};

struct GatewayInfo : asn1_sequence {
  GatewayInfo(uint32_t* m, const char* name);
  list_of<SupportedProtocols> protocol;
  NonStandardParameter nonStandardData;

 private:
  const asn1_type* components_[2];
};

struct VendorIdentifier : asn1_sequence {
  VendorIdentifier(uint32_t* m, const char* name);
  H221NonStandard vendor;
  asn1_octet_string productId;
  asn1_octet_string versionId;

 private:
  const asn1_type* components_[3];
};

struct EndpointType : asn1_sequence {
  EndpointType(uint32_t* m, const char* name);
  NonStandardParameter nonStandardData;
  VendorIdentifier vendor;
  GatekeeperInfo gatekeeper;
  GatewayInfo gateway;
  McuInfo mcu;
  TerminalInfo terminal;
  asn1_bool mc;
  asn1_bool undefinedNode;

 private:
  const asn1_type* components_[8];
};

struct Q954Details : asn1_sequence {
  Q954Details(uint32_t* m, const char* name);
  asn1_bool conferenceCalling;
  asn1_bool threePartyService;

 private:
  const asn1_type* components_[2];
};

struct QseriesOptions : asn1_sequence {
  QseriesOptions(uint32_t* m, const char* name);
  asn1_bool q932Full;
  asn1_bool q951Full;
  asn1_bool q952Full;
  asn1_bool q953Full;
  asn1_bool q955Full;
  asn1_bool q956Full;
  asn1_bool q957Full;
  Q954Details q954Info;

 private:
  const asn1_type* components_[8];
};

struct CallIdentifier : asn1_sequence {
  CallIdentifier(uint32_t* m, const char* name);
  asn1_octet_array guid;

 private:
  const asn1_type* components_[1];
};

struct Params : asn1_sequence {
  Params(uint32_t* m, const char* name);
  asn1_int ranInt;
  asn1_octet_array iv8;

 private:
  const asn1_type* components_[2];
};

// The `hash` bit string records where its octets lie in the encoded or received message; the
// engines patch it only through h235_hash (h235_hash.h).
struct HashedToken : asn1_sequence {
  HashedToken(uint32_t* m, const char* name);
  asn1_object_id algorithmOID;
  Params paramS;
  asn1_bitstring hash;

 private:
  const asn1_type* components_[3];
};

// `dhkey` and `certificate` stand as NULL: their presence bits are coded, their contents are
// not described, so a clear token carrying either cannot be decoded.
struct ClearToken : asn1_sequence {
  ClearToken(uint32_t* m, const char* name);
  asn1_object_id tokenOID;
  asn1_int timestamp;
  asn1_word_string password;
  asn1_null dhkey;
  asn1_octet_string challenge;
  asn1_int random;
  asn1_null certificate;
  asn1_word_string generalID;
  H235NonStandardParameter nonStandard;
  asn1_word_string sendersID;

 private:
  const asn1_type* components_[11];
};

struct CryptoHashedToken : asn1_sequence {
  CryptoHashedToken(uint32_t* m, const char* name);
  asn1_object_id tokenOID;
  ClearToken hashedVals;
  HashedToken token;

 private:
  const asn1_type* components_[3];
};

// Root index 2 cryptoHashedToken; the others cannot be decoded.
struct CryptoToken : asn1_choice {
  static constexpr uint32_t CRYPTO_HASHED_TOKEN = 2;

  CryptoToken(uint32_t* m, const char* name);
  CryptoHashedToken cryptoHashedToken;

 private:
  const asn1_type* alternatives_[4];
};

struct CryptoEPPwdHash : asn1_sequence {
  CryptoEPPwdHash(uint32_t* m, const char* name);
  AliasAddress alias;
  asn1_int timestamp;
  HashedToken token;

 private:
  const asn1_type* components_[3];
};

// Root indexes 0 cryptoEPPwdHash and 7 nestedCryptoToken; the six between cannot be decoded.
struct CryptoH323Token : asn1_choice {
  static constexpr uint32_t CRYPTO_EP_PWD_HASH = 0;
  static constexpr uint32_t NESTED_CRYPTO_TOKEN = 7;

  CryptoH323Token(uint32_t* m, const char* name);
  CryptoEPPwdHash cryptoEPPwdHash;
  CryptoToken nestedCryptoToken;

 private:
  const asn1_type* alternatives_[8];
};

// BMPString (1..128): gatekeeper and endpoint identifiers.
struct Identifier : asn1_word_string {
  Identifier(uint32_t* m, const char* name) : asn1_word_string(m, name, 1, 128, 7) {}
};

// INTEGER width 32: bandWidth, timeToLive, ssrc.
struct Int32 : asn1_int {
  Int32(uint32_t* m, const char* name) : asn1_int(m, name, 32) {}
};

// OCTETS[16]: conference identifiers.
struct ConferenceId : asn1_octet_array {
  ConferenceId(uint32_t* m, const char* name) : asn1_octet_array(m, name, 16) {}
};

// Alias and address lists (count width 0).
using Aliases = list_of<AliasAddress>;
using TransportAddresses = list_of<TransportAddress>;

// The token list, named `cryptoTokens` with elements `cryptoTokens` wherever it occurs.
struct CryptoTokens : list_of<CryptoH323Token> {
  CryptoTokens(uint32_t* m, const char* name) : list_of(m, name, "cryptoTokens") {}
};

}  // namespace h225
