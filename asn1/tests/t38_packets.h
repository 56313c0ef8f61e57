// The T.38 packets the tests and the judge share: a small UDPTL packet and a large one.
#pragma once

#include <cstdint>
#include <vector>

#include "asn1_stream.h"
#include "asn1_test_support.h"
#include "t38.h"

namespace t38_test {

// Sequence number 5, t30 indicator 1 without data field, no secondary packets.
inline asn1_test::bytes small_packet() {
  const t38_descriptors& t = t38();
  asn1_test::test_context<100, 2400> ctx;
  asn1_context& c = ctx.c;
  t.udptl.root.put(c);
  t.udptl.seq_number.put(c, 5);
  t.udptl.primary_ifp_packet.put(c);
  t.primary.root.put(c);
  t.primary.type_of_msg.put(c, 0);
  t.primary.t30_indicator.put(c, 1);
  t.udptl.error_recovery.put(c, 0);
  t.udptl.secondary_ifp_packets.put(c, 0);
  asn1_out out;
  if (!c.write(&t.udptl.root, out)) return {};
  out.flush();
  packet* p = out.get_packet();
  asn1_test::bytes wire = asn1_test::bytes_of(p);
  delete p;
  return wire;
}

// Sequence number 6, a primary IFP of data (V.21) with one field of field_length octets
// (type 0), and
// `secondaries` secondary IFPs carrying the t30 indicator 7.
inline asn1_test::bytes large_packet(int field_length, int secondaries) {
  const t38_descriptors& t = t38();
  asn1_test::test_context<100, 2400> ctx;
  asn1_context& c = ctx.c;
  std::vector<uint8_t> data(static_cast<size_t>(field_length));
  for (int i = 0; i < field_length; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  t.udptl.root.put(c);
  t.udptl.seq_number.put(c, 6);
  t.udptl.primary_ifp_packet.put(c);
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
  asn1_out out;
  if (!c.write(&t.udptl.root, out)) return {};
  out.flush();
  packet* p = out.get_packet();
  asn1_test::bytes wire = asn1_test::bytes_of(p);
  delete p;
  return wire;
}

}  // namespace t38_test
