// RAS messages: the tree's ids, the wire of the rows peers rely on (URQ, the addition bitmaps
// of DRJ, ACF and RRQ), every fixture decoding back cleanly, and what a received message keeps
// or skips (duplicate aliases, unknown additions, a report of many calls, the token list).
#include <gtest/gtest.h>

#include <string>

#include "asn1_test_support.h"
#include "h225_ras.h"
#include "ras_fixtures.h"

using namespace asn1_test;
using namespace ras_fixtures;

namespace {

// Encodes RAS messages through one shared descriptor tree, compares chosen octets with the
// expected wire, and decodes messages to read their values back. The tree holds no message: put,
// get and present all work on the context they are handed, so a decoded message lives in its
// test's context. Elements of a list share a single descriptor, and the context's index picks the
// element meant. A list inside a list also needs enter() before the inner index is set and
// set_mask() afterwards. Most cases use the smaller engine_context, while the full fixture run and
// the eight-call report use large_context.
const h225::RasMessage& root() { return ras().root; }

using engine_context = test_context<kEntries, kContent>;
using large_context = test_context<kLargeEntries, kLargeContent>;

// Clamping n to the size lets a short or empty encoding fail the comparison instead of reading
// past its end.
bytes head(const bytes& b, size_t n) {
  return bytes(b.begin(), b.begin() + static_cast<long>(std::min(n, b.size())));
}

// A null result from get() becomes an empty string, so a missing text fails a comparison with the
// expected one instead of being dereferenced. The count n is in characters, not octets.
std::u16string text_of(const asn1_word_string& s, const asn1_context& c) {
  int32_t n = 0;
  const char16_t* chars = s.get(c, &n);
  return chars != nullptr ? std::u16string(chars, static_cast<size_t>(n)) : std::u16string();
}

std::string text_of(const asn1_ia5_string& s, const asn1_context& c) {
  int32_t n = 0;
  const char* chars = s.get(c, &n);
  return chars != nullptr ? std::string(chars, static_cast<size_t>(n)) : std::string();
}

// Finds a message by the number of its alternative, not by its place in the list. When none
// matches, the result is empty and the octet comparisons on it fail.
bytes fixture(uint32_t index) {
  for (const message& m : all_messages()) {
    if (m.index == index) return m.wire;
  }
  return {};
}

}  // namespace

// Ids run through the tree from the root, 0, to the last hash, 1693, and the module's figure is
// one past that. Adding or removing a descriptor shifts the ids that follow, which these fixed
// numbers would show.
TEST(Ras, TreeTakesIds0To1693) {
  EXPECT_EQ(root().id, 0);
  EXPECT_EQ(root().gatekeeperRequest.id, 1);
  EXPECT_EQ(ras().module, 1694u);
  EXPECT_EQ(root().unknownMessageResponse.cryptoTokens.element.nestedCryptoToken.cryptoHashedToken
                .token.hash.id,
            1693);
  // registrationReject's tokens come before its altGKInfo
  EXPECT_LT(root().registrationReject.cryptoTokens.id, root().registrationReject.altGKInfo.id);
}

TEST(Ras, UnregistrationRequestRow) {
  // Sequence number 42 is sent less 1, as 00 29, and port 1720 as 06 B8. Each digit takes four
  // bits, ranked by character code among # * , and 0 to 9, so "12#*3," becomes 4 5 0 1 6 2, the
  // closing 45 01 62. Its length less 1, 5, lies in seven bits across 02 80.
  EXPECT_EQ(unregistration_request(42, kLoopback, 1720, "12#*3,"),
            (bytes{0x19, 0x00, 0x00, 0x29, 0x01, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x06, 0xB8, 0x01,
                   0x02, 0x80, 0x45, 0x01, 0x62}));
}

