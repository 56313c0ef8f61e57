// H.450: the module's ids, the byte rows of the frame, the bits of the argument types, the
// bounds of the two result lists, and how the resolvers find an operation's argument and result
// by its code (local, private global, unknown).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "asn1_test_support.h"
#include "h450.h"
#include "h450_fixtures.h"
#include "ras_fixtures.h"

using namespace asn1_test;
using h450_fixtures::apdu;
using h450_fixtures::invoke;
using h450_fixtures::return_result;

namespace {

const h450::Descriptors& d() { return h450::descriptors(); }

using context = test_context<h450_fixtures::kEntries, h450_fixtures::kContent>;
using filler = std::function<void(asn1_context&)>;

// The encoding of one type on its own; empty when the encode fails.
template <int Entries = 100, int Content = 800>
bytes encode_type(const asn1_type& type, const filler& fill) {
  // The defaults suit a single small value. A test that puts long lists has to pass larger sizes,
  // or the encode can fail for want of room and look like a refusal of the value.
  test_context<Entries, Content> ctx;
  fill(ctx.c);
  return ras_fixtures::encode(&type, ctx.c);
}

// An endpoint address without aliases: the tests below look at the bits around it.
void put_empty_address(asn1_context& c, const h450::EndpointAddress& a) {
  // Both puts are needed: the first makes the sequence present, the second gives its list a count
  // of zero. On the wire that is two zero bits (no extension, no optional component), then padding
  // and a count octet of 00.
  a.put(c);
  a.destinationAddress.put(c, 0);
}

// n is passed on unchecked, so that the bounds test can ask for 0 or 65 elements and see the
// encoder refuse them.
void put_mwi_elements(asn1_context& c, uint32_t n) {
  const h450::MwiInterrogateRes& list = d().types.mwiInterrogateRes;
  h450_fixtures::put_list(c, list, n, [&](uint32_t) {
    list.seq.put(c);
    list.seq.basicService.put(c, 1);
  });
}

// Fills in the mandatory components and no optional one. Each element makes seven puts, two of
// them in each empty address, which decides how large a context the long lists need.
void put_int_results(asn1_context& c, uint32_t n) {
  const h450::IntResultList& list = d().types.intResultList;
  h450_fixtures::put_list(c, list, n, [&](uint32_t) {
    list.intResult.put(c);
    put_empty_address(c, list.intResult.servedUserNr);
    list.intResult.basicService.put(c, 0);
    list.intResult.procedure.put(c, 0);
    put_empty_address(c, list.intResult.divertedToAddress);
  });
}

}  // namespace

// The ids run without a gap through the groups: types take 0 to 1739, the two private arguments
// 1740 to 1762, the three resolvers 1763 to 1765, ros 1766 to 1790 and apdu 1791 to 1813. The
// module count is the last id plus one. A descriptor added to one group moves the ids of the
// groups behind it, so these numbers change together.
TEST(H450, ModuleIds) {
  const h450::Descriptors& t = d();
  EXPECT_EQ(t.types.dummy.id, 0);
  EXPECT_EQ(t.types.ccLongArg.extensionArgs.element.nonStandardData.data.id, 1739);
  EXPECT_EQ(t.mediaInfoArgs.id, 1740);
  EXPECT_EQ(t.remoteControlArgs.control.id, 1762);
  EXPECT_EQ(t.h450Argument.id, 1763);
  EXPECT_EQ(t.h450Result.id, 1764);
  EXPECT_EQ(t.h450Error.id, 1765);
  EXPECT_EQ(t.ros.id, 1766);
  EXPECT_EQ(t.ros.reject.problem.returnError.id, 1790);
  EXPECT_EQ(t.apdu.id, 1791);
  EXPECT_EQ(t.apdu.serviceApdu.rosApdus.id, 1813);
  EXPECT_EQ(t.module, 1814u);
}

