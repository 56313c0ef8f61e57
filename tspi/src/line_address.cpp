// CTSPILineConnection: the line's addresses (creation, which widens the line's capabilities, and
// the choice of an address for a call) and the checks of call parameters and media-control
// lists against the line's capabilities.
#include <algorithm>
#include <new>
#include <string_view>

#include "address.h"
#include "line.h"
#include "objlock.h"
#include "platform/format.h"
#include "platform/text.h"
#include "provider.h"
#include "rt_media.h"
#include "tracelog.h"

namespace {

// The digits each digit mode can carry.
constexpr std::u16string_view DTMF_DIGITS = u"0123456789ABCD*#";
// A pulse digit is a count of line breaks, so the letters and the two symbols have no pulse form.
constexpr std::u16string_view PULSE_DIGITS = u"0123456789";

// Clears the allowed bits and looks for leftovers: 0x5 within 0x7 leaves 0 and passes, 0x9 leaves
// 0x8 and fails. Zero passes against any mask, so a field left at zero is not refused.
bool IsWithin(DWORD dwBits, DWORD dwAllowed) { return (dwBits & ~dwAllowed) == 0; }

// The entry's modes must all be monitored ones, then the digit must belong to the mode's alphabet.
// DTMF is tested first, so an entry naming both DTMF and pulse is judged by the DTMF set. An entry
// with no mode passes the first test and ends at the final false.
bool IsValidDigitEntry(const LINEMEDIACONTROLDIGIT& entry, DWORD dwMonitorDigitModes) {
  if (!IsWithin(entry.dwDigitModes, dwMonitorDigitModes)) return false;
  // Only the low byte is the character: 0x0135 is looked up as 0x35, the digit 5. The lookup is
  // exact, so a lower-case letter is not found.
  const char16_t chDigit = static_cast<char16_t>(entry.dwDigit & 0xFF);
  if ((entry.dwDigitModes & (LINEDIGITMODE_DTMF | LINEDIGITMODE_DTMFEND)) != 0)
    return DTMF_DIGITS.find(chDigit) != std::u16string_view::npos;
  if ((entry.dwDigitModes & LINEDIGITMODE_PULSE) != 0) return PULSE_DIGITS.find(chDigit) != std::u16string_view::npos;
  return false;
}

// A zero frequency marks an unused slot wherever it stands: 350, 0, 440 counts as 2. A tone of
// three zeros counts 0 and so passes any limit.
DWORD CountFrequencies(const LINEMEDIACONTROLTONE& tone) {
  return (tone.dwFrequency1 != 0 ? 1 : 0) + (tone.dwFrequency2 != 0 ? 1 : 0) + (tone.dwFrequency3 != 0 ? 1 : 0);
}

// Where a call-parameter field lies: the caller's structure must hold it before it is read.
template <class Field>
bool Holds(const LINECALLPARAMS* lpParams, const Field LINECALLPARAMS::*pField) {
  const auto* pBase = reinterpret_cast<const BYTE*>(lpParams);
  // The end of the field, in bytes from the start of the structure, must not pass dwTotalSize: a
  // four-byte field at offset 100 needs a total of at least 104. Only the field's address is
  // formed here, its value is not read. dwTotalSize itself is read, so the pointer must not be
  // null.
  const auto* pEnd = reinterpret_cast<const BYTE*>(&(lpParams->*pField)) + sizeof(Field);
  return static_cast<size_t>(pEnd - pBase) <= lpParams->dwTotalSize;
}

// The originating address of LINEADDRESSMODE_DIALABLEADDR: empty when there is none; false when
// its size and offset reach outside the caller's structure.
bool ReadOrigAddress(const LINECALLPARAMS* lpParams, std::u16string& strOrig) {
  strOrig.clear();
  if (lpParams->dwOrigAddressSize == 0) return true;
  // Summed in 64 bits, since offset 0xFFFFFFF0 with size 0x20 would wrap to 0x10 in 32 bits and
  // pass the check below.
  const uint64_t end = uint64_t(lpParams->dwOrigAddressOffset) + lpParams->dwOrigAddressSize;
  if (end > lpParams->dwTotalSize) return false;
  const auto* pText = reinterpret_cast<const WCHAR*>(reinterpret_cast<const BYTE*>(lpParams) +
                                                     lpParams->dwOrigAddressOffset);
  // The size is in bytes, so ten bytes give five characters and an odd last byte is dropped.
  std::u16string_view text(pText, lpParams->dwOrigAddressSize / sizeof(WCHAR));
  // The text may come with or without a terminator: if none is found, find returns npos and substr
  // keeps the whole view.
  strOrig = text.substr(0, text.find(u'\0'));
  return true;
}

}  // namespace

