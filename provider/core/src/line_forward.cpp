// CTSPLine: lineForward, the forwarding status, Admin commands and device-specific requests.
// Not handled yet: forwarding fails rather than report a success that did nothing.
#include "line_tsp.h"
#include "request.h"

bool CTSPLine::OnForward(CTSPIRequest* pRequest, LPCVOID) {
  CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  return true;
}
void CTSPLine::ReadForwardStatus(bool, DWORD) {}
bool CTSPLine::SendUpdateCommand(const std::string&, std::string&) { return false; }
LONG CTSPLine::DevSpecific(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestID,
                           LPVOID lpParams, DWORD dwSize) {
  return CTSPILineConnection::DevSpecific(pAddr, pCall, dwRequestID, lpParams, dwSize);
}
LONG CTSPLine::DevSpecificFeature(DWORD dwFeature, DRV_REQUESTID dwRequestID, LPVOID lpParams, DWORD dwSize) {
  return CTSPILineConnection::DevSpecificFeature(dwFeature, dwRequestID, lpParams, dwSize);
}
LONG CTSPLine::DevSpecificDispatch(DWORD, DRV_REQUESTID, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPLine::LoginRequest(LPCVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
std::string CTSPLine::GetTrunkPrefix(const char* pszDefault) const { return pszDefault; }
