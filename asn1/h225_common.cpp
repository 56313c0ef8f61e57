/*
 * Builds the descriptor tables for the H.225.0 and H.235 types that the message trees have in
 * common. Each constructor passes its base the extension flag, the root count, the address of a
 * table and the number of additions, then constructs the members and fills the table with their
 * addresses. The base receives that address before the table is filled, so it may keep it but must
 * not read through it. Table order is wire order, while ids follow the declaration order of the
 * members. The entries point into the same object, so an instance has to stay where it was built.
 */
#include "h225_common.h"

namespace h225 {

namespace {

constexpr uint8_t O = asn1_sequence::OPTIONAL;
// One byte per root component, in table order, zero meaning mandatory. Eight entries cover the
// longest all-mandatory sequence here, QseriesOptions. Nothing ties this length to the count given
// to the base, so a longer sequence needs a longer array.
constexpr uint8_t kMandatory[8] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kOptional[9] = {O, O, O, O, O, O, O, O, O};
constexpr uint8_t kVendorIdentifier[3] = {0, O, O};
constexpr uint8_t kSupportedPrefix[2] = {O, 0};
// Six optional components give six presence bits; the two booleans at the end are mandatory and
// have none.
constexpr uint8_t kEndpointType[8] = {O, O, O, O, O, O, 0, 0};
// These nine flags cover the root only. The two additions of ClearToken get no flag, because PER
// marks additions in a presence map of their own.
constexpr uint8_t kClearToken[9] = {0, O, O, O, O, O, O, O, O};

// PER puts an extension bit in front of an extensible type and none in front of a closed one, so
// the wrong constant would shift every bit that follows.
constexpr uint8_t kExtensible = 1;
constexpr uint8_t kClosed = 0;

}  // namespace

H221NonStandard::H221NonStandard(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 3, components_, kMandatory, 0),
      t35CountryCode(m, "t35CountryCode"),
      t35Extension(m, "t35Extension"),
      manufacturerCode(m, "manufacturerCode"),
      components_{&t35CountryCode, &t35Extension, &manufacturerCode} {}

// Two root alternatives need one index bit: 0 selects object and 1 selects h221NonStandard, as the
// table order has it.
NonStandardIdentifier::NonStandardIdentifier(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 2, 1, alternatives_, 0),
      object(m, "object"),
      h221NonStandard(m, "h221NonStandard"),
      alternatives_{&object, &h221NonStandard} {}

NonStandardParameter::NonStandardParameter(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kClosed, 2, components_, kMandatory, 0),
      nonStandardIdentifier(m, "nonStandardIdentifier"),
      data(m, "data", 0, 0, 0),
      components_{&nonStandardIdentifier, &data} {}

H235NonStandardParameter::H235NonStandardParameter(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kClosed, 2, components_, kMandatory, 0),
      nonStandardIdentifier(m, "nonStandardIdentifier"),
      data(m, "data", 0, 0, 0),
      components_{&nonStandardIdentifier, &data} {}

// Closed and without optional components, so the coding has no leading bits: the four octets of ip
// come first, then port.
IpAddress::IpAddress(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kClosed, 2, components_, kMandatory, 0),
      ip(m, "ip", 4),
      port(m, "port"),
      components_{&ip, &port} {}

// Seven root alternatives need three index bits even though only index 0 has a descriptor. The
// table is indexed by alternative, so the nulls hold the remaining places.
TransportAddress::TransportAddress(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 7, 3, alternatives_, 0),
      ipAddress(m, "ipAddress"),
      alternatives_{&ipAddress, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr} {}

// An e164 length of 1 to 128 fits a 7-bit count. The alphabet has 13 symbols, hence 4 bits per
// character, and lists them in ascending order as PER numbers them: '#' is 0, '*' is 1, ',' is 2,
// '0' is 3 and '9' is 12. The index width of 1 serves the two root alternatives only; the
// additions start at slot 2.
AliasAddress::AliasAddress(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 2, 1, alternatives_, 4),
      e164(m, "e164", 1, 128, 7, 4, kE164Alphabet),
      h323_ID(m, "h323_ID", 1, 256, 9),
      url_ID(m, "url_ID", 1, 512, 16, 8, nullptr),
      transportID(m, "transportID"),
      alternatives_{&e164, &h323_ID, &url_ID, &transportID, nullptr, nullptr} {}

NonStandardDataOnly::NonStandardDataOnly(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 1, components_, kOptional, 0),
      nonStandardData(m, "nonStandardData"),
      components_{&nonStandardData} {}

SupportedPrefix::SupportedPrefix(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kSupportedPrefix, 0),
      nonStandardData(m, "nonStandardData"),
      prefix(m, "prefix"),
      components_{&nonStandardData, &prefix} {}

// The null in slot 1 keeps supportedPrefixes in place as the second addition; without it the list
// would be taken for the first.
VoiceCaps::VoiceCaps(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 1, components_, kOptional, 2),
      nonStandardData(m, "nonStandardData"),
      supportedPrefixes(m, "supportedPrefixes", "seq"),
      // dataRatesSupported is not described
      components_{&nonStandardData, nullptr, &supportedPrefixes} {}

// Nine root alternatives need four index bits, since three reach only 7 and t120_only is 8.
SupportedProtocols::SupportedProtocols(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 9, 4, alternatives_, 0),
      nonStandardData(m, "nonStandardData"),
      h310(m, "h310"),
      h320(m, "h320"),
      h321(m, "h321"),
      h322(m, "h322"),
      h323(m, "h323"),
      h324(m, "h324"),
      voice(m, "voice"),
      t120_only(m, "t120_only"),
      alternatives_{&nonStandardData, &h310, &h320, &h321, &h322,
                    &h323,            &h324, &voice, &t120_only} {}

// The protocol list holds a single SupportedProtocols descriptor, which serves every element of
// the list however many are coded.
GatewayInfo::GatewayInfo(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kOptional, 0),
      protocol(m, "protocol", "supportedProtocols"),
      nonStandardData(m, "nonStandardData"),
      components_{&protocol, &nonStandardData} {}

VendorIdentifier::VendorIdentifier(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 3, components_, kVendorIdentifier, 0),
      vendor(m, "vendor"),
      productId(m, "productId", 1, 256, 9),
      versionId(m, "versionId", 1, 256, 9),
      components_{&vendor, &productId, &versionId} {}

EndpointType::EndpointType(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 8, components_, kEndpointType, 0),
      nonStandardData(m, "nonStandardData"),
      vendor(m, "vendor"),
      gatekeeper(m, "gatekeeper"),
      gateway(m, "gateway"),
      mcu(m, "mcu"),
      terminal(m, "terminal"),
      mc(m, "mc"),
      undefinedNode(m, "undefinedNode"),
      components_{&nonStandardData, &vendor, &gatekeeper, &gateway,
                  &mcu,             &terminal, &mc,      &undefinedNode} {}

Q954Details::Q954Details(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kMandatory, 0),
      conferenceCalling(m, "conferenceCalling"),
      threePartyService(m, "threePartyService"),
      components_{&conferenceCalling, &threePartyService} {}

QseriesOptions::QseriesOptions(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 8, components_, kMandatory, 0),
      q932Full(m, "q932Full"),
      q951Full(m, "q951Full"),
      q952Full(m, "q952Full"),
      q953Full(m, "q953Full"),
      q955Full(m, "q955Full"),
      q956Full(m, "q956Full"),
      q957Full(m, "q957Full"),
      q954Info(m, "q954Info"),
      components_{&q932Full, &q951Full, &q952Full, &q953Full,
                  &q955Full, &q956Full, &q957Full, &q954Info} {}

CallIdentifier::CallIdentifier(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 1, components_, kMandatory, 0),
      guid(m, "guid", 16),
      components_{&guid} {}

Params::Params(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 2, components_, kOptional, 0),
      ranInt(m, "ranInt", 0),
      iv8(m, "iv8", 8),
      components_{&ranInt, &iv8} {}

// paramS is mandatory although both of its own components are optional. A token without parameters
// therefore still carries it, as one extension bit and two clear presence bits.
HashedToken::HashedToken(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kClosed, 3, components_, kMandatory, 0),
      algorithmOID(m, "algorithmOID"),
      paramS(m, "paramS"),
      hash(m, "hash", 0, 0, 0),
      components_{&algorithmOID, &paramS, &hash} {}

// Slots 0 to 8 are the root and slots 9 and 10 the additions, so the null at 9 keeps sendersID
// second. A challenge has 8 to 128 octets, which is 121 possible lengths and so still takes a
// 7-bit count.
ClearToken::ClearToken(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kExtensible, 9, components_, kClearToken, 2),
      tokenOID(m, "tokenOID"),
      timestamp(m, "timestamp", 32),
      password(m, "password", 1, 128, 7),
      dhkey(m, "dhkey"),
      challenge(m, "challenge", 8, 128, 7),
      random(m, "random", 0),
      certificate(m, "certificate"),
      generalID(m, "generalID", 1, 128, 7),
      nonStandard(m, "nonStandard"),
      sendersID(m, "sendersID", 1, 128, 7),
      // eckasdhkey is not described
      components_{&tokenOID,    &timestamp, &password,    &dhkey,   &challenge, &random,
                  &certificate, &generalID, &nonStandard, nullptr, &sendersID} {}

CryptoHashedToken::CryptoHashedToken(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kClosed, 3, components_, kMandatory, 0),
      tokenOID(m, "tokenOID"),
      hashedVals(m, "hashedVals"),
      token(m, "token"),
      components_{&tokenOID, &hashedVals, &token} {}

CryptoToken::CryptoToken(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 4, 2, alternatives_, 0),
      cryptoHashedToken(m, "cryptoHashedToken"),
      alternatives_{nullptr, nullptr, &cryptoHashedToken, nullptr} {}

CryptoEPPwdHash::CryptoEPPwdHash(uint32_t* m, const char* name)
    : asn1_sequence(m, name, kClosed, 3, components_, kMandatory, 0),
      alias(m, "alias"),
      timestamp(m, "timestamp", 32),
      token(m, "token"),
      components_{&alias, &timestamp, &token} {}

// Slots 0 and 7 must agree with CRYPTO_EP_PWD_HASH and NESTED_CRYPTO_TOKEN. Eight root
// alternatives fill the three index bits exactly, so a nested token has index bits 111, followed
// by the coding of CryptoToken with an index of its own.
CryptoH323Token::CryptoH323Token(uint32_t* m, const char* name)
    : asn1_choice(m, name, kExtensible, 8, 3, alternatives_, 0),
      cryptoEPPwdHash(m, "cryptoEPPwdHash"),
      nestedCryptoToken(m, "nestedCryptoToken"),
      alternatives_{&cryptoEPPwdHash, nullptr, nullptr, nullptr,
                    nullptr,          nullptr, nullptr, &nestedCryptoToken} {}

}  // namespace h225
