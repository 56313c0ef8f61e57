// CServiceProvider: dialable addresses, dialable numbers, the canonical form of a number and
// the current dialing location.
#include <new>

#include "address.h"
#include "dialing.h"
#include "line.h"
#include "platform/text.h"
#include "provider.h"
#include "tracelog.h"

namespace {

constexpr std::u16string_view::size_type npos = std::u16string_view::npos;

std::u16string_view CutBefore(std::u16string_view text, std::u16string_view stops) {
  return text.substr(0, text.find_first_of(stops));
}

// Number, subaddress, name and partial mark of one address; the number keeps only `allowed`.
DialStringEntry ParseOneAddress(std::u16string_view address, std::u16string_view allowed) {
  DialStringEntry entry;
  if (auto bar = address.find(u'|'); bar != npos)
    entry.strSubaddress = CutBefore(address.substr(bar + 1), u"+|^");
  if (auto caret = address.find(u'^'); caret != npos) entry.strName = address.substr(caret + 1);

  std::u16string number = platform::ToUpper(CutBefore(address, u"|^"));
  while (!number.empty() && (number.back() == u' ' || number.back() == u'\t')) number.pop_back();
  if (!number.empty() && number.back() == u';') {
    number.pop_back();
    entry.fIsPartialAddress = true;
  }
  for (WCHAR c : number)
    if (allowed.find(c) != npos) entry.strNumber.push_back(c);
  return entry;
}

// Whether the line and the address can dial what the entry asks for.
LONG CheckDialModifiers(const CTSPILineConnection* pLine, const CTSPIAddressInfo* pAddr,
                        const DialStringEntry& entry) {
  if (entry.fIsPartialAddress && pAddr != nullptr &&
      (pAddr->GetAddressCaps().dwAddrCapFlags & LINEADDRCAPFLAGS_PARTIALDIAL) == 0)
    return LINEERR_INVALPOINTER;
  if (pLine == nullptr) return 0;
  struct Modifier {
    WCHAR c;
    DWORD dwCapFlag;
    LONG lError;
  };
  static constexpr Modifier kModifiers[] = {
      {u'$', LINEDEVCAPFLAGS_DIALBILLING, LINEERR_DIALBILLING},
      {u'@', LINEDEVCAPFLAGS_DIALQUIET, LINEERR_DIALQUIET},
      {u'W', LINEDEVCAPFLAGS_DIALDIALTONE, LINEERR_DIALDIALTONE},
  };
  const DWORD dwDevCapFlags = pLine->GetLineDevCaps().dwDevCapFlags;
  for (const Modifier& m : kModifiers)
    if (entry.strNumber.find(m.c) != std::u16string::npos && (dwDevCapFlags & m.dwCapFlag) == 0) return m.lError;
  return 0;
}

// Removes a non-empty prefix from the front of the digits; whether it was there.
bool StripPrefix(std::u16string& digits, const std::u16string& prefix) {
  if (prefix.empty() || !digits.starts_with(prefix)) return false;
  digits.erase(0, prefix.size());
  return true;
}

}  // namespace

// ---- dialable addresses ------------------------------------------------------------------------

LONG CServiceProvider::ParseDialableAddress(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr,
                                            LPCWSTR lpszAddress, DialStringList& list, DWORD,
                                            LPCWSTR lpszAllowChars) {
  // Every error leaves the list empty, also of what earlier calls put in.
  auto fail = [&list](LONG lError) {
    list.clear();
    return lError;
  };
  if (lpszAddress == nullptr) return fail(LINEERR_INVALPOINTER);
  std::u16string_view text(lpszAddress);
  if (text.find(u'?') != npos) return fail(LINEERR_DIALPROMPT);
  if (text.find(u'\n') != npos && pLine != nullptr &&
      (pLine->GetLineDevCaps().dwDevCapFlags & LINEDEVCAPFLAGS_MULTIPLEADDR) == 0) {
    DebugTrace(TRC_GENERAL, u"Multiple addresses listed in dialable address, ignoring all but first.\n");
    text = text.substr(0, text.find(u'\n'));
  }
  const std::u16string_view allowed = lpszAllowChars != nullptr ? lpszAllowChars : DIALABLE_CHARS_DEFAULT;
  try {
    while (!text.empty()) {
      // TAPI separates addresses with CR LF; the CR is no dialable character and falls away.
      const auto lf = text.find(u'\n');
      DialStringEntry entry = ParseOneAddress(text.substr(0, lf), allowed);
      text = lf == npos ? std::u16string_view{} : text.substr(lf + 1);
      if (LONG lResult = CheckDialModifiers(pLine, pAddr, entry); lResult != 0) return fail(lResult);
      list.push_back(std::move(entry));
    }
  } catch (const std::bad_alloc&) {
    return fail(LINEERR_NOMEM);
  }
  return 0;
}

