// The line's LINEDEVCAPS: the defaults and the features the exported functions give, the fixed
// part by TSPI version (nothing written past what the caller's version knows), well-formed
// variable parts, the size a too-small caller is told, the MSP class id and call hub tracking.
#include <gtest/gtest.h>

#include "line_caps_fixture.h"

namespace line_caps_test {
namespace {

// The line states a new line reports. A caller of version 1.3 gets 0x0009F9FF, which is this value
// with bits 20 to 24 taken out.
constexpr DWORD kDefaultLineStates = 0x01F9F9FF;

// ---- defaults and exported functions --------------------------------------------------------

TEST_F(LineCapsTest, DefaultsOfCapsAndStatus) {
  const LINEDEVCAPS& caps = line->GetLineDevCaps();
  EXPECT_EQ(caps.dwStringFormat, STRINGFORMAT_UNICODE);
  EXPECT_EQ(caps.dwAddressModes, LINEADDRESSMODE_ADDRESSID);
  EXPECT_EQ(caps.dwBearerModes, LINEBEARERMODE_VOICE);
  EXPECT_EQ(caps.dwLineStates, kDefaultLineStates);
  EXPECT_EQ(caps.dwRingModes, 1u);
  EXPECT_EQ(caps.dwMaxNumActiveCalls, 1u);
  EXPECT_EQ(caps.dwAvailableTracking, LINECALLHUBTRACKING_ALLCALLS);
  EXPECT_EQ(caps.dwDevCapFlags, LINEDEVCAPFLAGS_CALLHUB);
  EXPECT_EQ(std::memcmp(&caps.ProtocolGuid, &TAPIPROTOCOL_PSTN, sizeof(GUID)), 0);
  EXPECT_EQ(caps.dwLineFeatures, 0u) << "this provider exports nothing";

  const LINEDEVSTATUS& status = line->GetLineDevStatus();
  EXPECT_EQ(status.dwSignalLevel, 0xFFFFu);
  EXPECT_EQ(status.dwBatteryLevel, 0xFFFFu);
  EXPECT_EQ(status.dwRoamMode, LINEROAMMODE_UNAVAIL);
  EXPECT_EQ(status.dwDevStatusFlags, LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE);

  DeviceClassEntry* pLineClass = line->GetDeviceClass(u"tapi/line");
  ASSERT_NE(pLineClass, nullptr);
  // The size is asserted before the copy, so the read of a DWORD stays within the class data. The
  // entry holds the line's device id as raw bytes.
  ASSERT_EQ(pLineClass->GetSize(), sizeof(DWORD));
  DWORD dwId = 0;
  std::memcpy(&dwId, pLineClass->GetData(), sizeof(DWORD));
  EXPECT_EQ(dwId, kLineDeviceId);
  EXPECT_NE(line->GetDeviceClass(u"tapi/providerid"), nullptr);
}

// ApplyExportedFeatures is static and asks a predicate about each export, so these rules are
// tested without a provider or a line.
TEST(LineExportedFeatures, EachExportAddsItsFeatures) {
  struct Case {
    const char* name;
    std::vector<DWORD> exported;
    // Capabilities and status are listed apart because an export can reach the first and not the
    // second, as with making calls and setting terminals.
    DWORD dwCapsFeatures, dwStatusFeatures, dwDevCapFlags, dwGatherMin, dwGatherMax;
  };
  const Case cases[] = {
      {"nothing", {}, 0, 0, 0, 0, 0},
      // Making calls reaches the status only once an address can place them.
      {"make call", {TSPI_LINEMAKECALL}, LINEFEATURE_MAKECALL, 0, 0, 0, 0},
      {"media control", {TSPI_LINESETMEDIACONTROL}, LINEFEATURE_SETMEDIACONTROL, LINEFEATURE_SETMEDIACONTROL,
       LINEDEVCAPFLAGS_MEDIACONTROL, 0, 0},
      {"gather digits", {TSPI_LINEGATHERDIGITS}, 0, 0, 0, 500, 0xFFFFFFFF},
      {"device specific", {TSPI_LINEDEVSPECIFIC, TSPI_LINEDEVSPECIFICFEATURE},
       LINEFEATURE_DEVSPECIFIC | LINEFEATURE_DEVSPECIFICFEAT, LINEFEATURE_DEVSPECIFIC | LINEFEATURE_DEVSPECIFICFEAT, 0,
       0, 0},
      {"forward", {TSPI_LINEFORWARD}, LINEFEATURE_FORWARD, LINEFEATURE_FORWARD, 0, 0, 0},
      {"set dev status", {TSPI_LINESETLINEDEVSTATUS}, LINEFEATURE_SETDEVSTATUS, LINEFEATURE_SETDEVSTATUS, 0, 0, 0},
      // Setting terminals reaches the status only while the line has a terminal.
      {"set terminal", {TSPI_LINESETTERMINAL}, LINEFEATURE_SETTERMINAL, 0, 0, 0, 0},
      {"call hub tracking", {TSPI_LINEGETCALLHUBTRACKING}, 0, 0, LINEDEVCAPFLAGS_CALLHUBTRACKING, 0, 0},
      {"unrelated", {TSPI_LINEANSWER, TSPI_LINEHOLD, TSPI_PHONESETLAMP}, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both records start zeroed, so each check below compares the complete result of the exports
    // in that case and no defaults mix in.
    LINEDEVCAPS caps{};
    LINEDEVSTATUS status{};
    CTSPILineConnection::ApplyExportedFeatures(caps, status, [&](DWORD dwExport) {
      return std::find(c.exported.begin(), c.exported.end(), dwExport) != c.exported.end();
    });
    EXPECT_EQ(caps.dwLineFeatures, c.dwCapsFeatures);
    EXPECT_EQ(status.dwLineFeatures, c.dwStatusFeatures);
    EXPECT_EQ(caps.dwDevCapFlags, c.dwDevCapFlags);
    EXPECT_EQ(caps.dwGatherDigitsMinTimeout, c.dwGatherMin);
    EXPECT_EQ(caps.dwGatherDigitsMaxTimeout, c.dwGatherMax);
  }
}

// The same rules applied through a real provider and a real line. Forwarding shows in both
// records, while making calls stays out of the status because the line has no address yet.
TEST_F(LineCapsTest, TheProvidersExportTableDecidesTheDefaults) {
  MakeLine({TSPI_LINEFORWARD, TSPI_LINEMAKECALL});
  EXPECT_EQ(line->GetLineDevCaps().dwLineFeatures, LINEFEATURE_FORWARD | LINEFEATURE_MAKECALL);
  EXPECT_EQ(line->GetLineDevStatus().dwLineFeatures, LINEFEATURE_FORWARD);
}

// ---- the fixed part by version ----------------------------------------------------------------

struct VersionCase {
  DWORD dwVersion;
  DWORD dwSize;
};
// Fixed sizes grow only where a version adds fields: 4 bytes in 1.4, 12 more in 2.0 and 40 more in
// 3.0. Versions 2.2 and 3.1 add none, so they share the size of the one before.
const VersionCase kVersions[] = {{0x00010003, 236}, {0x00010004, 240}, {0x00020000, 252},
                                 {0x00020002, 252}, {0x00030000, 292}, {0x00030001, 292}};

TEST_F(LineCapsTest, FixedPartByVersionAndNothingPastIt) {
  // The name gives the line a text that can't fit below, so that leaving it out is really tested.
  line->SetName(u"Line A");
  for (const VersionCase& c : kVersions) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwVersion);
    EXPECT_EQ(CTSPILineConnection::DevCapsSize(c.dwVersion), c.dwSize);
    // Room for the fixed part only: the variable part does not fit and nothing lands past it.
    CallerBuffer<LINEDEVCAPS> caps(c.dwSize);
    // Room for the fixed part is enough for success. The caller learns from the needed size, which
    // exceeds the used size, that texts were left out.
    ASSERT_EQ(line->GatherCapabilities(c.dwVersion, 0, caps.Get()), 0);
    EXPECT_EQ(caps->dwTotalSize, c.dwSize);
    EXPECT_EQ(caps->dwUsedSize, c.dwSize);
    EXPECT_GT(caps->dwNeededSize, c.dwSize) << "the texts are counted";
    EXPECT_TRUE(caps.UntouchedFrom(c.dwSize));
    EXPECT_EQ(caps->dwLineNameSize, 0u);
  }
}

TEST_F(LineCapsTest, FieldsACallerDoesNotKnowAreTakenOut) {
  // A reference to the line's own record: the modes and features set here are what every version
  // in the loop starts from. The last check uses it again to show that narrowing happened on the
  // caller's copy.
  LINEDEVCAPS& kept = line->GetLineDevCaps();
  kept.dwBearerModes = LINEBEARERMODE_VOICE | LINEBEARERMODE_PASSTHROUGH | LINEBEARERMODE_RESTRICTEDDATA;
  kept.dwMediaModes = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_VOICEVIEW;
  kept.dwLineFeatures = LINEFEATURE_MAKECALL | LINEFEATURE_SETDEVSTATUS | LINEFEATURE_FORWARDFWD |
                        LINEFEATURE_FORWARDDND;
  struct Case {
    DWORD dwVersion;
    DWORD dwBearerModes, dwMediaModes, dwLineStates, dwLineFeatures;
  };
  const Case cases[] = {
      // 1.3 knows neither passthrough (1.4) nor restricted data (2.0), nor the 1.4 line states;
      // its structure ends before dwLineFeatures.
      {0x00010003, LINEBEARERMODE_VOICE, LINEMEDIAMODE_INTERACTIVEVOICE, kDefaultLineStates & 0xFE0FFFFF, 0},
      {0x00010004, LINEBEARERMODE_VOICE | LINEBEARERMODE_PASSTHROUGH,
       LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_VOICEVIEW, kDefaultLineStates, LINEFEATURE_MAKECALL},
      {0x00020000, kept.dwBearerModes, kept.dwMediaModes, kDefaultLineStates, kept.dwLineFeatures},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwVersion);
    // The buffer has room for everything, so a missing bit is due to the version and not to the
    // size.
    CallerBuffer<LINEDEVCAPS> caps(4096);
    ASSERT_EQ(line->GatherCapabilities(c.dwVersion, 0, caps.Get()), 0);
    EXPECT_EQ(caps->dwBearerModes, c.dwBearerModes);
    EXPECT_EQ(caps->dwMediaModes, c.dwMediaModes);
    EXPECT_EQ(caps->dwLineStates, c.dwLineStates);
    // For 1.3 the field lies past the 236-byte fixed part, where texts may already begin, so its
    // bytes say nothing about features.
    if (c.dwVersion >= 0x00010004) {
      EXPECT_EQ(caps->dwLineFeatures, c.dwLineFeatures);
    }
  }
  // The kept record itself is not narrowed.
  EXPECT_EQ(kept.dwBearerModes & LINEBEARERMODE_RESTRICTEDDATA, LINEBEARERMODE_RESTRICTEDDATA);
}

