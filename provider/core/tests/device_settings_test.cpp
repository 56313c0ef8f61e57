// The settings of a configured device as enumeration and the device read them: host with the
// port unless it is 80, the line template kept when the registry's is empty, and the protected
// account and password opened only with the configuration's entropy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "device_settings.h"
#include "platform/dpapi.h"
#include "platform/process.h"
#include "provider.h"
#include "regprofile.h"

namespace {

// The tests here store values for one device id through a registry profile, let ReadDeviceSettings
// fill a DeviceSettings from the provider's side, and compare the fields. The profile and the
// provider are built with the same name, which is how a value written by one is seen by the other.
// Protected values first pass through Protect, which encrypts text with a chosen entropy, and
// SetBlob, which stores the result as binary. Several tests read into the same structure again, so
// they also show what a read does to values already there.
constexpr DWORD kDevice = 21;

std::vector<BYTE> Protect(std::u16string text, const char16_t* entropyText) {
  // The length counts the terminating null, so u"pw" is protected as (2 + 1) * 2 = 6 bytes. The
  // checks on View() expect the text without that null.
  DATA_BLOB in{static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)), reinterpret_cast<BYTE*>(text.data())};
  std::u16string salt(entropyText);
  DATA_BLOB entropy{static_cast<DWORD>((salt.size() + 1) * sizeof(WCHAR)), reinterpret_cast<BYTE*>(salt.data())};
  DATA_BLOB out{0, nullptr};
  EXPECT_TRUE(platform::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out));
  // CryptProtectData allocates the output buffer, so the bytes must be copied into the vector
  // before LocalFree releases it.
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  platform::LocalFree(out.pbData);
  return blob;
}

class DeviceSettingsTest : public ::testing::Test {
 protected:
  void SetBlob(LPCWSTR name, const std::vector<BYTE>& blob) {
    ASSERT_TRUE(profile_.SetBinary(kDevice, name, blob.data(), static_cast<DWORD>(blob.size())));
  }

  // Members are built in this order and destroyed in reverse, so the root exists before the
  // provider and the profile and outlives both.
  brenmoor_testing::TempRoot root_;
  CServiceProvider sp_{u"ui", u"settings-test", 0x00030000};
  tsplib::RegistryProfile profile_{u"settings-test"};
};

struct HostCase {
  DWORD port;
  const char16_t* host;
};

TEST_F(DeviceSettingsTest, TheHostCarriesThePortUnlessItIs80) {
  // Port 0 is written out like another number and is not taken as a missing port: only 80 is left
  // off the host.
  const HostCase cases[] = {{80, u"pbx.example"}, {8080, u"pbx.example:8080"}, {0, u"pbx.example:0"}};
  ASSERT_TRUE(profile_.SetString(kDevice, u"FQDN", u"pbx.example"));
  for (const HostCase& c : cases) {
    ASSERT_TRUE(profile_.SetDWord(kDevice, u"Port", c.port));
    DeviceSettings settings;
    ReadDeviceSettings(sp_, kDevice, settings);
    EXPECT_EQ(settings.host, c.host) << c.port;
    EXPECT_EQ(settings.port, c.port);
  }
}

TEST_F(DeviceSettingsTest, EverythingButTheLineTemplateComesFromTheRegistry) {
  DeviceSettings settings;
  // The fields are filled beforehand to tell a kept value from a reset one. With nothing stored,
  // the control mode falls from 3 to 0 and the user is emptied, while the template stays.
  settings.lineTemplate = u"from the stream";
  settings.controlMode = 3;
  settings.pbxUser = u"stale";
  ReadDeviceSettings(sp_, kDevice, settings);
  EXPECT_EQ(settings.lineTemplate, u"from the stream");
  EXPECT_EQ(settings.controlMode, 0);
  EXPECT_EQ(settings.pbxUser, u"");
  EXPECT_TRUE(settings.httpUser.empty());
  EXPECT_TRUE(settings.httpPassword.empty());

  ASSERT_TRUE(profile_.SetString(kDevice, u"LineTemplate", u"tpl"));
  ASSERT_TRUE(profile_.SetDWord(kDevice, u"ControlMode", 2));
  ASSERT_TRUE(profile_.SetString(kDevice, u"User", u"query"));
  ReadDeviceSettings(sp_, kDevice, settings);
  EXPECT_EQ(settings.lineTemplate, u"tpl");
  EXPECT_EQ(settings.controlMode, 2);
  EXPECT_EQ(settings.pbxUser, u"query");
}

TEST_F(DeviceSettingsTest, ProtectedValuesOpenOnlyWithTheConfigurationsEntropy) {
  // The value admin2 ends up in httpUser and admin1 in httpPassword. One that cannot be opened
  // leaves the other readable.
  SetBlob(u"admin2", Protect(u"admin", kSettingsEntropy));
  SetBlob(u"admin1", Protect(u"short", u"another entropy text"));
  DeviceSettings settings;
  ReadDeviceSettings(sp_, kDevice, settings);
  EXPECT_EQ(settings.httpUser.View(), u"admin");
  EXPECT_TRUE(settings.httpPassword.empty());

  SetBlob(u"admin1", Protect(u"pw", kSettingsEntropy));
  ReadDeviceSettings(sp_, kDevice, settings);
  EXPECT_EQ(settings.httpPassword.View(), u"pw");
  // A blob that is not one, and one too large to read, leave the field empty.
  SetBlob(u"admin1", std::vector<BYTE>(40, 0x5A));
  // The password still holds u"pw" from the read before, so an empty field here shows that a
  // failed decryption clears the old value.
  ReadDeviceSettings(sp_, kDevice, settings);
  EXPECT_TRUE(settings.httpPassword.empty());
  SetBlob(u"admin1", std::vector<BYTE>(DeviceSettings::kMaxProtectedBytes + 1, 0x5A));
  ReadDeviceSettings(sp_, kDevice, settings);
  EXPECT_TRUE(settings.httpPassword.empty());
}

}  // namespace
