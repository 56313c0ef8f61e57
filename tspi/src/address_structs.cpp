// CTSPIAddressInfo: LINEADDRESSCAPS and LINEADDRESSSTATUS for TAPI.
//
// Both are copied from the records the address keeps, then their variable parts are appended.
// A part goes into the caller's buffer only when it fits (dwNeededSize always counts it), and
// an entry of an array refers to its text only when the array itself was placed, so TAPI never
// finds an offset that points outside what was filled.
#include <cstring>
#include <new>

#include "address.h"
#include "entry.h"
#include "line.h"
#include "objlock.h"
#include "platform/format.h"
#include "tracelog.h"

namespace {

constexpr DWORD VERSION_2_0 = 0x00020000;
constexpr DWORD VERSION_1_4 = 0x00010004;

// Counts a block that is not placed: TAPI learns the room it needs.
void AddNeededOnly(void* lpStruct, DWORD dwSize) { static_cast<VARSTRUCT_HEADER*>(lpStruct)->dwNeededSize += dwSize; }

DWORD TextBytes(const std::u16string& text) {
  return text.empty() ? 0 : static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
}

// Appends a text whose size and offset live in an entry of an array already placed in the
// structure; when the array was not placed the text only counts.
void AddEntryText(void* lpStruct, DWORD* pdwOffset, DWORD* pdwSize, const std::u16string& text) {
  if (text.empty()) return;
  if (pdwOffset == nullptr) {
    AddNeededOnly(lpStruct, TextBytes(text));
    return;
  }
  // The entry lies inside the caller's buffer; the helper writes through local copies so the
  // text's own copy cannot overlap the fields it is about to set.
  DWORD dwOffset = 0, dwSize = 0;
  if (AddStringBlockRaw(lpStruct, dwOffset, dwSize, text.c_str())) {
    *pdwOffset = dwOffset;
    *pdwSize = dwSize;
  }
}

// The caller's structure has no room for the fixed part of its version: the fill runs on a
// buffer of that size and the caller learns only the size it needs.
template <class T, class Fill>
LONG ReportNeededSize(T* lpStruct, DWORD dwFixedSize, Fill&& fill) {
  if (lpStruct->dwTotalSize < sizeof(VARSTRUCT_HEADER)) return LINEERR_STRUCTURETOOSMALL;
  T scratch{};
  scratch.dwTotalSize = dwFixedSize;
  const LONG lResult = fill(&scratch);
  if (lResult != 0) return lResult;
  lpStruct->dwNeededSize = scratch.dwNeededSize;
  lpStruct->dwUsedSize = sizeof(VARSTRUCT_HEADER);
  return LINEERR_STRUCTURETOOSMALL;
}

}  // namespace

// ---- LINEADDRESSCAPS -------------------------------------------------------------------------

LONG CTSPIAddressInfo::FillAddressCaps(DWORD dwTSPIVersion, DWORD, LPLINEADDRESSCAPS lpAddressCaps) {
  TSP_ASSERT(dwTSPIVersion != 0);
  if (lpAddressCaps == nullptr) return LINEERR_INVALPOINTER;
  const DWORD dwFixed = AddressCapsSize(dwTSPIVersion);
  CObjectLockGuard lock(this);
  if (lpAddressCaps->dwTotalSize < dwFixed) {
    return ReportNeededSize(lpAddressCaps, dwFixed,
                            [&](LPLINEADDRESSCAPS lpScratch) { return FillAddressCapsLocked(dwTSPIVersion, lpScratch); });
  }
  return FillAddressCapsLocked(dwTSPIVersion, lpAddressCaps);
}

