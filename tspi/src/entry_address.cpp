// TSPI address functions, and the dialable-destination check the address and call functions
// share.
#include "entry_internal.h"

// Resolves a line by device id or handle, then the address by its id, and forwards the request to
// that address object, whose result goes back to TAPI. A transfer starts from two calls instead
// and takes the address from the first. Requests that carry a destination turn it into a dial
// string list here first, with 0 meaning that it was accepted. The address may be null, in which
// case the provider's check gets neither line nor address.
LONG CheckDialableNumber(CTSPIAddressInfo* pAddr, const std::u16string& strDest, DWORD dwCountryCode,
                         DialStringList& list) {
  CTSPILineConnection* pLine = pAddr != nullptr ? pAddr->GetLineOwner() : nullptr;
  return GetSP()->CheckDialableNumber(pLine, pAddr, strDest.c_str(), dwCountryCode, list);
}

extern "C" {

LONG TSPIAPI TSPI_lineGetAddressCaps(DWORD dwDeviceID, DWORD dwAddressID, DWORD dwTSPIVersion, DWORD dwExtVersion,
                                     LPLINEADDRESSCAPS lpAddressCaps) {
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) {
    return WithAddress(pLine, dwAddressID, [&](CTSPIAddressInfo* pAddr) {
      return pAddr->FillAddressCaps(dwTSPIVersion, dwExtVersion, lpAddressCaps);
    });
  });
}

LONG TSPIAPI TSPI_lineGetAddressStatus(HDRVLINE hdLine, DWORD dwAddressID, LPLINEADDRESSSTATUS lpAddressStatus) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    return WithCheckedAddress(pLine, dwAddressID,
                              [&](CTSPIAddressInfo* pAddr) { return pAddr->FillAddressStatus(lpAddressStatus); });
  });
}

LONG TSPIAPI TSPI_linePickup(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HTAPICALL htCall,
                             LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress, LPCWSTR lpszGroupID) {
  // Both strings are built before the look-ups and outlive the nested lambdas, which capture them
  // by reference.
  const std::u16string strDest = MakeWString(lpszDestAddress);
  const std::u16string strGroup = MakeWString(lpszGroupID);
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    return WithAddress(pLine, dwAddressID, [&](CTSPIAddressInfo* pAddr) {
      // An empty destination means a pickup without a number.
      DialStringList list;
      LONG lResult = CheckDialableNumber(pAddr, strDest, 0, list);
      // A failed check counts only when a number was given. With an empty destination the error is
      // dropped and Pickup runs with the list as the check left it; a rejected non-empty number
      // returns here and never reaches the address.
      if (lResult != 0 && !strDest.empty()) return lResult;
      return pAddr->Pickup(dwRequestID, htCall, lphdCall, list, strGroup);
    });
  });
}

LONG TSPIAPI TSPI_lineCompleteTransfer(DRV_REQUESTID dwRequestID, HDRVCALL hdCall, HDRVCALL hdConsultCall,
                                       HTAPICALL htConfCall, LPHDRVCALL lphdConfCall, DWORD dwTransferMode) {
  return WithCalls(hdCall, hdConsultCall, [&](CTSPICallAppearance* pCall, CTSPICallAppearance* pConsult) {
    CTSPIAddressInfo* pAddr = pCall->GetAddressOwner();
    // A call that belongs to no address cannot be transferred, and this is reported as a bad call
    // handle. Only the first call's address is consulted; the consultation call is passed along as
    // an argument.
    if (pAddr == nullptr) return LINEERR_INVALCALLHANDLE;
    return pAddr->CompleteTransfer(pCall, dwRequestID, pConsult, htConfCall, lphdConfCall, dwTransferMode);
  });
}

// ---- not exported ---------------------------------------------------------------------------

LONG TSPIAPI TSPI_lineUnpark(DRV_REQUESTID dwRequestID, HDRVLINE hdLine, DWORD dwAddressID, HTAPICALL htCall,
                             LPHDRVCALL lphdCall, LPCWSTR lpszDestAddress) {
  const std::u16string strDest = MakeWString(lpszDestAddress);
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    return WithAddress(pLine, dwAddressID, [&](CTSPIAddressInfo* pAddr) {
      DialStringList list;
      LONG lResult = CheckDialableNumber(pAddr, strDest, 0, list);
      // Unlike in a pickup, any non-zero result ends the request, even for an empty destination.
      return lResult != 0 ? lResult : pAddr->Unpark(dwRequestID, htCall, lphdCall, list);
    });
  });
}

}  // extern "C"
