// H.225.0 common types in a module of their own: alias address lengths and alphabets, values
// too long for their fields, unknown alias additions, and the H.235 token list.
#include <gtest/gtest.h>

#include <string>

#include "asn1_test_support.h"
#include "h225_common.h"
#include "ras_fixtures.h"

using namespace asn1_test;
using ras_fixtures::decode;
using ras_fixtures::encode;

namespace {

struct common_module {
  uint32_t module = 0;
  h225::AliasAddress alias{&module, "alias"};
  h225::CryptoTokens tokens{&module, "cryptoTokens"};
};

const common_module& tree() {
  static const common_module t;
  return t;
}

using context = test_context<200, 2400>;

bytes encode_alias(uint32_t index, const std::string& text) {
  const h225::AliasAddress& a = tree().alias;
  context ctx;
  a.put(ctx.c, index);
  const auto n = static_cast<int32_t>(text.size());
  if (index == h225::AliasAddress::E164) a.e164.put(ctx.c, text.data(), n);
  if (index == h225::AliasAddress::URL_ID) a.url_ID.put(ctx.c, text.data(), n);
  if (index == h225::AliasAddress::H323_ID) {
    const std::u16string wide(text.begin(), text.end());
    a.h323_ID.put(ctx.c, wide.data(), n);
  }
  return encode(&a, ctx.c);
}

bytes head(const bytes& b, size_t n) { return bytes(b.begin(), b.begin() + static_cast<long>(n)); }

}  // namespace

TEST(H225Common, E164TakesFourBitsOverItsAlphabet) {
  // length 6 after the extension and index bits, aligned, then "#*,0123456789" positions
  EXPECT_EQ(encode_alias(0, "12#*3,"), (bytes{0x02, 0x80, 0x45, 0x01, 0x62}));
}

TEST(H225Common, LengthFieldsOfTheLongAliases) {
  const bytes url = encode_alias(h225::AliasAddress::URL_ID, std::string(300, 'a'));
  // addition 0, its open-type length 0x12E, then 299 in two aligned octets
  ASSERT_EQ(url.size(), 1u + 2 + 2 + 300);
  EXPECT_EQ(head(url, 5), (bytes{0x80, 0x81, 0x2E, 0x01, 0x2B}));
  const bytes h323 = encode_alias(h225::AliasAddress::H323_ID, std::string(256, 'b'));
  ASSERT_EQ(h323.size(), 1u + 1 + 512);
  EXPECT_EQ(head(h323, 4), (bytes{0x40, 0xFF, 0x00, 'b'}));
}

TEST(H225Common, ValuesBeyondTheirFieldsFailTheEncode) {
  struct row {
    uint32_t index;
    std::string text;
    bool fits;
  };
  const row rows[] = {
      {h225::AliasAddress::E164, std::string(128, '5'), true},
      {h225::AliasAddress::E164, std::string(129, '5'), false},
      {h225::AliasAddress::E164, "12A3", false},  // not in the alphabet
      {h225::AliasAddress::E164, "", false},
      {h225::AliasAddress::H323_ID, std::string(256, 'x'), true},
      {h225::AliasAddress::H323_ID, std::string(257, 'x'), false},
      {h225::AliasAddress::URL_ID, std::string(512, 'u'), true},
      {h225::AliasAddress::URL_ID, std::string(513, 'u'), false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(!encode_alias(r.index, r.text).empty(), r.fits)
        << r.index << " of " << r.text.size() << " characters";
  }
}

TEST(H225Common, UnknownAliasAdditionsDecodeAsTheirIndex) {
  // partyNumber (addition 3 = index 5) with three octets of content, then email-ID
  for (const bytes& wire : {bytes{0x83, 0x03, 0x11, 0x22, 0x33}, bytes{0x82, 0x01, 0x00}}) {
    context ctx;
    EXPECT_EQ(decode(&tree().alias, wire, ctx.c), 0);
    EXPECT_EQ(tree().alias.get(ctx.c), 2u + (wire[0] & 0x3F));
  }
}

TEST(H225Common, TokenListRoundTrips) {
  const h225::CryptoTokens& tokens = tree().tokens;
  context sent;
  ras_fixtures::put_tokens(sent.c, tokens);
  const bytes wire = encode(&tokens, sent.c);
  ASSERT_FALSE(wire.empty());
  context back;
  ASSERT_EQ(decode(&tokens, wire, back.c), 0);
  EXPECT_EQ(encode(&tokens, back.c), wire);
  back.c.set_index(1);
  EXPECT_EQ(tokens.element.get(back.c), h225::CryptoH323Token::NESTED_CRYPTO_TOKEN);
  EXPECT_EQ(tokens.element.nestedCryptoToken.get(back.c), h225::CryptoToken::CRYPTO_HASHED_TOKEN);
}

TEST(H225Common, GatekeeperPasswordHashCannotBeDecoded) {
  // one token choosing cryptoGKPwdHash (index 1) with its gatekeeper identifier "g": its
  // contents are not described, so they are left unread
  const bytes wire = {0x01, 0x10, 0x00, 0x00, 0x67};
  context ctx;
  EXPECT_NE(decode(&tree().tokens, wire, ctx.c), 0);
}
