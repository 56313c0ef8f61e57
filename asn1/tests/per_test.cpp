// The aligned-PER codec: a table of wire vectors per type code (both ways where the value
// comes back), the field checks that make an encode fail, the decoder's error paths and the
// extension bitmaps of any width.
#include <gtest/gtest.h>

#include <functional>

#include "asn1_stream.h"
#include "asn1_test_support.h"
#include "asn1_types.h"

using namespace asn1_test;

namespace {

// One module of test descriptors, built in one place.
struct descriptors {
  // The component and alternative arrays below hold addresses of members of this object. A copied
  // instance would therefore mix its own descriptors with those of the original, which is why the
  // tests share d().
  uint32_t module = 0;
  asn1_null null{&module, "null"};
  asn1_bool boolean{&module, "bool"};
  asn1_int int0{&module, "int0", 0};
  asn1_int int3{&module, "int3", 3};
  asn1_int int12{&module, "int12", 12};
  asn1_int int24{&module, "int24", 24};
  asn1_int8 int8{&module, "int8"};
  asn1_int16 int16{&module, "int16"};
  asn1_bitstring bits{&module, "bits", 0, 0, 0};
  asn1_enumerated enum16{&module, "enum16", 1, 16, 4};
  // Three values in a two-bit field: 3 can be written in the bits but is no member of the
  // enumeration, which gives the encoder a range check to fail.
  asn1_enumerated enum3{&module, "enum3", 0, 3, 2};
  asn1_octet_array array4{&module, "array4", 4};
  // The length 1..128 travels as length - 1 in 7 bits, and each character as its 4-bit index in
  // the alphabet. "12#" has length field 2, padded to 0x04, then indices 1, 2 and 10, giving 0x12
  // 0xA0.
  asn1_ia5_string e164{&module, "e164", 1, 128, 7, 4, "0123456789#*,"};
  // With equal bounds the length takes no bits, and without an alphabet the character goes out as
  // its own 8 bits.
  asn1_ia5_string char1{&module, "char1", 1, 1, 0, 8, nullptr};
  asn1_octet_string octets{&module, "octets", 0, 0, 0};
  asn1_word_string words{&module, "words", 0, 0, 0};
  asn1_object_id oid{&module, "oid"};
  const asn1_type* alternatives4[4] = {&null, &int3, &null, &null};
  // Three index bits for four alternatives leave the numbers 4 to 7 expressible on the wire but
  // invalid; DecoderErrors sends a 5.
  asn1_choice choice4{&module, "choice4", 0, 4, 3, alternatives4, 0};
  const asn1_type* ext_alternatives[3] = {&int3, &null, &null};
  // Numbers 0 and 1 are the root. An addition is sent as its number minus 2 after the extension
  // bit, so 2 becomes 0x80 and 9 becomes 0x87, although only number 2 has a descriptor.
  asn1_choice choice_ext{&module, "choice_ext", 1, 2, 1, ext_alternatives, 1};
  asn1_sequence_of list{&module, "list", 0, 0, &int8};
  asn1_any unresolved{&module, "unresolved"};
  asn1_any_of any_octets{&module, "any_octets", &octets};
  // root: int3 (mandatory), bool (optional); additions: null, octets, an undescribed one
  const asn1_type* seq_components[5] = {&int3, &boolean, &null, &octets, nullptr};
  const uint8_t seq_presence[2] = {0, asn1_sequence::OPTIONAL};
  asn1_sequence seq{&module, "seq", 1, 2, seq_components, seq_presence, 3};
  const asn1_type* bare_components[1] = {&int3};
  // Shares seq_presence with seq; having one root component, it needs just the first entry, the
  // mandatory one. No additions are described, so whatever extension arrives is unknown to it.
  asn1_sequence seq_bare{&module, "seq_bare", 1, 1, bare_components, seq_presence, 0};
  // SIZE (0..2): a count of 3 still fits the 2-bit field
  asn1_sequence_of bounded{&module, "bounded", 2, 0, &int8, 2};
};

const descriptors& d() {
  static const descriptors instance;
  return instance;
}

using filler = std::function<void(asn1_context&)>;

// wire holds what had been written even when ok is false, so check ok before relying on the
// octets.
struct encoded {
  bool ok;
  bytes wire;
};

// Runs fill on a fresh context and writes type t from it. The leading pending_bits zero bits move
// the start of the value off the octet boundary, which makes alignment padding visible. The flush
// must come before the packet is read, as it completes the last partial octet.
encoded encode(const asn1_type& t, const filler& fill, int pending_bits = 0) {
  test_context<400> ctx;
  fill(ctx.c);
  asn1_out out;
  out.write_bits(0, pending_bits);
  const bool ok = ctx.c.write(&t, out);
  out.flush();
  packet* p = out.get_packet();
  bytes wire = bytes_of(p);
  delete p;
  return {ok, wire};
}

// Decodes and answers left(); the context is the caller's.
template <class Context>
int32_t decode(const asn1_type& t, const bytes& wire, Context& ctx) {
  packet* p = packet_of(wire);
  asn1_in in(p);
  ctx.c.read(&t, in);
  // Zero means the value used up the packet exactly; the tests take a negative number as the sign
  // of a failed decode. It is fetched before the packet under the reader is deleted.
  const int32_t left = in.left();
  delete p;
  return left;
}

struct vector_row {
  const char* what;
  const asn1_type* type;
  filler fill;
  bytes wire;
  std::function<uint32_t(const asn1_context&)> value;  // none: no round trip of a number
  uint32_t expected = 0;
};

}  // namespace