TEST(Ras, AdditionBitmaps) {
  // DRJ: extension bit and the nonStandardData bit set, then the 3-bit bitmap 001
  const bytes drj = fixture(h225::RasMessage::DISENGAGE_REJECT);
  // The closing 04 40 starts with 0000010, three additions less 1, followed by 001: only the third
  // is present.
  EXPECT_EQ(head(drj, 13), (bytes{0x47, 0x00, 0x11, 0x10, 0xB5, 0x00, 0x12, 0x34, 0x02, 'x', 'y',
                                  0x04, 0x40}));
  // ACF: after the root, 19 in seven bits and a 20-bit bitmap with the seventh bit set
  const bytes acf = fixture(h225::RasMessage::ADMISSION_CONFIRM);
  // The count and bitmap take 27 bits, hence the last four octets: 26 is 0010011 and the bitmap's
  // first bit, and 04 sets the seventh. Nothing else in the bitmap is set.
  EXPECT_EQ(head(acf, 20), (bytes{0x2B, 0x00, 0x00, 0x0A, 0x40, 0x05, 0x00, 0x00, 0x7F, 0x00,
                                  0x00, 0x01, 0x06, 0xB8, 0x00, 0x1D, 0x26, 0x04, 0x00, 0x00}));
  // RRQ with timeToLive and keepAlive: 7 in seven bits, then 01000100. Its root ends aligned
  // (versionId last), so the additions start where the root alone ends.
  const auto rrq = [](bool additions) {
    // Both builds put the same root, with empty address lists, and differ only in the two
    // additions. That makes the size of the bare one the offset at which the additions start in
    // the full one.
    return build(h225::RasMessage::REGISTRATION_REQUEST, [&](asn1_context& c) {
      const h225::RegistrationRequest& m = root().registrationRequest;
      m.put(c);
      m.requestSeqNum.put(c, 0);
      m.protocolIdentifier.put(c, kProtocolIdentifier);
      m.discoveryComplete.put(c, false);
      put_list(c, m.callSignalAddress, 0, [](uint32_t) {});
      put_list(c, m.rasAddress, 0, [](uint32_t) {});
      m.terminalType.put(c);
      m.terminalType.mc.put(c, false);
      m.terminalType.undefinedNode.put(c, false);
      m.endpointVendor.put(c);
      m.endpointVendor.vendor.put(c);
      m.endpointVendor.vendor.t35CountryCode.put(c, 0);
      m.endpointVendor.vendor.t35Extension.put(c, 0);
      m.endpointVendor.vendor.manufacturerCode.put(c, 0);
      m.endpointVendor.versionId.put(c, "4", 1);
      if (additions) {
        m.timeToLive.put(c, 59);
        m.keepAlive.put(c, true);
      }
    });
  };
  const bytes bare = rrq(false);
  const bytes full = rrq(true);
  ASSERT_FALSE(bare.empty());
  // Guards the two reads below, which index past the end of the bare encoding.
  ASSERT_GT(full.size(), bare.size() + 2);
  // 0E is 0000111, eight additions less 1, and the bitmap's first bit, 0. 88 carries the other
  // seven bits, 1000100, and one bit beyond them, so the second and sixth additions are present.
  EXPECT_EQ(full[bare.size()], 0x0E);
  EXPECT_EQ(full[bare.size() + 1], 0x88);
}

TEST(Ras, EveryFixtureDecodesBackToItsAlternative) {
  for (const message& m : all_messages()) {
    ASSERT_FALSE(m.wire.empty()) << m.name << " failed to encode";
    // A new context for each message keeps values left by an earlier one from hiding a field that
    // failed to decode.
    large_context ctx;
    EXPECT_EQ(decode(&root(), m.wire, ctx.c), 0) << m.name;
    EXPECT_EQ(root().get(ctx.c), m.index) << m.name;
    // what decoded encodes to the same octets
    EXPECT_EQ(encode(&root(), ctx.c), m.wire) << m.name;
  }
}

TEST(Ras, RegistrationRejectKeepsDuplicateAliasesOnly) {
  const h225::RegistrationReject& rrj = root().registrationReject;
  engine_context dup;
  ASSERT_EQ(decode(&root(), registration_reject(h225::RegistrationRejectReason::DUPLICATE_ALIAS, 3),
                   dup.c),
            0);
  EXPECT_EQ(rrj.rejectReason.get(dup.c), h225::RegistrationRejectReason::DUPLICATE_ALIAS);
  ASSERT_EQ(rrj.rejectReason.duplicateAlias.get(dup.c), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    // The index chooses which alias the shared element descriptor reads: index 2 gives "202".
    dup.c.set_index(i);
    EXPECT_EQ(text_of(rrj.rejectReason.duplicateAlias.element.e164, dup.c),
              "20" + std::to_string(i));
  }
  dup.c.set_index(0);
  // These reasons have no alias list, so present() has to be false even though the descriptor for
  // the list exists in the tree.
  for (uint32_t reason : {0u, 6u, 7u}) {
    engine_context bare;
    ASSERT_EQ(decode(&root(), registration_reject(reason, 0), bare.c), 0) << reason;
    EXPECT_EQ(rrj.rejectReason.get(bare.c), reason);
    EXPECT_FALSE(rrj.rejectReason.duplicateAlias.present(bare.c)) << reason;
  }
}