// ---- variable parts ------------------------------------------------------------------------

TEST_F(LineCapsTest, TextsAndDeviceClassesAreWellFormed) {
  line->SetName(u"Line A");
  device->SetSwitchInfo(u"Switch 7");
  CallerBuffer<LINEDEVCAPS> caps(4096);
  ASSERT_EQ(line->GatherCapabilities(0x00030000, 0, caps.Get()), 0);
  EXPECT_EQ(caps->dwNeededSize, caps->dwUsedSize);
  // The lengths are given because a literal with a NUL inside would otherwise be cut there. They
  // include the terminator: 8 + 1 = 9 here. The class list comes to 9 + 1 + 15 + 1 + 1 = 27
  // characters.
  EXPECT_EQ(caps.Text(caps->dwProviderInfoSize, caps->dwProviderInfoOffset), std::u16string(u"CapsTest\0", 9));
  EXPECT_EQ(caps.Text(caps->dwLineNameSize, caps->dwLineNameOffset), std::u16string(u"Line A\0", 7));
  EXPECT_EQ(caps.Text(caps->dwSwitchInfoSize, caps->dwSwitchInfoOffset), std::u16string(u"Switch 7\0", 9));
  // NUL-separated names ending in an empty one.
  EXPECT_EQ(caps.Text(caps->dwDeviceClassesSize, caps->dwDeviceClassesOffset),
            std::u16string(u"tapi/line\0tapi/providerid\0\0", 27));
  // Each text must start behind the fixed part, or it would overwrite fields of the structure.
  for (DWORD dwOffset : {caps->dwProviderInfoOffset, caps->dwLineNameOffset, caps->dwSwitchInfoOffset,
                         caps->dwDeviceClassesOffset})
    EXPECT_GE(dwOffset, sizeof(LINEDEVCAPS));
  // CallerBuffer zeroes only the fixed part, so its fill byte is still behind the last text unless
  // more was written than the used size admits.
  EXPECT_TRUE(caps.UntouchedFrom(caps->dwUsedSize));
}