// Each row is checked in both directions against the same literal octets, so an encoder and a
// decoder that share a mistake can't agree with each other unnoticed.
TEST(AlignedPer, VectorsPerTypeCode) {
  const descriptors& t = d();
  static const uint8_t four[4] = {1, 2, 3, 4};
  // The first octet is the count of the octets that follow, the same form that the wire carries.
  static const uint8_t oid[] = {3, 0x28, 1, 2};
  // Some rows worked out. int0 is a length and a signed number, so 200 needs a leading zero octet
  // (02 00 C8) and 0x80000000 needs five octets. int24 sends length - 1 in two bits: 256 takes two
  // octets, hence 0x40, then 01 00. Enum value 18 is addition 18 - 16 = 2 behind the extension
  // bit: 0x82. For the sequence, the bits are extension 1, bool absent 0, int3 010, then 0000010
  // for three additions, bitmap 100 and padding: 0x90 0x28. The NULL follows as an open type of
  // one zero octet.
  const vector_row rows[] = {
      {"int0 0", &t.int0, [&](asn1_context& c) { t.int0.put(c, 0); }, {0x01, 0x00},
       [&](const asn1_context& c) { return t.int0.get(c); }, 0},
      {"int0 0x1234", &t.int0, [&](asn1_context& c) { t.int0.put(c, 0x1234); }, {0x02, 0x12, 0x34},
       [&](const asn1_context& c) { return t.int0.get(c); }, 0x1234},
      {"int0 200", &t.int0, [&](asn1_context& c) { t.int0.put(c, 200); }, {0x02, 0x00, 0xC8},
       [&](const asn1_context& c) { return t.int0.get(c); }, 200},
      {"int0 0x80000000", &t.int0, [&](asn1_context& c) { t.int0.put(c, 0x80000000u); },
       {0x05, 0x00, 0x80, 0x00, 0x00, 0x00},
       [&](const asn1_context& c) { return t.int0.get(c); }, 0x80000000u},
      {"int24 256", &t.int24, [&](asn1_context& c) { t.int24.put(c, 256); }, {0x40, 0x01, 0x00},
       [&](const asn1_context& c) { return t.int24.get(c); }, 256},
      {"bool", &t.boolean, [&](asn1_context& c) { t.boolean.put(c, true); }, {0x80},
       [&](const asn1_context& c) { return uint32_t{t.boolean.get(c)}; }, 1},
      {"int8", &t.int8, [&](asn1_context& c) { t.int8.put(c, 0xAB); }, {0xAB},
       [&](const asn1_context& c) { return t.int8.get(c); }, 0xAB},
      {"int16", &t.int16, [&](asn1_context& c) { t.int16.put(c, 0xABCD); }, {0xAB, 0xCD},
       [&](const asn1_context& c) { return t.int16.get(c); }, 0xABCD},
      {"enum addition 2 of 16", &t.enum16, [&](asn1_context& c) { t.enum16.put(c, 18); }, {0x82},
       [&](const asn1_context& c) { return t.enum16.get(c); }, 18},
      {"enum root 5", &t.enum16, [&](asn1_context& c) { t.enum16.put(c, 5); }, {0x28},
       [&](const asn1_context& c) { return t.enum16.get(c); }, 5},
      {"bit string", &t.bits, [&](asn1_context& c) { t.bits.put(c, four, 16); }, {0x10, 1, 2},
       [&](const asn1_context& c) { int32_t n = 0; t.bits.get(c, &n); return uint32_t(n); }, 16},
      {"octet array", &t.array4, [&](asn1_context& c) { t.array4.put(c, four); }, {1, 2, 3, 4},
       [&](const asn1_context& c) { return uint32_t{t.array4.get(c)[3]}; }, 4},
      {"e164 12#", &t.e164, [&](asn1_context& c) { t.e164.put(c, "12#", 3); }, {0x04, 0x12, 0xA0},
       [&](const asn1_context& c) { int32_t n; return uint32_t(t.e164.get(c, &n)[2]); }, '#'},
      {"fixed char", &t.char1, [&](asn1_context& c) { t.char1.put(c, "A", 1); }, {0x41},
       [&](const asn1_context& c) { return uint32_t(t.char1.get(c, nullptr)[0]); }, 'A'},
      {"octets empty", &t.octets, [&](asn1_context& c) { t.octets.put(c, four, 0); }, {0x00},
       [&](const asn1_context& c) { int32_t n = 9; t.octets.get(c, &n); return uint32_t(n); }, 0},
      {"words", &t.words, [&](asn1_context& c) { t.words.put(c, u"Az", 2); }, {0x02, 0, 'A', 0, 'z'},
       [&](const asn1_context& c) { return uint32_t(t.words.get(c, nullptr)[1]); }, 'z'},
      {"oid", &t.oid, [&](asn1_context& c) { t.oid.put(c, oid); }, {3, 0x28, 1, 2},
       [&](const asn1_context& c) { return uint32_t(t.oid.get(c)[3]); }, 2},
      {"choice root", &t.choice4, [&](asn1_context& c) { t.choice4.put(c, 1); t.int3.put(c, 5); },
       {0x34}, [&](const asn1_context& c) { return t.int3.get(c); }, 5},
      {"choice NULL addition", &t.choice_ext, [&](asn1_context& c) { t.choice_ext.put(c, 2); },
       {0x80, 0x01, 0x00}, [&](const asn1_context& c) { return t.choice_ext.get(c); }, 2},
      {"choice undescribed addition", &t.choice_ext,
       [&](asn1_context& c) { t.choice_ext.put(c, 9); }, {0x87, 0x01, 0x00},
       [&](const asn1_context& c) { return t.choice_ext.get(c); }, 9},
      {"sequence NULL addition", &t.seq,
       [&](asn1_context& c) { t.seq.put(c); t.int3.put(c, 2); t.null.put(c); },
       {0x90, 0x28, 0x01, 0x00},
       [&](const asn1_context& c) { return uint32_t{t.null.present(c)}; }, 1},
  };
  for (const vector_row& row : rows) {
    SCOPED_TRACE(row.what);
    const encoded e = encode(*row.type, row.fill);
    EXPECT_TRUE(e.ok);
    EXPECT_EQ(e.wire, row.wire);
    test_context<> back;
    // Decodes the table's octets and not the encoder's output, so the decoder still gets a proper
    // test when the encoding above went wrong.
    EXPECT_EQ(decode(*row.type, row.wire, back), 0);
    EXPECT_EQ(row.value(back.c), row.expected);
  }
}

