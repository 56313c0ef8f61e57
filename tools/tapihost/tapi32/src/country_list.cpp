// lineGetCountryA: one country by id, or all of them for id 0.
#include <algorithm>
#include <vector>

#include "platform/tapi.h"
#include "struct_image.h"
#include "tapi32/location_store.h"

namespace tapi32 {
namespace {

// dwNextCountryID runs through the whole list, also when only one country is asked for.
LINECOUNTRYENTRY MakeEntry(const Country& country, DWORD dwNextID, StructImage& image) {
  // The four texts go into the image first, because AddAnsiText fills in the size and offset
  // fields of the entry that is then returned.
  LINECOUNTRYENTRY entry{};
  entry.dwCountryID = country.dwID;
  entry.dwCountryCode = country.dwCountryCode;
  entry.dwNextCountryID = dwNextID;
  image.AddAnsiText(country.strName, entry.dwCountryNameSize, entry.dwCountryNameOffset);
  image.AddAnsiText(country.strSameAreaRule, entry.dwSameAreaRuleSize, entry.dwSameAreaRuleOffset);
  image.AddAnsiText(country.strLongDistanceRule, entry.dwLongDistanceRuleSize, entry.dwLongDistanceRuleOffset);
  image.AddAnsiText(country.strInternationalRule, entry.dwInternationalRuleSize, entry.dwInternationalRuleOffset);
  return entry;
}

// Checks version, pointer and size in that order, so dwTotalSize is read only from a non-null
// list. An empty country list still succeeds for id 0, with no entries.
LONG GetCountry(DWORD dwCountryID, DWORD dwAPIVersion, LINECOUNTRYLIST* lpList) {
  if (!IsKnownApiVersion(dwAPIVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (lpList == nullptr) return LINEERR_INVALPOINTER;
  if (lpList->dwTotalSize < sizeof(LINECOUNTRYLIST)) return LINEERR_STRUCTURETOOSMALL;
  const std::vector<Country> countries = ReadCountries();
  auto first = countries.begin(), last = countries.end();
  if (dwCountryID != 0) {
    first = std::find_if(countries.begin(), countries.end(), [&](const Country& c) { return c.dwID == dwCountryID; });
    if (first == countries.end()) return LINEERR_INVALCOUNTRYCODE;
    // Narrows the range to one entry; countries.end() stays the end of the whole list.
    last = first + 1;
  }

  LINECOUNTRYLIST list{};
  // Copied before the counts are set, so it describes no countries at all.
  const LINECOUNTRYLIST brief = list;
  list.dwNumCountries = static_cast<DWORD>(last - first);
  list.dwCountryListSize = list.dwNumCountries * sizeof(LINECOUNTRYENTRY);
  list.dwCountryListOffset = sizeof(LINECOUNTRYLIST);
  StructImage image(sizeof(LINECOUNTRYLIST) + list.dwCountryListSize);
  for (auto it = first; it != last; ++it) {
    // Compared with the end of the whole list, not with last: with countries 1, 7 and 44, asking
    // for 7 alone still yields 44 as the next id, and 44 yields 0.
    const DWORD dwNextID = it + 1 != countries.end() ? (it + 1)->dwID : 0;
    image.Put(list.dwCountryListOffset + (it - first) * sizeof(LINECOUNTRYENTRY), MakeEntry(*it, dwNextID, image));
  }
  // The header takes the space reserved for it at the front, ahead of the entries.
  image.Put(0, list);
  image.Deliver(lpList, brief);
  return 0;
}

}  // namespace
}  // namespace tapi32

extern "C" LONG lineGetCountryA(DWORD dwCountryID, DWORD dwAPIVersion, LINECOUNTRYLIST* lpLineCountryList) {
  return tapi32::GetCountry(dwCountryID, dwAPIVersion, lpLineCountryList);
}
