// A device's settings as the UI stores and reads them: the named values over the stream's
// placeholders, the protected account and password, and what happens when protection fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "device_settings.h"
#include "platform/dpapi.h"
#include "protected_blob.h"
#include "regstream.h"
#include "ui_test_support.h"

namespace {

using ui_testing::AnyTraceContains;
using ui_testing::kProviderKey;

// Checks that device settings survive the way through the registry store, and what remains when
// part of it is missing or unusable. sp_ writes with SaveObjects, and Reload reads with a second
// provider object, so values held in memory cannot pass for stored ones. Between the two steps the
// tests delete or spoil single entries, or make protection fail and compare the stored values with
// those from before.
constexpr DWORD kId = 12;

DeviceConfig SampleConfig() {
  return {u"pbx.example", 8080, u"zor-admin", u"s3cret-Pw", u"anna", u"%c (%e)", 1029};
}

class DeviceSettingsTest : public ::testing::Test {
 protected:
  DeviceSettingsTest() {
    platform::ClearDebugOutput();
    // The UI loads devices where this flag marks them as its own; with a 2 here, Reload would find
    // none.
    sp_.SetDeviceDWORD(0, u"UseZorUI", 1);
    sp_.SetDeviceDWORD(kId, u"LineCount", 0);
  }

  CUIDevice& Add(const DeviceConfig& config) {
    auto* pDevice = static_cast<CUIDevice*>(sp_.AddDevice(kId));
    pDevice->SetConfig(config);
    return *pDevice;
  }

  // A fresh load of what is stored.
  const CUIDevice& Reload() {
    // Replaces the provider of an earlier call, so references which that call returned end here.
    loaded_ = std::make_unique<ui_testing::TestSP>();
    loaded_->LoadObjects();
    EXPECT_EQ(loaded_->GetDeviceCount(), 1u);
    return *static_cast<CUIDevice*>(loaded_->GetDevice(0));
  }

  // Declared first, so the store exists before both providers and outlives them: members are
  // destroyed in reverse order.
  brenmoor_testing::TempRoot root_;
  ui_testing::TestSP sp_;
  std::unique_ptr<ui_testing::TestSP> loaded_;
};

TEST_F(DeviceSettingsTest, AWrittenDeviceReadsBackTheSameSettings) {
  Add(SampleConfig());
  sp_.SaveObjects();
  const CUIDevice& device = Reload();
  EXPECT_TRUE(device.IsValid());
  const DeviceConfig& c = device.Config();
  EXPECT_EQ(c.host, u"pbx.example");
  EXPECT_EQ(c.port, 8080u);
  EXPECT_EQ(c.account, u"zor-admin");
  EXPECT_EQ(c.password, u"s3cret-Pw");
  EXPECT_EQ(c.user, u"anna");
  EXPECT_EQ(c.lineTemplate, u"%c (%e)");
  EXPECT_EQ(c.controlMode, 1029);
  EXPECT_FALSE(AnyTraceContains(u"s3cret-Pw"));
}

TEST_F(DeviceSettingsTest, MissingNamedValuesLeaveThePlaceholders) {
  Add(SampleConfig());
  sp_.SaveObjects();
  for (LPCWSTR name : {u"admin1", u"admin2", u"User", u"LineTemplate", u"ControlMode"})
    ASSERT_TRUE(sp_.DeleteDeviceEntry(kId, name));
  // An empty FQDN counts as missing and gives the placeholder, while a Port of 0 comes back as 0,
  // which is also what the stream holds.
  ASSERT_TRUE(sp_.SetDeviceString(kId, u"FQDN", u""));
  ASSERT_TRUE(sp_.SetDeviceDWORD(kId, u"Port", 0));
  const DeviceConfig& c = Reload().Config();
  EXPECT_EQ(c.host, u"FQDN");
  EXPECT_EQ(c.port, 0u) << "the stream's 0";
  EXPECT_EQ(c.account, u"***");
  EXPECT_EQ(c.password, u"***");
  EXPECT_EQ(c.user, u"PBXAccount");
  EXPECT_EQ(c.lineTemplate, u"tapiLineTemplate");
  EXPECT_EQ(c.controlMode, 0);
}

TEST_F(DeviceSettingsTest, AValueThatDoesNotOpenLeavesThePlaceholder) {
  Add(SampleConfig());
  sp_.SaveObjects();
  const BYTE garbage[40] = {1, 2, 3};
  // admin1 holds the password and admin2 the account. Each is opened by itself, so these 40 bytes,
  // which no protection produced, cost the password and leave the account readable.
  ASSERT_TRUE(sp_.SetDeviceBinary(kId, u"admin1", garbage, sizeof(garbage)));
  const DeviceConfig& c = Reload().Config();
  EXPECT_EQ(c.password, u"***");
  EXPECT_EQ(c.account, u"zor-admin");
}

TEST_F(DeviceSettingsTest, WithoutStoredChunksTheReadStopsAtTheProviderId) {
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"DeviceCount", 1));
  // The index lists the device, but its Count and Data0 entries were never written. The read ends
  // before the named values, so host stays empty and does not even become the placeholder.
  ASSERT_TRUE(sp_.SetDeviceDWORD(0, u"Device0", kId));
  ASSERT_TRUE(sp_.SetDeviceString(kId, u"FQDN", u"pbx.example"));
  const CUIDevice& device = Reload();
  EXPECT_FALSE(device.IsValid());
  EXPECT_EQ(device.Config().host, u"") << "the named values were not read";
}