LONG CTSPIAddressInfo::FillAddressCapsLocked(DWORD dwTSPIVersion, LPLINEADDRESSCAPS lpCaps) {
  const std::u16string strAddress = AddressTextLocked();
  const std::u16string strClasses = DeviceClassTextLocked();
  const DWORD dwFixed = AddressCapsSize(dwTSPIVersion);

  m_AddressCaps.dwTotalSize = lpCaps->dwTotalSize;
  m_AddressCaps.dwLineDeviceID = m_pLine != nullptr ? m_pLine->GetDeviceID() : 0;
  m_AddressCaps.dwNeededSize = sizeof(LINEADDRESSCAPS);
  std::memcpy(lpCaps, &m_AddressCaps, dwFixed);
  lpCaps->dwUsedSize = dwFixed;
  // The kept record's variable parts are never used in place: every pair starts empty.
  lpCaps->dwAddressSize = lpCaps->dwAddressOffset = 0;
  lpCaps->dwDevSpecificSize = lpCaps->dwDevSpecificOffset = 0;
  lpCaps->dwCompletionMsgTextSize = lpCaps->dwCompletionMsgTextOffset = 0;
  if (dwFixed >= ADDRESSCAPS_SIZE_V20) {
    lpCaps->dwCallTreatmentListSize = lpCaps->dwCallTreatmentListOffset = 0;
    lpCaps->dwDeviceClassesSize = lpCaps->dwDeviceClassesOffset = 0;
  }

  // Older versions must not see bits they do not know.
  if (dwTSPIVersion < VERSION_2_0) {
    lpCaps->dwAddrCapFlags &= 0xC07FFFFF;
    lpCaps->dwCallFeatures &= 0x1FFFFFFF;
    lpCaps->dwCallInfoStates &= 0x8FFFFFFF;
    lpCaps->dwDisconnectModes &= 0xFFF01FFF;
    if (dwFixed > offsetof(LINEADDRESSCAPS, dwAddressFeatures)) lpCaps->dwAddressFeatures &= 0xFFFFC0FF;
  }
  if (dwTSPIVersion < VERSION_1_4) {
    lpCaps->dwAddressStates &= 0xFFFFFEFF;
    lpCaps->dwCallFeatures &= 0xEFFFFFFF;
    lpCaps->dwDisconnectModes &= 0xFFFFEFFF;
    lpCaps->dwForwardModes &= 0xFFFCFFFF;
  }

  AddStringBlock(lpCaps, lpCaps->dwAddressOffset, lpCaps->dwAddressSize, strAddress);
  AppendCompletionMessages(lpCaps);
  if (dwTSPIVersion >= VERSION_2_0) {
    if (const LONG lResult = AppendCallTreatments(lpCaps); lResult != 0) return lResult;
    AppendDeviceClasses(lpCaps, strClasses);
  }
  return 0;
}

std::u16string CTSPIAddressInfo::AddressTextLocked() const {
  if (m_strDialableAddress.empty() || (m_dwFlags & ADDRFLAG_HIDDENNUMBER) != 0)
    return platform::FormatW(u"Address %ld", m_dwAddressID);
  return m_strDialableAddress;
}

std::u16string CTSPIAddressInfo::DeviceClassTextLocked() const {
  std::u16string text;
  for (const auto& [name, entry] : m_arrDeviceClass) text += name + u"~";
  if (m_pLine != nullptr) {
    for (const auto& [name, entry] : m_pLine->GetDeviceClasses())
      if (text.find(name) == std::u16string::npos) text += name + u"~";
  }
  if (!text.empty()) text += u"~";
  return text;
}

void CTSPIAddressInfo::AppendCompletionMessages(LPLINEADDRESSCAPS lpCaps) const {
  const DWORD dwEntrySize = lpCaps->dwCompletionMsgTextEntrySize;
  if (lpCaps->dwNumCompletionMessages == 0 || dwEntrySize < sizeof(WCHAR)) return;
  // One run of fixed-size entries, each padded with blanks (or cut) and terminated.
  const size_t chars = (dwEntrySize - sizeof(WCHAR)) / sizeof(WCHAR);
  std::u16string run;
  for (const std::u16string& message : m_arrCompletionMsgs) {
    std::u16string entry = message.substr(0, chars);
    entry.resize(chars, u' ');
    run += entry;
    run.push_back(u'\0');
  }
  AddDataBlock(lpCaps, lpCaps->dwCompletionMsgTextOffset, lpCaps->dwCompletionMsgTextSize, run.data(),
               static_cast<DWORD>(run.size() * sizeof(WCHAR)));
}

LONG CTSPIAddressInfo::AppendCallTreatments(LPLINEADDRESSCAPS lpCaps) const {
  if (lpCaps->dwNumCallTreatments == 0) return 0;
  TSP_ASSERT(m_mapCallTreatment.size() == lpCaps->dwNumCallTreatments);
  const size_t count = m_mapCallTreatment.size();
  std::unique_ptr<LINECALLTREATMENTENTRY[]> entries(new (std::nothrow) LINECALLTREATMENTENTRY[count]());
  if (!entries) return LINEERR_NOMEM;
  size_t i = 0;
  for (const auto& [id, name] : m_mapCallTreatment) entries[i++].dwCallTreatmentID = id;
  const bool fPlaced = AddDataBlock(lpCaps, lpCaps->dwCallTreatmentListOffset, lpCaps->dwCallTreatmentListSize,
                                    entries.get(), static_cast<DWORD>(count * sizeof(LINECALLTREATMENTENTRY)));
  auto* pPlaced = fPlaced ? reinterpret_cast<LPLINECALLTREATMENTENTRY>(reinterpret_cast<BYTE*>(lpCaps) +
                                                                       lpCaps->dwCallTreatmentListOffset)
                          : nullptr;
  // One entry per treatment in the same order, whether or not an earlier name was placed.
  i = 0;
  for (const auto& [id, name] : m_mapCallTreatment) {
    LPLINECALLTREATMENTENTRY pEntry = pPlaced != nullptr ? &pPlaced[i] : nullptr;
    AddEntryText(lpCaps, pEntry ? &pEntry->dwCallTreatmentNameOffset : nullptr,
                 pEntry ? &pEntry->dwCallTreatmentNameSize : nullptr, name);
    ++i;
  }
  return 0;
}

