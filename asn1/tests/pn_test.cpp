// Party numbers, causes and bearer capabilities; each row leaves the buffer pools as it found
// them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "asn1_test_support.h"
#include "bufman.h"
#include "pn.h"

using namespace asn1_test;

namespace {

// Buffers in use in every pool (a grown number may move to a larger one).
int buffers_in_use() {
  // count - free_count is the number handed out in one pool. Summing over the pools keeps the
  // result steady when a buffer is exchanged for one of another size.
  int n = 0;
  for (int pool = 0; pool < bufman::POOLS; ++pool) {
    n += buffer_manager.pools[pool].count - buffer_manager.pools[pool].free_count;
  }
  return n;
}

class PartyNumbers : public testing::Test {
 protected:
  void SetUp() override { baseline_ = buffers_in_use(); }
  // Runs after each test, so a buffer the test forgot to free fails that test. Numbers made by
  // pn_dup, pn_prepend and pn_append must be freed in the body.
  void TearDown() override { EXPECT_EQ(buffers_in_use(), baseline_) << "pool not at baseline"; }

  // A number with header 0x80 and the digits, in a test-owned buffer.
  static bytes number(const std::string& digits) {
    // The length octet counts the header and the digits but not itself: "12345" gives 6. It is one
    // octet, so at most 254 digits fit.
    bytes n = {static_cast<uint8_t>(digits.size() + 1), 0x80};
    n.insert(n.end(), digits.begin(), digits.end());
    return n;
  }
  static std::string digits_of(const uint8_t* n) {
    // The digits have no terminating zero, so the count must be passed along.
    return std::string(reinterpret_cast<const char*>(pn_digits(n)), pn_digit_count(n));
  }

 private:
  int baseline_ = 0;
};

}  // namespace

TEST_F(PartyNumbers, CopyHonoursCapacity) {
  const bytes twelve = number("12345678901");  // L = 12
  // Capacity excludes the length octet: 12 is enough for L = 12 and copies 13 octets in all. With
  // 11 nothing is cut to fit; the target becomes an empty number with length 0, hence the expected
  // 1.
  for (auto [capacity, expected] : {std::pair{11, 1}, std::pair{12, 13}}) {
    uint8_t target[16] = {0xFF};
    pn_copy(target, twelve.data(), capacity);
    EXPECT_EQ(target[0] + 1, expected) << capacity;
  }
  uint8_t target[4] = {9};
  // No source also yields an empty number; the 9 beforehand proves that the length is written.
  pn_copy(target, nullptr, 10);
  EXPECT_EQ(target[0], 0);
}

TEST_F(PartyNumbers, Compare) {
  struct Row {
    const char* a;
    const char* b;
    int result;
    int difference;
  };
  // The result covers only the digits both numbers have. "123" and "1234" agree there, giving 0,
  // and the difference in length, 3 - 4 = -1, is reported separately.
  for (const Row& row : {Row{"123", "1234", 0, -1}, Row{"124", "123", 1, 0}, Row{"", "", 0, 0}}) {
    int difference = 99;
    EXPECT_EQ(pn_compare(number(row.a).data(), number(row.b).data(), &difference), row.result);
    EXPECT_EQ(difference, row.difference);
  }
}

TEST_F(PartyNumbers, FromTextStopsAtTheFirstOtherCharacter) {
  uint8_t target[256];
  pn_from_text("12*3#x9", target);
  // The length 6 is the header plus five characters; '*' and '#' count as digits, and the 9 after
  // the x is not picked up.
  const uint8_t expected[] = {6, 0x80, '1', '2', '*', '3', '#'};
  EXPECT_EQ(std::memcmp(target, expected, sizeof expected), 0);
  EXPECT_TRUE(pn_first_digit_is(target, '1'));
  const std::string long_text(400, '5');
  pn_from_text(long_text.c_str(), target);
  // 400 digits are cut to 254, which with the header make 255 and exactly fill the 256-octet
  // target.
  EXPECT_EQ(target[0], 255);
}

