// A line as TAPI sees it through the provider: lineGetDevCaps for every version TAPI may
// negotiate, a buffer too small for the fixed part, and lineGetLineDevStatus, each checked by
// the host's structure checker, with the features the provider's exported functions bring.
#include <gtest/gtest.h>

#include "dm_host_fixture.h"
#include "platform/tspi.h"
#include "tapihost/struct_checker.h"
#include "tapihost/var_buffer.h"

namespace dmtest {
namespace {

using tapihost::StructKind;
using tapihost::VarBuffer;

class LineCapsHost : public DMHostTest {
 protected:
  // TSPI_lineGetDevCaps for any version (not only the one the host negotiated) with a buffer of
  // dwTotalSize bytes.
  LONG DevCaps(DWORD version, DWORD total, VarBuffer& buffer) {
    auto* fill = TAPIHOST_EXPORT(host_.Module(), TSPI_lineGetDevCaps);
    if (fill == nullptr) return LINEERR_OPERATIONUNAVAIL;
    buffer.Reset(total);
    return fill(host_.Lines().at(0).deviceId, version, 0, buffer.As<LINEDEVCAPS>());
  }
};

TEST_F(LineCapsHost, DevCapsByVersionAreWellFormed) {
  ASSERT_TRUE(Start(1));
  struct VersionCase {
    DWORD version, fixed;
  };
  for (const VersionCase& v : {VersionCase{0x00010003, 236}, {0x00010004, 240}, {0x00020000, 252},
                               {0x00030000, 292}}) {
    SCOPED_TRACE(testing::Message() << std::hex << v.version);
    // The fixed part first, as TAPI asks; then the size the provider said it needs.
    VarBuffer caps;
    ASSERT_EQ(DevCaps(v.version, v.fixed, caps), 0);
    EXPECT_EQ(caps.UsedSize(), v.fixed);
    const DWORD needed = caps.NeededSize();
    EXPECT_GT(needed, v.fixed) << "the line's texts do not fit the fixed part";

    ASSERT_EQ(DevCaps(v.version, needed, caps), 0);
    EXPECT_EQ(caps.UsedSize(), needed);
    EXPECT_EQ(caps.NeededSize(), needed);
    EXPECT_EQ(tapihost::CheckStructure(StructKind::LineDevCaps, caps.data(), caps.size(), v.version),
              std::vector<std::string>{});
    const auto* c = caps.As<LINEDEVCAPS>();
    EXPECT_NE(c->dwProviderInfoSize, 0u);
    if (v.version >= 0x00020000) {
      EXPECT_NE(c->dwDeviceClassesSize, 0u);
    }
  }
}

TEST_F(LineCapsHost, TooSmallForTheFixedPartTellsTheWholeSize) {
  ASSERT_TRUE(Start(1));
  VarBuffer full;
  ASSERT_EQ(DevCaps(0x00030000, 4096, full), 0);
  for (DWORD total : {12u, 100u, 291u}) {
    SCOPED_TRACE(total);
    VarBuffer small;
    EXPECT_EQ(DevCaps(0x00030000, total, small), LINEERR_STRUCTURETOOSMALL);
    EXPECT_EQ(small.NeededSize(), full.UsedSize());
    EXPECT_GE(small.NeededSize(), 292u);
  }
}

TEST_F(LineCapsHost, FeaturesFollowTheExportedFunctions) {
  ASSERT_TRUE(Start(1));
  VarBuffer caps;
  ASSERT_EQ(host_.GetDevCaps(host_.Lines().at(0).deviceId, caps), 0);
  const auto* c = caps.As<LINEDEVCAPS>();
  // The provider exports lineMakeCall, lineForward, lineDevSpecific, lineDevSpecificFeature and
  // lineGetCallHubTracking, and none of lineSetMediaControl, lineSetTerminal,
  // lineSetLineDevStatus or lineGatherDigits.
  EXPECT_EQ(c->dwLineFeatures, static_cast<DWORD>(LINEFEATURE_MAKECALL | LINEFEATURE_FORWARD |
                                                  LINEFEATURE_DEVSPECIFIC | LINEFEATURE_DEVSPECIFICFEAT));
  EXPECT_EQ(c->dwDevCapFlags, static_cast<DWORD>(LINEDEVCAPFLAGS_CALLHUB | LINEDEVCAPFLAGS_CALLHUBTRACKING));
  EXPECT_EQ(c->dwGatherDigitsMaxTimeout, 0u);
  EXPECT_EQ(c->dwStringFormat, STRINGFORMAT_UNICODE);
}

TEST_F(LineCapsHost, LineDevStatusIsWellFormed) {
  ASSERT_TRUE(Start(1));
  const DWORD deviceId = host_.Lines().at(0).deviceId;
  ASSERT_EQ(host_.OpenLine(deviceId), 0);
  VarBuffer status;
  ASSERT_EQ(host_.GetLineDevStatus(deviceId, status), 0);
  const auto* s = status.As<LINEDEVSTATUS>();
  EXPECT_EQ(s->dwUsedSize, host_.Version() >= 0x00020000 ? 88u : 76u);
  EXPECT_EQ(s->dwDevStatusFlags, static_cast<DWORD>(LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE));
  EXPECT_EQ(s->dwRoamMode, LINEROAMMODE_UNAVAIL);
  ASSERT_EQ(host_.CloseLine(deviceId), 0);
}

}  // namespace
}  // namespace dmtest
