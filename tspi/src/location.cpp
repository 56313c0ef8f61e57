// The dialing location: LOCATIONINFO and the holder of TAPI's library it is read through.
#include <cstddef>
#include <cstring>
#include <new>
#include <optional>

#include "dialing.h"
#include "platform/text.h"
#include "provider.h"
#include "tracelog.h"

namespace {

constexpr DWORD INITIAL_BUFFER_SIZE = 1024;
// A library whose needs keep growing is given up on rather than followed for ever.
constexpr int MAX_GROW_ROUNDS = 8;

// The head every TAPI variable-size structure starts with.
struct VarHeader {
  DWORD dwTotalSize;
  DWORD dwNeededSize;
  DWORD dwUsedSize;
};

// Calls `fill` with a zeroed buffer whose dwTotalSize is set, growing it to dwNeededSize until
// the answer fits. Null on a TAPI error or when no buffer could be had.
template <class Fill>
std::unique_ptr<BYTE[]> ReadGrowing(DWORD dwFixedSize, Fill&& fill) {
  DWORD dwSize = INITIAL_BUFFER_SIZE;
  for (int round = 0; round < MAX_GROW_ROUNDS; ++round) {
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[dwSize]());
    if (!buffer) return nullptr;
    auto* pHeader = reinterpret_cast<VarHeader*>(buffer.get());
    pHeader->dwTotalSize = dwSize;
    if (fill(buffer.get()) != 0) return nullptr;
    if (pHeader->dwNeededSize <= dwSize) {
      // What the library says it used must lie inside the buffer and hold the fixed part.
      if (pHeader->dwUsedSize < dwFixedSize || pHeader->dwUsedSize > dwSize) return nullptr;
      return buffer;
    }
    dwSize = pHeader->dwNeededSize;
  }
  return nullptr;
}

// The used part of a structure read by ReadGrowing, with checked access to its pieces.
class VarView {
 public:
  explicit VarView(const BYTE* pBase) : m_pBase(pBase) {
    std::memcpy(&m_dwUsed, pBase + offsetof(VarHeader, dwUsedSize), sizeof(DWORD));
  }

  // Element `index` of a list of `count` elements of T at `offset`, when all of them lie
  // inside the used part.
  template <class T>
  std::optional<T> Element(DWORD dwOffset, DWORD dwCount, DWORD dwIndex) const {
    if (!Inside(dwOffset, static_cast<uint64_t>(dwCount) * sizeof(T)) || dwIndex >= dwCount) return std::nullopt;
    T value;
    std::memcpy(&value, m_pBase + dwOffset + static_cast<size_t>(dwIndex) * sizeof(T), sizeof(T));
    return value;
  }

  // A narrow (ANSI) text of `size` bytes at `offset`, up to its NUL; empty when it lies outside.
  std::u16string AnsiText(DWORD dwOffset, DWORD dwSize) const {
    if (dwSize == 0 || !Inside(dwOffset, dwSize)) return {};
    const char* p = reinterpret_cast<const char*>(m_pBase + dwOffset);
    return platform::AnsiToWide(std::string_view(p, strnlen(p, dwSize)));
  }

 private:
  bool Inside(DWORD dwOffset, uint64_t cb) const { return static_cast<uint64_t>(dwOffset) + cb <= m_dwUsed; }

  const BYTE* m_pBase;
  DWORD m_dwUsed = 0;
};

std::optional<LINELOCATIONENTRY> FindLocationEntry(const BYTE* pCaps, DWORD dwLocationID) {
  LINETRANSLATECAPS caps;
  std::memcpy(&caps, pCaps, sizeof(caps));
  VarView view(pCaps);
  for (DWORD i = 0; i < caps.dwNumLocations; ++i) {
    auto entry = view.Element<LINELOCATIONENTRY>(caps.dwLocationListOffset, caps.dwNumLocations, i);
    if (!entry) return std::nullopt;
    if (entry->dwPermanentLocationID == dwLocationID) return entry;
  }
  return std::nullopt;
}

std::optional<LINECOUNTRYENTRY> FindCountryEntry(const BYTE* pList, DWORD dwCountryID) {
  LINECOUNTRYLIST list;
  std::memcpy(&list, pList, sizeof(list));
  VarView view(pList);
  for (DWORD i = 0; i < list.dwNumCountries; ++i) {
    auto entry = view.Element<LINECOUNTRYENTRY>(list.dwCountryListOffset, list.dwNumCountries, i);
    if (!entry) return std::nullopt;
    if (entry->dwCountryID == dwCountryID) return entry;
  }
  return std::nullopt;
}