TEST(Ras, UnknownAdditionsAreSkipped) {
  // unknownMessageResponse 24 (sequence number 24) from a peer that adds messageNotUnderstood
  // as a fourth addition, octets AA BB CC
  const bytes umr = {0x62, 0x00, 0x17, 0x06, 0x20, 0x04, 0x03, 0xAA, 0xBB, 0xCC};
  // The octet 06 and the top bits of 20 hold 0000011 and 0001: four additions, only the fourth
  // present. Its length 04 covers 03 AA BB CC, which is how a decoder can step over content it has
  // no descriptor for. The number 24 reads back as 23, the value on the wire.
  engine_context ctx;
  ASSERT_EQ(decode(&root(), umr, ctx.c), 0);
  EXPECT_EQ(root().get(ctx.c), h225::RasMessage::UNKNOWN_MESSAGE_RESPONSE);
  EXPECT_EQ(root().unknownMessageResponse.requestSeqNum.get(ctx.c), 23u);
  EXPECT_FALSE(root().unknownMessageResponse.cryptoTokens.present(ctx.c));
  // bandwidthReject (14) and the requestInProgress addition: the bare index, content skipped
  for (const bytes& wire : {bytes{0x38}, bytes{0x80, 0x02, 0x00, 0x05}}) {
    engine_context other;
    EXPECT_EQ(decode(&root(), wire, other.c), 0);
    // In 38 a 0 bit precedes 01110, which is 14. In 80 the leading 1 marks an addition numbered 0,
    // counted on from the root alternatives 0 to 24, hence 25; the length 02 spans the skipped 00
    // 05.
    EXPECT_EQ(root().get(other.c), wire.size() == 1 ? 14u : 25u);
  }
}

TEST(Ras, InformationReportKeepsEveryCallAndSession) {
  const bytes irr = info_request_response(8, 2);
  ASSERT_FALSE(irr.empty());
  large_context ctx;
  ASSERT_EQ(decode(&root(), irr, ctx.c), 0);
  const h225::InfoRequestResponse& m = root().infoRequestResponse;
  ASSERT_EQ(m.perCallInfo.get(ctx.c), 8u);
  for (uint32_t i = 0; i < 8; ++i) {
    ctx.c.set_index(i);
    const h225::PerCallInfo& call = m.perCallInfo.element;
    EXPECT_EQ(call.callReferenceValue.get(ctx.c), 100 + i);
    ASSERT_EQ(call.audio.get(ctx.c), 2u) << i;
    // From here the index counts sessions within call i. The returned mask has to be kept, since
    // it is what leads back to the level of the calls.
    const uint32_t outer = m.perCallInfo.enter(ctx.c);
    for (uint32_t j = 0; j < 2; ++j) {
      ctx.c.set_index(j);
      // For call 3 and session 1 the port is 5006 and the ssrc 0x1003, so a mix-up of the two
      // indexes shows in one or the other.
      EXPECT_EQ(call.audio.element.rtpAddress.recvAddress.ipAddress.port.get(ctx.c), 5004 + 2 * j);
      EXPECT_EQ(call.audio.element.ssrc.get(ctx.c), 0x1000 + i);
    }
    // The inner index is cleared before the outer mask returns. The h245 address belongs to the
    // call, so it is read only after both steps.
    ctx.c.set_index(0);
    ctx.c.set_mask(outer);
    EXPECT_EQ(call.h245.recvAddress.ipAddress.port.get(ctx.c), 2000u);
  }
}

TEST(Ras, TokenListRoundTrips) {
  const bytes ucf = fixture(h225::RasMessage::UNREGISTRATION_CONFIRM);
  engine_context ctx;
  ASSERT_EQ(decode(&root(), ucf, ctx.c), 0);
  const h225::CryptoTokens& tokens = root().unregistrationConfirm.cryptoTokens;
  ASSERT_EQ(tokens.get(ctx.c), 2u);
  // Both tokens are read through the same element descriptor; without the change of index below,
  // the second block would read the first token again.
  ctx.c.set_index(0);
  EXPECT_EQ(tokens.element.get(ctx.c), h225::CryptoH323Token::CRYPTO_EP_PWD_HASH);
  EXPECT_EQ(text_of(tokens.element.cryptoEPPwdHash.alias.h323_ID, ctx.c), u"ep1");
  EXPECT_EQ(tokens.element.cryptoEPPwdHash.timestamp.get(ctx.c), 999999u);
  ctx.c.set_index(1);
  EXPECT_EQ(tokens.element.get(ctx.c), h225::CryptoH323Token::NESTED_CRYPTO_TOKEN);
  const h225::CryptoHashedToken& hashed = tokens.element.nestedCryptoToken.cryptoHashedToken;
  EXPECT_EQ(text_of(hashed.hashedVals.sendersID, ctx.c), u"ep1");
  EXPECT_EQ(text_of(hashed.hashedVals.generalID, ctx.c), u"gk1");
  EXPECT_EQ(hashed.hashedVals.random.get(ctx.c), 200u);
  int32_t bits = 0;
  EXPECT_NE(hashed.token.hash.get(ctx.c, &bits), nullptr);
  // The hash is a bit string, so its length is given in bits: 96 for twelve octets.
  EXPECT_EQ(bits, 96);
}
