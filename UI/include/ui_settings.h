// CUIDevice: the settings of one provider device as the configuration UI edits them, and CUILine,
// the line class of the program.
//
// The settings go to two places under the device key: named values, which the provider reads
// ("FQDN", "Port", "User", "LineTemplate", "ControlMode", and the account "admin2" and password
// "admin1" protected for this machine), and the device stream, which carries placeholders only.
#pragma once

#include <string>

#include "ui_device.h"
#include "ui_line.h"

struct DeviceConfig {
  std::u16string host;
  DWORD port = 0;
  std::u16string account;
  std::u16string password;
  std::u16string user;
  std::u16string lineTemplate;
  LONG controlMode = 0;
};

class CUIDevice : public CTSPUIDevice {
 public:
  static constexpr const char* kClassName = "CUIDevice";
  static constexpr DWORD kMaxProtectedBytes = 2048;

  CUIDevice();
  ~CUIDevice() override;

  // Stores the named values, then the stream's part. A value that cannot be protected stops the
  // write before anything is stored (schema_error): the values stored before stay as they are.
  tsplib::TStream& write(tsplib::TStream& stream) const override;
  // The stream's part, then the named values over it.
  tsplib::TStream& read(tsplib::TStream& stream) override;

  const DeviceConfig& Config() const { return m_config; }
  void SetConfig(DeviceConfig config) { m_config = std::move(config); }
  bool IsValid() const { return m_fValid; }
  // The last write failed to protect the account or password.
  bool ProtectionFailed() const { return m_fProtectionFailed; }

 private:
  void ReadNamedValues();
  // The clear text of a protected value, when it is there and opens.
  bool ReadProtected(LPCWSTR pszName, std::u16string& text) const;

  DeviceConfig m_config;
  mutable bool m_fValid = false;
  mutable bool m_fProtectionFailed = false;
};

class CUILine : public CTSPUILineConnection {
 public:
  static constexpr const char* kClassName = "CUILine";

  CUILine() = default;
  CUILine(DWORD dwDeviceId, LONG lLineType, std::u16string name);
};
