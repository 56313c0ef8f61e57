// CTSPLine: transfer, redirect, pickup and park. Not handled yet: each request fails rather
// than report a success that did nothing.
#include "line_tsp.h"
#include "request.h"

namespace {
bool Refuse(CTSPLine& line, CTSPIRequest* pRequest) {
  line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  return true;
}
}  // namespace

bool CTSPLine::OnRedirect(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnBlindTransfer(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnSetupTransfer(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnCompleteTransfer(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnPickup(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnPark(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnUnpark(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
