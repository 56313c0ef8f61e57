// The host's table of TAPI's line and call handles: every event looks its line and call up, so a
// handle the host never gave (garbage from a provider) must find nothing rather than a
// neighbour's entry.
#include <gtest/gtest.h>

#include "tapihost/event_log.h"
#include "tapihost/handle_table.h"

namespace tapihost {
namespace {

HDRVCALL Driver(uintptr_t value) { return reinterpret_cast<HDRVCALL>(value); }

TEST(HandleTable, LineHandlesNameTheirDeviceOnly) {
  HandleTable table;
  const HTAPILINE first = table.NewLineHandle(3);
  const HTAPILINE other = table.NewLineHandle(5);
  const HTAPILINE reopened = table.NewLineHandle(3);  // each open of a line gets a fresh handle
  EXPECT_NE(reopened, first);
  EXPECT_EQ(table.Line(3)->htLine, reopened);
  for (const auto& [htLine, deviceId] : {std::pair{first, 3u}, std::pair{other, 5u}, std::pair{reopened, 3u}})
    EXPECT_EQ(table.DeviceOf(htLine), deviceId);

  const auto token = reinterpret_cast<uintptr_t>(first);
  for (const uintptr_t stranger : {uintptr_t{0}, token - 1, token + 3, ~uintptr_t{0}}) {
    SCOPED_TRACE(stranger);
    EXPECT_EQ(table.DeviceOf(reinterpret_cast<HTAPILINE>(stranger)), kNoDevice);
  }
}

TEST(HandleTable, CallsAreFoundByTheirHandlesOnly) {
  HandleTable table;
  const HTAPICALL first = table.NewCall(3, true);
  const HTAPICALL second = table.NewCall(4, false);
  table.SetDriverHandle(second, Driver(0x55));

  ASSERT_TRUE(table.CallByTapi(second));
  EXPECT_EQ(table.CallByTapi(second)->deviceId, 4u);
  EXPECT_EQ(table.CallByTapi(second)->hdCall, Driver(0x55));
  EXPECT_TRUE(table.CallByTapi(first)->incoming);

  const auto token = reinterpret_cast<uintptr_t>(first);
  for (const uintptr_t stranger : {uintptr_t{0}, token - 1, token + 2, ~uintptr_t{0}}) {
    SCOPED_TRACE(stranger);
    const auto htCall = reinterpret_cast<HTAPICALL>(stranger);
    EXPECT_FALSE(table.CallByTapi(htCall));
    table.SetDriverHandle(htCall, Driver(0x66));  // ignored
    table.CallClosed(htCall);                     // ignored
  }
  EXPECT_FALSE(table.CallByDriver(Driver(0x66)));
  EXPECT_EQ(table.Calls().size(), 2u);
}

TEST(HandleTable, AReusedProviderHandleFindsTheOpenCall) {
  HandleTable table;
  const HTAPICALL closed = table.NewCall(1, true);
  table.SetDriverHandle(closed, Driver(0x10));
  table.CallClosed(closed);
  EXPECT_EQ(table.CallByDriver(Driver(0x10))->htCall, closed);

  const HTAPICALL open = table.NewCall(1, true);
  table.SetDriverHandle(open, Driver(0x10));
  EXPECT_EQ(table.CallByDriver(Driver(0x10))->htCall, open);
  // In the order TAPI gave them.
  ASSERT_EQ(table.Calls().size(), 2u);
  EXPECT_EQ(table.Calls()[0].htCall, closed);
  EXPECT_TRUE(table.Calls()[0].closed);
}

}  // namespace
}  // namespace tapihost