TEST(AlignedPer, AlignmentAfterPendingBits) {
  const descriptors& t = d();
  // width 12, value 300 after 3 pending bits: padding, then 01 2C
  const encoded e = encode(t.int12, [&](asn1_context& c) { t.int12.put(c, 300); }, 3);
  // The 3 pending bits and 5 bits of padding form the first octet. 300 is 0x012C and occupies two
  // whole octets, although the field is only 12 bits wide.
  EXPECT_EQ(e.wire, (bytes{0x00, 0x01, 0x2C}));
}

// A length over 127 takes two octets: the top bits 10, then the length in 14 bits. 200 gives 0x80
// 0xC8, so 200 octets of data make 202 on the wire. The same form is checked for an octet string
// and for the count of a list.
TEST(AlignedPer, LengthDeterminants) {
  const descriptors& t = d();
  const std::vector<uint8_t> data(200, 0x5A);
  const encoded e = encode(t.octets, [&](asn1_context& c) { t.octets.put(c, data.data(), 200); });
  ASSERT_TRUE(e.ok);
  EXPECT_EQ(e.wire[0], 0x80);
  EXPECT_EQ(e.wire[1], 0xC8);
  EXPECT_EQ(e.wire.size(), 202u);
  test_context<> back;
  EXPECT_EQ(decode(t.octets, e.wire, back), 0);
  int32_t n = 0;
  t.octets.get(back.c, &n);
  EXPECT_EQ(n, 200);

  const encoded list = encode(t.list, [&](asn1_context& c) {
    // Each element is stored under its own index. Since the value equals the index, an element in
    // the wrong place shows up in the octets.
    for (uint32_t i = 0; i < 200; ++i) {
      c.set_index(i);
      t.int8.put(c, i);
    }
    // The count belongs to the list itself, which is looked up at index 0 and not at the last
    // element's 199.
    c.set_index(0);
    t.list.put(c, 200);
  });
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.wire[0], 0x80);
  EXPECT_EQ(list.wire[1], 0xC8);
  // Two octets of count come first, so element 199 sits at offset 201.
  EXPECT_EQ(list.wire[2 + 199], 199);
  // Decoding stores the count and 200 elements, so this context is given more slots than the
  // default.
  test_context<400> list_back;
  EXPECT_EQ(decode(t.list, list.wire, list_back), 0);
  EXPECT_EQ(t.list.get(list_back.c), 200u);
}