// ---- creation -----------------------------------------------------------------------------------

// What a new address is made with.
struct CTSPILineConnection::NewAddress {
  LPCWSTR lpszDialableAddr;
  // Null asks for a default name. AddAddress then points this at a string local to itself, so the
  // name must not be read from the terms once it has returned.
  LPCWSTR lpszAddrName;
  bool fIncoming;
  // Besides going to Init, this decides whether the line's status may gain LINEFEATURE_MAKECALL.
  bool fOutgoing;
  DWORD dwAvailMediaModes;
  DWORD dwBearerMode;
  DWORD dwMinRate;
  DWORD dwMaxRate;
  // Null leaves the line's dial range as it is. Only WidenCapsForAddress uses these values, Init
  // does not receive them.
  const LINEDIALPARAMS* lpDialParams;
  DWORD dwMaxNumActiveCalls;
  DWORD dwMaxNumOnHoldCalls;
  DWORD dwMaxNumOnHoldPendCalls;
  DWORD dwMaxNumConference;
  DWORD dwMaxNumTransConf;
  // Fixed by the method that fills the record, private or monitored, and not by that method's
  // caller.
  DWORD dwAddressSharing;
  // Zero stands for a phone number; AddAddress replaces it before the line's capabilities are
  // widened.
  DWORD dwAddressType;
};

// Packs the arguments into one record and leaves the work to AddAddress, which
// CreateMonitoredAddress shares. A null result means that nothing was added to the line.
CTSPIAddressInfo* CTSPILineConnection::CreateAddress(LPCWSTR lpszDialableAddr, LPCWSTR lpszAddrName,
                                                     bool fAllowIncoming, bool fAllowOutgoing, DWORD dwAvailMediaModes,
                                                     DWORD dwBearerMode, DWORD dwMinRate, DWORD dwMaxRate,
                                                     const LINEDIALPARAMS* lpDialParams, DWORD dwMaxNumActiveCalls,
                                                     DWORD dwMaxNumOnHoldCalls, DWORD dwMaxNumOnHoldPendCalls,
                                                     DWORD dwMaxNumConference, DWORD dwMaxNumTransConf,
                                                     DWORD dwAddressType) {
  NewAddress terms{.lpszDialableAddr = lpszDialableAddr,
                   .lpszAddrName = lpszAddrName,
                   .fIncoming = fAllowIncoming,
                   .fOutgoing = fAllowOutgoing,
                   .dwAvailMediaModes = dwAvailMediaModes,
                   .dwBearerMode = dwBearerMode,
                   .dwMinRate = dwMinRate,
                   .dwMaxRate = dwMaxRate,
                   .lpDialParams = lpDialParams,
                   .dwMaxNumActiveCalls = dwMaxNumActiveCalls,
                   .dwMaxNumOnHoldCalls = dwMaxNumOnHoldCalls,
                   .dwMaxNumOnHoldPendCalls = dwMaxNumOnHoldPendCalls,
                   .dwMaxNumConference = dwMaxNumConference,
                   .dwMaxNumTransConf = dwMaxNumTransConf,
                   .dwAddressSharing = LINEADDRESSSHARING_PRIVATE,
                   .dwAddressType = dwAddressType};
  return AddAddress(terms);
}

