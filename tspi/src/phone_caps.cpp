// CTSPIPhoneConnection: the structures TAPI reads (PHONECAPS, PHONESTATUS, PHONEBUTTONINFO and
// the display's VARSTRING).
//
// dwNeededSize grows by each block exactly once, whether it fits or not, so a caller that
// retries with the size it was told always gets every block.
#include <algorithm>
#include <cstring>

#include "device.h"
#include "entry.h"
#include "objlock.h"
#include "phone.h"
#include "provider.h"

namespace {
// Callers at or above this version get the longer fixed parts, and device classes are written only
// for them.
constexpr DWORD kVersion20 = 0x00020000;
constexpr DWORD kButtonInfoFixedSize = 40;
constexpr DWORD kVarStringFixedSize = 24;

// The caller's structure is too small for its fixed part: tell it the size, change nothing else.
template <class T>
bool TooSmall(T* lpStruct, DWORD dwFixedSize) {
  // A total of 39 against a fixed size of 40 returns true and stores 40 as dwNeededSize. When the
  // total does not even cover the header, dwNeededSize itself lies outside the caller's memory, so
  // nothing is written.
  if (lpStruct->dwTotalSize >= dwFixedSize) return false;
  if (lpStruct->dwTotalSize >= sizeof(VARSTRUCT_HEADER)) lpStruct->dwNeededSize = dwFixedSize;
  return true;
}

// The kept structure's fixed part over the caller's, which keeps its own dwTotalSize.
template <class T>
void CopyFixedPart(T* lpDest, const T& source, DWORD dwFixedSize) {
  // The memcpy overwrites all three size fields, so the caller's total is saved first. Needed and
  // used then restart at the fixed size, which is where the blocks added later begin, so this must
  // run before any block is added.
  const DWORD dwTotal = lpDest->dwTotalSize;
  std::memcpy(lpDest, &source, dwFixedSize);
  lpDest->dwTotalSize = dwTotal;
  lpDest->dwNeededSize = dwFixedSize;
  lpDest->dwUsedSize = dwFixedSize;
}

// Takes one value from each button in index order, so element n of the result belongs to button
// lamp ID n. The caller must hold the phone's lock while the buttons are read.
template <class T, class Get>
std::vector<DWORD> Collect(const std::vector<std::unique_ptr<PhoneButton>>& buttons, Get get) {
  std::vector<DWORD> values;
  values.reserve(buttons.size());
  for (const auto& pButton : buttons) values.push_back(get(*pButton));
  return values;
}

// Bytes, not elements: 12 buttons give 48. An empty vector gives 0, and its data() may then be
// null.
DWORD ByteSize(const std::vector<DWORD>& values) { return static_cast<DWORD>(values.size() * sizeof(DWORD)); }
}  // namespace

// Puts '~' after each name and one more at the end: classes a and b become "a~b~~", which
// GatherCapabilities turns into a list closed by a double null. A name containing '~' would be
// split in two. No classes give an empty text without the closing mark.
std::u16string CTSPIPhoneConnection::DeviceClassText() const {
  std::u16string text;
  for (const auto& [name, entry] : GetDeviceClasses()) text += name + u"~";
  if (!text.empty()) text += u"~";
  return text;
}

// Expects the lock to be held and the fixed part to be in place, since each block is appended
// behind the previous one. The lamp array here holds the modes each button can show; GatherStatus
// reports the current ones.
void CTSPIPhoneConnection::AppendCapsArrays(LPPHONECAPS lpCaps) const {
  const auto modes = Collect<DWORD>(m_arrButtons, [](const PhoneButton& b) { return b.GetButtonMode(); });
  const auto functions = Collect<DWORD>(m_arrButtons, [](const PhoneButton& b) { return b.GetFunction(); });
  const auto lamps = Collect<DWORD>(m_arrButtons, [](const PhoneButton& b) { return b.GetAvailLampModes(); });
  AddDataBlock(lpCaps, lpCaps->dwButtonModesOffset, lpCaps->dwButtonModesSize, modes.data(), ByteSize(modes));
  AddDataBlock(lpCaps, lpCaps->dwButtonFunctionsOffset, lpCaps->dwButtonFunctionsSize, functions.data(),
               ByteSize(functions));
  AddDataBlock(lpCaps, lpCaps->dwLampModesOffset, lpCaps->dwLampModesSize, lamps.data(), ByteSize(lamps));
  AddDataBlock(lpCaps, lpCaps->dwSetDataOffset, lpCaps->dwSetDataSize, m_arrDownloadBuffers.data(),
               ByteSize(m_arrDownloadBuffers));
  AddDataBlock(lpCaps, lpCaps->dwGetDataOffset, lpCaps->dwGetDataSize, m_arrUploadBuffers.data(),
               ByteSize(m_arrUploadBuffers));
}

