// H.245 descriptors: the tree's ids, the wire rows of its messages (the empty additions and the
// two's-complement INTEGERs among them), what is read of a peer's messages the tree does not
// describe, and every message the stack sends read back as it was put.
#include "h245.h"

#include <gtest/gtest.h>

#include <set>

#include "asn1_stream.h"
#include "asn1_test_support.h"
#include "h245_fixtures.h"

using namespace asn1_test;

namespace {

// The context the engine reads every received H.245 message with.
using context = test_context<300, 3200>;

const h245::MultimediaSystemControlMessage& msg() { return h245::descriptors().message; }

int32_t decode(const asn1_type& root, const bytes& wire, context& ctx) {
  packet* p = packet_of(wire);
  asn1_in in(p);
  ctx.c.read(&root, in);
  const int32_t left = in.left();
  delete p;
  return left;
}

// What fill puts, encoded with root; empty when the encode fails.
template <class Fill>
bytes encode(const asn1_type& root, Fill fill) {
  context ctx;
  fill(ctx.c);
  asn1_out out;
  const bool written = ctx.c.write(&root, out);
  out.flush();
  packet* p = out.get_packet();
  bytes wire = written ? bytes_of(p) : bytes{};
  delete p;
  return wire;
}

// Every descriptor reachable from t, once each.
void reach(const asn1_type* t, std::set<const asn1_type*>& seen) {
  if (t == nullptr || !seen.insert(t).second) return;
  if (t->type == ASN1_SEQUENCE) {
    const auto* s = static_cast<const asn1_sequence*>(t);
    for (int i = 0; i < s->root_count + s->additions; ++i) reach(s->components[i], seen);
  } else if (t->type == ASN1_CHOICE) {
    const auto* c = static_cast<const asn1_choice*>(t);
    for (uint32_t i = 0; i < uint32_t{c->root_count} + c->additions; ++i) {
      reach(c->alternative(i), seen);
    }
  } else if (t->type == ASN1_SEQUENCE_OF) {
    reach(static_cast<const asn1_sequence_of*>(t)->element, seen);
  }
}

std::set<const asn1_type*> reached(const asn1_type& root) {
  std::set<const asn1_type*> seen;
  reach(&root, seen);
  return seen;
}

std::set<uint16_t> ids_of(const std::set<const asn1_type*>& descriptors) {
  std::set<uint16_t> ids;
  for (const asn1_type* t : descriptors) ids.insert(t->id);
  return ids;
}

}  // namespace

TEST(H245, OneModuleOf1172DescriptorsAllReachable) {
  EXPECT_EQ(h245::descriptors().module, 1172u);
  // Depth-first in component order.
  EXPECT_EQ(msg().root.id, 0);
  EXPECT_EQ(msg().request.root.id, 1);
  EXPECT_EQ(msg().request.masterSlaveDetermination.statusDeterminationNumber.id, 4);
  EXPECT_EQ(msg().request.terminalCapabilitySet.root.id, 5);
  EXPECT_EQ(msg().indication.functionNotSupported.returnedFunction.id, 1171);
  const std::set<const asn1_type*> all = reached(msg().root);
  const std::set<uint16_t> ids = ids_of(all);
  // Each descriptor its own id: none shared, none left out of the tree.
  EXPECT_EQ(all.size(), 1172u);
  EXPECT_EQ(ids.size(), 1172u);
  EXPECT_EQ(*ids.rbegin(), 1171);
}

TEST(H245, EachUserInputCapabilityHasIdsOfItsOwn) {
  const h245::Capability& cap = msg().request.terminalCapabilitySet.capabilityTableEntry.capability;
  std::set<uint16_t> ids;
  for (const h245::UserInputCapability* u :
       {&cap.receiveUserInputCapability, &cap.transmitUserInputCapability,
        &cap.receiveAndTransmitUserInputCapability}) {
    const std::set<uint16_t> own = ids_of(reached(u->root));
    EXPECT_EQ(own.size(), 10u);
    ids.insert(own.begin(), own.end());
  }
  EXPECT_EQ(ids.size(), 30u);
}