void CTSPIAddressInfo::AppendDeviceClasses(LPLINEADDRESSCAPS lpCaps, const std::u16string& strClasses) {
  if (strClasses.empty()) return;
  if (!AddStringBlock(lpCaps, lpCaps->dwDeviceClassesOffset, lpCaps->dwDeviceClassesSize, strClasses)) return;
  // TAPI reads the classes as NUL-separated names ending in an empty one.
  auto* lpBuff = reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(lpCaps) + lpCaps->dwDeviceClassesOffset);
  TSP_ASSERT(lpBuff != NULL);
  for (size_t i = 0; i < strClasses.size(); ++i)
    if (lpBuff[i] == u'~') lpBuff[i] = u'\0';
}

// ---- LINEADDRESSSTATUS -----------------------------------------------------------------------

LONG CTSPIAddressInfo::FillAddressStatus(LPLINEADDRESSSTATUS lpAddressStatus) {
  if (lpAddressStatus == nullptr) return LINEERR_INVALPOINTER;
  CObjectLockGuard lock(this);
  if (lpAddressStatus->dwTotalSize < sizeof(LINEADDRESSSTATUS)) {
    return ReportNeededSize(lpAddressStatus, sizeof(LINEADDRESSSTATUS),
                            [&](LPLINEADDRESSSTATUS lpScratch) { return FillAddressStatusLocked(lpScratch); });
  }
  return FillAddressStatusLocked(lpAddressStatus);
}

LONG CTSPIAddressInfo::FillAddressStatusLocked(LPLINEADDRESSSTATUS lpStatus) {
  m_AddressStatus.dwTotalSize = lpStatus->dwTotalSize;
  m_AddressStatus.dwNeededSize = m_AddressStatus.dwUsedSize = sizeof(LINEADDRESSSTATUS);
  std::memcpy(lpStatus, &m_AddressStatus, sizeof(LINEADDRESSSTATUS));
  lpStatus->dwForwardSize = lpStatus->dwForwardOffset = 0;
  lpStatus->dwTerminalModesSize = lpStatus->dwTerminalModesOffset = 0;
  lpStatus->dwDevSpecificSize = lpStatus->dwDevSpecificOffset = 0;

  if (const LONG lResult = AppendForwarding(lpStatus); lResult != 0) return lResult;
  if (!m_arrTerminalModes.empty()) {
    AddDataBlock(lpStatus, lpStatus->dwTerminalModesOffset, lpStatus->dwTerminalModesSize, m_arrTerminalModes.data(),
                 static_cast<DWORD>(m_arrTerminalModes.size() * sizeof(DWORD)));
  }
  return 0;
}

LONG CTSPIAddressInfo::AppendForwarding(LPLINEADDRESSSTATUS lpStatus) const {
  const size_t count = m_arrForward.size();
  lpStatus->dwForwardNumEntries = static_cast<DWORD>(count);
  if (count == 0) return 0;
  std::unique_ptr<LINEFORWARD[]> entries(new (std::nothrow) LINEFORWARD[count]());
  if (!entries) return LINEERR_NOMEM;
  for (size_t i = 0; i < count; ++i) {
    entries[i].dwForwardMode = m_arrForward[i]->dwForwardMode;
    entries[i].dwDestCountryCode = m_arrForward[i]->dwDestCountry;
  }
  const bool fPlaced = AddDataBlock(lpStatus, lpStatus->dwForwardOffset, lpStatus->dwForwardSize, entries.get(),
                                    static_cast<DWORD>(count * sizeof(LINEFORWARD)));
  auto* pPlaced =
      fPlaced ? reinterpret_cast<LPLINEFORWARD>(reinterpret_cast<BYTE*>(lpStatus) + lpStatus->dwForwardOffset)
              : nullptr;
  const CServiceProvider* pSP = GetSP();
  auto joined = [pSP](const DialStringList& list) {
    std::u16string text;
    for (const DialStringEntry& entry : list) {
      std::u16string number = pSP->GetDialableNumber(entry.strNumber.c_str());
      if (number.empty()) continue;
      if (!text.empty()) text += u"\r\n";
      text += number;
    }
    return text;
  };
  for (size_t i = 0; i < count; ++i) {
    LPLINEFORWARD pEntry = pPlaced != nullptr ? &pPlaced[i] : nullptr;
    AddEntryText(lpStatus, pEntry ? &pEntry->dwCallerAddressOffset : nullptr,
                 pEntry ? &pEntry->dwCallerAddressSize : nullptr, joined(m_arrForward[i]->arrCallerAddress));
    AddEntryText(lpStatus, pEntry ? &pEntry->dwDestAddressOffset : nullptr, pEntry ? &pEntry->dwDestAddressSize : nullptr,
                 joined(m_arrForward[i]->arrDestAddress));
  }
  return 0;
}
