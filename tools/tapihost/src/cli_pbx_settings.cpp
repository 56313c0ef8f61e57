#include "tapihost/cli_pbx_settings.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/text.h"
#include "regprofile.h"

namespace tapihost {
namespace {

// The provider's own key below TAPI's provider keys, and the entropy its configuration UI
// protects the account with (the whole array with its terminator, as the provider opens it).
constexpr WCHAR kProviderKey[] = u"morvaselkin\u00AE PBX TAPI Service Provider";
constexpr WCHAR kSettingsEntropy[] = u"zor-admin-setting-20";
// The control mode in which the provider binds every user it shows, so that each line can
// make and take calls (the UI's default).
constexpr DWORD kControlAllUsers = 1029;

bool ParsePort(const std::string& text, DWORD* port) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || value == 0 || value > 65535) return false;
  *port = static_cast<DWORD>(value);
  return true;
}

// The text protected for this machine, as the UI stores it: UTF-16 with its terminator.
std::optional<std::vector<BYTE>> Protect(const std::string& text) {
  std::u16string wide = platform::Utf8ToWide(text);
  DATA_BLOB in{static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR)), reinterpret_cast<BYTE*>(wide.data())};
  DATA_BLOB entropy{sizeof(kSettingsEntropy), reinterpret_cast<BYTE*>(const_cast<WCHAR*>(kSettingsEntropy))};
  DATA_BLOB out{0, nullptr};
  const bool protectedOk = platform::CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out);
  std::fill(wide.begin(), wide.end(), u'\0');
  if (!protectedOk) return std::nullopt;
  std::vector<BYTE> blob(out.pbData, out.pbData + out.cbData);
  platform::LocalFree(out.pbData);
  return blob;
}

bool SetProtected(const tsplib::RegistryProfile& profile, DWORD deviceId, LPCWSTR name, const std::string& text) {
  auto blob = Protect(text);
  return blob && profile.SetBinary(deviceId, name, blob->data(), static_cast<DWORD>(blob->size()));
}

}  // namespace

std::optional<PbxSettings> ParsePbxAddress(const std::string& text) {
  PbxSettings settings;
  const size_t colon = text.rfind(':');
  settings.host = text.substr(0, colon);
  if (settings.host.empty()) return std::nullopt;
  if (colon != std::string::npos && !ParsePort(text.substr(colon + 1), &settings.port)) return std::nullopt;
  return settings;
}

bool WritePbxSettings(DWORD providerId, const PbxSettings& settings, std::string* error) {
  const tsplib::RegistryProfile profile(kProviderKey);
  const bool written =
      profile.SetDWord(0, u"DeviceCount", 1) && profile.SetDWord(0, u"Device0", providerId) &&
      profile.SetString(providerId, u"FQDN", platform::Utf8ToWide(settings.host)) &&
      profile.SetDWord(providerId, u"Port", settings.port) &&
      profile.SetString(providerId, u"User", platform::Utf8ToWide(settings.sessionUser)) &&
      profile.SetString(providerId, u"LineTemplate", platform::Utf8ToWide(settings.lineTemplate)) &&
      profile.SetDWord(providerId, u"ControlMode", kControlAllUsers) &&
      SetProtected(profile, providerId, u"admin2", settings.httpUser) &&
      SetProtected(profile, providerId, u"admin1", settings.httpPassword);
  if (!written) *error = "cannot write the device settings into the registry store";
  return written;
}

std::string DescribePbxSettings(const PbxSettings& settings) {
  return settings.host + ":" + std::to_string(settings.port) + ", HTTP user \"" + settings.httpUser +
         "\" (password hidden)";
}

}  // namespace tapihost
