// CServiceProviderUI: the provider-level entries of installation and removal, the lookup of
// installed providers through TAPI's library, and the generic-dialog-data requests.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/format.h"
#include "platform/module.h"
#include "platform/registry.h"
#include "platform/tapi.h"
#include "platform/tapi_location.h"
#include "platform/tapi_phone.h"
#include "platform/text.h"
#include "spui.h"
#include "ui_trace.h"

namespace {

std::u16string IndexName(DWORD dwIndex) { return platform::FormatW(u"Device%ld", dwIndex); }

// The telephony key, opened with full access; closed with the object.
class TelephonyKey {
 public:
  // Leaves a null handle when the key cannot be opened, for instance without administrator rights;
  // users must test get() first.
  TelephonyKey() {
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, tsplib::kTelephonyKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_hKey,
                        nullptr) != ERROR_SUCCESS)
      m_hKey = nullptr;
  }
  ~TelephonyKey() {
    if (m_hKey != nullptr) RegCloseKey(m_hKey);
  }
  TelephonyKey(const TelephonyKey&) = delete;
  TelephonyKey& operator=(const TelephonyKey&) = delete;
  HKEY get() const { return m_hKey; }

 private:
  HKEY m_hKey = nullptr;
};

// The file name after the last backslash.
std::string_view FileNameOf(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The provider list as TAPI answered it, every size and offset checked against the bytes that
// really came back before an entry is used.
LONG FindProvider(const std::vector<BYTE>& buffer, LPCSTR pszFileName, DWORD& dwProviderId) {
  LINEPROVIDERLIST list;
  std::memcpy(&list, buffer.data(), sizeof(list));
  // The library may claim more bytes than the buffer holds, so the smaller number bounds each
  // check below.
  const size_t cbUsed = std::min<size_t>(list.dwUsedSize, buffer.size());
  // In 64 bits the product cannot wrap, so a huge entry count cannot shrink to a size that passes
  // the next check.
  const uint64_t cbEntries = uint64_t{list.dwNumProviders} * sizeof(LINEPROVIDERENTRY);
  if (list.dwProviderListOffset < sizeof(list) || list.dwProviderListOffset + cbEntries > cbUsed) {
    UiTrace(u"provider list malformed: %lu entries at %lu, %lu bytes used", list.dwNumProviders,
            list.dwProviderListOffset, list.dwUsedSize);
    return LINEERR_OPERATIONFAILED;
  }
  for (DWORD i = 0; i < list.dwNumProviders; ++i) {
    LINEPROVIDERENTRY entry;
    std::memcpy(&entry, buffer.data() + list.dwProviderListOffset + i * sizeof(entry), sizeof(entry));
    // An entry whose name is empty or lies outside the used bytes is skipped; the rest of the list
    // is still searched.
    if (entry.dwProviderFilenameSize == 0 || uint64_t{entry.dwProviderFilenameOffset} + entry.dwProviderFilenameSize > cbUsed)
      continue;
    const char* pszName = reinterpret_cast<const char*>(buffer.data() + entry.dwProviderFilenameOffset);
    // The size limits the scan, so a name without a terminator is not read past its end.
    const std::string_view name(pszName, strnlen(pszName, entry.dwProviderFilenameSize));
    // Directory and case do not count: "C:\dir\Zor.tsp" matches "zor.tsp". pszFileName must
    // therefore come without a path.
    if (platform::lstrcmpiA(std::string(FileNameOf(name)).c_str(), pszFileName) == 0) {
      dwProviderId = entry.dwPermanentProviderID;
      return LINEERR_NOMULTIPLEINSTANCE;
    }
  }
  return 0;
}

// Asks TAPI's library for the list: the first buffer, then the size it needs.
LONG ReadProviderList(PFN_lineGetProviderList pfnList, std::vector<BYTE>& buffer) {
  DWORD cbSize = CServiceProviderUI::kFirstProviderListSize;
  // If the first buffer is too small, dwNeededSize sets the size of the second. A list that has
  // grown again in between ends in failure instead of a further try.
  for (int round = 0; round < 2; ++round) {
    try {
      buffer.assign(cbSize, 0);
    } catch (const std::bad_alloc&) {
      return LINEERR_NOMEM;
    }
    auto* pList = reinterpret_cast<LINEPROVIDERLIST*>(buffer.data());
    // The library reads dwTotalSize to learn how much it may write, so it must be set before the
    // call.
    pList->dwTotalSize = cbSize;
    if (pfnList(0x20000, pList) != 0) return LINEERR_OPERATIONFAILED;
    if (pList->dwNeededSize <= pList->dwTotalSize) return 0;
    cbSize = pList->dwNeededSize;
  }
  return LINEERR_OPERATIONFAILED;  // it wanted more again
}

}  // namespace

LONG CServiceProviderUI::providerInstall(DWORD dwProviderId, HWND) {
  {
    // The inner block closes the telephony key before the provider's settings are written. A
    // failure in it returns before DeviceCount is raised.
    TelephonyKey telephony;
    if (telephony.get() == nullptr) return LINEERR_OPERATIONFAILED;
    const std::u16string& name = m_strProviderKey;
    // The size is in bytes and includes the terminator, as REG_SZ data should.
    if (RegSetValueExW(telephony.get(), IndexName(dwProviderId).c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(name.c_str()),
                       static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR))) != ERROR_SUCCESS)
      return LINEERR_OPERATIONFAILED;
  }
  SetDeviceDWORD(0, u"UsesZORLib3", 1);
  SetDeviceDWORD(0, u"DeviceCount", GetDeviceDWORD(0, u"DeviceCount", 0) + 1);
  return 0;
}

