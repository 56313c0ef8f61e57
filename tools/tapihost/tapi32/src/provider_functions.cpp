// Provider management: lineAddProviderW, lineConfigProvider, lineRemoveProvider and
// lineGetProviderList (the list with ANSI file names).
#include <string>
#include <vector>

#include "platform/diag.h"
#include "platform/tapi.h"
#include "platform/text.h"
#include "struct_image.h"
#include "tapi32/provider_list.h"
#include "tapi32/provider_manager.h"

namespace tapi32 {
namespace {

// TAPI answers with a result code only; the reason goes where a developer looks.
ProviderManager Manager() {
  // A manager holds nothing but its report function, so each exported call can make a fresh one;
  // the provider list itself lives in the registry.
  return ProviderManager(
      [](const std::string& text) { OutputDebugStringW(platform::Utf8ToWide("TAPI32: " + text).c_str()); });
}

// The caller must set dwTotalSize before the call; it is read only once the version and the
// pointer have passed. An empty provider list is a success with zero entries.
LONG GetProviderList(DWORD dwAPIVersion, LINEPROVIDERLIST* lpList) {
  if (!IsKnownApiVersion(dwAPIVersion)) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (lpList == nullptr) return LINEERR_INVALPOINTER;
  if (lpList->dwTotalSize < sizeof(LINEPROVIDERLIST)) return LINEERR_STRUCTURETOOSMALL;
  const std::vector<RegisteredProvider> providers = ProviderList::Read();

  LINEPROVIDERLIST list{};
  // Taken while the counts are still zero, so it announces no providers and no entry array.
  const LINEPROVIDERLIST brief = list;
  list.dwNumProviders = static_cast<DWORD>(providers.size());
  list.dwProviderListSize = list.dwNumProviders * sizeof(LINEPROVIDERENTRY);
  list.dwProviderListOffset = sizeof(LINEPROVIDERLIST);
  // Fixed part first: the header, then the entry array. With two providers, entry 1 starts one
  // LINEPROVIDERENTRY past dwProviderListOffset.
  StructImage image(sizeof(LINEPROVIDERLIST) + list.dwProviderListSize);
  for (size_t i = 0; i < providers.size(); ++i) {
    LINEPROVIDERENTRY entry{};
    entry.dwPermanentProviderID = providers[i].dwPermanentProviderID;
    // Must come before Put, as it fills in the entry's file name size and offset, which Put then
    // stores.
    image.AddAnsiText(providers[i].strFileName, entry.dwProviderFilenameSize, entry.dwProviderFilenameOffset);
    image.Put(list.dwProviderListOffset + i * sizeof(LINEPROVIDERENTRY), entry);
  }
  image.Put(0, list);
  image.Deliver(lpList, brief);
  return 0;
}

}  // namespace
}  // namespace tapi32

extern "C" {

LONG lineAddProviderW(LPCWSTR lpszProviderFilename, HWND hwndOwner, LPDWORD lpdwPermanentProviderID) {
  return tapi32::Manager().Add(lpszProviderFilename, hwndOwner, lpdwPermanentProviderID);
}

// The owner window comes first here, while lineRemoveProvider takes the provider id first.
LONG lineConfigProvider(HWND hwndOwner, DWORD dwPermanentProviderID) {
  return tapi32::Manager().Config(hwndOwner, dwPermanentProviderID);
}

LONG lineRemoveProvider(DWORD dwPermanentProviderID, HWND hwndOwner) {
  return tapi32::Manager().Remove(dwPermanentProviderID, hwndOwner);
}

// The plain name is the ANSI one, as in TAPI.
LONG lineGetProviderList(DWORD dwAPIVersion, LINEPROVIDERLIST* lpProviderList) {
  return tapi32::GetProviderList(dwAPIVersion, lpProviderList);
}

// Gives the same answer as the plain name, file names in ANSI included.
LONG lineGetProviderListA(DWORD dwAPIVersion, LINEPROVIDERLIST* lpProviderList) {
  return tapi32::GetProviderList(dwAPIVersion, lpProviderList);
}

}  // extern "C"
