// Channel and media events: CHANNEL_INIT's order of values, the media configuration's mode,
// and data packets that the receiver takes over.
#include "channel_events.h"

#include <gtest/gtest.h>

#include "events_test_support.h"
#include "packet.h"

using namespace events_test;

namespace {

class ChannelEvents : public PoolsAtBaseline {};

// The twelve values differ from one another, so two swapped arguments fail the test. The
// sixteen-bit ones have two different octets, which also exposes a value cut to eight bits.
TEST_F(ChannelEvents, InitGivesBackTwelveValuesInTheEnginesOrder) {
  CHANNEL_INIT init(0x0102, 0x0304, 5, 6, 7, 8, 9, 10, 11, 12, 0x0D0E, 0x0F10);
  EXPECT_EQ(init.coder, 0x0102);
  EXPECT_EQ(init.count, 0x0304);
  EXPECT_EQ(init.first, 5);
  EXPECT_EQ(init.second, 6);
  EXPECT_EQ(init.silence_suppression, 7);
  EXPECT_EQ(init.comfort_noise, 8);
  EXPECT_EQ(init.exclusive, 9);
  EXPECT_EQ(init.third, 10);
  EXPECT_EQ(init.remote_t38_capable, 11);
  EXPECT_EQ(init.local_tcf, 12);
  EXPECT_EQ(init.own_id, 0x0D0E);
  EXPECT_EQ(init.remote_id, 0x0F10);
}

TEST_F(ChannelEvents, MediaConfigModeSelectsTransportAndCoder) {
  // The mode is 0x10 with the coder index in its low bits, so 3 gives 0x13. An index of 9 keeps
  // only its low three bits, 9 & 7 = 1, and gives 0x11.
  EXPECT_EQ(channel_mode_rtp(3), 0x13);
  EXPECT_EQ(channel_mode_rtp(9), 0x11) << "the coder index has three bits";
  CHANNEL_MEDIA_CONFIG config(CHANNEL_MODE_T38_UDP, ip_addr(10, 0, 0, 2), 5004, 5005,
                              ip_addr(10, 0, 0, 1), 6000, 1);
  EXPECT_EQ(config.mode, 0x40);
  EXPECT_EQ(config.remote_rtcp_port, 5005);
  EXPECT_TRUE(config.local == ip_addr(10, 0, 0, 1));
  EXPECT_EQ(config.local_port, 6000);
}

// A receiver that keeps the packet must clear the event's pointer before the discard, and from
// then on has to delete the packet itself. A packet still named by the event is released by
// discard, which also clears the pointer.
TEST_F(ChannelEvents, ReceivedDataTakenOverIsLeftAlone) {
  packet* data = some_packet();
  PH_RECV_RESULT received({data, 0xFFFFFFFFu});
  EXPECT_EQ(received.timestamp, 0xFFFFFFFFu);
  EXPECT_EQ(*received.packet_ref(), data);
  packet* kept = received.data;
  received.data = nullptr;  // what the call task does when it keeps the packet
  received.discard();
  EXPECT_EQ(bytes_of(kept), (bytes{1, 2, 3}));
  delete kept;

  PH_FAX_RECV_RESULT fax({0xFFFF, some_packet()});
  EXPECT_EQ(fax.fax_type, 0xFFFF);
  fax.discard();  // not taken over: released
  EXPECT_EQ(fax.data, nullptr);
}

TEST_F(ChannelEvents, ConnectPrintsItsTwoValues) {
  CHANNEL_CONNECT connect;
  // The largest sixteen-bit value, which must print as unsigned and not as -1.
  connect.first = 3;
  connect.second = 65535;
  EXPECT_EQ(printed(connect), "CHANNEL_CONNECT(3,65535)");
}

}  // namespace