TEST(H450, CtInitiateInvokeRow) {
  const bytes wire = h450_fixtures::ct_initiate_invoke();
  // Read in order: 00 no extension and no optional component, 01 one element, 10 an invoke with an
  // argument, 00 01 the invokeId, 00 a local code, 01 09 its length and value, 08 the argument's
  // length. In the argument, 10 holds the callIdentity length 010 after two zero bits, and 23 is
  // "12" at four bits a digit, counted in an alphabet that starts with the space. The last octets
  // 45 60 are "123", where '1' is 4 because #, *, comma and 0 come first.
  EXPECT_EQ(wire, (bytes{0x00, 0x01, 0x10, 0x00, 0x01, 0x00, 0x01, 0x09, 0x08, 0x10, 0x23, 0x00,
                         0x01, 0x01, 0x00, 0x45, 0x60}));
  const h450::CtInitiateArg& a = d().types.ctInitiateArg;
  context back;
  ASSERT_EQ(h450_fixtures::decode(wire, back.c), 0);
  EXPECT_EQ(d().apdu.serviceApdu.rosApdus.get(back.c), 1u);
  EXPECT_EQ(d().ros.invoke.invokeId.get(back.c), 1u);
  EXPECT_EQ(d().ros.invoke.opcode.local.get(back.c), 9u);
  EXPECT_EQ(std::string(a.callIdentity.get(back.c, nullptr)), "12");
  // enter moves the context into the alias list and returns the mask that was in force. It has to
  // be put back afterwards, or later reads with this context would still look inside the list.
  const uint32_t outer = a.reroutingNumber.destinationAddress.enter(back.c);
  EXPECT_EQ(std::string(a.reroutingNumber.destinationAddress.element.e164.get(back.c, nullptr)),
            "123");
  back.c.set_mask(outer);
}

// Two's complement: 200 takes a sign octet (01 C8 would read -56).
TEST(H450, ReturnResultInvokeIdTakesSignOctet) {
  // The nullptr leaves the result component out, so the code 0 never reaches the wire: 40 is
  // choice 01 with a zero presence bit, and the invokeId ends the APDU. Here the invokeId has a
  // length octet, unlike the fixed two octets it takes in an invoke.
  const bytes wire = apdu({return_result(200, 0, nullptr)});
  EXPECT_EQ(wire, (bytes{0x00, 0x01, 0x40, 0x02, 0x00, 0xC8}));
  context back;
  ASSERT_EQ(h450_fixtures::decode(wire, back.c), 0);
  EXPECT_EQ(d().ros.get(back.c), h450::Ros::RETURN_RESULT);
  EXPECT_EQ(d().ros.result.invokeId.get(back.c), 200u);
}

// Presence bits follow from what fill puts, so a component that is not put shows up as a zero bit.
// Each row encodes a type on its own, without the APDU around it, to make the bits countable from
// the first octet.
TEST(H450, ArgumentBits) {
  const h450::Types& t = d().types;
  const struct {
    const char* what;
    const asn1_type& type;
    filler fill;
    bytes wire;
  } rows[] = {
      // extension 0, six absent components, basicService 1 in 6 bits
      {"mwiInterrogateRes of 1: count 000000", t.mwiInterrogateRes,
       [](asn1_context& c) { put_mwi_elements(c, 1); }, {0x00, 0x00, 0x20}},
      // extension 0, two absent components; the empty number; extension 0, index 11
      {"parkCondition 3", t.cpRequestRes,
       [&](asn1_context& c) {
         t.cpRequestRes.put(c);
         put_empty_address(c, t.cpRequestRes.parkedToNumber);
         t.cpRequestRes.parkCondition.put(c, 3);
       },
       {0x00, 0x00, 0x60}},
      // extension 0, presence 00010, service 5 in 6 bits
      {"ccLongArg with service only", t.ccLongArg,
       [&](asn1_context& c) {
         t.ccLongArg.put(c);
         t.ccLongArg.service.put(c, 5);
       },
       {0x08, 0x50}},
      // extension 0, six absent components, diversionCounter 0000, reason 0 01
      {"diversionCounter 1", t.divertingLegInformation2,
       [&](asn1_context& c) {
         t.divertingLegInformation2.put(c);
         // Put as the offset from the lower bound 1, so 0 stands for a counter of 1. The reason is
         // an enumeration and is put as its index.
         t.divertingLegInformation2.diversionCounter.put(c, 0);
         t.divertingLegInformation2.diversionReason.put(c, 1);
       },
       {0x00, 0x04}},
      {"nameNotAvailable: 0 0 0 10", t.nameIdentificationArg,
       [&](asn1_context& c) {
         t.nameIdentificationArg.put(c);
         t.nameIdentificationArg.name.put(c, h450::Name::NOT_AVAILABLE);
       },
       {0x10}},
      // extension 0, two absent components, length 000 and no characters
      {"empty callIdentity", t.ctSetupArg,
       [&](asn1_context& c) {
         t.ctSetupArg.put(c);
         t.ctSetupArg.callIdentity.put(c, "", 0);
       },
       {0x00}},
  };
  for (const auto& row : rows) EXPECT_EQ(encode_type(row.type, row.fill), row.wire) << row.what;

  // The count travels as n - 1 in six bits, so 64 becomes 63, the largest the field can hold. The
  // context is enlarged because two puts an element make 128, against 100 default entries.
  const bytes most = encode_type<200, 4000>(t.mwiInterrogateRes,
                                            [](asn1_context& c) { put_mwi_elements(c, 64); });
  ASSERT_FALSE(most.empty());
  // The shift drops the low two bits, which already belong to the first element: its extension bit
  // and its first presence bit.
  EXPECT_EQ(most[0] >> 2, 0x3F) << "64 elements: count 111111";
}

