// The T.38 packets the tests and the judge share: a small UDPTL packet and a large one.
#pragma once

#include <cstdint>
#include <vector>

#include "asn1_stream.h"
#include "asn1_test_support.h"
#include "t38.h"

namespace t38_test {

// A context of the size the media engine gives T.38 packets.
using context = asn1_test::test_context<100, 2400>;

// The UDPTL packet that fill puts into a context; empty when the encode fails.
template <class Fill>
asn1_test::bytes encode(Fill fill) {
  context ctx;
  fill(ctx.c);
  asn1_out out;
  if (!ctx.c.write(&t38::descriptors().udptl.root, out)) {
    delete out.get_packet();
    return {};
  }
  out.flush();
  packet* p = out.get_packet();
  asn1_test::bytes wire = asn1_test::bytes_of(p);
  delete p;
  return wire;
}

// Decodes a UDPTL packet into ctx; answers left().
inline int32_t decode(const asn1_test::bytes& wire, context& ctx) {
  packet* p = asn1_test::packet_of(wire);
  asn1_in in(p);
  ctx.c.read(&t38::descriptors().udptl.root, in);
  const int32_t left = in.left();
  delete p;
  return left;
}

// The header of a packet: the packet, its sequence number, a primary IFP present.
inline void put_header(asn1_context& c, uint32_t seq_number) {
  const t38::Descriptors& t = t38::descriptors();
  t.udptl.root.put(c);
  t.udptl.seq_number.put(c, seq_number);
  t.udptl.primary_ifp_packet.put(c);
}

// Sequence number 5, t30 indicator 1 without data field, no secondary packets.
inline asn1_test::bytes small_packet() {
  return encode([](asn1_context& c) {
    const t38::Descriptors& t = t38::descriptors();
    put_header(c, 5);
    t.primary.root.put(c);
    t.primary.type_of_msg.put(c, 0);
    t.primary.t30_indicator.put(c, 1);
    t.udptl.error_recovery.put(c, 0);
    t.udptl.secondary_ifp_packets.put(c, 0);
  });
}

// Sequence number 6, a primary IFP of data (V.21) with one field of field_length octets
// (type 0), and `secondaries` secondary IFPs carrying the t30 indicator 7.
inline asn1_test::bytes large_packet(int field_length, int secondaries) {
  std::vector<uint8_t> data(static_cast<size_t>(field_length));
  for (int i = 0; i < field_length; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  return encode([&](asn1_context& c) {
    const t38::Descriptors& t = t38::descriptors();
    put_header(c, 6);
    t.primary.root.put(c);
    t.primary.type_of_msg.put(c, 1);
    t.primary.data.put(c, 0);
    t.primary.field.put(c);
    t.primary.field_type.put(c, 0);
    t.primary.field_data.put(c, data.data(), field_length);
    t.primary.data_field.put(c, 1);
    for (int i = 0; i < secondaries; ++i) {
      c.set_index(static_cast<uint32_t>(i));
      t.udptl.secondary_seq.put(c);
      t.secondary.root.put(c);
      t.secondary.type_of_msg.put(c, 0);
      t.secondary.t30_indicator.put(c, 7);
    }
    c.set_index(0);
    t.udptl.error_recovery.put(c, 0);
    t.udptl.secondary_ifp_packets.put(c, static_cast<uint32_t>(secondaries));
  });
}

}  // namespace t38_test