// What the location entry tells; false when the location is not listed.
bool ReadLocation(LOCATIONINFO& loc, const CServiceProvider& sp, const BYTE* pCaps, DWORD* pdwCountryID) {
  auto entry = FindLocationEntry(pCaps, loc.dwCurrentLocation);
  if (!entry) return false;
  VarView view(pCaps);
  loc.strCountryCode = platform::AnsiToWide(std::to_string(entry->dwCountryCode));
  if (entry->dwCityCodeSize > 0) loc.strAreaCode = view.AnsiText(entry->dwCityCodeOffset, entry->dwCityCodeSize);
  if (entry->dwLongDistanceAccessCodeSize > 0)
    loc.strLongDistanceAccess = sp.GetDialableNumber(
        view.AnsiText(entry->dwLongDistanceAccessCodeOffset, entry->dwLongDistanceAccessCodeSize).c_str());
  if (entry->dwLocalAccessCodeSize > 0)
    loc.strLocalAccess =
        sp.GetDialableNumber(view.AnsiText(entry->dwLocalAccessCodeOffset, entry->dwLocalAccessCodeSize).c_str());
  if (entry->dwCancelCallWaitingSize > 0)
    loc.strCallWaiting = sp.GetDialableNumber(
        view.AnsiText(entry->dwCancelCallWaitingOffset, entry->dwCancelCallWaitingSize).c_str(), u"#*");
  *pdwCountryID = entry->dwCountryID;
  return true;
}

// The country's dialing prefixes: the digits of its international and long-distance rules
// ("011EFG" dials 011).
void ReadCountryRules(LOCATIONINFO& loc, const BYTE* pList, DWORD dwCountryID) {
  auto entry = FindCountryEntry(pList, dwCountryID);
  if (!entry) return;
  VarView view(pList);
  if (entry->dwInternationalRuleSize > 0)
    loc.strIntlCode =
        KeepDialableDigits(view.AnsiText(entry->dwInternationalRuleOffset, entry->dwInternationalRuleSize));
  if (entry->dwLongDistanceRuleSize > 0)
    loc.strNationalCode =
        KeepDialableDigits(view.AnsiText(entry->dwLongDistanceRuleOffset, entry->dwLongDistanceRuleSize));
}

void LoadThroughTapi(LOCATIONINFO& loc, const CServiceProvider& sp) {
  CTapiLocationApi api;
  if (!api.IsAvailable()) return;
  std::unique_ptr<BYTE[]> caps = api.GetTranslateCaps();
  if (!caps) return;
  if (loc.dwCurrentLocation == 0)
    loc.dwCurrentLocation = reinterpret_cast<const LINETRANSLATECAPS*>(caps.get())->dwCurrentLocationID;
  DWORD dwCountryID = 0;
  if (!ReadLocation(loc, sp, caps.get(), &dwCountryID)) return;
  std::unique_ptr<BYTE[]> countries = api.GetCountry(dwCountryID);
  if (countries) ReadCountryRules(loc, countries.get(), dwCountryID);
}

}  // namespace

std::u16string KeepDialableDigits(std::u16string_view text, std::u16string_view extra) {
  std::u16string out;
  for (WCHAR c : text)
    if ((c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || extra.find(c) != std::u16string_view::npos)
      out.push_back(c);
  return out;
}

// ---- LOCATIONINFO ------------------------------------------------------------------------------

void LOCATIONINFO::Reset() {
  const DWORD dwLocation = dwCurrentLocation;
  *this = LOCATIONINFO{};
  dwCurrentLocation = dwLocation;
}

void LOCATIONINFO::Reload(const CServiceProvider& sp) {
  Reset();
  fLoaded = true;
  LoadThroughTapi(*this, sp);
  DebugTrace(TRC_DEVICEID, u"LOCATIONINFO structure loaded:\n");
  DebugTrace(TRC_DEVICEID,
             u" CurrentLocation = %ld\n CountryCode = (%s)\n AreaCode = (%s)\n NationalCode = (%s)\n"
             u" InternationalCode = (%s)\n LongDistance Access Code = (%s)\n Local Access Code = (%s)\n"
             u" Disable Call Waiting = (%s)\n",
             dwCurrentLocation, strCountryCode.c_str(), strAreaCode.c_str(), strNationalCode.c_str(),
             strIntlCode.c_str(), strLongDistanceAccess.c_str(), strLocalAccess.c_str(), strCallWaiting.c_str());
}

// ---- CTapiLocationApi --------------------------------------------------------------------------

CTapiLocationApi::CTapiLocationApi() : m_hModule(LoadLibraryW(u"TAPI32.DLL")) {
  if (m_hModule == nullptr) return;
  m_pfnGetTranslateCaps =
      reinterpret_cast<PFN_lineGetTranslateCapsA>(GetProcAddress(m_hModule, "lineGetTranslateCapsA"));
  m_pfnGetCountry = reinterpret_cast<PFN_lineGetCountryA>(GetProcAddress(m_hModule, "lineGetCountryA"));
}

CTapiLocationApi::~CTapiLocationApi() {
  if (m_hModule != nullptr) FreeLibrary(m_hModule);
}

std::unique_ptr<BYTE[]> CTapiLocationApi::GetTranslateCaps() const {
  if (m_pfnGetTranslateCaps == nullptr) return nullptr;
  return ReadGrowing(sizeof(LINETRANSLATECAPS), [&](BYTE* p) {
    return m_pfnGetTranslateCaps(nullptr, API_VERSION, reinterpret_cast<LINETRANSLATECAPS*>(p));
  });
}

std::unique_ptr<BYTE[]> CTapiLocationApi::GetCountry(DWORD dwCountryID) const {
  if (m_pfnGetCountry == nullptr) return nullptr;
  return ReadGrowing(sizeof(LINECOUNTRYLIST), [&](BYTE* p) {
    return m_pfnGetCountry(dwCountryID, API_VERSION, reinterpret_cast<LINECOUNTRYLIST*>(p));
  });
}
