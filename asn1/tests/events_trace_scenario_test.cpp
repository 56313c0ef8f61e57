// The event trace over the protocol events: a record attaches a copy of the payload packet
// that packet_ref names, and nothing else of what the event owns. Every case runs in a process
// of its own (the debug object's serial needs the kernel's levels).
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_events.h"
#include "debug.h"
#include "packet.h"
#include "ras_events.h"
#include "recording_serial.h"
#include "stack_test_host.h"

namespace {

using sdk_testing::RecordingSerial;
using sdk_testing::StackTestHost;
using sdk_testing::TakeText;

TEST(EventTraceScenario, RecordCarriesACopyOfThePayloadOnly) {
  StackTestHost& host = StackTestHost::instance();
  std::vector<uint32_t> memory(1000);
  debug ring(memory.data(), 4000, true);
  ring.start_buffer();
  RecordingSerial a(host.level(1), "CALL", 1), b(host.level(1), "H245", 2);
  const uint8_t voice[] = {0x30, 0x31, 0x32};
  const uint8_t secret[] = {'s', 'e', 'c', 'r', 'e', 't'};
  const struct {
    std::function<event*(void*)> make;
    const char* name;
    bool data;
  } cases[] = {
      {[&](void* at) -> event* {
         return new (at) PH_SEND({new packet(voice, 3), 7});
       },
       "PH-SEND", true},
      {[](void* at) -> event* {
         return new (at) CHANNEL_INIT(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
       },
       "CHANNEL_INIT", false},
      {[](void* at) -> event* {
         return new (at) RAS_UNREGISTRATION(ip_addr(10, 0, 0, 5), 1719, nullptr, nullptr);
       },
       "RAS_UNREGISTRATION(10.0.0.5:1719)", false},
      {[&](void* at) -> event* {
         return new (at) RAS_DISCOVERY_CONFIRM(nullptr, ip_addr(10, 0, 0, 5), 1719, "hunter2",
                                               secret, sizeof secret);
       },
       "RAS_DISCOVERY_CONFIRM", false},
  };
  for (const auto& c : cases) {
    alignas(std::max_align_t) unsigned char storage[MAX_EVENT_SIZE];
    event* e = c.make(storage);
    ring.trace_event(&a, &b, e);
    e->discard();  // the sender's members go; the record keeps what it copied
    const std::string text = TakeText(ring.get_record());
    EXPECT_NE(text.find(std::string("CALL.1 -> H245.2 : ") + c.name + "\r\n"), std::string::npos)
        << text;
    if (c.data) {
      EXPECT_NE(text.find("      data(3),"), std::string::npos) << text;
      EXPECT_NE(text.find("30 31 32"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text.find("data("), std::string::npos) << text;
    }
    EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
}

}  // namespace