TEST_F(DeviceSettingsTest, AnAccountOf32CharactersIsProtectedAs66Bytes) {
  ProtectedBlob blob;
  const std::u16string account(32, u'a');
  // 32 characters and the terminator make 33, at 2 bytes each 66.
  blob.SetClear(account.c_str(), static_cast<DWORD>((account.size() + 1) * sizeof(WCHAR)));
  ASSERT_TRUE(blob.Protect(kSettingsEntropy, true));
  EXPECT_EQ(blob.Clear().size(), 66u);
  ProtectedBlob back;
  back.SetProtected(blob.Protected().data(), static_cast<DWORD>(blob.Protected().size()));
  ASSERT_TRUE(back.Unprotect(kSettingsEntropy));
  EXPECT_EQ(back.Clear(), blob.Clear());
  EXPECT_FALSE(back.Unprotect(u"another entropy"));
}

TEST_F(DeviceSettingsTest, AFailedProtectionKeepsTheStoredValues) {
  Add(SampleConfig());
  sp_.SaveObjects();
  DWORD cbBefore = CUIDevice::kMaxProtectedBytes;
  std::vector<BYTE> before(cbBefore);
  ASSERT_TRUE(sp_.GetDeviceBinary(kId, u"admin1", before.data(), cbBefore));

  // A machine key open to other users is refused: nothing can be protected any more.
  ASSERT_EQ(::chmod((root_.path() + "/machine.key").c_str(), 0644), 0);
  auto& device = static_cast<CUIDevice&>(*sp_.GetDevice(0));
  DeviceConfig changed = SampleConfig();
  changed.password = u"new-password";
  // The host needs no protection; changing it too shows whether a failed save writes part of the
  // settings.
  changed.host = u"other.example";
  device.SetConfig(changed);
  sp_.SaveObjects();
  // SaveObjects returns normally; the failure shows in this flag and in the trace.
  EXPECT_TRUE(device.ProtectionFailed());

  DWORD cbAfter = CUIDevice::kMaxProtectedBytes;
  std::vector<BYTE> after(cbAfter);
  ASSERT_TRUE(sp_.GetDeviceBinary(kId, u"admin1", after.data(), cbAfter));
  EXPECT_EQ(cbAfter, cbBefore);
  EXPECT_EQ(std::vector<BYTE>(after.begin(), after.begin() + cbAfter),
            std::vector<BYTE>(before.begin(), before.begin() + cbBefore));
  EXPECT_EQ(sp_.GetDeviceString(kId, u"FQDN"), u"pbx.example") << "nothing of the failed save was stored";
  EXPECT_TRUE(AnyTraceContains(u"Caught exception [data protection failed] writing information to stream"));
}

TEST(CUILine, TheNamedConstructorSaysItWasCalled) {
  platform::ClearDebugOutput();
  // This constructor reports its use in the trace but still builds a line that knows its device.
  CUILine line(4, 1, u"name");
  EXPECT_TRUE(AnyTraceContains(u"OOOOOPS - CUILine called(dev=4, type=1, name=name"));
  EXPECT_EQ(line.GetDeviceID(), 4u);
}

}  // namespace
