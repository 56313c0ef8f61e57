/*
 * Keeps the PBX settings of a device in named values of the profile, with the account and password
 * protected, while the stream gets placeholders in their positions. Reading goes through the
 * stream first and then through ReadNamedValues, whose values replace what the stream gave.
 * Writing protects both secrets before it stores anything, so a failure there leaves the stored
 * settings as they were.
 */
#include "ui_settings.h"

#include <algorithm>

#include "device_settings.h"
#include "protected_blob.h"
#include "spui.h"
#include "ui_trace.h"

using tsplib::TStream;

namespace {

// The stream's stand-ins for the settings, which live in the named values.
constexpr const WCHAR* kPlaceholderSecret = u"***";
constexpr const WCHAR* kPlaceholderHost = u"FQDN";
constexpr const WCHAR* kPlaceholderUser = u"PBXAccount";
constexpr const WCHAR* kPlaceholderTemplate = u"tapiLineTemplate";

// The characters are overwritten first, because clear only sets the length to zero and leaves them
// in the buffer.
void Wipe(std::u16string& text) {
  std::fill(text.begin(), text.end(), u'\0');
  text.clear();
}

// The text with its terminating NUL, protected.
bool ProtectText(const std::u16string& text, ProtectedBlob& blob) {
  // Counted in bytes with the NUL: three characters give (3 + 1) * 2 = 8, and an empty text still
  // gives 2, so there is something to protect.
  blob.SetClear(text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  return blob.Protect(kSettingsEntropy, true);
}

}  // namespace

CUIDevice::CUIDevice() { UiTrace(u"CUIDevice()"); }

CUIDevice::~CUIDevice() {
  Wipe(m_config.password);
  Wipe(m_config.account);
}

TStream& CUIDevice::write(TStream& stream) const {
  ProtectedBlob account;
  ProtectedBlob password;
  // Remembered in a member because GuardedWrite catches the exception thrown below;
  // CZorUIApp::Save asks the device afterwards and tells the user.
  m_fProtectionFailed = !ProtectText(m_config.account, account) || !ProtectText(m_config.password, password);
  if (m_fProtectionFailed) {
    // Empty values would have the provider log in as "***": keep what is stored.
    UiTrace(u"cannot protect the account or password - device %lu not saved", GetProviderID());
    throw tsplib::schema_error("data protection failed");
  }
  CServiceProviderUI* pSP = GetSP();
  const DWORD dwId = GetProviderID();
  // admin2 is the account and admin1 the password; ReadNamedValues relies on the same pairing.
  pSP->SetDeviceBinary(dwId, u"admin2", account.Protected().data(), static_cast<DWORD>(account.Protected().size()));
  pSP->SetDeviceBinary(dwId, u"admin1", password.Protected().data(), static_cast<DWORD>(password.Protected().size()));
  pSP->SetDeviceString(dwId, u"FQDN", m_config.host);
  pSP->SetDeviceDWORD(dwId, u"Port", m_config.port);
  pSP->SetDeviceString(dwId, u"User", m_config.user);
  pSP->SetDeviceString(dwId, u"LineTemplate", m_config.lineTemplate);
  pSP->SetDeviceDWORD(dwId, u"ControlMode", static_cast<DWORD>(m_config.controlMode));

  CTSPUIDevice::write(stream);
  UiTrace(u"calling CUIDevice::write(pbx=%s)", m_config.user);
  // Seven items that match the extraction in read by position: account, host, port, password,
  // user, line template and control mode. Dropping one would shift whatever follows in the stream.
  stream << kPlaceholderSecret << kPlaceholderHost << LONG{0} << kPlaceholderSecret << kPlaceholderUser
         << kPlaceholderTemplate << LONG{0};
  m_fValid = true;
  return stream;
}

TStream& CUIDevice::read(TStream& stream) {
  CTSPUIDevice::read(stream);
  UiTrace(u"calling CUIDevice::read");
  stream >> m_config.account >> m_config.host >> tsplib::UnsignedInt(m_config.port) >> m_config.password >>
      m_config.user >> m_config.lineTemplate >> m_config.controlMode;
  // Has to follow the extraction, which has just filled the fields with the placeholders.
  ReadNamedValues();
  m_fValid = true;
  return stream;
}

// An empty text or a zero number counts as not stored and leaves the field as the stream set it.
// The secrets are replaced only if ReadProtected succeeds.
void CUIDevice::ReadNamedValues() {
  CServiceProviderUI* pSP = GetSP();
  const DWORD dwId = GetProviderID();
  const auto replaceText = [&](LPCWSTR pszName, std::u16string& field) {
    std::u16string value = pSP->GetDeviceString(dwId, pszName, u"");
    if (!value.empty()) field = std::move(value);
  };
  replaceText(u"FQDN", m_config.host);
  if (const DWORD dwPort = pSP->GetDeviceDWORD(dwId, u"Port", 0)) m_config.port = dwPort;
  replaceText(u"User", m_config.user);
  replaceText(u"LineTemplate", m_config.lineTemplate);
  if (const DWORD dwMode = pSP->GetDeviceDWORD(dwId, u"ControlMode", 0)) m_config.controlMode = static_cast<LONG>(dwMode);
  std::u16string text;
  if (ReadProtected(u"admin2", text)) m_config.account = text;
  if (ReadProtected(u"admin1", text)) m_config.password = text;
  Wipe(text);
}

// Leaves text untouched and returns false if the value is missing, larger than kMaxProtectedBytes
// or cannot be unprotected.
bool CUIDevice::ReadProtected(LPCWSTR pszName, std::u16string& text) const {
  std::vector<BYTE> stored(kMaxProtectedBytes);
  DWORD dwSize = kMaxProtectedBytes;
  if (!GetSP()->GetDeviceBinary(GetProviderID(), pszName, stored.data(), dwSize) || dwSize > stored.size())
    return false;
  ProtectedBlob blob;
  blob.SetProtected(stored.data(), dwSize);
  if (!blob.Unprotect(kSettingsEntropy)) return false;
  // Whole characters only, up to the first NUL.
  const std::vector<BYTE>& clear = blob.Clear();
  // The division drops an odd last byte: 7 bytes give 3 characters.
  std::u16string value(clear.size() / sizeof(WCHAR), u'\0');
  std::copy_n(clear.data(), value.size() * sizeof(WCHAR), reinterpret_cast<BYTE*>(value.data()));
  // Without a NUL, find returns npos, the largest size, and min keeps the full length.
  value.resize(std::min(value.size(), value.find(u'\0')));
  text.swap(value);
  // After the swap, value holds the caller's previous text, which may be the secret read before.
  Wipe(value);
  return true;
}

CUILine::CUILine(DWORD dwDeviceId, LONG lLineType, std::u16string name)
    : CTSPUILineConnection(dwDeviceId, lLineType, name) {
  UiTrace(u"OOOOOPS - CUILine called(dev=%lu, type=%d, name=%s", dwDeviceId, lLineType, name);
}
