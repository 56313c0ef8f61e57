// The line's LINEDEVSTATUS by negotiated version (76 or 88 bytes, TAPI's own fields kept), the
// media modes a new outgoing call could use, the terminal modes, the size a too-small caller is
// told, and the status messages TAPI asks for.
#include <gtest/gtest.h>

#include "line_caps_fixture.h"

namespace line_caps_test {
namespace {

// Lets the line fill a LINEDEVSTATUS in caller buffers of chosen sizes, and checks both the values
// and that no byte past the permitted size changes. The version given to Open sets the size of the
// fixed part. The available media modes are gathered from the line's addresses, and the terminal
// modes follow the fixed part as a block when there is room. A buffer that is too small still
// learns the full size needed, provided its header can hold it. The last test covers the masks
// that SetStatusMessages keeps on the line and its addresses.
TEST_F(LineCapsTest, StatusByNegotiatedVersionKeepsTapisFields) {
  struct Case {
    DWORD dwVersion;
    DWORD dwSize;
  };
  const Case cases[] = {{0x00010003, 76}, {0x00010004, 76}, {0x00020000, 88}, {0x00030000, 88}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwVersion);
    // The version is fixed by the open, so each case opens the line anew and must close it at the
    // end of the round; a second open would be refused.
    ASSERT_EQ(line->Open(kTapiLine, &LineEvents::Proc, c.dwVersion), 0);
    EXPECT_EQ(CTSPILineConnection::DevStatusSize(c.dwVersion), c.dwSize);

    CallerBuffer<LINEDEVSTATUS> status(c.dwSize);
    // These fields belong to TAPI, which fills them itself. They are preset to recognisable values
    // to show that GatherStatus leaves them alone.
    status->dwNumOpens = 3;
    status->dwOpenMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE;
    // The application fields lie in the last 12 of the 88 bytes, so with a 76-byte buffer they
    // would be outside the caller's memory.
    if (c.dwSize >= 88) {
      status->dwAppInfoSize = 40;
      status->dwAppInfoOffset = 200;
    }
    ASSERT_EQ(line->GatherStatus(status.Get()), 0);
    EXPECT_EQ(status->dwUsedSize, c.dwSize);
    EXPECT_EQ(status->dwNeededSize, c.dwSize);
    EXPECT_EQ(status->dwTotalSize, c.dwSize);
    EXPECT_EQ(status->dwNumOpens, 3u);
    EXPECT_EQ(status->dwOpenMediaModes, LINEMEDIAMODE_INTERACTIVEVOICE);
    EXPECT_EQ(status->dwSignalLevel, 0xFFFFu);
    EXPECT_EQ(status->dwRoamMode, LINEROAMMODE_UNAVAIL);
    EXPECT_EQ(status->dwDevStatusFlags, LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);
    if (c.dwSize >= 88) {
      EXPECT_EQ(status->dwAppInfoSize, 40u);
      EXPECT_EQ(status->dwAppInfoOffset, 200u);
    }
    EXPECT_TRUE(status.UntouchedFrom(c.dwSize)) << "nothing past what the caller's version knows";
    ASSERT_EQ(line->Close(), 0);
  }
}

TEST_F(LineCapsTest, StatusOfAClosedLineUsesTheProvidersVersion) {
  // The line is not opened here, so there is no negotiated version to go by and the full structure
  // is expected.
  CallerBuffer<LINEDEVSTATUS> status(sizeof(LINEDEVSTATUS));
  ASSERT_EQ(line->GatherStatus(status.Get()), 0);
  EXPECT_EQ(status->dwUsedSize, sizeof(LINEDEVSTATUS));
}

TEST_F(LineCapsTest, AvailableMediaModesComeFromAddressesThatCanTakeACall) {
  CTSPIAddressInfo* pVoice = line->CreateAddress(u"201", nullptr, true, true, LINEMEDIAMODE_INTERACTIVEVOICE);
  CTSPIAddressInfo* pModem = line->CreateAddress(u"202", nullptr, true, true, LINEMEDIAMODE_DATAMODEM);
  // The second flag is false, so this address takes no outgoing calls and its fax mode must not
  // appear in the result.
  CTSPIAddressInfo* pInOnly = line->CreateAddress(u"203", nullptr, true, false, LINEMEDIAMODE_G3FAX);
  ASSERT_TRUE(pVoice != nullptr && pModem != nullptr && pInOnly != nullptr);

  CallerBuffer<LINEDEVSTATUS> status(sizeof(LINEDEVSTATUS));
  ASSERT_EQ(line->GatherStatus(status.Get()), 0);
  // Compared with what the addresses themselves report, so the line's value must be exactly the
  // union of the two.
  EXPECT_EQ(status->dwAvailableMediaModes, pVoice->GetAvailableMediaModes() | pModem->GetAvailableMediaModes());
  EXPECT_EQ(status->dwAvailableMediaModes & LINEMEDIAMODE_G3FAX, 0u) << "an address that takes no outgoing calls";

  // An address at its maximum of active calls offers nothing.
  pModem->GetAddressStatus().dwNumActiveCalls = pModem->GetAddressCaps().dwMaxNumActiveCalls;
  ASSERT_EQ(line->GatherStatus(status.Get()), 0);
  EXPECT_EQ(status->dwAvailableMediaModes, pVoice->GetAvailableMediaModes());
  // The count was raised without any real calls behind it, so it is put back before the line is
  // torn down.
  pModem->GetAddressStatus().dwNumActiveCalls = 0;
}

TEST_F(LineCapsTest, TerminalModesFollowTheFixedPart) {
  line->AddTerminal(u"Handset", {LINETERMDEV_PHONE, LINETERMMODE_BUTTONS | LINETERMMODE_LAMPS, 0},
                    LINETERMMODE_BUTTONS);
  line->AddTerminal(u"Speaker", {LINETERMDEV_SPEAKER, LINETERMMODE_MEDIABIDIRECT, 0}, LINETERMMODE_MEDIABIDIRECT);
  // One DWORD of modes for each terminal follows the fixed part: 88 + 2 * 4 = 96 bytes.
  const DWORD dwFull = sizeof(LINEDEVSTATUS) + 2 * sizeof(DWORD);

  CallerBuffer<LINEDEVSTATUS> status(dwFull);
  ASSERT_EQ(line->GatherStatus(status.Get()), 0);
  EXPECT_EQ(status->dwUsedSize, dwFull);
  EXPECT_EQ(status->dwTerminalModesSize, 2 * sizeof(DWORD));
  ASSERT_EQ(status->dwTerminalModesOffset, sizeof(LINEDEVSTATUS));
  // The entries stand in the order of the terminal ids, terminal 0 at offset 88 and terminal 1 at
  // 92.
  EXPECT_EQ(status.At<DWORD>(status->dwTerminalModesOffset), LINETERMMODE_BUTTONS);
  EXPECT_EQ(status.At<DWORD>(status->dwTerminalModesOffset + 4), LINETERMMODE_MEDIABIDIRECT);

  // Room for the fixed part only: no block, the full size needed.
  CallerBuffer<LINEDEVSTATUS> fixedOnly(sizeof(LINEDEVSTATUS));
  // Leaving out the block is not an error: the call succeeds, and the caller sees from the needed
  // size of 96 against its 88 that there is more to fetch.
  ASSERT_EQ(line->GatherStatus(fixedOnly.Get()), 0);
  EXPECT_EQ(fixedOnly->dwNeededSize, dwFull);
  EXPECT_EQ(fixedOnly->dwTerminalModesSize, 0u);
  EXPECT_TRUE(fixedOnly.UntouchedFrom(sizeof(LINEDEVSTATUS)));

  // Too small for the fixed part: no assertion, the whole size needed.
  for (DWORD dwTotal : {12u, 40u, 87u}) {
    SCOPED_TRACE(dwTotal);
    // 12 bytes hold just the three size fields, the least that can carry the needed size back; 87
    // is one byte short of the fixed part.
    CallerBuffer<LINEDEVSTATUS> small(dwTotal);
    EXPECT_EQ(line->GatherStatus(small.Get()), LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(small->dwNeededSize, dwFull);
    EXPECT_TRUE(small.UntouchedFrom(dwTotal));
  }
  // Without room for the header not even the needed size is written.
  CallerBuffer<LINEDEVSTATUS> tiny(4);
  // Only dwTotalSize fits into 4 bytes. dwNeededSize begins right behind them, so writing it would
  // go past the caller's buffer.
  EXPECT_EQ(line->GatherStatus(tiny.Get()), LINEERR_STRUCTURETOOSMALL);
  EXPECT_TRUE(tiny.UntouchedFrom(4));
}

TEST_F(LineCapsTest, StatusMessagesAreMaskedByTheLinesStates) {
  CTSPIAddressInfo* pAddr = line->CreateAddress(u"201");
  ASSERT_NE(pAddr, nullptr);
  ASSERT_EQ(line->Open(kTapiLine, &LineEvents::Proc, 0x00030000), 0);
  // Asking for everything is allowed: the line keeps only the states in its caps, while the second
  // mask is handed on to its addresses.
  ASSERT_EQ(line->SetStatusMessages(0xFFFFFFFF, LINEADDRESSSTATE_NUMCALLS | LINEADDRESSSTATE_FORWARD), 0);
  EXPECT_EQ(line->GetLineStates(), line->GetLineDevCaps().dwLineStates);
  EXPECT_EQ(pAddr->GetStatusMessages(), LINEADDRESSSTATE_NUMCALLS | LINEADDRESSSTATE_FORWARD);

  // A new request replaces the masks instead of adding to them, so the address falls back to no
  // messages at all.
  ASSERT_EQ(line->SetStatusMessages(LINEDEVSTATE_RINGING, 0), 0);
  EXPECT_EQ(line->GetLineStates(), LINEDEVSTATE_RINGING);
  EXPECT_EQ(pAddr->GetStatusMessages(), 0u);
}

}  // namespace
}  // namespace line_caps_test
