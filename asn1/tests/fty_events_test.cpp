// Facility events: the interrogation result's eight records, the message-waiting record
// packet, parties without digits, the copy constructors and the charge amount formatter.
#include "fty_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "events_test_support.h"
#include "packet.h"

using namespace events_test;

namespace {

// Each case inherits the pool check in TearDown, so a member left unreleased or released twice
// fails the case even when its own expectations pass.
class FacilityEvents : public PoolsAtBaseline {
 protected:
  // Length octet first, counting the type octet too: "4711" gives 5, 0x80, then the four digits.
  const bytes number_ = number("4711");

  fty_party owned_party() {
    fty_party p;
    p.set(number_.data(), 2, u"Jo");
    return p;
  }
  // The casts only satisfy assign's parameter types; number_ and the literals must not be written
  // through the result.
  pn_name source(const char16_t* name, uint16_t length) {
    pn_name p;
    p.assign(const_cast<uint8_t*>(number_.data()), const_cast<char16_t*>(name), length);
    return p;
  }
};

TEST_F(FacilityEvents, InterrogateResultKeepsEightRecordsAndReleasesTheNinth) {
  FTY_DIVERSION_INTERROGATE_RESULT result(2, 0);
  // Procedures 0 to 7 fill the slots. The ninth add has to release both parties it was handed, or
  // the buffers stay above the baseline.
  for (uint16_t i = 0; i < 9; ++i) result.add(i, 1, owned_party(), owned_party());
  EXPECT_EQ(result.count, 8);
  EXPECT_EQ(result.records[7].procedure, 7);
  result.discard();
}

TEST_F(FacilityEvents, MwiResultWithoutRecordsHasNoPacket) {
  FTY_MWI_INTERROGATE_RESULT result(3);
  FTY_MWI_ACTIVATE record;
  EXPECT_FALSE(result.get_next(record));
  result.discard();
  EXPECT_EQ(result.records, nullptr);
}

TEST_F(FacilityEvents, MwiResultReleasesEveryRecordThenItsPacket) {
  FTY_MWI_INTERROGATE_RESULT result;
  for (uint16_t i = 0; i < 3; ++i) {
    FTY_MWI_ACTIVATE record(source(u"Ann", 3), source(u"Bo", 2), source(u"Cy", 2), "20110307140509",
                            1, i, 9);
    result.add(record);
    EXPECT_EQ(record.timestamp, nullptr) << "the record's members moved into the packet";
    // Discarding the emptied record must not touch what the packet now holds.
    record.discard();
  }
  FTY_MWI_ACTIVATE first;
  ASSERT_TRUE(result.get_next(first));
  EXPECT_EQ(first.code, FTY_MWI_ACTIVATE::CODE);
  // The loop index went in as the message count, so 0 shows that the oldest record comes out
  // first.
  EXPECT_EQ(first.messages, 0);
  EXPECT_STREQ(first.timestamp, "20110307140509");
  EXPECT_EQ(std::u16string(first.served.name, first.served.length), u"Ann");
  // The record taken out owns its members again; the two still queued are released by the result's
  // discard.
  first.discard();
  result.discard();
  EXPECT_EQ(result.records, nullptr);
}

TEST_F(FacilityEvents, TransferPartyWithoutDigitsHasNoNumber) {
  // The length 1 covers the type octet alone, so no digits follow.
  const bytes type_only = {1, 0x80};
  fty_party party;
  party.number = const_cast<uint8_t*>(type_only.data());
  FTY_CT_SETUP setup(0x31323334, party);
  EXPECT_EQ(setup.party.number, nullptr);
  EXPECT_EQ(setup.party.name, nullptr);
  setup.discard();
}

TEST_F(FacilityEvents, CopyConstructorsDuplicateEveryOwnedMember) {
  fty_party given = owned_party();
  FTY_CT_SETUP setup(0x31323334, given);
  FTY_CT_SETUP setup_copy(setup);
  EXPECT_EQ(setup_copy.call_identity, 0x31323334u);
  // Different pointers with equal contents: a shared buffer would be released twice by the
  // discards below.
  EXPECT_NE(setup_copy.party.number, setup.party.number);
  EXPECT_TRUE(pn_equal(setup_copy.party.number, setup.party.number));
  EXPECT_NE(setup_copy.party.name, setup.party.name);

  FTY_DIVERTING_LEG2 leg2(1, 2, 3, given, given);
  FTY_DIVERTING_LEG2 leg2_copy(leg2);
  EXPECT_EQ(leg2_copy.original_reason, 3);
  EXPECT_NE(leg2_copy.original_called.name, leg2.original_called.name);
  // Four bytes are the two UTF-16 units of "Jo".
  EXPECT_EQ(std::memcmp(leg2_copy.diverting.name, u"Jo", 4), 0);
  for (event* e : {static_cast<event*>(&setup), static_cast<event*>(&setup_copy),
                   static_cast<event*>(&leg2), static_cast<event*>(&leg2_copy)}) {
    e->discard();
  }
  // The events hold copies, so the party given to them is still the test's to release.
  release_party(given);
}

TEST_F(FacilityEvents, ChargeAmountKeepsTheFractionsZeros) {
  // The text is amount times 10 to the power (multiplier - 3): 1205 with 1 is 12.05, with 4 it is
  // 12050. 16777215 with 6 exceeds 32 bits. Size 4 leaves room for three characters and the
  // terminator, hence "12.".
  const struct {
    uint32_t amount;
    int multiplier;
    int size;
    const char* text;
  } cases[] = {
      {1234, 1, 32, "12.34"}, {1205, 1, 32, "12.05"},   {1205, 0, 32, "1.205"},
      {1205, 2, 32, "120.5"}, {5, 0, 32, "0.005"},      {1205, 3, 32, "1205"},
      {1205, 4, 32, "12050"}, {1205, 6, 32, "1205000"}, {16777215, 6, 32, "16777215000"},
      {1205, 1, 4, "12."},
  };
  for (const auto& c : cases) {
    char text[32];
    const int length =
        FTY_Q950_AOCECHARGINGUNIT::format_amount(text, c.size, c.amount, c.multiplier);
    EXPECT_STREQ(text, c.text) << c.amount << " code " << c.multiplier;
    // For cut text the length is that of what was written, 3 for "12.".
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.text)));
  }
  // Codes outside 0 to 6 come back unchanged and leave the buffer alone.
  for (int code : {7, -1}) {
    char text[8] = "keep";
    EXPECT_EQ(FTY_Q950_AOCECHARGINGUNIT::format_amount(text, sizeof text, 1234, code), code);
    EXPECT_STREQ(text, "keep");
  }
}

}  // namespace