// Fails only when the fixed part does not fit. A block that does not fit leaves the result at 0,
// so the caller has to compare dwNeededSize with dwTotalSize.
LONG CTSPIPhoneConnection::GatherCapabilities(DWORD dwTSPIVersion, DWORD, LPPHONECAPS lpCaps) {
  // An older caller's structure ends earlier, and copying the longer fixed part would run into the
  // space meant for its blocks.
  const DWORD dwFixed = dwTSPIVersion >= kVersion20 ? PHONECAPS_SIZE_20 : PHONECAPS_SIZE_OLD;
  if (TooSmall(lpCaps, dwFixed)) return PHONEERR_STRUCTURETOOSMALL;

  // Both texts come from other objects, so they are fetched before this phone's lock is taken. A
  // missing provider or device gives an empty text.
  const std::u16string providerInfo = CServiceProvider::g_pAppObject != nullptr ? GetSP()->GetProviderKeyName() : u"";
  const std::u16string phoneInfo = GetDeviceInfo() != nullptr ? GetDeviceInfo()->GetSwitchInfo() : u"";
  CObjectLockGuard lock(this);
  CopyFixedPart(lpCaps, m_PhoneCaps, dwFixed);
  lpCaps->dwPhoneNameSize = lpCaps->dwPhoneNameOffset = 0;
  AddStringBlock(lpCaps, lpCaps->dwPhoneNameOffset, lpCaps->dwPhoneNameSize, GetName());
  AddStringBlock(lpCaps, lpCaps->dwPhoneInfoOffset, lpCaps->dwPhoneInfoSize, phoneInfo);
  AddStringBlock(lpCaps, lpCaps->dwProviderInfoOffset, lpCaps->dwProviderInfoSize, providerInfo);
  AppendCapsArrays(lpCaps);
  // The older fixed part has no device class fields; writing them there would damage the blocks
  // already appended.
  if (dwTSPIVersion >= kVersion20) {
    const std::u16string classes = DeviceClassText();
    // The marks are replaced in the caller's buffer, and only when the text was stored, because
    // otherwise the offset points at no text. The size is in bytes, so 40 bytes are 20 characters
    // to scan.
    if (AddStringBlock(lpCaps, lpCaps->dwDeviceClassesOffset, lpCaps->dwDeviceClassesSize, classes)) {
      auto* lpText = reinterpret_cast<char16_t*>(reinterpret_cast<BYTE*>(lpCaps) + lpCaps->dwDeviceClassesOffset);
      std::replace(lpText, lpText + lpCaps->dwDeviceClassesSize / sizeof(char16_t), u'~', u'\0');
    }
  }
  return 0;
}

