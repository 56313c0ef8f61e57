// lineGetTranslateCapsA: the dialing locations, the current one, and no calling cards.
#include <algorithm>
#include <vector>

#include "platform/tapi.h"
#include "struct_image.h"
#include "tapi32/location_store.h"

namespace tapi32 {
namespace {

// A country id that is not in the list gives calling code 0; the location is still reported.
DWORD CallingCodeOf(const std::vector<Country>& countries, DWORD dwCountryID) {
  auto it = std::find_if(countries.begin(), countries.end(), [&](const Country& c) { return c.dwID == dwCountryID; });
  return it != countries.end() ? it->dwCountryCode : 0;
}

// Each text is appended to the image while the entry is filled, but the entry itself is returned
// for the caller to put into its table slot.
LINELOCATIONENTRY MakeEntry(const Location& loc, DWORD dwCallingCode, StructImage& image) {
  LINELOCATIONENTRY entry{};
  entry.dwPermanentLocationID = loc.dwID;
  image.AddAnsiText(loc.strName, entry.dwLocationNameSize, entry.dwLocationNameOffset);
  entry.dwCountryCode = dwCallingCode;
  image.AddAnsiText(loc.strAreaCode, entry.dwCityCodeSize, entry.dwCityCodeOffset);
  image.AddAnsiText(loc.strLocalAccess, entry.dwLocalAccessCodeSize, entry.dwLocalAccessCodeOffset);
  image.AddAnsiText(loc.strLongDistanceAccess, entry.dwLongDistanceAccessCodeSize,
                    entry.dwLongDistanceAccessCodeOffset);
  entry.dwCountryID = loc.dwCountryID;
  entry.dwOptions = loc.dwOptions;
  image.AddAnsiText(loc.strCancelCallWaiting, entry.dwCancelCallWaitingSize, entry.dwCancelCallWaitingOffset);
  return entry;
}

LONG GetTranslateCaps(DWORD dwAPIVersion, LINETRANSLATECAPS* lpCaps) {
  if (!IsKnownApiVersion(dwAPIVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (lpCaps == nullptr) return LINEERR_INVALPOINTER;
  if (lpCaps->dwTotalSize < sizeof(LINETRANSLATECAPS)) return LINEERR_STRUCTURETOOSMALL;
  // No locations kept: TAPI's own data is missing, which TAPI reports this way.
  const auto locations = ReadLocations();
  if (!locations || locations->empty()) return LINEERR_INIFILECORRUPT;
  const std::vector<Country> countries = ReadCountries();

  LINETRANSLATECAPS caps{};
  caps.dwCurrentLocationID = ReadCurrentLocationID();
  // Copied before the list fields are set: a buffer too small for the list gets the current
  // location id, zero locations and a zero list offset.
  const LINETRANSLATECAPS brief = caps;
  caps.dwNumLocations = static_cast<DWORD>(locations->size());
  caps.dwLocationListSize = caps.dwNumLocations * sizeof(LINELOCATIONENTRY);
  caps.dwLocationListOffset = sizeof(LINETRANSLATECAPS);
  // The table's room is reserved first, so with two locations the first text starts at
  // sizeof(LINETRANSLATECAPS) + 2 * sizeof(LINELOCATIONENTRY).
  StructImage image(sizeof(LINETRANSLATECAPS) + caps.dwLocationListSize);
  for (size_t i = 0; i < locations->size(); ++i) {
    const Location& loc = (*locations)[i];
    // MakeEntry may make the image's storage grow and move. As an argument it is finished before
    // Put takes the data pointer, so the entry is copied into the current storage.
    image.Put(caps.dwLocationListOffset + i * sizeof(LINELOCATIONENTRY),
              MakeEntry(loc, CallingCodeOf(countries, loc.dwCountryID), image));
  }
  image.Put(0, caps);
  // A buffer without room for the list still gets 0; the caller sees dwNeededSize above
  // dwTotalSize.
  image.Deliver(lpCaps, brief);
  return 0;
}

}  // namespace
}  // namespace tapi32

extern "C" LONG lineGetTranslateCapsA(HLINEAPP, DWORD dwAPIVersion, LINETRANSLATECAPS* lpTranslateCaps) {
  return tapi32::GetTranslateCaps(dwAPIVersion, lpTranslateCaps);
}
