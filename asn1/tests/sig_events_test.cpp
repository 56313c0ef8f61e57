// Signalling events: causes in their prints, the set-up's copies and releases, the plain
// values' widths, the media records' layout and the facility events' party type pn_name.
#include "sig_events.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "bufman.h"
#include "events_test_support.h"
#include "packet.h"

using namespace events_test;

namespace {

// Builds signalling events from length-prefixed octet strings, texts and packets, and checks what
// each event prints, copies, takes over and releases. Numbers and texts are copied into buffers of
// the event's own, packets change hands without a copy, and a sender's reference is merely stored.
// discard() gives back what the event owns, so each such event needs it once, through the original
// or through a byte copy but not both. The media and pn_name cases check the record layout and who
// holds a party's buffers.
class SignallingEvents : public PoolsAtBaseline {};

TEST_F(SignallingEvents, CauseFollowsTheNameWhenThereIsOne) {
  // The first octet of a cause counts those after it, so {2, 0x80, 0x90} prints as 80 90. The size
  // is the whole print buffer: 16 leaves fifteen characters, the name, the line break and five of
  // the six spaces.
  const struct {
    bool release;
    bytes cause;
    int size;
    const char* text;
  } cases[] = {
      {false, {}, 256, "SIG_DISC"},
      {false, {2, 0x80, 0x90}, 256, "SIG_DISC\r\n      CAU = 80 90"},
      {true, {2, 0x81, 0x9F}, 256, "SIG_REL\r\n      CAU = 81 9f"},
      {true, {3, 0x80, 0x90, 0x01}, 256, "SIG_REL\r\n      CAU = 80 90 01"},
      // a cause longer than three octets is stored empty
      {false, {4, 0x80, 0x90, 0x01, 0x02}, 256, "SIG_DISC"},
      // a short buffer gets the start of the text, terminated
      {false, {2, 0x80, 0x90}, 16, "SIG_DISC\r\n     "},
      {false, {2, 0x80, 0x90}, 1, ""},
  };
  for (const auto& c : cases) {
    // An empty vector may return a non-null data(), so the case without a cause passes null
    // explicitly.
    const uint8_t* cause = c.cause.empty() ? nullptr : c.cause.data();
    if (c.release) {
      SIG_REL rel(cause, 0, nullptr, nullptr);
      EXPECT_EQ(printed(rel, c.size), c.text);
    } else {
      SIG_DISC disc(cause, 0, nullptr, nullptr, nullptr);
      EXPECT_EQ(printed(disc, c.size), c.text);
    }
  }
}

TEST_F(SignallingEvents, SetupBuiltEmptyHoldsNothingAndReleasesNothing) {
  SIG_SETUP setup;
  EXPECT_EQ(setup.code, 0x505u);
  // The size has to be that of the derived event, because a queue copies that many octets.
  EXPECT_EQ(setup.size, sizeof(SIG_SETUP));
  EXPECT_TRUE(setup.source.is_null());
  EXPECT_TRUE(setup.destination.is_null());
  EXPECT_EQ(setup.bearer.length(), 0);
  EXPECT_EQ(setup.calling, nullptr);
  EXPECT_EQ(setup.fast_start_answer, nullptr);
  EXPECT_EQ(setup.reference, nullptr);
  // With every pointer null there is nothing to give back, and discard() must cope with that.
  setup.discard();
}

TEST_F(SignallingEvents, SetupCopiesWhatItOwnsAndReleasesIt) {
  const bytes bearer = {3, 0x80, 0x90, 0xA3};
  const bytes empty_number = {0};
  const bytes called = number("201");
  const bytes user_data = {3, 0x05, 'h', 'i'};
  const bytes codeset5 = {1, 0x32};
  uint8_t conference[16];
  // Sixteen different octets, so that a shifted or shortened copy cannot compare equal.
  for (int i = 0; i < 16; ++i) conference[i] = static_cast<uint8_t>(i);
  int owner = 0;
  // The packet belongs to the event once it is constructed, so this test never deletes it;
  // setup.discard() does the release.
  packet* fast_start = some_packet();
  SIG_SETUP setup(bearer.data(), empty_number.data(), called.data(), nullptr, nullptr, 1, 0xFFFF, 2,
                  0, u"Al", nullptr, ip_addr(10, 0, 0, 1), ip_addr(10, 0, 0, 2), 1720, 1721,
                  user_data.data(), nullptr, nullptr, codeset5.data(), nullptr, fast_start, nullptr,
                  nullptr, 7, conference, nullptr, nullptr, &owner);
  EXPECT_EQ(setup.calling, nullptr) << "an empty number gives none";
  ASSERT_NE(setup.called, nullptr);
  // A different address with equal content shows a real copy: the caller's vector may go away
  // while the event lives on.
  EXPECT_NE(setup.called, called.data());
  EXPECT_TRUE(pn_equal(setup.called, called.data()));
  // Four octets are compared because the stored element keeps its length octet in front of the
  // three it counts.
  EXPECT_EQ(bytes(setup.bearer.octets, setup.bearer.octets + 4), bearer);
  EXPECT_EQ(setup.calling_name_length, 2);
  // The name's length is 2 characters, which makes 4 octets of UTF-16 to compare.
  EXPECT_EQ(std::memcmp(setup.calling_name, u"Al", 4), 0);
  EXPECT_EQ(setup.called_name_length, 0);
  EXPECT_EQ(setup.called_name, nullptr);
  EXPECT_EQ(setup.source_port, 1720);
  EXPECT_TRUE(setup.destination == ip_addr(10, 0, 0, 2));
  EXPECT_TRUE(pn_equal(setup.user_data, user_data.data()));
  EXPECT_EQ(setup.codeset5.get()[1], 0x32);
  EXPECT_EQ(setup.fast_start, fast_start) << "packets are taken over";
  EXPECT_EQ(std::memcmp(setup.conference_id, conference, 16), 0);
  EXPECT_EQ(setup.call_id, nullptr);
  EXPECT_EQ(setup.value, 7u);
  setup.discard();
  EXPECT_EQ(setup.fast_start, nullptr);
  // The reference points at a local variable here, so an attempt to release it would hand back
  // memory that came from no pool.
  EXPECT_EQ(setup.reference, &owner) << "the sender's reference is not the event's";
}

TEST_F(SignallingEvents, InlineNumberTooLongIsStoredEmpty) {
  // The vector is a length octet of 16 and sixteen octets behind it. That is more than the inline
  // field takes, and it is stored with length 0 instead of being cut to fit.
  bytes bearer(17, 0x80);
  bearer[0] = 16;
  SIG_SETUP setup(bearer.data(), nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, nullptr,
                  ip_addr(), ip_addr(), 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                  nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(setup.bearer.length(), 0);
}

TEST_F(SignallingEvents, PlainValuesKeepTheirWidth) {
  // The value needs all 32 bits; a 16-bit member would keep only 0x5678.
  SIG_SETUP_ACK ack(0x12345678);
  EXPECT_EQ(ack.in_band, 0x12345678u);
  // The largest 16-bit value would print as -1 if it passed through a signed 16-bit type.
  SIG_CONNECTED_TONE tone(65535);
  EXPECT_EQ(printed(tone), "SIG_CONNECTED_TONE 65535");
  // Checked at compile time: the member must be wide enough to carry a pointer.
  static_assert(sizeof(SIG_ACCEPT_COMPLETE::reference) == sizeof(void*));
}

TEST_F(SignallingEvents, MediaRecordsAreTwentyEightOctetsEach) {
  // The first four fields end at octet 6, and two octets of filler bring the next to 8. Five
  // fields four octets apart then end at 28, exactly where the transmit record starts.
  EXPECT_EQ(offsetof(media_statistics, coder), 0u);
  EXPECT_EQ(offsetof(media_statistics, packet_size), 2u);
  EXPECT_EQ(offsetof(media_statistics, silence_suppression), 4u);
  EXPECT_EQ(offsetof(media_statistics, comfort_noise), 5u);
  EXPECT_EQ(offsetof(media_statistics, round_trip_average), 8u);
  EXPECT_EQ(offsetof(media_statistics, round_trip_maximum), 12u);
  EXPECT_EQ(offsetof(media_statistics, jitter_average), 16u);
  EXPECT_EQ(offsetof(media_statistics, jitter_maximum), 20u);
  EXPECT_EQ(offsetof(media_statistics, lost), 24u);
  EXPECT_EQ(offsetof(sig_media_info_fields, transmit), 28u);
  // The {} stands for the filler between comfort_noise and round_trip_average. The two records
  // differ in every other field, so swapped directions would show.
  const media_statistics receive{8, 160, 1, 0, {}, 20, 40, 3, 9, 17};
  const media_statistics transmit{4, 240, 0, 1, {}, 21, 41, 4, 10, 18};
  SIG_MEDIA_INFO info(receive, transmit);
  EXPECT_EQ(info.receive.lost, 17u);
  EXPECT_EQ(info.transmit.packet_size, 240);
  EXPECT_EQ(info.transmit.comfort_noise, 1);
}

TEST_F(SignallingEvents, AcceptCopiesItsTextAndReleasesTextAndPacket) {
  char text[] = "taken";
  SIG_ACCEPT accept(nullptr, nullptr, text, some_packet(), 1);
  ASSERT_NE(accept.text, nullptr);
  EXPECT_NE(accept.text, text);
  EXPECT_STREQ(accept.text, "taken");
  // The pointers are null afterwards, which is what makes the second discard() below harmless.
  accept.discard();
  EXPECT_EQ(accept.text, nullptr);
  EXPECT_EQ(accept.data, nullptr);
  accept.discard();  // a second discard finds nothing left
}

// What the kernel does with an event it queues: a byte copy of `size` bytes, later asked to
// print and discard itself.
TEST_F(SignallingEvents, QueuedByteCopyAnswersAsTheOriginal) {
  const bytes cause = {2, 0x80, 0x90};
  const bytes user_data = {2, 0x05, 'x'};
  // The original is never discarded: after the byte copy both records hold the same pointers, and
  // releasing through both would free each buffer twice.
  SIG_DISC original(cause.data(), 1, user_data.data(), some_packet(), nullptr);
  void* copy_bytes = buffer_manager.alloc(static_cast<int>(original.size));
  std::memcpy(copy_bytes, static_cast<const void*>(&original), original.size);
  // Only the base type is known from here on, so the copied octets alone must lead to SIG_DISC's
  // print and discard.
  event* copy = static_cast<event*>(copy_bytes);
  EXPECT_EQ(printed(*copy), "SIG_DISC\r\n      CAU = 80 90");
  copy->discard();  // the copy owns what the original held: released once, here
  // This buffer holds the record itself, not something the event owns. It goes back last, since
  // discard() still works inside it.
  buffer_manager.free(copy_bytes);
}

TEST_F(SignallingEvents, PnNameSetFreesOldBuffersAndAssignNeverDuplicates) {
  const bytes first = number("100");
  const bytes second = number("200");
  pn_name party;
  party.init(first.data(), u"Bo", 2);
  // Taken while party holds one number and one name; the same use after set() means that the
  // replaced pair did not stay behind.
  const pool_use holding = pools_in_use();
  party.set(second.data(), u"Eve", 3);
  EXPECT_EQ(pools_in_use(), holding) << "the old buffers went back before the new ones came";
  EXPECT_TRUE(pn_equal(party.number, second.data()));
  EXPECT_EQ(party.length, 3);
  EXPECT_EQ(std::memcmp(party.name, u"Eve", 6), 0);

  pn_name moved;
  // Both records now point at the same buffers, so just one of them may release them. That is why
  // party is cleared before moved.release().
  moved.assign(party);
  EXPECT_EQ(pools_in_use(), holding) << "assign copies no buffer";
  EXPECT_EQ(moved.number, party.number);
  EXPECT_EQ(moved.name, party.name);
  EXPECT_EQ(moved.length, 3);
  party.clear();
  moved.release();
  EXPECT_EQ(moved.number, nullptr);

  pn_name none;
  // A count of 4 without characters is stored as 0, so that no reader follows the length into a
  // null name.
  none.init(nullptr, nullptr, 4);
  EXPECT_EQ(none.length, 0) << "no characters, no count";
  none.release();
}

}  // namespace