TEST(H450, ResultListsKeepTheirBounds) {
  const h450::Types& t = d().types;
  const struct {
    const asn1_type& type;
    std::function<void(asn1_context&, uint32_t)> put;
    uint32_t count;
    bool encodes;
  } rows[] = {
      {t.intResultList, put_int_results, 0, true},
      {t.intResultList, put_int_results, 29, true},
      {t.intResultList, put_int_results, 30, false},
      {t.intResultList, put_int_results, 31, false},
      {t.mwiInterrogateRes, put_mwi_elements, 0, false},
      {t.mwiInterrogateRes, put_mwi_elements, 1, true},
      {t.mwiInterrogateRes, put_mwi_elements, 64, true},
      {t.mwiInterrogateRes, put_mwi_elements, 65, false},
  };
  for (const auto& row : rows) {
    trace_capture trace;
    // Sized well above the longest list: 31 results make 217 puts, 65 elements 130. In a smaller
    // context the rows expected to fail could do so for lack of room, and the test would pass
    // without touching the bounds.
    const bytes wire = encode_type<400, 24000>(row.type,
                                              [&](asn1_context& c) { row.put(c, row.count); });
    EXPECT_EQ(!wire.empty(), row.encodes) << row.type.name << " of " << row.count;
  }
}

TEST(H450, ArgumentResolvedByLocalCode) {
  const h450::Descriptors& t = d();
  const struct {
    uint32_t code;
    const asn1_type* argument;
    const asn1_type* result;
  } rows[] = {
      {9, &t.types.ctInitiateArg, &t.types.dummy},
      {11, nullptr, nullptr},  // callTransferActive: neither
      {17, &t.types.interrogateDiversionQ, &t.types.intResultList},
      {80, &t.types.mwiActivateArg, &t.types.mwiDummyRes},
      {100, &t.types.divertingLegInformation4, nullptr},
      {107, &t.types.cpSetupArg, &t.types.cpSetupRes},
      {115, nullptr, nullptr},
  };
  for (const auto& row : rows) {
    // A new context for each row, so that no code from the row before is left to resolve by. The
    // code is put on the invoke and on the return result, since each resolver reads its own
    // opcode.
    context c;
    t.ros.invoke.opcode.local.put(c.c, row.code);
    t.ros.result.result.opcode.local.put(c.c, row.code);
    // A nullptr does not tell an operation without an argument from an unknown code: 11 and 115
    // give the same answer.
    EXPECT_EQ(t.h450Argument.resolve(c.c), row.argument) << row.code;
    EXPECT_EQ(t.h450Result.resolve(c.c), row.result) << row.code;
    EXPECT_EQ(t.h450Error.resolve(c.c), nullptr) << row.code;
  }
  // Every row of the table names its argument (a row left empty would answer for code 0).
  for (const h450::Operation& op : t.operations()) EXPECT_NE(op.argument, nullptr) << op.code;
}

