// The UI and the provider share the device's stored form: what the UI writes, the provider's own
// reader (the device's stream load and its settings) reads; and what is stored in the form the
// provider reads, the UI reads.
#include <gtest/gtest.h>

#include "device_tsp.h"
#include "protected_blob.h"
#include "regstream.h"
#include "tsp_provider.h"
#include "ui_test_support.h"

namespace {

constexpr DWORD kId = 31;

class StreamRoundTripTest : public ::testing::Test {
 protected:
  StreamRoundTripTest() {
    ui_.SetDeviceDWORD(0, u"UseZorUI", 1);
    ui_.SetDeviceDWORD(kId, u"LineCount", 0);
  }

  brenmoor_testing::TempRoot root_;
  ui_testing::TestSP ui_;
};

TEST_F(StreamRoundTripTest, TheProviderReadsWhatTheUIWrote) {
  auto* pDevice = static_cast<CUIDevice*>(ui_.AddDevice(kId));
  pDevice->SetConfig({u"pbx.example", 8080, u"zor-admin", u"pw-1", u"anna", u"%c", 1030});
  ui_.SaveObjects();

  CTSPServiceProvider provider;
  ASSERT_EQ(provider.GetProviderKeyName(), std::u16string(ui_testing::kProviderKey));
  auto* pProviderDevice = new CTSPDevice;
  // The frame's own initialisation: the stream load through the device's reader, no PBX yet.
  ASSERT_TRUE(pProviderDevice->CTSPIDevice::Init(kId, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x45), nullptr));
  const DeviceSettings& settings = pProviderDevice->Settings();
  EXPECT_EQ(settings.host, u"pbx.example:8080");
  EXPECT_EQ(settings.port, 8080u);
  EXPECT_EQ(std::u16string(settings.httpUser.c_str()), u"zor-admin");
  EXPECT_EQ(std::u16string(settings.httpPassword.c_str()), u"pw-1");
  EXPECT_EQ(settings.pbxUser, u"anna");
  EXPECT_EQ(settings.lineTemplate, u"%c");
  EXPECT_EQ(settings.controlMode, 1030);
  pProviderDevice->DecRef();
}

TEST_F(StreamRoundTripTest, TheUIReadsWhatIsStoredInTheProvidersForm) {
  // The provider's field order (host before account) with its placeholders, and the named
  // values protected with the provider's entropy.
  {
    tsplib::TRegstream stream(kId, ui_testing::kProviderKey);
    stream.Open();
    const DWORD port = 0;
    stream << kId << u"***" << u"FQDN" << tsplib::UnsignedInt(port) << u"***" << u"PBXAccount"
           << u"tapiLineTemplate" << LONG{0};
    ASSERT_TRUE(stream.Flush());
  }
  ProtectedBlob account;
  const std::u16string clear = u"zor-admin";
  account.SetClear(clear.c_str(), static_cast<DWORD>((clear.size() + 1) * 2));
  ASSERT_TRUE(account.Protect(kSettingsEntropy, false));
  ui_.SetDeviceBinary(kId, u"admin2", account.Protected().data(), static_cast<DWORD>(account.Protected().size()));
  ui_.SetDeviceString(kId, u"FQDN", u"10.0.0.1");
  ui_.SetDeviceDWORD(kId, u"Port", 80);
  ui_.SetDeviceDWORD(0, u"DeviceCount", 1);
  ui_.SetDeviceDWORD(0, u"Device0", kId);

  ui_testing::TestSP reader;
  reader.LoadObjects();
  ASSERT_EQ(reader.GetDeviceCount(), 1u);
  const auto* pDevice = static_cast<const CUIDevice*>(reader.GetDevice(0));
  EXPECT_TRUE(pDevice->IsValid());
  EXPECT_EQ(pDevice->Config().host, u"10.0.0.1");
  EXPECT_EQ(pDevice->Config().port, 80u);
  EXPECT_EQ(pDevice->Config().account, u"zor-admin");
  EXPECT_EQ(pDevice->Config().password, u"***") << "no stored password: the placeholder";
}

}  // namespace
