/*
 * Fills a device's settings from the provider's registry values. Plain texts and numbers are taken
 * as read; the account and password are stored as DPAPI blobs, which UnprotectSetting decrypts
 * into wiped-first secret texts. The decrypted buffer is cleared before it is freed.
 */
#include "device_settings.h"

#include <vector>

#include "platform/dpapi.h"
#include "platform/format.h"
#include "platform/process.h"
#include "provider.h"

namespace {

// The prompt structure's size as the configuration UI's 32-bit build gives it.
constexpr DWORD kPromptSize = 16;

void WipeBytes(void* data, size_t size) {
  // Written through volatile, so the compiler cannot drop the stores to a buffer that is freed
  // right after.
  volatile BYTE* bytes = static_cast<volatile BYTE*>(data);
  for (size_t i = 0; i < size; ++i) bytes[i] = 0;
}

}  // namespace

void UnprotectSetting(const CServiceProvider& provider, DWORD deviceId, LPCWSTR valueName, SecretText& text) {
  // Emptied first: a missing value or a failed decryption leaves the text empty, not at its
  // previous secret.
  text.Wipe();
  std::vector<BYTE> stored(DeviceSettings::kMaxProtectedBytes);
  DWORD size = static_cast<DWORD>(stored.size());
  if (!provider.GetRegistryBinary(deviceId, valueName, stored.data(), size)) return;
  DATA_BLOB in{size, stored.data()};
  DATA_BLOB entropy{sizeof(kSettingsEntropy), reinterpret_cast<BYTE*>(const_cast<WCHAR*>(kSettingsEntropy))};
  CRYPTPROTECT_PROMPTSTRUCT prompt{kPromptSize, 0, nullptr, nullptr};
  DATA_BLOB out{0, nullptr};
  if (CryptUnprotectData(&in, nullptr, &entropy, nullptr, &prompt, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    const std::u16string_view stored16(reinterpret_cast<const WCHAR*>(out.pbData), out.cbData / sizeof(WCHAR));
    // Ends at the first zero character; without one, find gives npos and the whole blob is taken.
    text.Assign(stored16.substr(0, stored16.find(u'\0')));
    WipeBytes(out.pbData, out.cbData);
    LocalFree(out.pbData);
  }
}

void ReadDeviceSettings(const CServiceProvider& provider, DWORD deviceId, DeviceSettings& settings) {
  settings.host = provider.GetRegistryString(deviceId, u"FQDN");
  settings.port = provider.GetRegistryDWord(deviceId, u"Port", 0);
  settings.pbxUser = provider.GetRegistryString(deviceId, u"User");
  const std::u16string lineTemplate = provider.GetRegistryString(deviceId, u"LineTemplate");
  if (!lineTemplate.empty()) settings.lineTemplate = lineTemplate;
  settings.controlMode = static_cast<LONG>(provider.GetRegistryDWord(deviceId, u"ControlMode", 0));
  // The host was read afresh above, so repeated reads never stack the suffix: "pbx" with a
  // non-default port 8080 gives "pbx:8080".
  if (settings.port != DeviceSettings::kDefaultHttpPort) settings.host += platform::FormatW(u":%u", settings.port);
  UnprotectSetting(provider, deviceId, u"admin2", settings.httpUser);
  UnprotectSetting(provider, deviceId, u"admin1", settings.httpPassword);
}