TEST_F(LineCapsTest, AnEmptyTextAndAnOlderCallerGetNoBlock) {
  // No line name, and a 1.4 caller has no device-class fields at all.
  CallerBuffer<LINEDEVCAPS> caps(4096);
  ASSERT_EQ(line->GatherCapabilities(0x00010004, 0, caps.Get()), 0);
  EXPECT_EQ(caps->dwLineNameSize, 0u);
  // An absent text has size 0 and offset 0, so a caller has no stale offset to follow.
  EXPECT_EQ(caps->dwLineNameOffset, 0u);
  EXPECT_EQ(caps->dwNeededSize, caps->dwUsedSize);
  // The text "CapsTest" with its terminator takes 9 * 2 = 18 bytes, so the used size is 258.
  EXPECT_EQ(caps->dwUsedSize, 240u + 9 * sizeof(WCHAR)) << "the provider text only";
}

// ---- a caller's structure that is too small ---------------------------------------------------

TEST_F(LineCapsTest, TooSmallForTheFixedPartTellsTheWholeSizeNeeded) {
  line->SetName(u"Line A");
  struct Case {
    DWORD dwVersion;
    DWORD dwTotalSize;
  };
  // The sizes 291, 251 and 235 are one byte short of their version's fixed part. The smallest, 12,
  // just holds the total, needed and used sizes, so the needed size can still be reported.
  const Case cases[] = {{0x00030000, 12}, {0x00030000, 100}, {0x00030000, 291},
                        {0x00020000, 251}, {0x00010003, 235}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dwVersion << std::dec << " " << c.dwTotalSize);
    // A roomy call first gives the true size, texts included, that the small call has to report.
    CallerBuffer<LINEDEVCAPS> full(4096);
    ASSERT_EQ(line->GatherCapabilities(c.dwVersion, 0, full.Get()), 0);

    // The test main fails the test on an assertion: a small buffer raises none.
    CallerBuffer<LINEDEVCAPS> small(c.dwTotalSize);
    EXPECT_EQ(line->GatherCapabilities(c.dwVersion, 0, small.Get()), LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(small->dwNeededSize, full->dwUsedSize);
    // Even on failure nothing may be written past the size the caller declared, however small it
    // is.
    EXPECT_TRUE(small.UntouchedFrom(c.dwTotalSize));

    // One more call with that size gets everything.
    CallerBuffer<LINEDEVCAPS> retry(small->dwNeededSize);
    // The retry has exactly the reported size, so it fails if that number left out any text.
    ASSERT_EQ(line->GatherCapabilities(c.dwVersion, 0, retry.Get()), 0);
    EXPECT_EQ(retry->dwUsedSize, retry->dwNeededSize);
  }
}

