// T.38 UDPTL packets through the ASN.1 codec: fill a value context, encode, decode into a fresh
// context and read the values back, per packet. The bare program beside it writes and reads the
// same bits with straight-line asn1_out/asn1_in calls (no descriptors, no context): the floor
// of any codec over these streams.
//
//   small  00 05 01 02 00 00: a t30 indicator, no secondary packets
//   large  a 300-octet field of V.21 data, and three secondary IFPs of the same shape
//
// `Udptl<Size>BesideStraightLine` times both in turns by the thread's CPU clock, so that both
// figures of the ratio see the same load: counters codec_per_s, straight_per_s and ratio
// (the aim: at least 0.1 small, 0.25 large).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "asn1_stream.h"
#include "stack_bench.h"
#include "t38.h"

namespace {

constexpr int kFieldOctets = 300;
constexpr int kSecondaries = 3;

struct context_storage {
  asn1_entry table[100];
  alignas(8) uint8_t content[2400];
};

const std::vector<uint8_t>& field_octets() {
  static const std::vector<uint8_t> octets(kFieldOctets, 0x5A);
  return octets;
}

// The primary (element level 0) or one secondary IFP: V.21 data with one field.
void put_data_ifp(asn1_context& c, const t38::IFPPacket& ifp) {
  ifp.root.put(c);
  ifp.type_of_msg.put(c, 1);
  ifp.data.put(c, 0);
  ifp.field.put(c);
  ifp.field_type.put(c, 0);
  ifp.field_data.put(c, field_octets().data(), kFieldOctets);
  ifp.data_field.put(c, 1);
}

void fill(asn1_context& c, bool large) {
  const t38::Descriptors& t = t38::descriptors();
  t.udptl.root.put(c);
  t.udptl.seq_number.put(c, 5);
  t.udptl.primary_ifp_packet.put(c);
  t.udptl.error_recovery.put(c, 0);
  if (!large) {
    t.primary.root.put(c);
    t.primary.type_of_msg.put(c, 0);
    t.primary.t30_indicator.put(c, 1);
    t.udptl.secondary_ifp_packets.put(c, 0);
    return;
  }
  put_data_ifp(c, t.primary);
  t.udptl.secondary_ifp_packets.put(c, kSecondaries);
  for (uint32_t i = 0; i < kSecondaries; ++i) {
    c.set_index(i);
    t.udptl.secondary_seq.put(c);
    const uint32_t m = t.udptl.secondary_ifp_packets.enter(c);
    c.set_index(0);
    put_data_ifp(c, t.secondary);
    c.set_mask(m);
  }
  c.set_index(0);
}

// One packet through the codec; answers the octets read back.
int64_t codec_round(bool large) {
  const t38::Descriptors& t = t38::descriptors();
  context_storage s;
  asn1_context out_context(s.table, 100, s.content, sizeof s.content, false);
  fill(out_context, large);
  asn1_out out;
  out_context.write(&t.udptl.root, out);
  out.flush();
  packet* p = out.get_packet();

  context_storage r;
  asn1_context in_context(r.table, 100, r.content, sizeof r.content, false);
  asn1_in in(p);
  in_context.read(&t.udptl.root, in);
  int32_t length = 0;
  t.primary.field_data.get(in_context, &length);
  const int64_t octets = p->length + t.udptl.seq_number.get(in_context) + length;
  delete p;
  return octets;
}

// The IFP of data with one field, bit by bit.
void write_data_ifp(asn1_out& out) {
  out.write_bit(1);       // data-field present
  out.write_bit(1);       // type-of-msg: data
  out.write_bit(0);       // root value
  out.write_bits(0, 4);   // v21
  out.flush();
  out.write_octet(1);     // one field
  out.write_bit(1);       // field-data present
  out.write_bits(0, 3);   // field-type
  out.flush();
  out.write_bits(kFieldOctets - 1, 16);
  out.write_octets(field_octets().data(), kFieldOctets);
}

void write_open_length(asn1_out& out, int length) {
  if (length < 128) {
    out.write_octet(static_cast<uint8_t>(length));
  } else {
    out.write_octet(static_cast<uint8_t>(0x80 | (length >> 8)));
    out.write_octet(static_cast<uint8_t>(length));
  }
}

int read_open_length(asn1_in& in) {
  const int first = in.read_octet();
  return (first & 0x80) == 0 ? first : ((first & 0x3F) << 8) | in.read_octet();
}

int read_data_ifp(asn1_in& in, uint8_t* field) {
  in.read_bits(7);
  in.align();
  in.read_octet();
  in.read_bits(4);
  in.align();
  const int length = static_cast<int>(in.read_bits(16)) + 1;
  in.read_octets(field, length);
  return length;
}

// The same bits with straight-line stream calls.
int64_t straight_round(bool large) {
  asn1_out out;
  out.write_bits(5, 16);
  constexpr int kIfpOctets = 1 + 1 + 1 + 2 + kFieldOctets;
  if (!large) {
    out.write_octet(1);
    out.write_bits(0, 3);
    out.write_bits(1, 4);
    out.flush();
    out.write_bit(0);
    out.flush();
    out.write_octet(0);
  } else {
    write_open_length(out, kIfpOctets);
    write_data_ifp(out);
    out.write_bit(0);
    out.flush();
    out.write_octet(kSecondaries);
    for (int i = 0; i < kSecondaries; ++i) {
      write_open_length(out, kIfpOctets);
      write_data_ifp(out);
    }
  }
  packet* p = out.get_packet();

  asn1_in in(p);
  uint8_t field[kFieldOctets];
  int64_t octets = p->length + in.read_bits(16);
  if (!large) {
    read_open_length(in);
    in.read_bits(7);
    in.align();
    in.read_bit();
    in.align();
    in.read_octet();
  } else {
    read_open_length(in);
    octets += read_data_ifp(in, field);
    in.read_bit();
    in.align();
    const int count = in.read_octet();
    for (int i = 0; i < count; ++i) {
      read_open_length(in);
      read_data_ifp(in, field);
    }
  }
  delete p;
  return octets;
}

template <int64_t (*Round)(bool)>
double TimedBatch(bool large, int runs) {
  const double start = ThreadSeconds();
  int64_t sink = 0;
  for (int i = 0; i < runs; ++i) sink += Round(large);
  benchmark::DoNotOptimize(sink);
  return ThreadSeconds() - start;
}

template <bool Large>
void UdptlBesideStraightLine(benchmark::State& state) {
  constexpr int kRunsPerBatch = 200;
  if (codec_round(Large) != straight_round(Large)) {
    state.SkipWithError("the codec and the straight-line calls disagree");
    return;
  }
  double codec_seconds = 0;
  double straight_seconds = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    codec_seconds += TimedBatch<codec_round>(Large, kRunsPerBatch);
    straight_seconds += TimedBatch<straight_round>(Large, kRunsPerBatch);
    rounds += kRunsPerBatch;
  }
  const double codec_rate = codec_seconds > 0 ? rounds / codec_seconds : 0;
  const double straight_rate = straight_seconds > 0 ? rounds / straight_seconds : 0;
  state.counters["codec_per_s"] = codec_rate;
  state.counters["straight_per_s"] = straight_rate;
  state.counters["ratio"] = straight_rate > 0 ? codec_rate / straight_rate : 0;
}
BENCHMARK(UdptlBesideStraightLine<false>)->Name("UdptlSmallBesideStraightLine");
BENCHMARK(UdptlBesideStraightLine<true>)->Name("UdptlLargeBesideStraightLine");

}  // namespace
