// The registry layout of TAPI's provider list (see provider_list.h).
#include "tapi32/provider_list.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "platform/format.h"
#include "platform/text.h"
#include "registry_key.h"

namespace tapi32 {
namespace {

constexpr std::u16string_view kIdPrefix = u"ProviderID";

std::u16string IdName(DWORD n) { return platform::FormatW(u"ProviderID%lu", n); }
std::u16string FileName(DWORD n) { return platform::FormatW(u"ProviderFileName%lu", n); }

// The number after "ProviderID" in a value's name (case does not matter in the registry).
std::optional<DWORD> SuffixOf(const std::u16string& name) {
  // Needs at least one digit and allows at most 9, so n below cannot overflow a DWORD.
  // "ProviderID12" gives 1, then 12; "ProviderID" alone is no entry.
  if (name.size() <= kIdPrefix.size() || name.size() > kIdPrefix.size() + 9) return std::nullopt;
  if (!platform::EqualsNoCase(std::u16string_view(name).substr(0, kIdPrefix.size()), kIdPrefix)) return std::nullopt;
  DWORD n = 0;
  for (char16_t c : std::u16string_view(name).substr(kIdPrefix.size())) {
    if (c < u'0' || c > u'9') return std::nullopt;
    n = n * 10 + static_cast<DWORD>(c - u'0');
  }
  return n;
}

// The entries by suffix, so that they come in the order they were numbered.
std::map<DWORD, RegisteredProvider> ReadEntries(const Key& key) {
  // Keyed by number, so entry 10 comes after entry 2, whatever order the registry lists the value
  // names in.
  std::map<DWORD, RegisteredProvider> entries;
  for (const std::u16string& name : key.ValueNames()) {
    const std::optional<DWORD> n = SuffixOf(name);
    if (!n) continue;
    DWORD dwID = 0;
    std::u16string strFile;
    // Both halves are looked up under names rebuilt from the number. An id of the wrong type, or a
    // file name that is missing or empty, drops the pair.
    if (!key.TryDWord(IdName(*n).c_str(), dwID) || (strFile = key.String(FileName(*n).c_str())).empty()) continue;
    entries[*n] = {dwID, strFile};
  }
  return entries;
}

bool WriteEntry(const Key& key, DWORD n, const RegisteredProvider& provider) {
  return key.SetDWord(IdName(n).c_str(), provider.dwPermanentProviderID) &&
         key.SetString(FileName(n).c_str(), provider.strFileName);
}

}  // namespace

std::vector<RegisteredProvider> ProviderList::Read() {
  std::vector<RegisteredProvider> result;
  Key key = Key::Open(HKEY_LOCAL_MACHINE, PROVIDERS_KEY);
  if (!key) return result;
  for (auto& [n, provider] : ReadEntries(key)) result.push_back(std::move(provider));
  return result;
}

std::optional<RegisteredProvider> ProviderList::Find(DWORD dwPermanentProviderID) {
  // Should two entries share an id, the one with the lower number is found; Erase picks the same
  // one.
  for (RegisteredProvider& provider : Read())
    if (provider.dwPermanentProviderID == dwPermanentProviderID) return std::move(provider);
  return std::nullopt;
}

DWORD ProviderList::NextID() {
  Key key = Key::Open(HKEY_LOCAL_MACHINE, PROVIDERS_KEY);
  DWORD dwNext = key ? key.DWord(u"NextProviderID") : 0;
  // The entries are checked as well as the stored value, so a missing or outdated "NextProviderID"
  // does not lead to an id already in use. With 5 stored and an entry of id 8, the result is 9.
  for (const RegisteredProvider& provider : Read())
    dwNext = std::max(dwNext, provider.dwPermanentProviderID + 1);
  return std::max<DWORD>(dwNext, 1);
}

bool ProviderList::Append(const RegisteredProvider& provider) {
  // Worked out before the entry is written; it also covers a provider whose id lies above what
  // NextID gives.
  const DWORD dwNext = std::max(NextID(), provider.dwPermanentProviderID + 1);
  Key key = Key::Create(HKEY_LOCAL_MACHINE, PROVIDERS_KEY);
  if (!key) return false;
  const std::map<DWORD, RegisteredProvider> entries = ReadEntries(key);
  // One past the highest number, not the count: with entries 0 and 2 the new one becomes 3, where
  // the count would overwrite entry 2.
  const DWORD n = entries.empty() ? 0 : entries.rbegin()->first + 1;
  return WriteEntry(key, n, provider) && key.SetDWord(u"NumProviders", static_cast<DWORD>(entries.size() + 1)) &&
         key.SetDWord(u"NextProviderID", dwNext);
}

// Leaves "NextProviderID" as it is, so the id of a removed provider is not handed out again while
// that value stands.
bool ProviderList::Erase(DWORD dwPermanentProviderID) {
  Key key = Key::Create(HKEY_LOCAL_MACHINE, PROVIDERS_KEY);
  if (!key) return false;
  std::vector<RegisteredProvider> kept;
  DWORD dwLast = 0;
  bool fFound = false;
  // Collects what stays, in order, and drops only the first match. dwLast ends as the highest
  // number in use, gaps included.
  for (auto& [n, provider] : ReadEntries(key)) {
    dwLast = n;
    if (provider.dwPermanentProviderID == dwPermanentProviderID && !fFound)
      fFound = true;
    else
      kept.push_back(std::move(provider));
  }
  if (!fFound) return false;
  // Renumbered from 0 first, then what lies beyond goes: an interruption leaves an entry twice,
  // never one lost.
  for (DWORD n = 0; n < kept.size(); ++n)
    if (!WriteEntry(key, n, kept[n])) return false;
  // Removing entry 1 of 0, 1 and 2 rewrites old entry 2 as number 1, then deletes number 2. The
  // loop runs to dwLast rather than to the old count, so entries beyond a gap go too.
  for (DWORD n = static_cast<DWORD>(kept.size()); n <= dwLast; ++n) {
    key.DeleteValue(IdName(n).c_str());
    key.DeleteValue(FileName(n).c_str());
  }
  return key.SetDWord(u"NumProviders", static_cast<DWORD>(kept.size()));
}

}  // namespace tapi32
