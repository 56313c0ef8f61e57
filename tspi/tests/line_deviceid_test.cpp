// A line or phone that TAPI gives its device id after creation (a connection made at run time
// announces a temporary one) answers the new id in lineGetID / phoneGetID from then on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "device.h"
#include "line.h"
#include "phone.h"
#include "platform/tspi.h"
#include "provider.h"

namespace {

constexpr DWORD kProviderId = 12;
constexpr DWORD kLineId = 40;
constexpr DWORD kPhoneId = 60;
constexpr DWORD kNewId = 0x300;

class DeviceIdChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sp_.providerInit(TAPIVERSION_PROVIDER, kProviderId, kLineId, kPhoneId, 1, 1, nullptr, nullptr), 0);
    line_ = sp_.GetConnInfoFromLineDeviceID(kLineId);
    phone_ = sp_.GetConnInfoFromPhoneDeviceID(kPhoneId);
    ASSERT_NE(line_, nullptr);
    ASSERT_NE(phone_, nullptr);
  }
  void TearDown() override { EXPECT_EQ(sp_.providerShutdown(TAPIVERSION_PROVIDER, sp_.FindDevice(kProviderId)), 0); }

  brenmoor_testing::TempRoot root_;
  CServiceProvider sp_{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
  CTSPILineConnection* line_ = nullptr;
  CTSPIPhoneConnection* phone_ = nullptr;
};

// The DWORD a GetID answer carries, or 0xFFFFFFFF when the call failed.
DWORD AnsweredId(const std::function<LONG(LPVARSTRING)>& getId) {
  std::vector<DWORD> buffer(32);
  auto* lpVar = reinterpret_cast<LPVARSTRING>(buffer.data());
  lpVar->dwTotalSize = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
  if (getId(lpVar) != 0 || lpVar->dwStringSize != sizeof(DWORD)) return 0xFFFFFFFF;
  DWORD dwId;
  std::memcpy(&dwId, reinterpret_cast<const BYTE*>(lpVar) + lpVar->dwStringOffset, sizeof dwId);
  return dwId;
}

TEST_F(DeviceIdChangeTest, NewDeviceIdIsAnsweredForTheConnectionsOwnClass) {
  struct Case {
    const char* what;
    DWORD dwFirstId;
    std::function<LONG(DWORD)> announce;  // TAPI's providerCreate*Device with the new id
    std::function<LONG(LPVARSTRING)> getId;
  };
  const Case cases[] = {
      {"line", kLineId,
       [this](DWORD dwId) { return sp_.providerCreateLineDevice(line_->GetHandle(), dwId); },
       [this](LPVARSTRING lpVar) {
         return TSPI_lineGetID(line_->GetHandleAs<HDRVLINE>(), 0, nullptr, LINECALLSELECT_LINE, lpVar, u"tapi/line",
                               nullptr);
       }},
      {"phone", kPhoneId,
       [this](DWORD dwId) { return sp_.providerCreatePhoneDevice(phone_->GetHandle(), dwId); },
       [this](LPVARSTRING lpVar) {
         return TSPI_phoneGetID(phone_->GetHandleAs<HDRVPHONE>(), lpVar, u"tapi/phone", nullptr);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AnsweredId(c.getId), c.dwFirstId);
    ASSERT_EQ(c.announce(kNewId), 0);
    EXPECT_EQ(AnsweredId(c.getId), kNewId);
  }
}

}  // namespace
