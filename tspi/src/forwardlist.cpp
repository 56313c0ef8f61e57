#include "forwardlist.h"

#include <cstddef>
#include <cstring>

LONG ForwardEntry::AddRef() { return ++m_lRefCount; }

LONG ForwardEntry::Release() {
  const LONG lCount = --m_lRefCount;
  if (lCount <= 0) delete this;
  return lCount;
}

void ReleaseForwardEntries(ForwardEntryList& list) {
  for (ForwardEntry* pEntry : list) pEntry->Release();
  list.clear();
}

namespace {

constexpr uint64_t kHeaderSize = offsetof(LINEFORWARDLIST, ForwardList);

// The bytes of the list. Texts may sit at any offset the caller chose, so they are copied out
// rather than read in place.
const BYTE* Bytes(const LINEFORWARDLIST* lpList) { return reinterpret_cast<const BYTE*>(lpList); }

// The text at (offset, size) or an error when it does not lie inside the list after its
// fixed part. Sizes count bytes; a trailing odd byte belongs to no character.
LONG ReadText(const LINEFORWARDLIST* lpList, uint64_t fixedEnd, DWORD dwOffset, DWORD dwSize,
              std::u16string& text) {
  text.clear();
  if (dwSize == 0 || dwOffset == 0) return 0;
  if (dwOffset < fixedEnd || uint64_t{dwOffset} + dwSize > lpList->dwTotalSize) return LINEERR_INVALPARAM;
  const size_t maxChars = dwSize / sizeof(WCHAR);
  text.resize(maxChars);
  std::memcpy(text.data(), Bytes(lpList) + dwOffset, maxChars * sizeof(WCHAR));
  const size_t nul = text.find(u'\0');
  if (nul != std::u16string::npos) text.resize(nul);
  return 0;
}

LONG ReadItem(const LINEFORWARDLIST* lpList, uint64_t fixedEnd, DWORD index, ForwardListItem& item) {
  LINEFORWARD entry;
  std::memcpy(&entry, Bytes(lpList) + kHeaderSize + uint64_t{index} * sizeof(LINEFORWARD), sizeof(entry));
  item.dwForwardMode = entry.dwForwardMode;
  item.dwDestCountryCode = entry.dwDestCountryCode;
  if (LONG lResult = ReadText(lpList, fixedEnd, entry.dwCallerAddressOffset, entry.dwCallerAddressSize,
                              item.strCallerAddress))
    return lResult;
  return ReadText(lpList, fixedEnd, entry.dwDestAddressOffset, entry.dwDestAddressSize, item.strDestAddress);
}

}  // namespace

LONG ReadForwardList(const LINEFORWARDLIST* lpList, std::vector<ForwardListItem>& items) {
  items.clear();
  if (lpList == nullptr) return 0;
  const DWORD dwTotalSize = lpList->dwTotalSize;
  const DWORD dwNumEntries = lpList->dwNumEntries;
  if (dwNumEntries == 0) return 0;

  // 64-bit arithmetic: a huge count cannot wrap round to a size that seems to fit.
  const uint64_t fixedEnd = kHeaderSize + uint64_t{dwNumEntries} * sizeof(LINEFORWARD);
  if (dwTotalSize < sizeof(LINEFORWARDLIST) || fixedEnd > dwTotalSize) return LINEERR_STRUCTURETOOSMALL;

  items.resize(dwNumEntries);
  for (DWORD i = 0; i < dwNumEntries; ++i) {
    if (LONG lResult = ReadItem(lpList, fixedEnd, i, items[i])) {
      items.clear();
      return lResult;
    }
  }
  return 0;
}
