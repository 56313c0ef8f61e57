// TSPI media-service-provider functions (TAPI 3.0). Not exported: the provider offers no media
// service provider.
#include "entry_internal.h"

extern "C" {

LONG TSPIAPI TSPI_lineCreateMSPInstance(HDRVLINE hdLine, DWORD dwAddressID, HTAPIMSPLINE htMSPLine,
                                        LPHDRVMSPLINE lphdMSPLine) {
  return WithLine(hdLine, [&](CTSPILineConnection* pLine) {
    return WithAddress(pLine, dwAddressID,
                       [&](CTSPIAddressInfo* pAddr) { return pAddr->CreateMSPInstance(htMSPLine, lphdMSPLine); });
  });
}

LONG TSPIAPI TSPI_lineCloseMSPInstance(HDRVMSPLINE hdMSPLine) {
  auto pMSP = MSPFromHandle(hdMSPLine);
  return pMSP ? pMSP->Close() : LINEERR_INVALPOINTER;
}

LONG TSPIAPI TSPI_lineMSPIdentify(DWORD dwDeviceID, GUID* pCLSID) {
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) { return pLine->MSPIdentify(pCLSID); });
}

LONG TSPIAPI TSPI_lineReceiveMSPData(HDRVLINE hdLine, HDRVCALL hdCall, HDRVMSPLINE hdMSPLine, LPVOID pBuffer,
                                     DWORD dwSize) {
  return WithLine(hdLine, [&](CTSPILineConnection*) {
    auto pMSP = MSPFromHandle(hdMSPLine);
    if (!pMSP) return LINEERR_INVALPOINTER;
    // Data about a call, or (without a call) about the address the driver serves.
    if (hdCall == nullptr) return pMSP->ReceiveData(nullptr, pBuffer, dwSize);
    return WithCall(hdCall, [&](CTSPICallAppearance* pCall) { return pMSP->ReceiveData(pCall, pBuffer, dwSize); });
  });
}

}  // extern "C"
