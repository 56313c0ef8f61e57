// A line of the device model as TAPI sees it: the capability structure by version, a second
// open, the line events lineSetStatusMessages lets through, and the address's call counts over
// one call's life.
#include <gtest/gtest.h>

#include <vector>

#include "dm_host_fixture.h"

namespace dmtest {
namespace {

using tapihost::AsyncRequest;
using tapihost::IsCallState;
using tapihost::MakeCallResult;
using tapihost::Record;
using tapihost::RecordKind;
using tapihost::VarBuffer;

class LineDevice : public DMHostTest {
 protected:
  void SetUp() override { ASSERT_TRUE(Start(1)); }

  HDRVLINE OpenedLine(DWORD dwDeviceId) {
    EXPECT_EQ(host_.OpenLine(dwDeviceId), 0);
    for (const tapihost::LineEntry& line : host_.Lines())
      if (line.deviceId == dwDeviceId) return line.hdLine;
    return nullptr;
  }

  LONG SetStatusMessages(HDRVLINE hdLine, DWORD dwLineStates, DWORD dwAddressStates) {
    auto* set = TAPIHOST_EXPORT(host_.Module(), TSPI_lineSetStatusMessages);
    return set != nullptr ? set(hdLine, dwLineStates, dwAddressStates) : LINEERR_OPERATIONUNAVAIL;
  }

  // The parameter 1 of every LINE_LINEDEVSTATE (or parameter 2 of every LINE_ADDRESSSTATE).
  std::vector<DWORD> EventStates(DWORD dwMessage) const {
    std::vector<DWORD> states;
    for (const Record& r : host_.Records())
      if (r.kind == RecordKind::LineEvent && r.message == dwMessage)
        states.push_back(static_cast<DWORD>(dwMessage == LINE_ADDRESSSTATE ? r.param2 : r.param1));
    return states;
  }

  LONG Finish(const AsyncRequest& request) {
    EXPECT_TRUE(request.accepted()) << request.returned;
    return host_.WaitForCompletion(request.id, kWait).value_or(-1);
  }
};

struct CapsSizeCase {
  DWORD dwVersion;
  DWORD dwFixedSize;
};

TEST_F(LineDevice, CapabilitiesHaveTheFixedSizeOfTheCallersVersion) {
  auto* getCaps = TAPIHOST_EXPORT(host_.Module(), TSPI_lineGetDevCaps);
  ASSERT_NE(getCaps, nullptr);
  const CapsSizeCase cases[] = {{0x00010003, 236}, {0x00020000, 252}, {0x00030000, 292}};
  for (const CapsSizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwVersion);
    VarBuffer exact(c.dwFixedSize);
    ASSERT_EQ(getCaps(0, c.dwVersion, 0, exact.As<LINEDEVCAPS>()), 0);
    EXPECT_EQ(exact.UsedSize(), c.dwFixedSize);
    EXPECT_GT(exact.NeededSize(), c.dwFixedSize);  // the line's texts did not fit

    // Too small for the fixed part: TAPI learns a size with which its next call succeeds.
    VarBuffer small(c.dwFixedSize - 4);
    EXPECT_EQ(getCaps(0, c.dwVersion, 0, small.As<LINEDEVCAPS>()), LINEERR_STRUCTURETOOSMALL);
    EXPECT_GT(small.NeededSize(), c.dwFixedSize);
    VarBuffer retry(small.NeededSize());
    EXPECT_EQ(getCaps(0, c.dwVersion, 0, retry.As<LINEDEVCAPS>()), 0);
    EXPECT_EQ(retry.UsedSize(), retry.NeededSize());
  }
  // And with room for all of it, the structure is well formed (the host checks it).
  VarBuffer full;
  EXPECT_EQ(host_.GetDevCaps(0, full), 0);
  EXPECT_EQ(full.UsedSize(), full.NeededSize());
}

TEST_F(LineDevice, ASecondOpenOfTheLineIsRefusedAsAllocated) {
  ASSERT_NE(OpenedLine(0), nullptr);
  EXPECT_EQ(host_.OpenLine(0), static_cast<LONG>(0x80000001));  // LINEERR_ALLOCATED
  // The first open stands: the line still closes once.
  EXPECT_EQ(host_.CloseLine(0), 0);
}

TEST_F(LineDevice, StatusMessagesChooseTheLineStatesTapiHears) {
  const HDRVLINE hdLine = OpenedLine(0);
  ASSERT_NE(hdLine, nullptr);
  ASSERT_EQ(SetStatusMessages(hdLine, LINEDEVSTATE_INSERVICE | LINEDEVSTATE_MAINTENANCE, 0), 0);
  for (DWORD dwState : {LINEDEVSTATE_OUTOFSERVICE, LINEDEVSTATE_INSERVICE, LINEDEVSTATE_OTHER,
                        LINEDEVSTATE_MAINTENANCE})
    ASSERT_EQ(control_->LineStatusChange(0, dwState), 0);
  EXPECT_EQ(EventStates(LINE_LINEDEVSTATE),
            (std::vector<DWORD>{LINEDEVSTATE_INSERVICE, LINEDEVSTATE_MAINTENANCE}));

  // Asking for nothing silences them all.
  ASSERT_EQ(SetStatusMessages(hdLine, 0, 0), 0);
  ASSERT_EQ(control_->LineStatusChange(0, LINEDEVSTATE_INSERVICE), 0);
  EXPECT_EQ(EventStates(LINE_LINEDEVSTATE).size(), 2u);
}

TEST_F(LineDevice, AddressCallCountsFollowACallsLife) {
  const HDRVLINE hdLine = OpenedLine(0);
  ASSERT_NE(hdLine, nullptr);
  ASSERT_EQ(SetStatusMessages(hdLine, 0,
                              LINEADDRESSSTATE_INUSEZERO | LINEADDRESSSTATE_INUSEONE | LINEADDRESSSTATE_NUMCALLS),
            0);
  MakeCallResult made = host_.MakeCall(0, u"201");
  EXPECT_EQ(Finish(made.request), 0);
  ASSERT_TRUE(host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_CONNECTED), kWait));
  EXPECT_EQ(Finish(host_.Hold(made.hdCall)), 0);
  EXPECT_EQ(Finish(host_.Unhold(made.hdCall)), 0);
  EXPECT_EQ(Finish(host_.Drop(made.hdCall)), 0);
  EXPECT_EQ(host_.CloseCall(made.hdCall), 0);

  EXPECT_EQ(EventStates(LINE_ADDRESSSTATE), (std::vector<DWORD>{
                                                LINEADDRESSSTATE_INUSEONE,   // the call is made
                                                LINEADDRESSSTATE_NUMCALLS,   // DIALTONE: one active
                                                LINEADDRESSSTATE_NUMCALLS,   // ONHOLD
                                                LINEADDRESSSTATE_NUMCALLS,   // CONNECTED again
                                                LINEADDRESSSTATE_NUMCALLS,   // DISCONNECTED: none active
                                                LINEADDRESSSTATE_INUSEZERO,  // IDLE
                                            }));
  for (const Record& r : host_.Records()) {
    if (r.message == LINE_ADDRESSSTATE) {
      EXPECT_EQ(r.param1, 0u);  // address 0
    }
  }
}

}  // namespace
}  // namespace dmtest
