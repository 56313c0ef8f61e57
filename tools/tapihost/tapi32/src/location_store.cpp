// The registry layout of the dialing locations and the country list (see location_store.h).
#include "tapi32/location_store.h"

#include <algorithm>
#include <string>
#include <vector>

#include "platform/format.h"
#include "platform/text.h"
#include "registry_key.h"

namespace tapi32 {
namespace {

// The key name is derived from the id, so writing the same id again reaches the same key: id 3 is
// always "Location3".
std::u16string LocationKeyName(DWORD dwID) { return platform::FormatW(u"Location%lu", dwID); }
std::u16string CountryKeyName(DWORD dwID) { return platform::FormatW(u"%lu", dwID); }

}  // namespace

// The values are written one after another and the chain stops at the first refusal, so a false
// result can leave a location with only some of its values updated.
bool WriteLocation(const Location& location) {
  Key locations = Key::Create(HKEY_LOCAL_MACHINE, LOCATIONS_KEY);
  if (!locations) return false;
  Key key = Key::Create(locations.Get(), LocationKeyName(location.dwID).c_str());
  return key && key.SetDWord(u"ID", location.dwID) && key.SetString(u"Name", location.strName) &&
         key.SetString(u"AreaCode", location.strAreaCode) && key.SetDWord(u"Country", location.dwCountryID) &&
         key.SetString(u"OutsideAccess", location.strLocalAccess) &&
         key.SetString(u"LongDistanceAccess", location.strLongDistanceAccess) &&
         key.SetString(u"DisableCallWaiting", location.strCancelCallWaiting) &&
         key.SetDWord(u"Flags", location.dwOptions);
}

// Creates the Locations key when needed, after which ReadLocations returns an empty list instead
// of nullopt. The id is stored without checking that such a location exists.
bool WriteCurrentLocationID(DWORD dwID) {
  Key locations = Key::Create(HKEY_LOCAL_MACHINE, LOCATIONS_KEY);
  return locations && locations.SetDWord(u"CurrentID", dwID);
}

// The id is kept only as the key's name; no value repeats it, and ReadCountries takes it from
// there.
bool WriteCountry(const Country& country) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE,
                        (std::u16string(COUNTRY_LIST_KEY) + u"\\" + CountryKeyName(country.dwID)).c_str());
  return key && key.SetString(u"Name", country.strName) && key.SetDWord(u"CountryCode", country.dwCountryCode) &&
         key.SetString(u"SameAreaRule", country.strSameAreaRule) &&
         key.SetString(u"LongDistanceRule", country.strLongDistanceRule) &&
         key.SetString(u"InternationalRule", country.strInternationalRule);
}

std::optional<std::vector<Location>> ReadLocations() {
  Key locations = Key::Open(HKEY_LOCAL_MACHINE, LOCATIONS_KEY);
  // A missing key is told apart from a key without locations, which gives an empty vector.
  if (!locations) return std::nullopt;
  std::vector<Location> result;
  for (const std::u16string& name : locations.SubKeys()) {
    Key key = Key::Open(locations.Get(), name.c_str());
    if (!key) continue;
    // The initializers follow the field order of Location, so reordering the struct's fields means
    // reordering these too. The id comes from the "ID" value, not from the key's name.
    result.push_back({key.DWord(u"ID"), key.String(u"Name"), key.String(u"AreaCode"), key.DWord(u"Country"),
                      key.String(u"OutsideAccess"), key.String(u"LongDistanceAccess"),
                      key.String(u"DisableCallWaiting"), key.DWord(u"Flags")});
  }
  return result;
}

DWORD ReadCurrentLocationID() {
  Key locations = Key::Open(HKEY_LOCAL_MACHINE, LOCATIONS_KEY);
  return locations ? locations.DWord(u"CurrentID") : 0;
}

// A missing list key gives an empty vector, the same as a list without countries.
std::vector<Country> ReadCountries() {
  std::vector<Country> result;
  Key list = Key::Open(HKEY_LOCAL_MACHINE, COUNTRY_LIST_KEY);
  if (!list) return result;
  for (const std::u16string& name : list.SubKeys()) {
    Key key = Key::Open(list.Get(), name.c_str());
    // A key whose name is no id is no country.
    const std::string digits = platform::WideToUtf8(name);
    // At most 9 digits: 999999999 still fits a DWORD, so std::stoul below can neither throw nor
    // lose bits in the cast.
    if (!key || digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    result.push_back({static_cast<DWORD>(std::stoul(digits)), key.DWord(u"CountryCode"), key.String(u"Name"),
                      key.String(u"SameAreaRule"), key.String(u"LongDistanceRule"),
                      key.String(u"InternationalRule")});
  }
  // Sorted by number, since as text "44" would come before "7". GetCountry relies on this order
  // when it chains each country to the next id.
  std::sort(result.begin(), result.end(), [](const Country& a, const Country& b) { return a.dwID < b.dwID; });
  return result;
}

}  // namespace tapi32