// The address still widens the line's bearer modes, media modes, rate and address types, but not
// its dial range or its MAKECALL feature, because those terms are null and false.
CTSPIAddressInfo* CTSPILineConnection::CreateMonitoredAddress(LPCWSTR lpszDialableAddr, LPCWSTR lpszAddrName,
                                                              DWORD dwAvailMediaModes, DWORD dwBearerMode,
                                                              DWORD dwMinRate, DWORD dwMaxRate,
                                                              DWORD dwMaxNumActiveCalls, DWORD dwMaxNumOnHoldCalls,
                                                              DWORD dwMaxNumOnHoldPendCalls, DWORD dwAddressType) {
  // Neither incoming nor outgoing calls of its own, no dial parameters, no conference limits.
  NewAddress terms{.lpszDialableAddr = lpszDialableAddr,
                   .lpszAddrName = lpszAddrName,
                   .fIncoming = false,
                   .fOutgoing = false,
                   .dwAvailMediaModes = dwAvailMediaModes,
                   .dwBearerMode = dwBearerMode,
                   .dwMinRate = dwMinRate,
                   .dwMaxRate = dwMaxRate,
                   .lpDialParams = nullptr,
                   .dwMaxNumActiveCalls = dwMaxNumActiveCalls,
                   .dwMaxNumOnHoldCalls = dwMaxNumOnHoldCalls,
                   .dwMaxNumOnHoldPendCalls = dwMaxNumOnHoldPendCalls,
                   .dwMaxNumConference = 0,
                   .dwMaxNumTransConf = 0,
                   .dwAddressSharing = LINEADDRESSSHARING_MONITORED,
                   .dwAddressType = dwAddressType};
  return AddAddress(terms);
}

// Addresses are created on TAPI's threads (line initialisation) and on the provider's own
// (lines added at run time): a failure is a null result and a trace line, never an exception
// that would leave an exported function or end a worker thread.
CTSPIAddressInfo* CTSPILineConnection::AddAddress(NewAddress& terms) {
  // No further reference is counted for the list or for the returned pointer, so the one given up
  // on failure below is the new object's own.
  CTSPIAddressInfo* pAddr = GetSP()->CreateAddressObject();
  if (pAddr == nullptr) {
    DebugTrace(TRC_GENERAL, u"CreateAddress: no address object for %s (LINEERR_NOMEM)\n", Dump().c_str());
    return nullptr;
  }
  // Must come before WidenCapsForAddress, or the line's dwAddressTypes would gain no bit for an
  // address made with type zero.
  if (terms.dwAddressType == 0) terms.dwAddressType = LINEADDRESSTYPE_PHONENUMBER;

  DWORD dwAddressID = 0;
  std::u16string strDefaultName;
  {
    // The list, the address count and the capabilities change under one lock, so two threads
    // adding at once get different IDs, and a reader holding the lock never sees an address
    // without its share of the capabilities.
    CObjectLockGuard lock(this);
    try {
      m_arrAddresses.push_back(pAddr);
    } catch (const std::bad_alloc&) {
      // A push_back that throws leaves the vector as it was, so only the new object has to be
      // given up.
      pAddr->DecRef();
      DebugTrace(TRC_GENERAL, u"CreateAddress: no room for another address on %s (LINEERR_NOMEM)\n", Dump().c_str());
      return nullptr;
    }
    // The ID is the position in the list: the third address gets ID 2.
    dwAddressID = static_cast<DWORD>(m_arrAddresses.size() - 1);
    ++m_LineCaps.dwNumAddresses;
    WidenCapsForAddress(terms);
    // The count already includes this address, so ID 0 is named Address1. The name is formed under
    // the lock because another thread may raise the count right after.
    if (terms.lpszAddrName == nullptr) strDefaultName = platform::FormatW(u"Address%ld", m_LineCaps.dwNumAddresses);
  }
  // Named before Init, so that naming it announces nothing.
  if (terms.lpszAddrName == nullptr) terms.lpszAddrName = strDefaultName.c_str();
  pAddr->Init(this, dwAddressID, terms.lpszDialableAddr, terms.lpszAddrName, terms.fIncoming, terms.fOutgoing,
              terms.dwAvailMediaModes, terms.dwBearerMode, terms.dwMinRate, terms.dwMaxRate,
              terms.dwMaxNumActiveCalls, terms.dwMaxNumOnHoldCalls, terms.dwMaxNumOnHoldPendCalls,
              terms.dwMaxNumConference, terms.dwMaxNumTransConf, terms.dwAddressSharing, terms.dwAddressType);
  return pAddr;
}

