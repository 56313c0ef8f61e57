// A stand-in for TAPI's library with only lineGetProviderList, for the UI's tests: it answers
// the list in BRENMOOR_TEST_PROVIDERS ("id=file;id=file", ANSI file names), "fail" fails the call,
// and "bad-offset" answers a list whose entries lie outside the answer. Each call is written to
// the debugger output with the buffer size it got.
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/diag.h"
#include "platform/format.h"
#include "platform/tapi.h"

namespace {

struct Entry {
  DWORD id;
  std::string file;
};

std::vector<Entry> Providers(const std::string& text) {
  std::vector<Entry> entries;
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ';')) {
    const size_t eq = item.find('=');
    if (eq != std::string::npos) entries.push_back({static_cast<DWORD>(std::stoul(item.substr(0, eq))), item.substr(eq + 1)});
  }
  return entries;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) LONG lineGetProviderList(DWORD dwAPIVersion, LINEPROVIDERLIST* pList) {
  OutputDebugStringA(platform::FormatA("test lineGetProviderList(%lu bytes)", pList->dwTotalSize).c_str());
  const char* value = std::getenv("BRENMOOR_TEST_PROVIDERS");
  const std::string text = value != nullptr ? value : "";
  if (dwAPIVersion != 0x20000 || text == "fail") return LINEERR_OPERATIONFAILED;
  const std::vector<Entry> entries = Providers(text);
  DWORD needed = sizeof(LINEPROVIDERLIST) + static_cast<DWORD>(entries.size() * sizeof(LINEPROVIDERENTRY));
  for (const Entry& e : entries) needed += static_cast<DWORD>(e.file.size() + 1);
  const DWORD total = pList->dwTotalSize;
  std::memset(pList, 0, total);
  pList->dwTotalSize = total;
  pList->dwNeededSize = needed;
  pList->dwUsedSize = sizeof(LINEPROVIDERLIST);
  if (needed > total) return 0;
  auto* bytes = reinterpret_cast<BYTE*>(pList);
  pList->dwNumProviders = static_cast<DWORD>(entries.size());
  pList->dwProviderListOffset = sizeof(LINEPROVIDERLIST);
  pList->dwProviderListSize = static_cast<DWORD>(entries.size() * sizeof(LINEPROVIDERENTRY));
  DWORD offset = pList->dwProviderListOffset + pList->dwProviderListSize;
  for (size_t i = 0; i < entries.size(); ++i) {
    LINEPROVIDERENTRY entry{entries[i].id, static_cast<DWORD>(entries[i].file.size() + 1), offset};
    std::memcpy(bytes + pList->dwProviderListOffset + i * sizeof(entry), &entry, sizeof(entry));
    std::memcpy(bytes + offset, entries[i].file.c_str(), entries[i].file.size() + 1);
    offset += entry.dwProviderFilenameSize;
  }
  pList->dwUsedSize = offset;
  if (std::getenv("BRENMOOR_TEST_PROVIDERS_BAD_OFFSET") != nullptr) pList->dwProviderListOffset = total;
  return 0;
}