TEST_F(PartyNumbers, StripPrependAppend) {
  uint8_t* n = pn_dup(number("12345").data());
  EXPECT_EQ(pn_strip(n, 2), 3);
  EXPECT_EQ(digits_of(n), "345");
  EXPECT_EQ(pn_strip(n, 10), 0);  // clamped
  buffer_manager.free(n);

  // 0x21 lacks the top bit, so the octet 0xA0 after it belongs to the header. Prepending must
  // insert the digits behind both octets.
  bytes with_3a = {4, 0x21, 0xA0, '3', '4'};
  n = pn_dup(with_3a.data());
  // The number may move to another buffer, so the returned pointer replaces the old one.
  n = pn_prepend(n, number("12").data());
  EXPECT_EQ(n[0], 6);
  EXPECT_EQ(n[1], 0x21);
  EXPECT_EQ(digits_of(n), "1234");
  pn_append(n, number("56").data());
  EXPECT_EQ(digits_of(n), "123456");
  EXPECT_TRUE(pn_presentation_restricted(n));

  // Past 255 octets the target stays as it was.
  const bytes long_number = number(std::string(250, '7'));
  // The number now has length 8; 250 more digits would make 258, so both calls must leave pointer
  // and contents alone.
  uint8_t* before = n;
  pn_append(n, long_number.data());
  n = pn_prepend(n, long_number.data());
  EXPECT_EQ(n, before);
  EXPECT_EQ(n[0], 8);
  buffer_manager.free(n);

  // Appending to no number allocates one and sets the caller's pointer.
  uint8_t* none = nullptr;
  pn_append(none, number("9").data());
  EXPECT_EQ(digits_of(none), "9");
  buffer_manager.free(none);
}

TEST_F(PartyNumbers, DuplicatesOfEmptyNumbersAreNone) {
  const bytes empty = {0};
  const bytes type_only = {1, 0x80};
  EXPECT_EQ(pn_dup(empty.data()), nullptr);
  EXPECT_EQ(pn_dup(nullptr), nullptr);
  EXPECT_EQ(pn_dup_digits(type_only.data()), nullptr);
  // The top bit of 0x80 ends the header there, so 0x20 is not a presentation octet, whatever its
  // bits say.
  const bytes restricted_without_3a = {3, 0x80, 0x20, '1'};
  EXPECT_FALSE(pn_presentation_restricted(restricted_without_3a.data()));
}

TEST_F(PartyNumbers, CauseTable) {
  for (int value = 0; value < 128; ++value) {
    const bytes cause = {2, 0x80, static_cast<uint8_t>(0x80 | value)};
    const bool listed = value == 1 || value == 34 || value == 38 || value == 41 || value == 42 ||
                        value == 44 || value == 47 || value == 49;
    EXPECT_EQ(cause_in_table(cause.data()), listed) << value;
  }
  // A missing cause, or one too short to hold a value, counts as being in the table.
  EXPECT_TRUE(cause_in_table(nullptr));
  const bytes short_cause = {1, 0x80};
  EXPECT_TRUE(cause_in_table(short_cause.data()));
}

TEST_F(PartyNumbers, BearerNormalise) {
  struct Row {
    bytes in;
    bool mu_law;
    bytes out;
    int cls;
  };
  const Row rows[] = {
      {{3, 0x88, 0x90, 0xA5}, true, {3, 0x80, 0x90, 0xA2}, 0},
      {{2, 0x88, 0x90}, false, {2, 0x88, 0x90}, 2},
      {{3, 0x90, 0x90, 0xA3}, false, {3, 0x90, 0x90, 0xA3}, 1},
      {{3, 0x88, 0x90, 0xA1}, false, {3, 0x88, 0x90, 0xA1}, 2},  // rate adaption: kept
      {{2, 0x90, 0x90}, true, {3, 0x90, 0x90, 0xA2}, 1},
      {{2, 0xA8, 0x90}, false, {2, 0xA8, 0x90}, 3},
      {{1, 0x00}, false, {3, 0x80, 0x90, 0xA3}, 0},
      // octet 5 lies beyond the length octet: not looked at
      {{2, 0x88, 0x90, 0xA5}, false, {2, 0x88, 0x90, 0xA5}, 2},
  };
  for (const Row& row : rows) {
    bytes element = row.in;
    // Gives the function its full four octets of room, as a two-octet element may grow to three.
    element.resize(4);
    EXPECT_EQ(bearer_normalise(element.data(), 4, row.mu_law), row.cls);
    bytes expected = row.out;
    expected.resize(4);
    // Rows with a shorter expectation leave the fourth octet unchecked. The last row lists all
    // four, so it does verify that the octet past the length stays untouched.
    if (row.out.size() < 4) expected[3] = element[3];
    EXPECT_EQ(element, expected);
  }
}

TEST_F(PartyNumbers, PartyCopiesAndReleases) {
  const bytes n = number("42");
  fty_party a;
  a.set(n.data(), 2, u"Jo");
  fty_party b;
  b.copy(a);
  EXPECT_TRUE(pn_equal(a.number, b.number));
  // The copy has a name buffer of its own, so both parties have to be released.
  EXPECT_NE(a.name, b.name);
  a.release();
  b.release();
  a.clear();
  EXPECT_EQ(a.number, nullptr);
}
