// H.225.0 user information: the tree's ids, the engine's messages both ways, byte rows of
// the additions and empty alternatives, and what a peer's newer or broken messages do.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "asn1_stream.h"
#include "asn1_test_support.h"
#include "h225_uuie.h"
#include "h235_hash.h"
#include "ras_fixtures.h"
#include "uuie_fixtures.h"

using namespace asn1_test;
using namespace h225;
using ras_fixtures::decode;
using ras_fixtures::encode;

namespace {

using context = test_context<uuie_fixtures::kEntries, uuie_fixtures::kContent>;

const uint8_t* const kProtocolV4 = ras_fixtures::kProtocolIdentifier;

const H323_UserInformation& root() { return h225_uuie().h323_UserInformation; }
const H323_UU_PDU& pdu() { return root().h323_uu_pdu; }
const H323MessageBody& body() { return pdu().h323_message_body; }

void put_header(asn1_context& c, uint32_t index) {
  root().put(c);
  pdu().put(c);
  body().put(c, index);
}

void put_call_identifier(const CallIdentifier& id, asn1_context& c) {
  id.put(c);
  id.guid.put(c, uuie_fixtures::kCallId);
}

// A SETUP with its mandatory components only: a bare endpoint type, conference goal and
// call type as given.
void put_bare_setup(asn1_context& c, uint32_t goal) {
  const Setup_UUIE& s = body().setup;
  put_header(c, BODY_SETUP);
  s.put(c);
  s.protocolIdentifier.put(c, kProtocolV4);
  s.sourceInfo.put(c);
  s.sourceInfo.mc.put(c, false);
  s.sourceInfo.undefinedNode.put(c, false);
  s.activeMC.put(c, false);
  s.conferenceID.put(c, uuie_fixtures::kConferenceId);
  s.conferenceGoal.put(c, goal);
  s.callType.put(c, 0);
}

bytes encode_with(const std::function<void(asn1_context&)>& fill) {
  context ctx;
  fill(ctx.c);
  return encode(&root(), ctx.c);
}

bytes hex(const std::string& text) {
  bytes b;
  std::istringstream in(text);
  unsigned octet = 0;
  while (in >> std::hex >> octet) b.push_back(static_cast<uint8_t>(octet));
  return b;
}

std::string guid_of(const asn1_octet_array& a, const asn1_context& c) {
  const uint8_t* g = a.get(c);
  return g != nullptr ? std::string(reinterpret_cast<const char*>(g), 16) : std::string();
}

const std::string kCallId(reinterpret_cast<const char*>(uuie_fixtures::kCallId), 16);
// A bare SETUP's root after its first octet: the protocol identifier, the endpoint type's and
// activeMC's bits, the conference identifier.
const std::string kPrefix =
    "06 00 08 91 4A 00 04 00 00 C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 CA CB CC CD CE CF";

}  // namespace

TEST(Uuie, TreeTakesIds0To1493InComponentOrder) {
  const uuie_descriptors& t = h225_uuie();
  EXPECT_EQ(t.module, 1494u);
  EXPECT_EQ(root().id, 0);
  EXPECT_EQ(pdu().id, 1);
  EXPECT_EQ(body().id, 2);
  EXPECT_EQ(body().setup.id, 3);
  EXPECT_EQ(body().callProceeding.id, 275);  // the SETUP holds 272 descriptors
  EXPECT_EQ(pdu().provisionalRespToH245Tunneling.id, 1490);
  EXPECT_EQ(root().user_data.id, 1491);
  EXPECT_EQ(root().user_data.user_information.id, 1493);
}

TEST(Uuie, DescriptorNamesKeepTheirSpellings) {
  EXPECT_STREQ(body().alerting.protocolIdentifier.name, "protoclIdentifier");
  EXPECT_STREQ(body().releaseComplete.protocolIdentifier.name, "protocolIdentiofier");
  EXPECT_STREQ(body().setup.remoteExtensionAddress.name, "h245Address");
  EXPECT_STREQ(body().progress.cryptoTokens.name, "CryptoTokens");
  EXPECT_STREQ(body().progress.tokens.element.name, "Tokens");
  EXPECT_STREQ(body().facility.alternativeAliasAddress.element.name, "alternativeAliasAddress");
}

