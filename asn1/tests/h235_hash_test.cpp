// The H.235 hash in place: patched after an encode, read and zeroed in a received packet whose
// hash lies in one segment or across two, and refused when it is not 96 bits or not all in
// the packet.
#include <gtest/gtest.h>

#include "asn1_stream.h"
#include "asn1_test_support.h"
#include "h225_ras.h"
#include "h235_hash.h"
#include "ras_fixtures.h"

using namespace asn1_test;
using namespace ras_fixtures;

namespace {

using large_context = test_context<kLargeEntries, kLargeContent>;

const uint8_t kHash[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

const h225::RasMessage& root() { return ras().root; }

// The hash of the first token of an unregistrationConfirm.
const asn1_bitstring& first_hash() {
  return root().unregistrationConfirm.cryptoTokens.element.cryptoEPPwdHash.token.hash;
}

// An unregistrationConfirm with tokens whose first hash is `hash`.
bytes confirm_with_hash(const uint8_t* hash) {
  return build(h225::RasMessage::UNREGISTRATION_CONFIRM, [&](asn1_context& c) {
    const h225::RasConfirm& m = root().unregistrationConfirm;
    m.put(c);
    m.requestSeqNum.put(c, 0);
    put_tokens(c, m.cryptoTokens);
    c.set_index(0);
    first_hash().put(c, hash, 96);
  });
}

// Where kHash lands in the wire: the only run of those octets.
size_t hash_offset(const bytes& wire) {
  for (size_t i = 0; i + 12 <= wire.size(); ++i) {
    if (std::equal(kHash, kHash + 12, wire.begin() + static_cast<long>(i))) return i;
  }
  return wire.size();
}

// One segment holding n octets of data.
packet* one_segment(const uint8_t* data, size_t n) {
  packet* p = new packet(static_cast<int>(n));
  packet_ptr at;
  p->write(at, data, static_cast<int>(n));
  return p;
}

// A received packet holding wire, split into two segments at split (none: one segment).
packet* received(const bytes& wire, size_t split) {
  if (split == 0) return one_segment(wire.data(), wire.size());
  packet* p = one_segment(wire.data(), split);
  p->join(one_segment(wire.data() + split, wire.size() - split));
  return p;
}

}  // namespace

TEST(H235Hash, PatchedIntoTheEncodedMessage) {
  large_context ctx;
  root().put(ctx.c, h225::RasMessage::UNREGISTRATION_CONFIRM);
  const h225::RasConfirm& m = root().unregistrationConfirm;
  m.put(ctx.c);
  m.requestSeqNum.put(ctx.c, 0);
  put_tokens(ctx.c, m.cryptoTokens);
  asn1_out out;
  ASSERT_TRUE(ctx.c.write(&root(), out));
  out.flush();
  packet* p = out.get_packet();
  ctx.c.set_index(0);
  h235_hash hash(first_hash(), ctx.c, p);
  ASSERT_TRUE(hash.valid());
  EXPECT_TRUE(hash.write(kHash));
  EXPECT_TRUE(hash.matches(kHash));
  const bytes wire = bytes_of(p);
  delete p;
  // the octets went where a decode finds the hash
  large_context back;
  ASSERT_EQ(decode(&root(), wire, back.c), 0);
  back.c.set_index(0);
  int32_t bits = 0;
  const uint8_t* decoded = first_hash().get(back.c, &bits);
  ASSERT_EQ(bits, 96);
  EXPECT_TRUE(std::equal(kHash, kHash + 12, decoded));
}

TEST(H235Hash, ReadAndZeroedInOneSegmentOrAcrossTwo) {
  const bytes wire = confirm_with_hash(kHash);
  const size_t at = hash_offset(wire);
  ASSERT_LT(at, wire.size());
  for (const size_t split : {size_t{0}, at + 5, at + 11}) {
    packet* p = received(wire, split);
    ASSERT_EQ(p->first == p->last, split == 0) << split;
    large_context rx;
    asn1_in in(p);
    rx.c.read(&root(), in);
    ASSERT_EQ(in.left(), 0) << split;
    rx.c.set_index(0);
    h235_hash hash(first_hash(), rx.c, p);
    ASSERT_TRUE(hash.valid()) << split;
    uint8_t read[12] = {};
    EXPECT_TRUE(hash.read(read));
    EXPECT_TRUE(std::equal(kHash, kHash + 12, read)) << split;
    EXPECT_TRUE(hash.zero());
    // the 12 octets zeroed, everything else untouched
    bytes expected = wire;
    const auto hash_at = expected.begin() + static_cast<long>(at);
    std::fill(hash_at, hash_at + 12, 0);
    EXPECT_EQ(bytes_of(p), expected) << split;
    EXPECT_FALSE(hash.matches(kHash));
    delete p;
  }
}

TEST(H235Hash, RefusedUnlessAll96BitsAreInThePacket) {
  const bytes wire(40, 0xEE);
  struct row {
    const char* what;
    int32_t offset;
    int32_t bits;
    bool valid;
  };
  const row rows[] = {
      {"96 bits inside", 28, 96, true},
      {"no bits", 0, 0, false},
      {"88 bits", 0, 88, false},
      {"cut by the packet's end", 29, 96, false},
      {"before the segment", -1, 96, false},
  };
  for (const row& r : rows) {
    packet* p = packet_of(wire);
    h235_hash hash(p, p->first, r.offset, r.bits);
    EXPECT_EQ(hash.valid(), r.valid) << r.what;
    EXPECT_EQ(hash.zero(), r.valid) << r.what;
    uint8_t out[12];
    EXPECT_EQ(hash.read(out), r.valid) << r.what;
    if (!r.valid) {
      EXPECT_EQ(bytes_of(p), wire) << r.what;
    }
    delete p;
  }
  // a segment that is not the packet's
  packet* p = packet_of(wire);
  packet* other = packet_of(wire);
  EXPECT_FALSE(h235_hash(p, other->first, 0, 96).valid());
  delete other;
  delete p;
}
