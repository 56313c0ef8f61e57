// CTSPLine: lineHold, lineUnhold and lineSwapHold. Not handled yet: each request fails rather
// than report a success that did nothing.
#include "line_tsp.h"
#include "request.h"

namespace {
bool Refuse(CTSPLine& line, CTSPIRequest* pRequest) {
  line.CompleteRequest(pRequest, LINEERR_OPERATIONFAILED);
  return true;
}
}  // namespace

bool CTSPLine::OnHoldRequest(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnHoldCB(CTSPIRequest*, DWORD, const PBXCallInfo*) { return true; }
bool CTSPLine::OnUnholdRequest(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnRetrieveCB(CTSPIRequest*, DWORD, const PBXCallInfo*) { return true; }
bool CTSPLine::OnSwapHold(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnHold(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnHoldByPark(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnUnhold(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
bool CTSPLine::OnRetrieveFromPark(CTSPIRequest* pRequest, LPCVOID) { return Refuse(*this, pRequest); }