// Every message the engine sends decodes cleanly and encodes again to the same octets.
TEST(Uuie, EngineMessagesRoundTrip) {
  for (const uuie_fixtures::message& m : uuie_fixtures::messages()) {
    SCOPED_TRACE(m.name);
    ASSERT_FALSE(m.uuie.empty());
    context back;
    ASSERT_EQ(decode(&root(), m.uuie, back.c), 0);
    back.c.index = 0;
    back.c.mask = 0xFFFF;
    EXPECT_EQ(encode(&root(), back.c), m.uuie);
  }
}

TEST(Uuie, SetupReadsBackWhatWasPut) {
  context back;
  ASSERT_EQ(decode(&root(), uuie_fixtures::setup(GOAL_CREATE), back.c), 0);
  const Setup_UUIE& s = body().setup;
  EXPECT_EQ(body().get(back.c), BODY_SETUP);
  ASSERT_EQ(s.sourceAddress.get(back.c), 2u);
  back.c.set_index(0);
  int32_t n = 0;
  const char16_t* h323_id = s.sourceAddress.element.h323_ID.get(back.c, &n);
  EXPECT_EQ(std::u16string(h323_id, static_cast<size_t>(n)), u"alice");
  back.c.set_index(1);
  EXPECT_STREQ(s.sourceAddress.element.e164.get(back.c, &n), "1234");
  back.c.set_index(0);
  EXPECT_EQ(s.destCallSignalAddress.ipAddress.port.get(back.c), 1720u);
  EXPECT_EQ(guid_of(s.callIdentifier.guid, back.c), kCallId);
  EXPECT_TRUE(s.symmetricOperationRequired.present(back.c));
  const uint8_t* olc = s.fastStart.element.get(back.c, &n);
  EXPECT_EQ(bytes(olc, olc + n), uuie_fixtures::kFastStartChannel);
  EXPECT_TRUE(pdu().h245Tunneling.get(back.c));
}

// The signalling engine checks a received SETUP's token in place: the hash that the codec
// recorded inside the token list is the one the accessor reads and overwrites in the packet.
TEST(Uuie, SetupTokenHashIsPatchedInThePacket) {
  packet* p = packet_of(uuie_fixtures::setup(GOAL_CREATE));
  context rx;
  asn1_in in(p);
  rx.c.read(&root(), in);
  ASSERT_EQ(in.left(), 0);
  const CryptoTokens& tokens = body().setup.cryptoTokens;
  const asn1_bitstring& hash = tokens.element.nestedCryptoToken.cryptoHashedToken.token.hash;
  ASSERT_EQ(tokens.get(rx.c), 2u);
  rx.c.set_index(1);
  h235_hash place(hash, rx.c, p);
  const uint8_t zero[h235_hash::kOctets] = {};
  const uint8_t mac[h235_hash::kOctets] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  ASSERT_TRUE(place.valid());
  EXPECT_TRUE(place.matches(zero));
  EXPECT_TRUE(place.write(mac));

  context again;
  ASSERT_EQ(decode(&root(), bytes_of(p), again.c), 0);
  again.c.set_index(1);
  int32_t bits = 0;
  const uint8_t* octets = hash.get(again.c, &bits);
  ASSERT_EQ(bits, h235_hash::kBits);
  EXPECT_EQ(bytes(octets, octets + h235_hash::kOctets), bytes(mac, mac + h235_hash::kOctets));
  delete p;
}

