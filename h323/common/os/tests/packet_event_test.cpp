// The events of the kernel's blocks that carry a packet (MODULE, SOCKET, CMD, LOG): packet_ref
// names the member that holds it, take_data hands it over and leaves none, and discard deletes
// only what nobody took. The events without a packet answer packet_ref with none and own
// nothing.
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "command_events.h"
#include "log_events.h"
#include "memman.h"
#include "module_events.h"
#include "packet.h"
#include "socket_events.h"

namespace {

int32_t PacketsInUse() {
  memman_class* packets = memory_manager.find_class("packet");
  return packets == nullptr ? 0 : packets->blocks_total() - packets->blocks_free();
}

packet* SomePacket() { return new packet("abc", 3); }

std::string Printed(event& e) {
  char text[128];
  const int length = e.print_name(text, sizeof text);
  return std::string(text, static_cast<size_t>(length));
}

// Builds the event into storage; the packet given is none for an event without one.
using make_fn = event* (*)(void* at, packet* data);
// Hands the packet over as a receiver does.
using take_fn = packet* (*)(event* e);

template <class E>
packet* Take(event* e) {
  return static_cast<E*>(e)->take_data();
}

#define MAKE(...)                                         \
  [](void* at, [[maybe_unused]] packet* data) -> event* { \
    return new (at) __VA_ARGS__;                          \
  }

struct Case {
  uint32_t code;
  const char* text;
  uint32_t size;
  make_fn make;
  take_fn take;  // none: the event carries no packet
};

const Case kCases[] = {
    {MODULE_UPDATE_CODE, "MODULE_UPDATE", sizeof(MODULE_UPDATE), MAKE(MODULE_UPDATE(data)),
     Take<MODULE_UPDATE>},
    {MODULE_CMD_RESULT_CODE, "MODULE_CMD_RESULT", sizeof(MODULE_CMD_RESULT),
     MAKE(MODULE_CMD_RESULT(data)), Take<MODULE_CMD_RESULT>},
    {MODULE_UPLOAD_CODE, "MODULE_UPLOAD start=1, complete=0", sizeof(MODULE_UPLOAD),
     MAKE(MODULE_UPLOAD(data, true, false)), Take<MODULE_UPLOAD>},
    {MODULE_STOP_RESULT_CODE, "MODULE_STOP_RESULT", sizeof(MODULE_STOP_RESULT),
     MAKE(MODULE_STOP_RESULT({3})), nullptr},
    {SOCKET_SEND_CODE, "SOCKET_SEND", sizeof(SOCKET_SEND), MAKE(SOCKET_SEND(data)),
     Take<SOCKET_SEND>},
    {SOCKET_SENDTO_CODE, "SOCKET_SENDTO", sizeof(SOCKET_SENDTO),
     MAKE(SOCKET_SENDTO(ip_addr(10, 0, 0, 1), 1719, data)), Take<SOCKET_SENDTO>},
    {SOCKET_RECV_RESULT_CODE, "SOCKET_RECV_RESULT", sizeof(SOCKET_RECV_RESULT),
     MAKE(SOCKET_RECV_RESULT(data, SOCKET_RECV_END)), Take<SOCKET_RECV_RESULT>},
    {SOCKET_RECVFROM_RESULT_CODE, "SOCKET_RECVFROM_RESULT", sizeof(SOCKET_RECVFROM_RESULT),
     MAKE(SOCKET_RECVFROM_RESULT(ip_addr(10, 0, 0, 2), 1720, ip_addr(10, 0, 0, 1), data)),
     Take<SOCKET_RECVFROM_RESULT>},
    {SOCKET_RECV_CODE, "SOCKET_RECV(12)", sizeof(SOCKET_RECV), MAKE(SOCKET_RECV(12, 0)),
     nullptr},
    {SOCKET_CONNECT_COMPLETE_CODE, "SOCKET_CONNECT_COMPLETE", sizeof(SOCKET_CONNECT_COMPLETE),
     MAKE(SOCKET_CONNECT_COMPLETE()), nullptr},
    {CMD_START_CODE, "CMD_START", sizeof(CMD_START), MAKE(CMD_START(data)), Take<CMD_START>},
    {CMD_READ_RESULT_CODE, "CMD_READ_RESULT(complete=1)", sizeof(CMD_READ_RESULT),
     MAKE(CMD_READ_RESULT(data, true)), Take<CMD_READ_RESULT>},
    {CMD_WRITE_CODE, "CMD_WRITE(complete=0)", sizeof(CMD_WRITE), MAKE(CMD_WRITE(data, false)),
     Take<CMD_WRITE>},
    {CMD_READ_CODE, "CMD_READ(-1)", sizeof(CMD_READ), MAKE(CMD_READ(-1)), nullptr},
    {CMD_CLOSE_CODE, "CMD_CLOSE", sizeof(CMD_CLOSE), MAKE(CMD_CLOSE()), nullptr},
    {LOG_PACKET_CODE, "LOG_PACKET", sizeof(LOG_PACKET), MAKE(LOG_PACKET(data, 1)),
     Take<LOG_PACKET>},
};

#undef MAKE

class PacketEvents : public testing::TestWithParam<bool> {};

// With a receiver that takes the packet, and without one (the event sent to nobody).
TEST_P(PacketEvents, TakenPacketIsKeptAndAnUntakenOneIsDeleted) {
  const bool taken = GetParam();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    const int32_t baseline = PacketsInUse();
    packet* data = c.take != nullptr ? SomePacket() : nullptr;
    alignas(std::max_align_t) unsigned char storage[MAX_EVENT_SIZE];
    event* e = c.make(storage, data);
    EXPECT_EQ(e->code, c.code);
    EXPECT_EQ(e->size, c.size);
    EXPECT_EQ(Printed(*e), c.text);
    packet** ref = e->packet_ref();
    if (c.take == nullptr) {
      EXPECT_EQ(ref, nullptr);
      e->discard();
      EXPECT_EQ(PacketsInUse(), baseline);
      continue;
    }
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(*ref, data);
    if (taken) {
      EXPECT_EQ(c.take(e), data);
      EXPECT_EQ(*ref, nullptr) << "the event no longer owns it";
      e->discard();
      EXPECT_EQ(data->length, 3) << "discard left the taken packet alone";
      delete data;
    } else {
      e->discard();
      EXPECT_EQ(*ref, nullptr);
    }
    EXPECT_EQ(PacketsInUse(), baseline);
  }
}

INSTANTIATE_TEST_SUITE_P(Receiver, PacketEvents, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Takes" : "None";
                         });

}  // namespace
