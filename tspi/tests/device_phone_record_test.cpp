// The device reads each phone's record from the device stream at start, after the lines and
// before the agent tables: the phone takes its permanent id, name and link to its line from it.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "device.h"
#include "line.h"
#include "phone.h"
#include "platform/diag.h"
#include "provider.h"
#include "regstream.h"
#include "tracelog.h"

namespace {

using tsplib::UnsignedInt;

constexpr DWORD kProviderId = 0x43;
constexpr DWORD kLineId = 10;
constexpr DWORD kPhoneId = 20;
constexpr DWORD kPermanentPhoneId = 0x5001;
constexpr DWORD kActivityId = 7;

class DevicePhoneRecordTest : public ::testing::Test {
 protected:
  DevicePhoneRecordTest() {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
  }
  void SetUp() override {
    ASSERT_TRUE(m_provider->SetRegistryValue(0, u"UseZorUI", 1));
    ASSERT_TRUE(m_provider->SetRegistryValue(kProviderId, u"AgentActivityCount", 1));
  }
  void TearDown() override {
    m_device->DecRef();
    m_provider.reset();
  }

  // The device stream: the provider id, one line (its record is empty), one phone's record
  // with a display of that size and one button, then one agent activity.
  void WriteStream(LONG nColumns = 16, LONG nRows = 2) {
    tsplib::TRegstream stream(kProviderId, u"DevicePhoneRecordTest");
    ASSERT_TRUE(stream.Open());
    stream << kProviderId;
    stream << kPermanentPhoneId << kLineId;
    DWORD dwLF = '|', dwOne = 1, dwZero = 0;
    stream << std::u16string_view(u"Lobby") << nColumns << nRows << UnsignedInt(dwLF);
    stream << UnsignedInt(dwOne) << DWORD{PHONEBUTTONMODE_FEATURE} << DWORD{PHONEBUTTONFUNCTION_HOLD}
           << DWORD{PHONELAMPMODE_DUMMY} << std::u16string_view(u"Hold");
    // No hookswitch devices, download or upload buffers.
    for (int i = 0; i < 3; ++i) stream << UnsignedInt(dwZero);
    stream << kActivityId << std::u16string_view(u"Lunch");
    ASSERT_TRUE(stream.Flush());
  }

  static size_t DebugOutputWith(std::u16string_view text) {
    size_t n = 0;
    for (const std::u16string& entry : platform::DebugOutputEntries()) n += entry.find(text) != std::u16string::npos;
    return n;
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

// The display's text is allocated from the record's sizes: a damaged record of a few bytes must
// not ask for gigabytes. A display beyond the limits is refused with a warning, the phone keeps
// no display, and the rest of its record and of the stream still load.
struct DisplayCase {
  LONG nColumns;
  LONG nRows;
  bool fSetUp;
  bool fRefused;
};

class PhoneDisplayRecordTest : public DevicePhoneRecordTest, public ::testing::WithParamInterface<DisplayCase> {};

TEST_P(PhoneDisplayRecordTest, DisplayBeyondTheLimitsIsRefusedAndTheRestStillLoads) {
  const DisplayCase& c = GetParam();
  WriteStream(c.nColumns, c.nRows);
  ASSERT_TRUE(m_device->Init(kProviderId, kLineId, kPhoneId, 1, 1, nullptr, nullptr));
  CTSPIPhoneConnection* pPhone = m_device->GetPhoneConnectionByIndex(0);
  ASSERT_NE(pPhone, nullptr);

  const PhoneDisplay& display = pPhone->GetDisplayBuffer();
  EXPECT_EQ(display.IsSetUp(), c.fSetUp);
  EXPECT_EQ(display.GetText().size(), c.fSetUp ? static_cast<size_t>(c.nColumns) * c.nRows : 0u);
  std::vector<BYTE> buffer(1024);
  auto* pCaps = reinterpret_cast<LPPHONECAPS>(buffer.data());
  pCaps->dwTotalSize = static_cast<DWORD>(buffer.size());
  ASSERT_EQ(pPhone->GetPhoneCaps(TAPIVERSION_PROVIDER, 0, pCaps), 0);
  EXPECT_EQ(pCaps->dwDisplayNumColumns, c.fSetUp ? static_cast<DWORD>(c.nColumns) : 0u);
  EXPECT_EQ(pCaps->dwDisplayNumRows, c.fSetUp ? static_cast<DWORD>(c.nRows) : 0u);
  EXPECT_EQ(DebugOutputWith(u"refused (at most 256 x 256), the phone has no display"), c.fRefused ? 1u : 0u);

  EXPECT_EQ(pPhone->GetPermanentDeviceID(), kPermanentPhoneId);
  EXPECT_EQ(pPhone->GetButtonCount(), 1u);
  EXPECT_EQ(m_device->GetAgentActivityName(kActivityId), u"Lunch");
}

INSTANTIATE_TEST_SUITE_P(Sizes, PhoneDisplayRecordTest,
                         ::testing::Values(DisplayCase{16, 2, true, false},
                                           DisplayCase{PhoneDisplay::MAX_COLUMNS, PhoneDisplay::MAX_ROWS, true, false},
                                           DisplayCase{0, 2, false, false},  // no display, nothing refused
                                           DisplayCase{PhoneDisplay::MAX_COLUMNS + 1, 1, false, true},
                                           DisplayCase{1, PhoneDisplay::MAX_ROWS + 1, false, true},
                                           DisplayCase{32768, 16384, false, true},  // 1 GiB of text
                                           DisplayCase{INT_MAX, INT_MAX, false, true}));

}  // namespace
