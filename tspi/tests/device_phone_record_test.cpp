// The device reads each phone's record from the device stream at start, after the lines and
// before the agent tables: the phone takes its permanent id, name and link to its line from it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "brenmoor_testing/temp_root.h"
#include "device.h"
#include "line.h"
#include "phone.h"
#include "provider.h"
#include "regstream.h"

namespace {

using tsplib::UnsignedInt;

constexpr DWORD kProviderId = 0x43;
constexpr DWORD kLineId = 10;
constexpr DWORD kPhoneId = 20;
constexpr DWORD kPermanentPhoneId = 0x5001;
constexpr DWORD kActivityId = 7;

class DevicePhoneRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_provider->SetRegistryValue(0, u"UseZorUI", 1));
    ASSERT_TRUE(m_provider->SetRegistryValue(kProviderId, u"AgentActivityCount", 1));
  }
  void TearDown() override {
    m_device->DecRef();
    m_provider.reset();
  }

  // The device stream: the provider id, one line (its record is empty), one phone's record,
  // then one agent activity.
  void WriteStream() {
    tsplib::TRegstream stream(kProviderId, u"DevicePhoneRecordTest");
    ASSERT_TRUE(stream.Open());
    stream << kProviderId;
    stream << kPermanentPhoneId << kLineId;
    DWORD dwLF = '|', dwZero = 0;
    stream << std::u16string_view(u"Lobby") << LONG{16} << LONG{2} << UnsignedInt(dwLF);
    // No buttons, hookswitch devices, download or upload buffers.
    for (int i = 0; i < 4; ++i) stream << UnsignedInt(dwZero);
    stream << kActivityId << std::u16string_view(u"Lunch");
    ASSERT_TRUE(stream.Flush());
  }

  static DWORD ClassDWord(CTSPIConnection* pConn, LPCWSTR pszClass) {
    const DeviceClassEntry* pEntry = pConn->GetDeviceClass(pszClass);
    if (pEntry == nullptr || pEntry->GetSize() != sizeof(DWORD)) return 0xFFFFFFFF;
    DWORD dwValue;
    std::memcpy(&dwValue, pEntry->GetData(), sizeof dwValue);
    return dwValue;
  }

  brenmoor_testing::TempRoot m_root;
  std::unique_ptr<CServiceProvider> m_provider =
      std::make_unique<CServiceProvider>(u"ui.dll", u"DevicePhoneRecordTest", TAPIVERSION_PROVIDER);
  CTSPIDevice* m_device = new CTSPIDevice;
};

TEST_F(DevicePhoneRecordTest, PhoneTakesItsRecordAndTheTablesAfterItStillLoad) {
  WriteStream();
  ASSERT_TRUE(m_device->Init(kProviderId, kLineId, kPhoneId, 1, 1, nullptr, nullptr));
  ASSERT_EQ(m_device->GetPhoneCount(), 1u);
  CTSPIPhoneConnection* pPhone = m_device->GetPhoneConnectionByIndex(0);
  ASSERT_NE(pPhone, nullptr);
  EXPECT_EQ(pPhone->GetDeviceID(), kPhoneId);
  EXPECT_EQ(pPhone->GetPermanentDeviceID(), kPermanentPhoneId);
  EXPECT_EQ(m_device->FindPhoneConnection(kPermanentPhoneId), pPhone);
  EXPECT_EQ(pPhone->GetName(), u"Lobby");
  EXPECT_EQ(pPhone->GetDisplayBuffer().GetColumnCount(), 16);

  // The record links the phone and its line both ways.
  CTSPILineConnection* pLine = m_device->GetLineConnectionInfo(0);
  ASSERT_NE(pLine, nullptr);
  EXPECT_EQ(ClassDWord(pPhone, u"tapi/line"), kLineId);
  EXPECT_EQ(ClassDWord(pLine, u"tapi/phone"), kPhoneId);

  ASSERT_EQ(m_device->GetAgentActivityCount(), 1u);
  EXPECT_EQ(m_device->GetAgentActivityName(kActivityId), u"Lunch");
}

}  // namespace
