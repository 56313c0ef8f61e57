// The dialing locations and the country list that the stand-in for TAPI's library serves,
// kept in the registry store where TAPI keeps them:
//
//   HKLM\Software\Microsoft\Windows\CurrentVersion\Telephony\Locations
//       "CurrentID"            REG_DWORD  permanent id of the current location
//       Location<id>\          one key per location
//           "ID"               REG_DWORD  permanent location id
//           "Name"             REG_SZ
//           "AreaCode"         REG_SZ     the city code
//           "Country"          REG_DWORD  country id (a key of the country list)
//           "OutsideAccess"    REG_SZ     the local access code ("9" to get an outside line)
//           "LongDistanceAccess" REG_SZ
//           "DisableCallWaiting" REG_SZ
//           "Flags"            REG_DWORD  LINELOCATIONOPTION_*
//   HKLM\Software\Microsoft\Windows\CurrentVersion\Telephony\Country List
//       <country id>\          one key per country, named by its id in decimal
//           "Name"             REG_SZ
//           "CountryCode"      REG_DWORD  calling code
//           "SameAreaRule", "LongDistanceRule", "InternationalRule"   REG_SZ
//
// Tests and the host's command line write the data with the functions below; the library reads
// it back. Texts are stored wide and served narrow (Windows-1252).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace tapi32 {

inline constexpr const WCHAR* LOCATIONS_KEY = u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Locations";
inline constexpr const WCHAR* COUNTRY_LIST_KEY =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\Country List";

struct Location {
  DWORD dwID = 0;
  std::u16string strName;
  std::u16string strAreaCode;
  DWORD dwCountryID = 0;
  std::u16string strLocalAccess;
  std::u16string strLongDistanceAccess;
  std::u16string strCancelCallWaiting;
  DWORD dwOptions = 0;
};

struct Country {
  DWORD dwID = 0;
  DWORD dwCountryCode = 0;
  std::u16string strName;
  std::u16string strSameAreaRule;
  std::u16string strLongDistanceRule;
  std::u16string strInternationalRule;
};

// ---- writing (false when the store refuses) -------------------------------------------------
bool WriteLocation(const Location& location);  // replaces a location of the same id
bool WriteCurrentLocationID(DWORD dwID);
bool WriteCountry(const Country& country);     // replaces a country of the same id

// ---- reading ----------------------------------------------------------------------------
// The locations in the order they were written; nullopt when the Locations key is missing.
std::optional<std::vector<Location>> ReadLocations();
DWORD ReadCurrentLocationID();  // 0 when none is set
// The countries by ascending id.
std::vector<Country> ReadCountries();

}  // namespace tapi32