TEST(H450, PrivateArgumentByTheArcAfterThePrivateIdentifier) {
  const h450::Descriptors& t = d();
  const uint32_t enterprise = h450::kPrivateEnterprise;
  // The whole prefix up to the 2 has to match, and the next arc alone picks the type. That is why
  // a further arc, the 5 in the fourth row, changes nothing, while another enterprise or a 3 in
  // place of the 2 finds no type even though a 2 follows.
  const struct {
    std::initializer_list<uint32_t> arcs;
    const asn1_type* argument;
  } rows[] = {
      {{1, 3, 6, 1, 4, 1, enterprise, 2}, nullptr},  // the bare identifier
      {{1, 3, 6, 1, 4, 1, enterprise, 2, 1}, &t.mediaInfoArgs},
      {{1, 3, 6, 1, 4, 1, enterprise, 2, 2}, &t.remoteControlArgs},
      {{1, 3, 6, 1, 4, 1, enterprise, 2, 2, 5}, &t.remoteControlArgs},
      {{1, 3, 6, 1, 4, 1, enterprise, 2, 3}, nullptr},
      {{1, 3, 6, 1, 4, 1, enterprise + 1, 2, 2}, nullptr},
      {{1, 3, 6, 1, 4, 1, enterprise, 3, 2}, nullptr},
  };
  for (const auto& row : rows) {
    object_id code;
    ASSERT_NE(oid_encode(code, row.arcs), nullptr);
    context c;
    // The opcode takes the encoded octets of the identifier, not its arcs, so each row is encoded
    // first.
    t.ros.invoke.opcode.global.put(c.c, code.bytes);
    EXPECT_EQ(t.h450Argument.resolve(c.c), row.argument) << row.arcs.size() << " arcs";
  }
  // The result resolver knows no global code.
  context c;
  t.ros.result.result.opcode.global.put(c.c, t.remoteControlCode.bytes);
  EXPECT_EQ(t.h450Result.resolve(c.c), nullptr);
}

// A callTransferActive invoke (11) with an argument: the argument is skipped by its length.
TEST(H450, UnknownLocalCodeSkipsItsArgument) {
  bytes wire = h450_fixtures::ct_initiate_invoke();
  // Octet 7 is the value of the local code, after its length in octet 6. 11 takes one octet as 9
  // does, so no length changes and the argument behind it stays intact.
  wire[7] = 11;
  trace_capture trace;
  test_context<100, 800> back(true);
  ASSERT_EQ(h450_fixtures::decode(wire, back.c), 0);
  EXPECT_EQ(d().ros.invoke.opcode.local.get(back.c), 11u);
  // The argument counts as present although no type was found for it. ctInitiateArg stays absent,
  // even though these octets would read as one: the code decides, not the content.
  EXPECT_TRUE(d().h450Argument.present(back.c));
  EXPECT_FALSE(d().types.ctInitiateArg.present(back.c));
  bool traced = false;
  // 8 is the length octet of the argument in the unchanged row, which shows that the skip used
  // that length.
  for (const std::string& line : trace.lines()) traced |= line.find("unknown op, len=8") != line.npos;
  EXPECT_TRUE(traced);
}

TEST(H450, PrivateOperationsRoundTrip) {
  const h450::Descriptors& t = d();
  const auto messages = h450_fixtures::private_invokes();
  // The two wires are taken by position below, media info first and remote control second, so the
  // size is settled before they are indexed.
  ASSERT_EQ(messages.size(), 2u);
  context media;
  ASSERT_EQ(h450_fixtures::decode(messages[0].wire, media.c), 0);
  EXPECT_EQ(t.mediaInfoArgs.primaryReceive.coder.get(media.c), 8u);
  // The four octets all differ, so a wrong octet order would show. The packet loss value below has
  // just its top octet set, which a read cut to fewer than 32 bits would lose.
  EXPECT_EQ(t.mediaInfoArgs.primaryReceive.rtpJitterMaximum.get(media.c), 0x12345678u);
  EXPECT_EQ(t.mediaInfoArgs.primaryTransmit.rtpPacketLoss.get(media.c), 0x01000000u);
  context remote;
  ASSERT_EQ(h450_fixtures::decode(messages[1].wire, remote.c), 0);
  EXPECT_EQ(t.remoteControlArgs.control.get(remote.c), 1u);
}