// Merges in one direction only: bits are added, maxima rise and minima fall, so adding an address
// never takes anything from the line. It takes no lock itself; AddAddress calls it with the line
// locked.
void CTSPILineConnection::WidenCapsForAddress(const NewAddress& terms) {
  // Only the status is changed here; the matching capability bit comes from ApplyExportedFeatures,
  // which tests the same export.
  if (terms.fOutgoing && GetSP()->CanHandleRequest(TSPI_LINEMAKECALL))
    m_LineStatus.dwLineFeatures |= LINEFEATURE_MAKECALL;
  m_LineCaps.dwBearerModes |= terms.dwBearerMode;
  m_LineCaps.dwMediaModes |= terms.dwAvailMediaModes;
  m_LineCaps.dwMaxRate = std::max(m_LineCaps.dwMaxRate, terms.dwMaxRate);
  m_LineCaps.dwAddressTypes |= terms.dwAddressType;
  const LINEDIALPARAMS* lpDial = terms.lpDialParams;
  if (lpDial == nullptr) return;
  // The line's range covers every address's.
  LINEDIALPARAMS& lo = m_LineCaps.MinDialParams;
  LINEDIALPARAMS& hi = m_LineCaps.MaxDialParams;
  // Each member is widened on its own: a pause range of 500 to 1000 met by an address with 2000
  // becomes 500 to 2000.
  lo.dwDialPause = std::min(lo.dwDialPause, lpDial->dwDialPause);
  lo.dwDialSpeed = std::min(lo.dwDialSpeed, lpDial->dwDialSpeed);
  lo.dwDigitDuration = std::min(lo.dwDigitDuration, lpDial->dwDigitDuration);
  lo.dwWaitForDialtone = std::min(lo.dwWaitForDialtone, lpDial->dwWaitForDialtone);
  hi.dwDialPause = std::max(hi.dwDialPause, lpDial->dwDialPause);
  hi.dwDialSpeed = std::max(hi.dwDialSpeed, lpDial->dwDialSpeed);
  hi.dwDigitDuration = std::max(hi.dwDigitDuration, lpDial->dwDigitDuration);
  hi.dwWaitForDialtone = std::max(hi.dwWaitForDialtone, lpDial->dwWaitForDialtone);
}

// Copies the list with a counted reference to each address, so the caller can walk it without the
// line's lock while the addresses stay alive.
std::vector<CBaseObjectRef<CTSPIAddressInfo>> CTSPILineConnection::SnapshotAddresses() const {
  CObjectLockGuard lock(this);
  std::vector<CBaseObjectRef<CTSPIAddressInfo>> addresses;
  addresses.reserve(m_arrAddresses.size());
  for (CTSPIAddressInfo* pAddr : m_arrAddresses) {
    // Counted before Adopt, which takes over an existing reference; the holder in the vector then
    // owns it.
    pAddr->AddRef();
    addresses.push_back(CBaseObjectRef<CTSPIAddressInfo>::Adopt(pAddr));
  }
  return addresses;
}

// ---- choice of an address -----------------------------------------------------------------------

LONG CTSPILineConnection::GetAddressID(LPDWORD lpdwAddressId, DWORD dwAddressMode, LPCWSTR lpszAddress,
                                       DWORD dwSize) {
  // A wrong mode is reported first, even when the pointers are null as well.
  if (dwAddressMode != LINEADDRESSMODE_DIALABLEADDR) return LINEERR_INVALADDRESSMODE;
  if (lpdwAddressId == nullptr) return LINEERR_INVALPOINTER;
  if (lpszAddress == nullptr) return LINEERR_INVALADDRESS;
  // The view is measured up to the terminator before dwSize is applied, so the text must be
  // terminated even when a size is given.
  std::u16string_view address(lpszAddress);
  // dwSize is used as a count of characters: 4 on 5551234 compares 5551. Zero, or a size beyond
  // the end, takes the whole text.
  if (dwSize != 0) address = address.substr(0, dwSize);

  CObjectLockGuard lock(this);
  for (const CTSPIAddressInfo* pAddr : m_arrAddresses) {
    // An exact match, case included, unlike FindAddressByName. The first match wins, and without
    // one *lpdwAddressId is left untouched.
    if (pAddr->GetDialableAddress() == address) {
      *lpdwAddressId = pAddr->GetAddressID();
      return 0;
    }
  }
  return LINEERR_INVALADDRESS;
}