// decode() reports a failure only through a negative left(); the trace lines are checked
// separately where their text matters.
TEST(AlignedPer, DecoderErrors) {
  const descriptors& t = d();
  {
    trace_capture trace;  // the error line is written even with tracing off
    test_context<> ctx;
    // 0xA0 starts with the bits 101, the three-bit index 5.
    EXPECT_LT(decode(t.choice4, {0xA0}, ctx), 0);  // index 5 of 4
    ASSERT_EQ(trace.lines().size(), 1u);
    EXPECT_EQ(trace.lines()[0], "choice4:choice-error 5>=4");
  }
  {
    trace_capture trace;
    // The argument turns tracing on, which the line about the unknown addition needs.
    test_context<> ctx(true);
    // extension bit, int3 = 0, one addition that the descriptor does not describe, 3 octets
    EXPECT_EQ(decode(t.seq_bare, {0x80, 0x10, 0x03, 1, 2, 3}, ctx), 0);
    bool found = false;
    // Tracing writes other lines too, so the search goes through them all and does not rely on a
    // position.
    for (const std::string& line : trace.lines()) found |= line.find("unknown ext=0, len=3") != std::string::npos;
    EXPECT_TRUE(found);
  }
  const std::pair<const asn1_type*, bytes> malformed[] = {
      {&t.int0, {0x00}},              // no octets
      {&t.int0, {0x06, 0, 0, 0, 0, 0, 1}},  // wider than 32 bits
      {&t.int0, {0x05, 1, 0, 0, 0, 0}},     // 33 bits
      {&t.e164, {0x00, 0xD0}},        // index 13 beyond the 13-character alphabet
      {&t.enum16, {0xC0}},            // addition number of 64 or more
      {&t.seq, {0x81, 0x40}},         // more than 64 additions
      {&t.octets, {0xC1}},            // fragmented length
      {&t.bits, {0x03, 0xFF}},        // not whole octets
  };
  for (const auto& [type, wire] : malformed) {
    // A new context per row keeps values from one malformed input out of the next.
    test_context<> ctx;
    EXPECT_LT(decode(*type, wire, ctx), 0) << type->name;
  }
  // An open type without a resolver is skipped by its length.
  test_context<> ctx;
  EXPECT_EQ(decode(t.unresolved, {0x02, 0xAA, 0xBB}, ctx), 0);
}