TEST(H245, WireRows) {
  const auto& fwd = msg().request.openLogicalChannel.forwardLogicalChannelParameters;
  const h245::DataProtocolCapability& protocol =
      msg()
          .request.terminalCapabilitySet.capabilityTableEntry.capability
          .receiveDataApplicationCapability.t120;
  const h245::T38FaxProfile& profile =
      msg()
          .request.terminalCapabilitySet.capabilityTableEntry.capability
          .receiveDataApplicationCapability.t38fax.t38FaxProfile;
  struct row {
    const char* what;
    bytes wire;
    bytes expected;
  };
  const row rows[] = {
      {"masterSlaveDetermination 60, 0x123456",
       h245_fixtures::master_slave_determination(60, 0x123456),
       {0x01, 0x00, 0x3C, 0x80, 0x12, 0x34, 0x56}},
      // Empty additions take one octet: 01 00.
      {"multiplexParameters none",
       encode(fwd.multiplexParameters,
              [&](asn1_context& c) {
                fwd.multiplexParameters.put(c, 3 + 1);
                fwd.none.put(c);
              }),
       {0x81, 0x01, 0x00}},
      {"data protocol tcp",
       encode(protocol.root,
              [&](asn1_context& c) {
                protocol.root.put(c, 7 + 5);
                protocol.tcp.put(c);
              }),
       {0x85, 0x01, 0x00}},
      {"data protocol udp",
       encode(protocol.root,
              [&](asn1_context& c) {
                protocol.root.put(c, 7 + 6);
                protocol.udp.put(c);
              }),
       {0x86, 0x01, 0x00}},
      // Unconstrained INTEGERs are two's complement: 200 takes a leading 00.
      {"t38FaxUdpOptions 200, 1400",
       encode(profile.t38FaxUdpOptions,
              [&](asn1_context& c) {
                profile.t38FaxUdpOptions.put(c);
                profile.t38FaxMaxBuffer.put(c, 200);
                profile.t38FaxMaxDatagram.put(c, 1400);
                profile.t38FaxUdpEC.put(c, 1);
              }),
       {0xC0, 0x02, 0x00, 0xC8, 0x02, 0x05, 0x78, 0x40}},
  };
  for (const row& r : rows) EXPECT_EQ(r.wire, r.expected) << r.what;
}

TEST(H245, ReadsBothFormsOfPeersValues) {
  const auto& fwd = msg().request.openLogicalChannel.forwardLogicalChannelParameters;
  const h245::T38FaxProfile& profile =
      msg()
          .request.terminalCapabilitySet.capabilityTableEntry.capability
          .receiveDataApplicationCapability.t38fax.t38FaxProfile;
  for (const bytes& wire : {bytes{0x81, 0x01, 0x00}, bytes{0x81, 0x00}}) {
    context ctx;
    EXPECT_EQ(decode(fwd.multiplexParameters, wire, ctx), 0) << wire.size();
    EXPECT_EQ(fwd.multiplexParameters.get(ctx.c), 4u);
    EXPECT_TRUE(fwd.none.present(ctx.c));
  }
  // A peer that leaves the sign octet out: read unsigned.
  context ctx;
  ASSERT_EQ(decode(profile.t38FaxUdpOptions, {0xC0, 0x01, 0xC8, 0x01, 0xC8, 0x40}, ctx), 0);
  EXPECT_EQ(profile.t38FaxMaxBuffer.get(ctx.c), 200u);
  EXPECT_EQ(profile.t38FaxMaxDatagram.get(ctx.c), 200u);
}

// Every message the stack sends reads back cleanly and encodes again to the same octets.
TEST(H245, EveryMessageReadsBackAsPut) {
  for (const h245_fixtures::message& m : h245_fixtures::all_messages()) {
    SCOPED_TRACE(m.name);
    ASSERT_FALSE(m.wire.empty());
    const asn1_type& root =
        m.fast_start ? static_cast<const asn1_type&>(msg().request.openLogicalChannel.root)
                     : msg().root;
    context ctx;
    ASSERT_EQ(decode(root, m.wire, ctx), 0);
    asn1_out out;
    ASSERT_TRUE(ctx.c.write(&root, out));
    out.flush();
    packet* p = out.get_packet();
    EXPECT_EQ(bytes_of(p), m.wire);
    delete p;
  }
}