// Compares the dialable address, not the address's name, and ignores case. The returned pointer
// carries no reference of its own.
CTSPIAddressInfo* CTSPILineConnection::FindAddressByName(const std::u16string& strAddress) const {
  CObjectLockGuard lock(this);
  for (CTSPIAddressInfo* pAddr : m_arrAddresses)
    if (platform::CompareNoCase(pAddr->GetDialableAddress(), strAddress) == 0) return pAddr;
  return nullptr;
}

// Takes the first address in list order that passes both tests, so earlier addresses are
// preferred. Null call parameters skip the second test.
CTSPIAddressInfo* CTSPILineConnection::FindAvailableAddress(const LINECALLPARAMS* lpCallParams,
                                                            DWORD dwFeatures) const {
  CObjectLockGuard lock(this);
  for (CTSPIAddressInfo* pAddr : m_arrAddresses) {
    const LINEADDRESSSTATUS& status = pAddr->GetAddressStatus();
    // With no features asked for, the address needs room for one more active call: 1 active of at
    // most 1 is passed over. Otherwise every requested bit must be on offer: 0x4 does not satisfy
    // 0x6.
    if (dwFeatures == 0 ? status.dwNumActiveCalls >= pAddr->GetAddressCaps().dwMaxNumActiveCalls
                        : (status.dwAddressFeatures & dwFeatures) != dwFeatures)
      continue;
    // The address may lower dwNoAnswerTimeout in place: callers pass their own copy.
    if (lpCallParams != nullptr && pAddr->CheckCallParams(const_cast<LPLINECALLPARAMS>(lpCallParams)) != 0) continue;
    return pAddr;
  }
  return nullptr;
}

// ---- call parameters ----------------------------------------------------------------------------

LONG CTSPILineConnection::CanSupportCall(const LINECALLPARAMS* lpCallParams) const {
  if (lpCallParams == nullptr) return 0;
  // The bearer mode, rate, media mode, address mode, address ID and originating size lie before
  // this field in LINECALLPARAMS, so this one check covers them all.
  if (!Holds(lpCallParams, &LINECALLPARAMS::dwOrigAddressOffset)) return LINEERR_STRUCTURETOOSMALL;
  // The address may lower dwNoAnswerTimeout in place: callers pass their own copy.
  auto* lpParams = const_cast<LPLINECALLPARAMS>(lpCallParams);
  // FindAddressByName and CheckCallParamsOnAddresses take this lock again, so the thread that
  // holds it must be able to re-enter it.
  CObjectLockGuard lock(this);
  const LINEDEVCAPS& caps = m_LineCaps;

  if (!IsWithin(lpParams->dwBearerMode, caps.dwBearerModes)) return LINEERR_INVALBEARERMODE;
  // A line whose maximum rate is zero refuses no rate.
  if (caps.dwMaxRate != 0 && lpParams->dwMaxRate > caps.dwMaxRate) return LINEERR_INVALRATE;
  if (!IsWithin(lpParams->dwMediaMode, caps.dwMediaModes)) return LINEERR_INVALMEDIAMODE;
  // This field lies beyond the part checked above. A shorter structure is read as zero, which
  // means that no type is asked for.
  const DWORD dwAddressType = Holds(lpParams, &LINECALLPARAMS::dwAddressType) ? lpParams->dwAddressType : 0;
  // One common bit is enough here, unlike the masks above: 0x3 asked of a line with 0x1 passes.
  if (dwAddressType != 0 && (dwAddressType & caps.dwAddressTypes) == 0) return LINEERR_INVALADDRESSTYPE;

  if (lpParams->dwAddressMode == LINEADDRESSMODE_ADDRESSID) {
    // An address named by ID decides alone: its error goes back as it is and no other address is
    // tried.
    CTSPIAddressInfo* pAddr = GetAddress(lpParams->dwAddressID);
    return pAddr != nullptr ? pAddr->CheckCallParams(lpParams) : LINEERR_INVALADDRESSID;
  }
  if (lpParams->dwAddressMode == LINEADDRESSMODE_DIALABLEADDR) {
    std::u16string strOrig;
    if (!ReadOrigAddress(lpParams, strOrig)) return LINEERR_INVALCALLPARAMS;
    if (!strOrig.empty()) {
      // A known originating address decides alone too; one the line does not know falls through to
      // the check of all addresses.
      if (CTSPIAddressInfo* pAddr = FindAddressByName(strOrig)) return pAddr->CheckCallParams(lpParams);
    }
  }
  return CheckCallParamsOnAddresses(lpParams);
}