LONG CServiceProvider::CheckDialableNumber(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr,
                                           LPCWSTR lpszAddress, DWORD dwCountryCode, DialStringList& list) {
  if (lpszAddress == nullptr || *lpszAddress == u'\0') return LINEERR_INVALADDRESS;
  return ParseDialableAddress(pLine, pAddr, lpszAddress, list, dwCountryCode);
}

std::u16string CServiceProvider::GetDialableNumber(LPCWSTR lpszNumber, LPCWSTR lpszExtraChars) const {
  if (lpszNumber == nullptr) return {};
  return KeepDialableDigits(lpszNumber, lpszExtraChars != nullptr ? lpszExtraChars : u"");
}

// ---- canonical numbers -------------------------------------------------------------------------

std::u16string CServiceProvider::ConvertDialableToCanonical(LPCWSTR lpszNumber, DWORD, bool fInbound) {
  if (lpszNumber == nullptr) return {};
  if (lpszNumber[0] == u'+') return lpszNumber;
  const LOCATIONINFO loc = LoadedLocation();
  std::u16string digits =
      GetDialableNumber(lpszNumber, loc.strCallWaiting.empty() ? nullptr : loc.strCallWaiting.c_str());
  // Too short to carry more than a subscriber number.
  if (digits.size() <= 6) return lpszNumber;

  if (!fInbound) {
    // What the user dialled to get out of the local exchange is no part of the number.
    if (!StripPrefix(digits, loc.strLocalAccess)) StripPrefix(digits, loc.strLongDistanceAccess);
    StripPrefix(digits, loc.strCallWaiting);
  }

  std::u16string country, area;
  if (StripPrefix(digits, loc.strIntlCode)) {
    country = GetCountryCode(digits.substr(0, 3));
    digits.erase(0, country.size());
    area = SplitAreaCode(country, digits);
  } else {
    if (!StripPrefix(digits, loc.strNationalCode) && digits.size() > 10) StripPrefix(digits, loc.strCountryCode);
    country = loc.strCountryCode;
    area = SplitAreaCode(country, digits);
  }

  std::u16string result;
  if (!country.empty()) result += u"+" + country + u" ";
  if (!area.empty()) result += u"(" + area + u") ";
  const auto end = digits.find_first_not_of(u"0123456789");
  result += digits.substr(0, end);
  return result;
}

std::u16string CServiceProvider::GetCountryCode(const std::u16string& strDigits) const {
  return FindCountryCode(strDigits);
}

std::u16string CServiceProvider::SplitAreaCode(const std::u16string& strCountryCode, std::u16string& strDigits) const {
  const LOCATIONINFO loc = GetLocationInfo();
  std::u16string area;
  if (strCountryCode != loc.strCountryCode) {
    // Only the North American plan has a fixed-length area code to split off abroad.
    if (strCountryCode == u"1" && strDigits.size() > 9) {
      area = strDigits.substr(0, 3);
      strDigits.erase(0, 3);
    }
    return area;
  }
  // At home a number long enough to carry an area code of the location's length has one.
  area = loc.strAreaCode;
  if (strDigits.size() >= area.size() + 7) {
    area = strDigits.substr(0, area.size());
    strDigits.erase(0, area.size());
  }
  return area;
}

// ---- the dialing location ----------------------------------------------------------------------

LONG CServiceProvider::lineSetCurrentLocation(DWORD dwLocation) {
  {
    std::lock_guard<std::mutex> lock(m_mtxLocation);
    if (!m_pLocation) return LINEERR_OPERATIONFAILED;
    if (m_pLocation->dwCurrentLocation == dwLocation) return 0;
  }
  ReloadLocation(dwLocation);
  return 0;
}

LOCATIONINFO CServiceProvider::GetLocationInfo() const {
  std::lock_guard<std::mutex> lock(m_mtxLocation);
  return *m_pLocation;
}

void CServiceProvider::SetLocationInfo(const LOCATIONINFO& location) {
  std::lock_guard<std::mutex> lock(m_mtxLocation);
  *m_pLocation = location;
}

LOCATIONINFO CServiceProvider::LoadedLocation() {
  DWORD dwLocation = 0;
  {
    std::lock_guard<std::mutex> lock(m_mtxLocation);
    if (m_pLocation->IsLoaded()) return *m_pLocation;
    dwLocation = m_pLocation->dwCurrentLocation;
  }
  ReloadLocation(dwLocation);
  return GetLocationInfo();
}

void CServiceProvider::ReloadLocation(DWORD dwLocation) {
  // Read outside the lock: loading TAPI's library may take a while.
  LOCATIONINFO fresh;
  fresh.dwCurrentLocation = dwLocation;
  fresh.Reload(*this);
  SetLocationInfo(fresh);
}