// Byte rows: the addition bitmap of the SETUP is 26 bits wide whatever is present, and every
// empty addition or empty extension alternative takes the two octets 01 00.
TEST(Uuie, AdditionsAndEmptyAlternativesByteRows) {
  struct row {
    const char* what;
    std::function<void(asn1_context&)> fill;
    std::string wire;
  };
  const Setup_UUIE& s = body().setup;
  const row rows[] = {
      {"SETUP with callIdentifier: count 25, bitmap 001 then 23 zeros",
       [&](asn1_context& c) {
         put_bare_setup(c, GOAL_CREATE);
         put_call_identifier(s.callIdentifier, c);
       },
       "00 80 " + kPrefix +
           " 00 C9 00 00 00 11 00 10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F"},
      {"SETUP with symmetricOperationRequired: the 18th bit, 01 00",
       [&](asn1_context& c) {
         put_bare_setup(c, GOAL_CREATE);
         s.symmetricOperationRequired.put(c);
       },
       "00 80 " + kPrefix + " 00 C8 00 02 00 01 00"},
      {"conferenceGoal callIndependentSupplementaryService: 1, 0 000001, 01 00",
       [&](asn1_context& c) { put_bare_setup(c, GOAL_CALL_INDEPENDENT_SUPPLEMENTARY_SERVICE); },
       "00 00 " + kPrefix + " 81 01 00 00"},
      {"the empty body",
       [&](asn1_context& c) {
         put_header(c, BODY_EMPTY);
         body().empty.put(c);
       },
       "08 10 01 00"},
      {"provisionalRespToH245Tunneling: count 8, bitmap 000000100",
       [&](asn1_context& c) {
         put_header(c, BODY_EMPTY);
         pdu().provisionalRespToH245Tunneling.put(c);
       },
       "28 10 01 00 10 04 01 00"},
      {"information with fastConnectRefused: count 5, bitmap 000010",
       [&](asn1_context& c) {
         put_header(c, BODY_INFORMATION);
         body().information.put(c);
         body().information.protocolIdentifier.put(c, kProtocolV4);
         body().information.fastConnectRefused.put(c);
       },
       "04 80 06 00 08 91 4A 00 04 0A 10 01 00"},
      {"release complete, reason securityDenied (addition 1)",
       [&](asn1_context& c) {
         put_header(c, BODY_RELEASE_COMPLETE);
         body().releaseComplete.put(c);
         body().releaseComplete.protocolIdentifier.put(c, kProtocolV4);
         body().releaseComplete.reason.put(c, 13);
       },
       "05 40 06 00 08 91 4A 00 04 81 01 00"},
      {"release complete without reason: the protocol identifier only",
       [&](asn1_context& c) {
         put_header(c, BODY_RELEASE_COMPLETE);
         body().releaseComplete.put(c);
         body().releaseComplete.protocolIdentifier.put(c, kProtocolV4);
       },
       "05 00 06 00 08 91 4A 00 04"},
      {"facility, reason transportedInformation (addition 6)",
       [&](asn1_context& c) {
         put_header(c, BODY_FACILITY);
         body().facility.put(c);
         body().facility.protocolIdentifier.put(c, kProtocolV4);
         body().facility.reason.put(c, Facility_UUIE::TRANSPORTED_INFORMATION);
       },
       "06 00 06 00 08 91 4A 00 04 86 01 00"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    const bytes wire = encode_with(r.fill);
    EXPECT_EQ(wire, hex(r.wire));
    context back;
    EXPECT_EQ(decode(&root(), wire, back.c), 0);
  }
}

// A newer peer's CONNECT carries connectedAddress (addition 9): it is skipped by its length
// and the additions before and after it keep their values.
TEST(Uuie, ConnectSkipsConnectedAddress) {
  // Connect-UUIE with connectedAddress described, over the tree's own members; the alias list
  // takes ids far above the tree's, so their keys never meet.
  struct newer_peer {
    uint32_t module = 60000;
    Aliases connectedAddress{&module, "connectedAddress", "aliasAddress"};
    const Connect_UUIE& k = body().connect;
    const CallAdditions& a = k.additions;
    const asn1_type* components[4 + 15] = {
        &k.protocolIdentifier, &k.h245Address, &k.destinationInfo, &k.conferenceID,
        &a.callIdentifier, nullptr, nullptr, &a.cryptoTokens, &a.fastStart, &a.multipleCalls,
        &a.maintainConnection, nullptr, &connectedAddress, nullptr, nullptr,
        &a.fastConnectRefused, nullptr, nullptr, nullptr};
    const uint8_t presence[4] = {0, asn1_sequence::OPTIONAL, 0, 0};
    asn1_sequence connect{&module, "connect", 1, 4, components, presence, 15};
  };
  static const newer_peer peer;
  const Connect_UUIE& k = body().connect;
  const CallAdditions& a = k.additions;
  context ctx;
  asn1_context& c = ctx.c;
  peer.connect.put(c);
  k.protocolIdentifier.put(c, kProtocolV4);
  k.destinationInfo.put(c);
  k.destinationInfo.mc.put(c, false);
  k.destinationInfo.undefinedNode.put(c, false);
  k.conferenceID.put(c, uuie_fixtures::kConferenceId);
  put_call_identifier(a.callIdentifier, c);
  a.maintainConnection.put(c, true);
  peer.connectedAddress.put(c, 1);
  peer.connectedAddress.element.put(c, AliasAddress::E164);
  peer.connectedAddress.element.e164.put(c, "777", 3);
  a.fastConnectRefused.put(c);
  bytes wire = encode(&peer.connect, c);
  ASSERT_FALSE(wire.empty());
  // The CONNECT body begins on an octet boundary after the index octet 02 (no PDU additions).
  wire.insert(wire.begin(), 0x02);

  trace_capture lines;
  context back(true);
  EXPECT_EQ(decode(&root(), wire, back.c), 0);
  EXPECT_EQ(body().get(back.c), BODY_CONNECT);
  EXPECT_EQ(guid_of(a.callIdentifier.guid, back.c), kCallId);
  EXPECT_TRUE(a.maintainConnection.present(back.c));
  EXPECT_TRUE(a.maintainConnection.get(back.c));
  EXPECT_TRUE(a.fastConnectRefused.present(back.c));
  bool skipped = false;
  for (const std::string& line : trace_capture::lines()) {
    skipped = skipped || line.find("unknown ext=8, len=") != std::string::npos;
  }
  EXPECT_TRUE(skipped);
}

// A peer's NOTIFY with its tokens component (not described here) cannot be decoded.
TEST(Uuie, NotifyWithTokensFailsToDecode) {
  bytes wire = uuie_fixtures::notify();
  // The body index (addition 5), its length octet, then the body: extension bit, tokens bit.
  ASSERT_EQ(bytes(wire.begin(), wire.begin() + 2), (bytes{0x08, 0x50}));
  ASSERT_EQ(wire[3] & 0xC0, 0);
  context clean;
  ASSERT_EQ(decode(&root(), wire, clean.c), 0);
  wire[3] |= 0x40;
  context back;
  EXPECT_LT(decode(&root(), wire, back.c), 0);
}

// Bodies that are not described (status, a later version's) decode as their bare index.
TEST(Uuie, UndescribedBodiesKeepTheirIndex) {
  const struct {
    bytes wire;
    uint32_t index;
  } rows[] = {
      {{0x08, 0x20, 0x02, 0xAA, 0xBB}, BODY_STATUS},
      {{0x08, 0x70, 0x01, 0x00}, 7 + 7},  // an addition after notify
  };
  for (const auto& r : rows) {
    context back;
    EXPECT_EQ(decode(&root(), r.wire, back.c), 0);
    EXPECT_EQ(body().get(back.c), r.index);
  }
}

TEST(Uuie, UserDataLengthIsChecked) {
  const UserData& u = root().user_data;
  for (const int length : {1, 131, 132}) {
    SCOPED_TRACE(length);
    const bytes octets(static_cast<size_t>(length), 0x5A);
    const bytes wire = encode_with([&](asn1_context& c) {
      put_header(c, BODY_EMPTY);
      u.put(c);
      u.protocol_discriminator.put(c, 5);
      u.user_information.put(c, octets.data(), length);
    });
    EXPECT_EQ(wire.empty(), length > 131);
  }
}