TEST(H245, FastStartChannelReadsWithTheOpenLogicalChannelRoot) {
  const h245::OpenLogicalChannel& o = msg().request.openLogicalChannel;
  context ctx;
  ASSERT_EQ(decode(o.root, h245_fixtures::fast_start_open_logical_channel(2, 5004), ctx), 0);
  EXPECT_EQ(o.forwardLogicalChannelNumber.get(ctx.c), 2u - 1);
  EXPECT_EQ(o.forwardLogicalChannelParameters.multiplexParameters.get(ctx.c), 3u + 1);
  EXPECT_TRUE(o.forwardLogicalChannelParameters.none.present(ctx.c));
  const auto& r = o.reverseLogicalChannelParameters;
  EXPECT_EQ(r.dataType.audioData.g711Ulaw64k.get(ctx.c), 20u - 1);
  EXPECT_EQ(r.h2250LogicalChannelParameters.mediaChannel.unicastIpAddress.tsapIdentifier.get(ctx.c),
            5004u);
}

// Nine simultaneous sets need a 4-bit element field: every set and every number comes back.
TEST(H245, NineSimultaneousSetsKeepEveryElement) {
  const h245::TerminalCapabilitySet& t = msg().request.terminalCapabilitySet;
  const h245::CapabilityDescriptor& d = t.capabilityDescriptor;
  context ctx;
  ASSERT_EQ(decode(msg().root, h245_fixtures::terminal_capability_set(7, 9), ctx), 0);
  asn1_context& c = ctx.c;
  EXPECT_EQ(t.capabilityTable.get(c), h245_fixtures::kCapabilityTableEntries);
  ASSERT_EQ(t.capabilityDescriptors.get(c), 1u);
  const uint32_t descriptors_mask = t.capabilityDescriptors.enter(c);
  c.set_index(0);
  ASSERT_EQ(d.simultaneousCapabilities.get(c), 9u);
  for (uint32_t j = 0; j < 9; ++j) {
    c.set_index(j);
    const std::vector<uint32_t> expected = h245_fixtures::simultaneous_set(j);
    const uint32_t sets_mask = d.simultaneousCapabilities.enter(c);
    c.set_index(0);
    ASSERT_EQ(d.alternativeCapabilitySet.get(c), expected.size()) << j;
    for (uint32_t k = 0; k < expected.size(); ++k) {
      c.set_index(k);
      EXPECT_EQ(d.capabilityTableEntryNumber.get(c) + 1, expected[k]) << j << "/" << k;
    }
    c.set_mask(sets_mask);
  }
  c.set_mask(descriptors_mask);
}

// What the tree leaves without descriptor is stepped over by its length or read as an index.
TEST(H245, PeersMessagesBeyondTheSubset) {
  const h245::RequestMessage& request = msg().request;
  {
    // A capability set whose multiplex capability is an H.2250 capability: the choice's
    // addition 0, skipped by its length.
    context ctx;
    ASSERT_EQ(decode(msg().root, h245_fixtures::terminal_capability_set_h2250_multiplex(), ctx), 0);
    EXPECT_EQ(request.root.get(ctx.c), 2u);
    EXPECT_EQ(request.terminalCapabilitySet.multiplexCapability.get(ctx.c), 4u + 0);
    EXPECT_EQ(request.terminalCapabilitySet.sequenceNumber.get(ctx.c), 1u);
    const h245::CapabilityTableEntry& entry = request.terminalCapabilitySet.capabilityTableEntry;
    EXPECT_EQ(request.terminalCapabilitySet.capabilityTable.get(ctx.c), 1u);
    EXPECT_EQ(entry.capability.receiveAudioCapability.g711Ulaw64k.get(ctx.c), 20u - 1);
  }
  {
    // Request 6 (multiplexEntrySend) is not described: its index is stored, the rest unread.
    context ctx;
    EXPECT_GT(decode(msg().root, {0x06, 0x00, 0x80, 0x01}, ctx), 0);
    EXPECT_EQ(request.root.get(ctx.c), 6u);
  }
  {
    context ctx;
    ASSERT_EQ(decode(msg().root, h245_fixtures::close_logical_channel(1, 2), ctx), 0);
    EXPECT_EQ(request.closeLogicalChannel.reason.get(ctx.c), 2u);
  }
  {
    context ctx;
    ASSERT_EQ(decode(msg().root, h245_fixtures::request_channel_close(2, 3), ctx), 0);
    EXPECT_EQ(request.requestChannelClose.reason.get(ctx.c), 3u);
  }
}
