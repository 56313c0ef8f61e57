// The settings of one configured device: where its PBX is, as whom to log in and the line
// options, read from the device's key below TAPI's provider key. The HTTP account and password
// are stored protected ("admin2", "admin1") and unprotected here with the entropy the
// configuration UI protects them with.
//
// The account and password are never traced and are kept out of crash dumps (SecretText).
#pragma once

#include <string>

#include "platform/secret_text.h"
#include "platform/types.h"

class CServiceProvider;

// The entropy both sides use: 20 characters, given with the terminator (42 bytes).
inline constexpr WCHAR kSettingsEntropy[] = u"zor-admin-setting-20";
static_assert(sizeof(kSettingsEntropy) == 42);

struct DeviceSettings {
  static constexpr UINT kDefaultHttpPort = 80;
  static constexpr DWORD kMaxProtectedBytes = 2048;

  std::u16string host;  // the PBX's name or address, ":<port>" appended unless the port is 80
  UINT port = 0;
  std::u16string pbxUser;
  LONG controlMode = 0;
  std::u16string lineTemplate;  // only replaced by a non-empty "LineTemplate"
  SecretText httpUser;
  SecretText httpPassword;
};

// Reads "FQDN", "Port", "User", "LineTemplate", "ControlMode", "admin2" and "admin1" of the
// device. Everything but the line template starts empty or 0; a missing or unreadable value
// leaves its field so.
void ReadDeviceSettings(const CServiceProvider& provider, DWORD deviceId, DeviceSettings& settings);

// A protected value as a wide text (up to its terminator); empty when it is missing, too long or
// does not open.
void UnprotectSetting(const CServiceProvider& provider, DWORD deviceId, LPCWSTR valueName, SecretText& text);
