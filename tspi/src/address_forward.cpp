// CTSPIAddressInfo: the forwarding in force, and the checks a call or a forward request must
// pass before it is queued.
#include <new>

#include "address.h"
#include "objlock.h"
#include "tracelog.h"

// ---- forwarding in force ---------------------------------------------------------------------

int CTSPIAddressInfo::AddForwardEntry(DWORD dwForwardMode, LPCWSTR lpszCaller, LPCWSTR lpszDestination,
                                      DWORD dwDestCountry) {
  // Mode 0 cancels forwarding: it drops the whole list and adds no entry. The -1 returned here is
  // also the result of a failed allocation, so a caller cannot tell the two cases apart.
  if (dwForwardMode == 0) {
    ClearForwardEntries();
    return -1;
  }
  auto* pEntry = new (std::nothrow) ForwardEntry;
  if (pEntry == nullptr) return -1;
  // This is the reference the list holds for as long as the entry is in m_arrForward.
  pEntry->AddRef();
  pEntry->dwForwardMode = dwForwardMode;
  pEntry->dwDestCountry = dwDestCountry;
  CServiceProvider* pSP = GetSP();
  // Null and empty text both skip the parsing and leave the entry's address list empty. An entry
  // without callers adds nothing to the caller total in CheckForwardRequest.
  if (lpszCaller != nullptr && *lpszCaller != u'\0')
    pSP->ParseDialableAddress(m_pLine, this, lpszCaller, pEntry->arrCallerAddress);
  if (lpszDestination != nullptr && *lpszDestination != u'\0')
    pSP->ParseDialableAddress(m_pLine, this, lpszDestination, pEntry->arrDestAddress);
  int index;
  {
    // Push and index are taken under one lock, so the index is that of this entry. The block ends
    // before the state change is reported.
    CObjectLockGuard lock(this);
    m_arrForward.push_back(pEntry);
    index = static_cast<int>(m_arrForward.size()) - 1;
  }
  OnAddressStateChange(LINEADDRESSSTATE_FORWARD);
  return index;
}

void CTSPIAddressInfo::ClearForwardEntries() {
  CObjectLockGuard lock(this);
  ReleaseForwardEntries(m_arrForward);
}

void CTSPIAddressInfo::ReplaceForwardEntries(ForwardEntryList&& entries) {
  ForwardEntryList old;
  {
    // Swapping under the lock lets readers see either the complete old list or the complete new
    // one. The old entries are released after the block, since that may destroy them.
    CObjectLockGuard lock(this);
    old.swap(m_arrForward);
    m_arrForward = std::move(entries);
  }
  ReleaseForwardEntries(old);
}

unsigned CTSPIAddressInfo::GetForwardEntryCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrForward.size());
}

LONG CTSPIAddressInfo::CheckForwardRequest(const ForwardEntryList* pEntries, LPDWORD pdwNumRings,
                                           DWORD dwNumAddresses) {
  TSP_ASSERT(pdwNumRings != NULL);
  const LINEADDRESSCAPS& caps = m_AddressCaps;
  // Forward makes one consultation call per request, so an address that forwards this way accepts
  // a single address at a time.
  if (dwNumAddresses > 1 && (caps.dwAddrCapFlags & LINEADDRCAPFLAGS_FWDCONSULT) != 0)
    return LINEERR_RESOURCEUNAVAIL;
  if (pEntries != nullptr) {
    if (pEntries->size() > caps.dwMaxForwardEntries) return LINEERR_INVALPARAM;
    size_t callers = 0;
    for (const ForwardEntry* pEntry : *pEntries) {
      if ((pEntry->dwForwardMode & caps.dwForwardModes) == 0) return LINEERR_INVALPARAM;
      callers += pEntry->arrCallerAddress.size();
    }
    // The limit applies to the callers of all entries together: entries with 2 and 3 callers count
    // as 5.
    if (callers > caps.dwMaxSpecificEntries) return LINEERR_INVALPARAM;
  }
  if (pdwNumRings == nullptr) return 0;
  // The ring count is corrected in place instead of refused. With a range of 2 to 10, 1 becomes 2
  // and 15 becomes 10; without the capability it becomes 0.
  if ((caps.dwAddrCapFlags & LINEADDRCAPFLAGS_FWDNUMRINGS) == 0)
    *pdwNumRings = 0;
  else if (*pdwNumRings < caps.dwMinFwdNumRings)
    *pdwNumRings = caps.dwMinFwdNumRings;
  else if (*pdwNumRings > caps.dwMaxFwdNumRings)
    *pdwNumRings = caps.dwMaxFwdNumRings;
  return 0;
}

