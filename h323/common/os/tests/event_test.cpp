// Event codes, class names and the base event's printed name.
#include <gtest/gtest.h>

#include <string>

#include "event.h"
#include "ip_addr.h"

namespace {

// Pins how event codes map to class names, what the serial events' constructors leave in their
// records, and how an address stores and compares its octets. The cases build small objects on the
// stack and read them back, without starting a kernel or sharing state.
TEST(EventCodes, ClassNamesByBlock) {
  // The class is the whole code above the low byte: 0x20D gives 2, MODULE. 0x2101 gives 0x21 and
  // must stay unknown rather than be cut down to 1, SERIAL.
  const struct {
    uint32_t code;
    const char* name;
  } cases[] = {{0x100, "SERIAL"},  {0x20D, "MODULE"},    {0x300, "PHYS"},  {0x4FF, "LINK"},
               {0x512, "SIGNAL"},  {0x600, "RAS"},       {0x700, "SOCKET"}, {0x800, "CHANNEL"},
               {0x900, "H323DEBUG"}, {0xA00, "IP"},      {0xB01, "CMD"},   {0xC00, "LOG"},
               {0xD00, "MIB"},     {0xE00, "PHONE"},     {0xF00, "FTY"},   {0x0FF, "unknown"},
               {0x1000, "unknown"}, {0x2101, "unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(event_class_name(c.code), c.name) << c.code;
  EXPECT_EQ(event_code(0x07, 0x02), 0x702u);
}

TEST(EventCodes, SerialEventsAreSizedAndNamed) {
  SERIAL_CLOSE close(nullptr, 3);
  EXPECT_EQ(close.code, 0x100u);
  EXPECT_EQ(close.size, sizeof(SERIAL_CLOSE));
  EXPECT_EQ(close.value, 3u);
  // SERIAL_CLOSE takes 12 characters and a terminator, so 8 bytes cannot hold it.
  char name[8];
  // A name that does not fit is not written at all: no half names in a trace.
  EXPECT_EQ(close.print_name(name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  SERIAL_RESTART_TIMER restart(nullptr, 70);
  char full[64];
  // The result counts the characters without the terminator.
  EXPECT_EQ(restart.print_name(full, sizeof full), 20);
  EXPECT_STREQ(full, "SERIAL_RESTART_TIMER");
  EXPECT_EQ(restart.code, 0x101u);
  EXPECT_EQ(restart.packet_ref(), nullptr);
}

TEST(IpAddr, OctetsInNetworkOrderAndTheNullAddress) {
  const ip_addr a(10, 0, 0, 1);
  EXPECT_EQ(a.octet[0], 10);
  EXPECT_EQ(a.octet[3], 1);
  EXPECT_TRUE(a == ip_addr(10, 0, 0, 1));
  EXPECT_FALSE(a == ip_addr(1, 0, 0, 10));
  EXPECT_TRUE(ip_addr().is_null());
  EXPECT_TRUE(ip_addr(0, 0, 0, 0) == ip_addr());
  EXPECT_FALSE(a.is_null());
}

}  // namespace
