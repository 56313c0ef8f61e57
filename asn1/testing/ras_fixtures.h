// The RAS messages the engines send, built as the engines build them, for the encode tests,
// tshark, the mutation runs and the fuzz corpus; and the encode and decode steps the tests of
// the H.225.0 trees share.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "asn1_context.h"
#include "asn1_types.h"
#include "h225_common.h"

namespace ras_fixtures {

using bytes = std::vector<uint8_t>;

// The context size the RAS engines give a message, and the one the fixtures use: an
// information report with many calls outgrows the engines' size (about 50 entries a call).
constexpr int kEntries = 200;
constexpr int kContent = 2400;
constexpr int kLargeEntries = 1000;
constexpr int kLargeContent = 16000;

// The encoding of root from c; empty when the encode fails.
bytes encode(const asn1_type* root, asn1_context& c);
// Decodes wire into c; answers left().
int32_t decode(const asn1_type* root, const bytes& wire, asn1_context& c);

// Puts a SEQUENCE OF at the current level: its count first, then each element under its
// index. For a list nested in element i of an outer list, select i and call it between
// m = outer.enter(c) and c.set_mask(m).
template <class Element>
void put_list(asn1_context& c, const asn1_sequence_of& list, uint32_t count, Element element) {
  c.set_index(0);
  list.put(c, count);
  for (uint32_t i = 0; i < count; ++i) {
    c.set_index(i);
    element(i);
  }
  c.set_index(0);
}

// Values the fixtures put; octet arrays and object identifiers keep the caller's pointer, so
// these live for the program.
extern const uint8_t kLoopback[4];
extern const uint8_t kProtocolIdentifier[];  // 0.0.8.2250.0.4, length-prefixed
extern const uint8_t kConferenceId[16];

void put_ipv4(asn1_context& c, const h225::TransportAddress& t, const uint8_t* ip,
              uint16_t port);
void put_e164(asn1_context& c, const h225::AliasAddress& a, const char* digits);
void put_h323_id(asn1_context& c, const h225::AliasAddress& a, const char16_t* text);
// One cryptoEPPwdHash and one nestedCryptoToken with a cryptoHashedToken whose 96-bit hash
// is all zero (the place the engines patch).
void put_tokens(asn1_context& c, const h225::CryptoTokens& tokens);

// The RasMessage of alternative index whose values fill puts; empty when the encode fails.
bytes build(uint32_t index, const std::function<void(asn1_context&)>& fill);

// One RAS message: its alternative and its encoding.
struct message {
  const char* name;
  uint32_t index;
  bytes wire;
};

// The twenty described alternatives in index order, each with the components the engines
// put (the first request sequence number is 1, the next 2, ...).
std::vector<message> all_messages();

// unregistrationRequest: sequence number seq, one call signalling address, one e164 alias.
bytes unregistration_request(uint16_t seq, const uint8_t* ip, uint16_t port, const char* e164);
// infoRequestResponse with `calls` perCallInfo, each with `sessions` audio sessions.
bytes info_request_response(int calls, int sessions);
// registrationReject for reason `reason`, with `aliases` duplicate aliases when it is
// duplicateAlias.
bytes registration_reject(uint32_t reason, int aliases);

}  // namespace ras_fixtures