// ---- MSP class id --------------------------------------------------------------------------

constexpr GUID kMspGuid = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID kNullGuid{};

TEST_F(LineCapsTest, MspClassIdIsKeptAndClearedByTheNullGuid) {
  GUID guid{};
  // A line without a class id answers that the operation is unavailable; it doesn't return a zero
  // id as a success.
  EXPECT_EQ(line->MSPIdentify(&guid), LINEERR_OPERATIONUNAVAIL);

  line->SetMSPGUID(kMspGuid);
  // The capability flag follows the id: setting one turns it on, and the null GUID turns it off
  // again.
  EXPECT_NE(line->GetLineDevCaps().dwDevCapFlags & LINEDEVCAPFLAGS_MSP, 0u);
  ASSERT_EQ(line->MSPIdentify(&guid), 0);
  EXPECT_EQ(std::memcmp(&guid, &kMspGuid, sizeof(GUID)), 0);

  line->SetMSPGUID(GUID{});
  EXPECT_EQ(line->GetLineDevCaps().dwDevCapFlags & LINEDEVCAPFLAGS_MSP, 0u);
  // The variable is filled with a real id first, so the comparison below proves that the failing
  // call itself writes the null GUID.
  guid = kMspGuid;
  EXPECT_EQ(line->MSPIdentify(&guid), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(std::memcmp(&guid, &kNullGuid, sizeof(GUID)), 0);
}

// ---- call hub tracking -------------------------------------------------------------------------

TEST_F(LineCapsTest, CallHubTrackingIsKept) {
  LINECALLHUBTRACKINGINFO info{};
  // The caller must state the size before the call, because it is checked before anything is
  // filled in.
  info.dwTotalSize = sizeof(info);
  ASSERT_EQ(line->GetCallHubTracking(&info), 0);
  EXPECT_EQ(info.dwUsedSize, sizeof(info));
  EXPECT_EQ(info.dwAvailableTracking, LINECALLHUBTRACKING_ALLCALLS);
  EXPECT_EQ(info.dwCurrentTracking, LINECALLHUBTRACKING_ALLCALLS);

  // The structure from the first read is reused as input with only the current tracking changed.
  // Reading into a separate one afterwards shows that the line kept the value.
  info.dwCurrentTracking = LINECALLHUBTRACKING_NONE;
  ASSERT_EQ(line->SetCallHubTracking(&info), 0);
  LINECALLHUBTRACKINGINFO again{};
  again.dwTotalSize = sizeof(again);
  ASSERT_EQ(line->GetCallHubTracking(&again), 0);
  EXPECT_EQ(again.dwCurrentTracking, LINECALLHUBTRACKING_NONE);

  LINECALLHUBTRACKINGINFO small{};
  // 12 bytes hold only the three size fields, which is enough to return the needed size along with
  // the error.
  small.dwTotalSize = 12;
  EXPECT_EQ(line->GetCallHubTracking(&small), LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(small.dwNeededSize, sizeof(LINECALLHUBTRACKINGINFO));
  EXPECT_EQ(line->GetCallHubTracking(nullptr), LINEERR_INVALPOINTER);
}

}  // namespace
}  // namespace line_caps_test
