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
// The product key and its values naming the PBX's SOAP namespaces (the provider's own).
constexpr WCHAR kProductKey[] = u"Software\\morvaselkin\\morvaselkin PBX ZOR";
constexpr WCHAR kMethodNamespaceValue[] = u"PbxMethodNamespace";
constexpr WCHAR kPortNamespaceValue[] = u"PbxPortNamespace";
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

// What a namespace URI may hold here: what the provider accepts (printable ASCII without blanks
// or quotes, at most 255 characters), less the comma that separates the two.
bool IsNamespaceText(const std::string& text) {
  if (text.empty() || text.size() > 255) return false;
  for (const unsigned char c : text)
    if (c <= ' ' || c > '~' || c == '"' || c == ',') return false;
  return true;
}

bool SetProductString(HKEY key, LPCWSTR name, const std::string& text) {
  const std::u16string wide = platform::Utf8ToWide(text);
  return platform::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                  static_cast<DWORD>((wide.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
}

bool RemoveProductValue(HKEY key, LPCWSTR name) {
  const LONG result = platform::RegDeleteValueW(key, name);
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

// The namespaces as product-key values, or neither value when they are the defaults.
bool WriteNamespaces(const std::optional<PbxNamespaces>& namespaces) {
  HKEY key = nullptr;
  if (platform::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                nullptr, &key, nullptr) != ERROR_SUCCESS)
    return false;
  const bool written = namespaces ? SetProductString(key, kMethodNamespaceValue, namespaces->method) &&
                                        SetProductString(key, kPortNamespaceValue, namespaces->port)
                                  : RemoveProductValue(key, kMethodNamespaceValue) &&
                                        RemoveProductValue(key, kPortNamespaceValue);
  platform::RegCloseKey(key);
  return written;
}

}  // namespace

std::optional<PbxNamespaces> ParsePbxNamespaces(const std::string& text) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  PbxNamespaces namespaces{text.substr(0, comma), text.substr(comma + 1)};
  if (!IsNamespaceText(namespaces.method) || !IsNamespaceText(namespaces.port)) return std::nullopt;
  return namespaces;
}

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
      SetProtected(profile, providerId, u"admin1", settings.httpPassword) && WriteNamespaces(settings.namespaces);
  if (!written) *error = "cannot write the device settings into the registry store";
  return written;
}

std::string DescribePbxSettings(const PbxSettings& settings) {
  std::string text = settings.host + ":" + std::to_string(settings.port) + ", HTTP user \"" + settings.httpUser +
                     "\" (password hidden)";
  if (settings.namespaces)
    text += ", SOAP namespaces " + settings.namespaces->method + " and " + settings.namespaces->port;
  return text;
}

}  // namespace tapihost