// Puts accept these values; the refusal comes from write(), which must return false and leave an
// encode-error as the last trace line.
TEST(AlignedPer, EncoderRefusesWhatDoesNotFit) {
  const descriptors& t = d();
  // One octet more than 16383, the largest length that 14 bits can hold.
  const std::vector<uint8_t> big(16384, 1);
  // The count octet says 128, and 128 zero octets follow it, so the array is as long as it claims.
  static const uint8_t long_oid[129] = {128};
  // Rows are paired by position with types[] below. A new row needs its descriptor at the same
  // place there, or it would be written with the wrong type.
  const std::pair<const char*, filler> rows[] = {
      {"int3 8", [&](asn1_context& c) { t.int3.put(c, 8); }},
      {"int8 256", [&](asn1_context& c) { t.int8.put(c, 256); }},
      {"enum3 3", [&](asn1_context& c) { t.enum3.put(c, 3); }},
      {"choice4 4", [&](asn1_context& c) { t.choice4.put(c, 4); }},
      {"octets 16384", [&](asn1_context& c) { t.octets.put(c, big.data(), 16384); }},
      {"bits 12", [&](asn1_context& c) { t.bits.put(c, big.data(), 12); }},
      {"oid 128", [&](asn1_context& c) { t.oid.put(c, long_oid); }},
      {"e164 x", [&](asn1_context& c) { t.e164.put(c, "1x", 2); }},
      {"seq without int3", [&](asn1_context& c) { t.seq.put(c); }},
      {"addition over 16383", [&](asn1_context& c) {
         // 16383 octets are still a valid octet string, but as an addition they sit in an open
         // type together with their own two length octets: 16385 is too long.
         t.seq.put(c); t.int3.put(c, 1); t.octets.put(c, big.data(), 16383); }},
      {"open type over 16383", [&](asn1_context& c) {
         // The same sum without a sequence around it: 16383 octets plus two of length exceed what
         // the open type's length can express.
         t.any_octets.put(c); t.octets.put(c, big.data(), 16383); }},
      {"open type without contents", [&](asn1_context& c) { t.any_octets.put(c); }},
      {"list element absent", [&](asn1_context& c) {
         // The element at index 0 exists while the count claims two, so the lookup at index 1
         // finds nothing.
         t.int8.put(c, 1); t.list.put(c, 2); }},
      {"list above its upper bound", [&](asn1_context& c) {
         // Three elements are present and the count fits its two bits; only the upper bound of 2
         // forbids it.
         t.bounded.put(c, 3);
         for (uint32_t i = 0; i < 3; ++i) { c.set_index(i); t.int8.put(c, i); }
         c.set_index(0); }},
  };
  const asn1_type* types[] = {&t.int3, &t.int8, &t.enum3, &t.choice4, &t.octets,
                              &t.bits, &t.oid, &t.e164, &t.seq, &t.seq,
                              &t.any_octets, &t.any_octets, &t.list, &t.bounded};
  for (size_t i = 0; i < std::size(rows); ++i) {
    trace_capture trace;
    test_context<8, 40000> ctx;
    rows[i].second(ctx.c);
    asn1_out out;
    EXPECT_FALSE(ctx.c.write(types[i], out)) << rows[i].first;
    // An ASSERT, because back() on an empty vector below would be undefined.
    ASSERT_FALSE(trace.lines().empty()) << rows[i].first;
    EXPECT_NE(trace.lines().back().find(":encode-error"), std::string::npos) << trace.lines().back();
    // A refused write still leaves a packet in the stream, and the test has to delete it.
    delete out.get_packet();
  }
}

// The context has one slot, so the second put overflows it. The write must then refuse the whole
// context, including the first value, which did fit: no octets go out and one trace line appears.
TEST(AlignedPer, OverflowedContextWritesNothing) {
  const descriptors& t = d();
  test_context<1, 64> ctx;
  t.int8.put(ctx.c, 1);
  t.int8.put(ctx.c, 2);
  asn1_out out;
  // Starts after the puts, so the one line counted below comes from write().
  trace_capture trace;
  EXPECT_FALSE(ctx.c.write(&t.int8, out));
  EXPECT_EQ(out.length(), 0);
  EXPECT_EQ(trace.lines().size(), 1u);
  delete out.get_packet();
}