TEST(H450, TwoElementsResolveByTheirOwnCodes) {
  const h450::Types& t = d().types;
  const bytes wire = apdu({
      invoke(1, 9, [&](asn1_context& c) { h450_fixtures::put_value(c, &t.ctInitiateArg); }),
      return_result(2, 107, [&](asn1_context& c) { h450_fixtures::put_value(c, &t.cpSetupRes); }),
  });
  ASSERT_FALSE(wire.empty());
  context back;
  ASSERT_EQ(h450_fixtures::decode(wire, back.c), 0);
  EXPECT_EQ(d().apdu.serviceApdu.rosApdus.get(back.c), 2u);
  // Both elements were read into one context, where the index selects whose values are seen. A
  // type present at index 0 must be absent at index 1 and the other way round; otherwise one
  // element's code would have served both.
  back.c.set_index(0);
  EXPECT_EQ(d().ros.get(back.c), h450::Ros::INVOKE);
  EXPECT_EQ(std::string(t.ctInitiateArg.callIdentity.get(back.c, nullptr)), "12");
  EXPECT_FALSE(t.cpSetupRes.present(back.c));
  back.c.set_index(1);
  EXPECT_EQ(d().ros.get(back.c), h450::Ros::RETURN_RESULT);
  EXPECT_EQ(t.cpSetupRes.parkCondition.get(back.c), 3u);
  EXPECT_FALSE(t.ctInitiateArg.present(back.c));
}

// Every operation's argument and every result type the engine sends decodes back whole, its
// type found again through the resolver.
TEST(H450, EveryFixtureDecodesToItsType) {
  const h450::Descriptors& t = d();
  using builder = std::vector<h450_fixtures::message> (*)();
  // The builders are kept as function pointers, not as their lists, because the comparison further
  // down tells by the pointer whether a message is judged by the operation's argument or by its
  // result.
  for (const builder list : {builder{h450_fixtures::invokes}, builder{h450_fixtures::results}}) {
    for (const h450_fixtures::message& m : list()) {
      ASSERT_FALSE(m.wire.empty()) << m.name << " " << m.code;
      context back;
      EXPECT_EQ(h450_fixtures::decode(m.wire, back.c), 0) << m.name << " " << m.code;
      const h450::Operation* op = t.operation(m.code);
      // Stops before op is dereferenced if a fixture uses a code that the operation table lacks.
      ASSERT_NE(op, nullptr);
      const asn1_type* type = list == h450_fixtures::invokes ? op->argument : op->result;
      EXPECT_STREQ(type->name, m.name.c_str());
      // Presence shows that decoding itself chose this type: the root passed in is the same for
      // each message, so the values can have landed here only through the resolver.
      EXPECT_TRUE(type->present(back.c)) << m.name << " " << m.code;
    }
  }
}

// The entity types and the interpretation travel as bare indices.
TEST(H450, NetworkFacilityExtensionAndInterpretationRoundTrip) {
  // The APDU is put by hand here to add the two optional components in front of the service APDUs.
  // The source address is left out on purpose, so one address is absent and one present when it is
  // read back.
  const h450::SupplementaryService& a = d().apdu;
  context ctx;
  asn1_context& c = ctx.c;
  a.put(c);
  a.networkFacilityExtension.put(c);
  a.networkFacilityExtension.sourceEntity.put(c, 0);
  a.networkFacilityExtension.destinationEntity.put(c, 1);
  a.networkFacilityExtension.destinationEntityAddress.put(c, h225::AliasAddress::E164);
  a.networkFacilityExtension.destinationEntityAddress.e164.put(c, "77", 2);
  a.interpretationApdu.put(c, 2);
  a.serviceApdu.put(c, 0);
  h450_fixtures::put_list(c, a.serviceApdu.rosApdus, 1,
                          [&](uint32_t) { invoke(5, 105, nullptr)(c); });
  const bytes wire = ras_fixtures::encode(&a, c);
  ASSERT_FALSE(wire.empty());
  context back;
  ASSERT_EQ(h450_fixtures::decode(wire, back.c), 0);
  EXPECT_EQ(a.networkFacilityExtension.sourceEntity.get(back.c), 0u);
  EXPECT_EQ(a.networkFacilityExtension.destinationEntity.get(back.c), 1u);
  EXPECT_EQ(std::string(a.networkFacilityExtension.destinationEntityAddress.e164.get(back.c,
                                                                                   nullptr)),
            "77");
  EXPECT_FALSE(a.networkFacilityExtension.sourceEntityAddress.present(back.c));
  EXPECT_EQ(a.interpretationApdu.get(back.c), 2u);
  // The code lies behind both optional components, so reading 105 shows that each of them was read
  // to exactly its end.
  EXPECT_EQ(d().ros.invoke.opcode.local.get(back.c), 105u);
}