// ---- calls -----------------------------------------------------------------------------------

bool CTSPIAddressInfo::SupportsMediaModes(DWORD dwMediaModes) const {
  const DWORD dwAvailable = m_AddressCaps.dwAvailableMediaModes;
  // An address that lists no media modes accepts any request. Otherwise the UNKNOWN bit is ignored
  // and does not count as a match.
  return dwAvailable == 0 || ((dwMediaModes & ~static_cast<DWORD>(LINEMEDIAMODE_UNKNOWN)) & dwAvailable) != 0;
}

LONG CTSPIAddressInfo::CheckCallParams(LPLINECALLPARAMS lpCallParams) {
  if (IsMonitored()) return LINEERR_CALLUNAVAIL;
  if (lpCallParams == nullptr) return LINEERR_INVALPOINTER;
  const LINEADDRESSCAPS& caps = m_AddressCaps;
  if (!SupportsMediaModes(lpCallParams->dwMediaMode)) return LINEERR_INVALMEDIAMODE;

  // Each call-parameter flag needs the address capability that offers it.
  struct FlagNeed {
    DWORD dwParamFlag;
    DWORD dwCapFlags;
  };
  static constexpr FlagNeed kNeeds[] = {
      {LINECALLPARAMFLAGS_SECURE, LINEADDRCAPFLAGS_SECURE},
      {LINECALLPARAMFLAGS_BLOCKID, LINEADDRCAPFLAGS_BLOCKIDDEFAULT | LINEADDRCAPFLAGS_BLOCKIDOVERRIDE},
      {LINECALLPARAMFLAGS_ORIGOFFHOOK, LINEADDRCAPFLAGS_ORIGOFFHOOK},
      {LINECALLPARAMFLAGS_DESTOFFHOOK, LINEADDRCAPFLAGS_DESTOFFHOOK},
  };
  // One of the listed capabilities is enough, so BLOCKID passes with either the default or the
  // override bit.
  for (const FlagNeed& need : kNeeds)
    if ((lpCallParams->dwCallParamFlags & need.dwParamFlag) != 0 && (caps.dwAddrCapFlags & need.dwCapFlags) == 0)
      return LINEERR_INVALCALLPARAMS;

  if ((lpCallParams->dwCallParamFlags & LINECALLPARAMFLAGS_PREDICTIVEDIAL) != 0) {
    if ((caps.dwAddrCapFlags & LINEADDRCAPFLAGS_PREDICTIVEDIALER) == 0) return LINEERR_INVALCALLPARAMS;
    if (lpCallParams->dwPredictiveAutoTransferStates != 0 &&
        (lpCallParams->dwPredictiveAutoTransferStates & caps.dwPredictiveAutoTransferStates) == 0)
      return LINEERR_INVALCALLPARAMS;
    // A timeout above the maximum is lowered in the caller's own structure: 60 against a maximum
    // of 30 becomes 30. A maximum of 0 refuses any nonzero timeout.
    if (lpCallParams->dwNoAnswerTimeout > caps.dwMaxNoAnswerTimeout) {
      if (caps.dwMaxNoAnswerTimeout == 0) return LINEERR_INVALCALLPARAMS;
      lpCallParams->dwNoAnswerTimeout = caps.dwMaxNoAnswerTimeout;
    }
  }
  // A maximum of 0 means that no size limit is checked here.
  if (caps.dwMaxCallDataSize != 0 && lpCallParams->dwCallDataSize > caps.dwMaxCallDataSize)
    return LINEERR_INVALCALLPARAMS;
  if (m_AddressStatus.dwNumActiveCalls >= caps.dwMaxNumActiveCalls) return LINEERR_CALLUNAVAIL;
  return 0;
}
