/*
 * Finds one provider's entry during construction and remembers the name of its file name value, so
 * that writeFileName can later change that same entry.
 */
#include "telephony_providers_key.h"

#include <string_view>

#include "platform/text.h"

namespace {

constexpr std::u16string_view kIdPrefix = u"ProviderID";

}  // namespace

TelephonyProvidersKey::TelephonyProvidersKey(DWORD dwProviderID)
    : RegKey(HKEY_LOCAL_MACHINE, kTelephonyProvidersPath), m_dwProviderID(dwProviderID) {
  // Done in the body: by now the members exist and a virtual call reaches this class's OnValue.
  m_fFound = enumvalue(true);
}

bool TelephonyProvidersKey::OnValue(LPCWSTR name, DWORD type, DWORD) {
  const std::u16string_view text(name);
  if (text.size() < kIdPrefix.size() || !platform::EqualsNoCase(text.substr(0, kIdPrefix.size()), kIdPrefix) ||
      type != REG_DWORD)
    return false;
  DWORD dwID = 0;
  if (!readDword(name, dwID) || dwID != m_dwProviderID) return false;
  // The number is carried over as text: "ProviderID3" leads to "ProviderFileName3".
  std::u16string valueName = u"ProviderFileName" + std::u16string(text.substr(kIdPrefix.size()));
  if (!readString(valueName.c_str(), m_strFileName, kMaxFileNameBytes)) return false;
  // Kept only once the file name could be read.
  m_strFileNameValue = std::move(valueName);
  return true;
}

bool TelephonyProvidersKey::writeFileName(const std::u16string& path) {
  return m_fFound && writeString(m_strFileNameValue.c_str(), path);
}
