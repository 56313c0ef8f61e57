// TSPI_lineMSPIdentify answers the media service provider the line names.
#include <gtest/gtest.h>

#include <cstring>

#include "brenmoor_testing/temp_root.h"
#include "device.h"
#include "line.h"
#include "platform/tspi.h"
#include "provider.h"

namespace {

// Checks TSPI_lineMSPIdentify against a provider started with a single line, whose GUID each table
// row sets or clears before the call. A row passes when both the return code and the content of
// the caller's buffer match.
constexpr DWORD kProviderId = 13;
constexpr DWORD kLineId = 40;
constexpr GUID kMspGuid = {0x1234abcd, 0x11, 0x22, {1, 2, 3, 4, 5, 6, 7, 8}};

class MspIdentifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sp_.providerInit(TAPIVERSION_PROVIDER, kProviderId, kLineId, 0, 1, 0, nullptr, nullptr), 0);
    line_ = sp_.GetConnInfoFromLineDeviceID(kLineId);
    ASSERT_NE(line_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, sp_.FindDevice(kProviderId)), 0); }

  brenmoor_testing::TempRoot root_;
  CServiceProvider sp_{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
  CTSPILineConnection* line_ = nullptr;
};

bool SameGuid(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

TEST_F(MspIdentifyTest, AnswersTheLinesGuidOrWhyNot) {
  struct Case {
    const char* what;
    bool fLineHasGuid;
    DWORD dwDeviceId;
    bool fWithBuffer;
    LONG lResult;
  };
  const Case cases[] = {
      {"the line's GUID", true, kLineId, true, 0},
      {"a line without one", false, kLineId, true, LINEERR_OPERATIONUNAVAIL},
      {"no buffer", true, kLineId, false, LINEERR_INVALPOINTER},
      {"an unknown device id", true, kLineId + 1, true, LINEERR_BADDEVICEID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set on each pass because the rows share one line: without this the second row would still
    // see the GUID of the first.
    line_->SetMSPGUID(c.fLineHasGuid ? kMspGuid : GUID{});
    GUID guid{};
    EXPECT_EQ(TSPI_lineMSPIdentify(c.dwDeviceId, c.fWithBuffer ? &guid : nullptr), c.lResult);
    // guid starts zeroed, so a failed call must not leave kMspGuid in it; in the row without a
    // buffer it is never passed at all.
    EXPECT_EQ(SameGuid(guid, kMspGuid), c.lResult == 0);
  }
}

}  // namespace