// One willing address is enough. The reasons of those that refuse are replaced by the general
// LINEERR_INVALCALLPARAMS, which is also the result for a line without addresses.
LONG CTSPILineConnection::CheckCallParamsOnAddresses(LPLINECALLPARAMS lpCallParams) const {
  CObjectLockGuard lock(this);
  for (CTSPIAddressInfo* pAddr : m_arrAddresses)
    if (pAddr->CheckCallParams(lpCallParams) == 0) return 0;
  return LINEERR_INVALCALLPARAMS;
}

// ---- media control ------------------------------------------------------------------------------

LONG CTSPILineConnection::ValidateMediaControlList(const MediaControlInfo* pMediaControl) const {
  if (pMediaControl == nullptr) return 0;
  CObjectLockGuard lock(this);
  const LINEDEVCAPS& caps = m_LineCaps;
  // ApplyExportedFeatures sets this flag when the provider exports lineSetMediaControl.
  if ((caps.dwDevCapFlags & LINEDEVCAPFLAGS_MEDIACONTROL) == 0) return LINEERR_OPERATIONUNAVAIL;

  // A limit of zero refuses any entry, while an empty list passes whatever the limit; the other
  // lists follow the same rule.
  if (pMediaControl->arrDigits.size() > caps.dwMedCtlDigitMaxListSize) return LINEERR_INVALDIGITLIST;
  for (const LINEMEDIACONTROLDIGIT& digit : pMediaControl->arrDigits)
    if (!IsValidDigitEntry(digit, caps.dwMonitorDigitModes)) return LINEERR_INVALDIGITLIST;

  if (pMediaControl->arrMedia.size() > caps.dwMedCtlMediaMaxListSize) return LINEERR_INVALMEDIALIST;
  // The line's media modes grow as addresses are added, so a list refused now may pass later.
  for (const LINEMEDIACONTROLMEDIA& media : pMediaControl->arrMedia)
    if (!IsWithin(media.dwMediaModes, caps.dwMediaModes)) return LINEERR_INVALMEDIALIST;

  if (pMediaControl->arrTones.size() > caps.dwMedCtlToneMaxListSize) return LINEERR_INVALTONELIST;
  // Only the number of frequencies is compared: with a limit of 2, a tone of 350 and 440 passes
  // and one of three frequencies fails.
  for (const LINEMEDIACONTROLTONE& tone : pMediaControl->arrTones)
    if (CountFrequencies(tone) > caps.dwMonitorToneMaxNumFreq) return LINEERR_INVALTONELIST;

  // Only the length of this list is limited; the states in it are not looked at.
  if (pMediaControl->arrCallStates.size() > caps.dwMedCtlCallStateMaxListSize) return LINEERR_INVALCALLSTATELIST;
  return 0;
}

// Checks nothing itself: ValidateMediaControlList is a separate step. All addresses receive the
// same pointer, null included.
void CTSPILineConnection::SetMediaControl(MediaControlInfo* pMediaControl) {
  // The snapshot lives until the loop ends, so each address is called with its reference held and
  // without this method holding the line's lock.
  for (const auto& pAddr : SnapshotAddresses()) pAddr->SetMediaControl(pMediaControl);
}