LONG CTSPIPhoneConnection::GatherStatus(LPPHONESTATUS lpStatus) {
  // With no version negotiated yet, the provider's supported version decides the layout; without a
  // provider the version stays 0 and the older layout is used.
  DWORD dwVersion = GetNegotiatedVersion();
  if (dwVersion == 0 && CServiceProvider::g_pAppObject != nullptr) dwVersion = GetSP()->GetSupportedVersion();
  const DWORD dwFixed = dwVersion >= kVersion20 ? PHONESTATUS_SIZE_20 : PHONESTATUS_SIZE_OLD;
  if (TooSmall(lpStatus, dwFixed)) return PHONEERR_STRUCTURETOOSMALL;

  CObjectLockGuard lock(this);
  // TAPI fills in the owners and monitors itself; its values stay.
  m_PhoneStatus.dwNumOwners = lpStatus->dwNumOwners;
  // The owner values pass through the kept structure because CopyFixedPart overwrites the
  // caller's; setting them after the copy would be too late to read them.
  m_PhoneStatus.dwNumMonitors = lpStatus->dwNumMonitors;
  m_PhoneStatus.dwOwnerNameSize = lpStatus->dwOwnerNameSize;
  m_PhoneStatus.dwOwnerNameOffset = lpStatus->dwOwnerNameOffset;
  // A kept value of 0 counts as not set, and the features from the capabilities are stored in its
  // place.
  if (m_PhoneStatus.dwPhoneFeatures == 0) m_PhoneStatus.dwPhoneFeatures = m_PhoneCaps.dwPhoneFeatures;
  CopyFixedPart(lpStatus, m_PhoneStatus, dwFixed);
  lpStatus->dwDisplaySize = lpStatus->dwDisplayOffset = 0;
  lpStatus->dwLampModesSize = lpStatus->dwLampModesOffset = 0;
  AddStringBlock(lpStatus, lpStatus->dwDisplayOffset, lpStatus->dwDisplaySize, m_Display.GetText());
  const auto lamps = Collect<DWORD>(m_arrButtons, [](const PhoneButton& b) { return b.GetLampMode(); });
  AddDataBlock(lpStatus, lpStatus->dwLampModesOffset, lpStatus->dwLampModesSize, lamps.data(), ByteSize(lamps));
  return 0;
}

// Feature, button ID and structure size are checked in that order, so a wrong ID is reported even
// for a structure that is too small. The lock is held to the end because pButton points into the
// button array.
LONG CTSPIPhoneConnection::GetButtonInfo(DWORD dwButtonLampID, LPPHONEBUTTONINFO lpInfo) {
  if ((GetPhoneFeatures() & PHONEFEATURE_GETBUTTONINFO) == 0) return PHONEERR_OPERATIONUNAVAIL;
  CObjectLockGuard lock(this);
  const PhoneButton* pButton = ButtonAt(dwButtonLampID);
  if (pButton == nullptr) return PHONEERR_INVALBUTTONLAMPID;
  if (TooSmall(lpInfo, kButtonInfoFixedSize)) return PHONEERR_STRUCTURETOOSMALL;
  const DWORD dwTotal = lpInfo->dwTotalSize;
  // Clearing the fixed part leaves fields that are not set below at zero, but it also wipes
  // dwTotalSize, which is therefore saved and put back.
  std::memset(lpInfo, 0, kButtonInfoFixedSize);
  lpInfo->dwTotalSize = dwTotal;
  lpInfo->dwNeededSize = lpInfo->dwUsedSize = kButtonInfoFixedSize;
  lpInfo->dwButtonMode = pButton->GetButtonMode();
  lpInfo->dwButtonFunction = pButton->GetFunction();
  lpInfo->dwButtonState = pButton->GetButtonState();
  AddStringBlock(lpInfo, lpInfo->dwButtonTextOffset, lpInfo->dwButtonTextSize, pButton->GetText());
  return 0;
}

LONG CTSPIPhoneConnection::GetDisplay(LPVARSTRING lpDisplay) {
  if ((GetPhoneFeatures() & PHONEFEATURE_GETDISPLAY) == 0) return PHONEERR_OPERATIONUNAVAIL;
  if (TooSmall(lpDisplay, kVarStringFixedSize)) return PHONEERR_STRUCTURETOOSMALL;
  CObjectLockGuard lock(this);
  lpDisplay->dwStringFormat = m_PhoneCaps.dwStringFormat;
  // The sizes must be set before the text is added, because the block is appended after these 24
  // bytes.
  lpDisplay->dwNeededSize = lpDisplay->dwUsedSize = kVarStringFixedSize;
  lpDisplay->dwStringSize = lpDisplay->dwStringOffset = 0;
  AddStringBlock(lpDisplay, lpDisplay->dwStringOffset, lpDisplay->dwStringSize, m_Display.GetText());
  return 0;
}
