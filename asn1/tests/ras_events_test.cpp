// RAS events: the alias list, the prints with address and port, and the discovery confirm's
// password kept out of prints and wiped on release.
#include "ras_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bufman.h"
#include "events_test_support.h"
#include "packet.h"

using namespace events_test;

namespace {

// Builds RAS events and alias lists with known values, then compares the printed text, the stored
// octets and what discard() leaves behind. Alias lists travel through a packet: alias_list_put
// appends an entry and alias_list_get takes the first usable one off the front. Events hold their
// own copies of what they are given, so a case that fills buffers ends with discard(), and one
// that makes a packet deletes it.
class RasEvents : public PoolsAtBaseline {};

TEST_F(RasEvents, RegistrationPrintsAddressPortAndTheVerifyMark) {
  // Only the mark differs between the two rows: with verify 0 the space after the bracket is still
  // printed, while the unregistration text ends at the bracket.
  for (const auto& [verify, text] : {std::pair{1, "RAS_REGISTRATION(10.0.0.5:1719) verify"},
                                     std::pair{0, "RAS_REGISTRATION(10.0.0.5:1719) "}}) {
    RAS_REGISTRATION e(nullptr, ip_addr(10, 0, 0, 5), 1719, nullptr, 0, 0, nullptr,
                       static_cast<uint8_t>(verify), 0, nullptr, 0, nullptr, nullptr, 0, 0);
    EXPECT_EQ(printed(e), text);
  }
  RAS_UNREGISTRATION gone(ip_addr(10, 0, 0, 5), 1719, nullptr, nullptr);
  EXPECT_EQ(printed(gone), "RAS_UNREGISTRATION(10.0.0.5:1719)");
  // A size of 16 leaves room for fifteen characters and the terminator, so the name itself is cut.
  EXPECT_EQ(printed(gone, 16), "RAS_UNREGISTRAT");
}

TEST_F(RasEvents, AliasListEntriesInHostOrder) {
  packet* list = new packet();
  alias_list_put(list, ALIAS_H323_ID, 6, u"Bob");
  alias_list_put(list, ALIAS_DIGITS, 0, "");  // an empty alias is not written
  alias_list_put(list, ALIAS_DIGITS, 3, "201");
  const bytes stored = bytes_of(list);
  // Two entries remain of three: 4 header octets and 6 for "Bob" in UTF-16, then 4 and 3 for the
  // digits, 17 in all.
  ASSERT_EQ(stored.size(), 4u + 6u + 4u + 3u);
  uint16_t header[2];
  std::memcpy(header, stored.data(), sizeof header);
  EXPECT_EQ(header[0], 0x0001);
  EXPECT_EQ(header[1], 0x0006);
  EXPECT_EQ(std::memcmp(stored.data() + 4, u"Bob", 6), 0);

  // The type starts at 9, a value neither entry has, so the check below proves that the call wrote
  // it.
  uint16_t type = 9, length = 0;
  char16_t name[3];
  ASSERT_TRUE(alias_list_get(list, type, length, name, sizeof name));
  EXPECT_EQ(type, ALIAS_H323_ID);
  EXPECT_EQ(length, 6);
  // The length counts octets, 6, while the string takes 3 characters.
  EXPECT_EQ(std::u16string(name, 3), u"Bob");
  char digits[8];
  ASSERT_TRUE(alias_list_get(list, type, length, digits, sizeof digits));
  EXPECT_EQ(std::string(digits, length), "201");
  EXPECT_FALSE(alias_list_get(list, type, length, digits, sizeof digits));
  delete list;
}

TEST_F(RasEvents, AliasListGetRefusesWhatItCannotTakeWhole) {
  uint16_t type = 0, length = 0;
  uint8_t buffer[4];
  // The stated length is a separate argument from the octets, so that a case can claim more than
  // it carries, such as 4 with only two octets behind the header.
  auto entry = [](uint16_t entry_type, uint16_t entry_length, const bytes& octets) {
    bytes b(4);
    std::memcpy(b.data(), &entry_type, 2);
    std::memcpy(b.data() + 2, &entry_length, 2);
    b.insert(b.end(), octets.begin(), octets.end());
    return b;
  };
  const struct {
    const char* what;
    bytes list;
  } cases[] = {
      {"three octets: no whole header", {1, 0, 6}},
      {"longer than the buffer", entry(ALIAS_DIGITS, 5, {'1', '2', '3', '4', '5'})},
      {"longer than the packet holds", entry(ALIAS_DIGITS, 4, {'1', '2'})},
      {"only an empty entry", entry(ALIAS_DIGITS, 0, {})},
  };
  for (const auto& c : cases) {
    packet* list = packet_of(c.list);
    EXPECT_FALSE(alias_list_get(list, type, length, buffer, sizeof buffer)) << c.what;
    // A refusal consumes nothing, not even the lone empty entry, so a caller still holds the whole
    // list afterwards.
    EXPECT_EQ(bytes_of(list), c.list) << c.what << ": the packet is as it was";
    delete list;
  }
  EXPECT_FALSE(alias_list_get(nullptr, type, length, buffer, sizeof buffer));

  // With a usable entry behind it, the empty one is passed over: its 4 header octets and the next
  // entry's 6 are both consumed, which leaves length 0.
  bytes skipping = entry(ALIAS_DIGITS, 0, {});
  const bytes next = entry(ALIAS_DIGITS, 2, {'4', '2'});
  skipping.insert(skipping.end(), next.begin(), next.end());
  packet* list = packet_of(skipping);
  ASSERT_TRUE(alias_list_get(list, type, length, buffer, sizeof buffer));
  EXPECT_EQ(length, 2);
  EXPECT_EQ(list->length, 0);
  delete list;
}

TEST_F(RasEvents, DiscoveryConfirmKeepsItsPasswordOutOfSightAndWipesIt) {
  const uint8_t object[] = {0x73, 0x65, 0x63};
  RAS_DISCOVERY_CONFIRM confirm(nullptr, ip_addr(10, 0, 0, 7), 1719, "hunter2", object,
                                sizeof object);
  EXPECT_EQ(printed(confirm), "RAS_DISCOVERY_CONFIRM");
  EXPECT_EQ(confirm.packet_ref(), nullptr);
  // The record holds only the buffers' addresses: its bytes never contain the secret.
  const std::string record(reinterpret_cast<const char*>(&confirm), sizeof confirm);
  EXPECT_EQ(record.find("hunter2"), std::string::npos);
  // The addresses are saved first because discard() sets password to null. Eight octets are then
  // compared for the seven characters and their terminator, and three for the object.
  const char* password = confirm.password;
  const uint8_t* copied = confirm.password_object;
  confirm.discard();
  EXPECT_EQ(confirm.password, nullptr);
  EXPECT_EQ(confirm.password_object_length, 0);
  // The pools keep their memory: what the next holder of those buffers would find.
  EXPECT_EQ(std::memcmp(password, "\0\0\0\0\0\0\0\0", 8), 0);
  EXPECT_EQ(std::memcmp(copied, "\0\0\0", 3), 0);
}

TEST_F(RasEvents, CountsDescribeTheBuffersBesideThem) {
  RAS_REGISTRATION_UP up(ip_addr(10, 0, 0, 1), nullptr, 4, nullptr, 0, nullptr, 0);
  EXPECT_EQ(up.gatekeeper_id_length, 0) << "no characters given";
  RAS_DISCOVERY_REJECT reject(nullptr, ip_addr(10, 0, 0, 9), 2, u"GK");
  // This length counts characters, 2 for u"GK", unlike the octet counts in an alias list.
  EXPECT_EQ(reject.alternate.id_length, 2);
  EXPECT_TRUE(reject.alternate.address == ip_addr(10, 0, 0, 9));
  reject.discard();
  RAS_SET_GK_ID id(3, "gk1");
  EXPECT_EQ(std::string(id.identifier, id.length), "gk1");
  id.discard();
}

}  // namespace