// The outer count should be stored before enter() is first called. With the count put first, ten
// elements work; with the count put last, seven still work but ten make the write fail.
TEST(AlignedPer, NestedCountPutAfterEnterFails) {
  const descriptors& t = d();
  uint32_t module = 0;
  // Nine-bit counts hold every count used here, so the field width is not what makes the third
  // case fail.
  asn1_sequence_of inner(&module, "inner", 9, 0, &t.int8);
  asn1_sequence_of outer(&module, "outer", 9, 0, &inner);
  auto fill = [&](asn1_context& c, bool outer_first, int outer_count) {
    if (outer_first) outer.put(c, outer_count);
    for (int i = 0; i < outer_count; ++i) {
      c.set_index(i);
      // The mask has to be restored after each element; otherwise the next set_index() and the
      // outer count would apply inside the element just entered.
      const uint32_t m = outer.enter(c);
      for (int j = 0; j < 2; ++j) {
        c.set_index(j);
        // Tens give the outer element and units the inner one, so a value read back tells where it
        // was stored.
        t.int8.put(c, i * 10 + j);
      }
      c.set_index(0);
      inner.put(c, 2);
      c.set_mask(m);
    }
    c.set_index(0);
    if (!outer_first) outer.put(c, outer_count);
  };
  for (auto [outer_first, count, fits] : {std::tuple{true, 10, true}, std::tuple{false, 7, true},
                                          std::tuple{false, 10, false}}) {
    test_context<> ctx;
    fill(ctx.c, outer_first, count);
    asn1_out out;
    trace_capture trace;
    EXPECT_EQ(ctx.c.write(&outer, out), fits) << outer_first << count;
    out.flush();
    if (fits) {
      packet* p = out.get_packet();
      test_context<> back;
      asn1_in in(p);
      back.c.read(&outer, in);
      EXPECT_EQ(in.left(), 0);
      // Reads the last outer element the way it was written: set the index, enter, set the inner
      // index. For a count of 10 the value is 9 * 10 + 1 = 91, for 7 it is 61.
      back.c.set_index(count - 1);
      const uint32_t m = outer.enter(back.c);
      back.c.set_index(1);
      EXPECT_EQ(t.int8.get(back.c), uint32_t((count - 1) * 10 + 1));
      back.c.set_mask(m);
    }
    delete out.get_packet();
  }
}

// Writes and reads back a sequence with 26 and with 64 additions, starting at each of the eight
// bit positions in an octet, so the bitmap crosses octet boundaries in different ways. 64 is the
// most that the six-bit count can announce, as it carries the count minus one.
TEST(AlignedPer, WideExtensionBitmapsAtEveryOffset) {
  for (int additions : {26, 64}) {
    uint32_t module = 0;
    asn1_int small(&module, "small", 3);
    // One descriptor per addition: with a shared one, present() could not tell the bitmap's bits
    // apart.
    asn1_null nulls[64] = {
#define N asn1_null(&module, "n")
        N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N,
        N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N};
#undef N
    // The root component and room for 64 additions. In the round with 26, the sequence is told of
    // 26 and the remaining entries stay unused.
    const asn1_type* components[65];
    components[0] = &small;
    for (int i = 0; i < 64; ++i) components[1 + i] = &nulls[i];
    const uint8_t presence[1] = {0};
    asn1_sequence seq(&module, "wide", 1, 1, components, presence,
                      static_cast<uint8_t>(additions));
    asn1_sequence_of list(&module, "list", 3, 0, &seq);
    // An offset of 3 is made by a lead field 3 bits wide. For offset 0 the lead is 8 bits wide,
    // which ends on an octet boundary again.
    for (int offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE(testing::Message() << additions << " additions at offset " << offset);
      // The sequence sits behind 'offset' bits of a leading int field.
      asn1_int lead(&module, "lead", static_cast<uint8_t>(offset == 0 ? 8 : offset));
      const asn1_type* outer_components[2] = {&lead, &seq};
      const uint8_t outer_presence[2] = {0, 0};
      asn1_sequence outer(&module, "outer", 0, 2, outer_components, outer_presence, 0);
      test_context<> ctx;
      outer.put(ctx.c);
      // 1 fits even the one-bit lead field.
      lead.put(ctx.c, 1);
      seq.put(ctx.c);
      small.put(ctx.c, 5);
      // Sets every third addition, leaving gaps that reveal a shifted bitmap. The last one is put
      // as well so that the bitmap's final bit is used; with 64 additions that is number 63,
      // already set by the loop, and the second put does no harm.
      for (int i = 0; i < additions; i += 3) nulls[i].put(ctx.c);
      nulls[additions - 1].put(ctx.c);
      asn1_out out;
      ASSERT_TRUE(ctx.c.write(&outer, out));
      out.flush();
      packet* p = out.get_packet();
      test_context<> back;
      asn1_in in(p);
      back.c.read(&outer, in);
      // Each present addition has contents of its own on the wire, so a wrongly read bitmap would
      // also upset the amount left.
      EXPECT_EQ(in.left(), 0);
      for (int i = 0; i < additions; ++i) {
        EXPECT_EQ(nulls[i].present(back.c), i % 3 == 0 || i == additions - 1) << i;
      }
      EXPECT_EQ(small.get(back.c), 5u);
      delete p;
    }
  }
}