LONG CServiceProviderUI::providerRemove(DWORD dwProviderId, HWND) {
  TelephonyKey telephony;
  if (telephony.get() == nullptr) return LINEERR_OPERATIONFAILED;
  // A failed delete is remembered but does not stop the clean-up; it shows only in the result.
  const bool fFailed = RegDeleteValueW(telephony.get(), IndexName(dwProviderId).c_str()) != ERROR_SUCCESS;
  const DWORD dwCount = GetDeviceDWORD(0, u"DeviceCount", 0);
  // With a count of 0 or 1 no other device is left and the whole provider key goes; otherwise the
  // list is closed up.
  if (dwCount < 2)
    DeleteKeyTree(telephony.get(), m_strProviderKey.c_str());
  else
    CloseIndexGap(dwProviderId, dwCount);
  return fFailed ? LINEERR_OPERATIONFAILED : 0;
}

void CServiceProviderUI::CloseIndexGap(DWORD dwProviderId, DWORD dwCount) {
  std::vector<DWORD> ids(dwCount);
  // Read in full first, because the loop below overwrites the same entries.
  for (DWORD i = 0; i < dwCount; ++i) ids[i] = GetDeviceDWORD(0, IndexName(i).c_str(), 0);
  // Lowering the count for an id that is not listed would drop the last live device's entry.
  if (std::find(ids.begin(), ids.end(), dwProviderId) == ids.end()) {
    UiTrace(u"providerRemove: provider %lu is not among the %lu devices - index left as it is", dwProviderId,
            dwCount);
    return;
  }
  SetDeviceDWORD(0, u"DeviceCount", dwCount - 1);
  DWORD j = 0;
  // j trails i by one once the id is passed. With ids 5, 7, 9 and 7 removed, j drops back at i =
  // 1, Device1 becomes 9 at i = 2, and Device2 is deleted afterwards. If the first entry goes, --j
  // wraps around and ++j brings it back to 0.
  for (DWORD i = 0; i < dwCount; ++i, ++j) {
    if (j != i)
      SetDeviceDWORD(0, IndexName(j).c_str(), ids[i]);
    else if (ids[i] == dwProviderId)
      --j;
  }
  DeleteDeviceEntry(0, IndexName(dwCount - 1).c_str());
  DeleteDeviceEntry(0, IndexName(dwProviderId).c_str());
}

// 0 means not installed, LINEERR_NOMULTIPLEINSTANCE means installed with dwProviderId set, and
// other codes mean that the list could not be read.
LONG CServiceProviderUI::IsProviderInstalled(LPCSTR pszFileName, DWORD& dwProviderId) const {
  HMODULE hTapi = LoadLibraryW(u"TAPI32.DLL");
  if (hTapi == nullptr) return LINEERR_OPERATIONFAILED;
  auto pfnList = reinterpret_cast<PFN_lineGetProviderList>(GetProcAddress(hTapi, "lineGetProviderList"));
  LONG lResult = LINEERR_OPERATIONFAILED;
  if (pfnList != nullptr) {
    std::vector<BYTE> buffer;
    lResult = ReadProviderList(pfnList, buffer);
    if (lResult == 0) lResult = FindProvider(buffer, pszFileName, dwProviderId);
  }
  FreeLibrary(hTapi);
  return lResult;
}

// ---- generic dialog data ------------------------------------------------------------------

LONG CServiceProviderUI::AskProvider(DWORD dwObjectType, DWORD dwRequest, DWORD dwId, DWORD dwAnswer, DWORD& dwValue,
                                     bool& fAnswered) const {
  fAnswered = false;
  if (m_lpfnCallback == nullptr) return LINEERR_OPERATIONFAILED;
  // The callback answers in the same block, with the answer code in place of the request and the
  // value in place of the id. If the code is not the expected one, dwValue stays untouched.
  DWORD block[2] = {dwRequest, dwId};
  const LONG lResult = m_lpfnCallback(dwId, dwObjectType, block, sizeof(block));
  if (block[0] == dwAnswer) {
    fAnswered = true;
    dwValue = block[1];
  }
  return lResult;
}

// Success depends on the answer alone; the callback's own result is ignored.
LONG CServiceProviderUI::GetLineProviderID(DWORD dwLineId, DWORD& dwProviderId) const {
  bool fAnswered = false;
  AskProvider(TUISPIDLL_OBJECT_LINEID, kAskProviderId, dwLineId, kProviderIdAnswer, dwProviderId, fAnswered);
  return fAnswered ? 0 : LINEERR_OPERATIONFAILED;
}

LONG CServiceProviderUI::GetPhoneProviderID(DWORD dwPhoneId, DWORD& dwProviderId) const {
  bool fAnswered = false;
  AskProvider(TUISPIDLL_OBJECT_PHONEID, kAskProviderId, dwPhoneId, kProviderIdAnswer, dwProviderId, fAnswered);
  return fAnswered ? 0 : PHONEERR_OPERATIONFAILED;
}

// Unlike GetLineProviderID, this returns the callback's result and not whether it answered.
// dwPermanentId is set to 0 first, so an unanswered request leaves 0 there.
LONG CServiceProviderUI::GetPermanentLineID(DWORD dwLineId, DWORD& dwPermanentId) const {
  bool fAnswered = false;
  dwPermanentId = 0;
  return AskProvider(TUISPIDLL_OBJECT_LINEID, kAskPermanentLineId, dwLineId, kPermanentLineIdAnswer, dwPermanentId,
                     fAnswered);
}

LONG CServiceProviderUI::GetPermanentPhoneID(DWORD dwPhoneId, DWORD& dwPermanentId) const {
  bool fAnswered = false;
  dwPermanentId = 0;
  return AskProvider(TUISPIDLL_OBJECT_PHONEID, kAskPermanentLineId, dwPhoneId, kPermanentLineIdAnswer, dwPermanentId,
                     fAnswered);
}
