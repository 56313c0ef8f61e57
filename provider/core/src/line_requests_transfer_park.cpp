// CTSPLine::OnPark and CTSPLine::OnUnpark. A call is parked, non-directed only, by sending it
// to the device's park line (UserRedirect); unparking is not offered.
//
// A park the PBX accepted waits for the request's next run (the next timer tick) and then
// completes with success, the park line's number in the caller's VARSTRING: the number to
// unpark the call from.
#include "call_tsp.h"
#include "device_tsp.h"
#include "entry.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "rt_callctl.h"
#include "tracelog.h"

namespace {

LONG Park(const CTSPLine& line, const CTSPCall* pCall, const RTPark& request, const CTSPLine* pParkLine) {
  if (pParkLine == nullptr) return LINEERR_RESOURCEUNAVAIL;
  if (request.GetParkMode() != LINEPARKMODE_NONDIRECTED) return LINEERR_INVALPARKMODE;
  PBX* pPBX = linereq::PbxOf(line);
  if (pPBX == nullptr || pCall == nullptr) return LINEERR_OPERATIONFAILED;
  return pPBX->UserRedirect(static_cast<int>(pCall->GetOperatingHandle()), nullptr, pParkLine->GetE164().c_str(),
                            nullptr)
             ? 0
             : LINEERR_OPERATIONFAILED;
}

// The park line's number as the non-directed park address (a Unicode string); a structure too
// small for it learns the size it needs.
void FillParkAddress(LPVARSTRING lpAddress, const std::u16string& number) {
  if (lpAddress == nullptr || lpAddress->dwTotalSize < sizeof(VARSTRUCT_HEADER)) return;
  const auto dwText = static_cast<DWORD>(number.empty() ? 0 : (number.size() + 1) * sizeof(WCHAR));
  if (lpAddress->dwTotalSize < sizeof(VARSTRING)) {
    lpAddress->dwNeededSize = sizeof(VARSTRING) + dwText;
    lpAddress->dwUsedSize = sizeof(VARSTRUCT_HEADER);
    return;
  }
  lpAddress->dwNeededSize = lpAddress->dwUsedSize = sizeof(VARSTRING);
  lpAddress->dwStringFormat = STRINGFORMAT_UNICODE;
  lpAddress->dwStringOffset = lpAddress->dwStringSize = 0;
  AddStringBlock(lpAddress, lpAddress->dwStringOffset, lpAddress->dwStringSize, number);
}

const CTSPLine* ParkLineOf(const CTSPLine& line) {
  const CTSPDevice* pDevice = line.GetTSPDevice();
  return pDevice != nullptr ? dynamic_cast<const CTSPLine*>(pDevice->GetParkLine()) : nullptr;
}

}  // namespace

bool CTSPLine::OnPark(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  CObjectLockGuard lockLine(this);
  const auto* pPark = dynamic_cast<const RTPark*>(pRequest);
  if (pPark == nullptr) return false;
  if (pRequest->EnterState(REQSTATE_INITIAL, REQSTATE_PROCESSING)) {
    DebugTrace(TRC_STILLWAITING, u"linePark(to=%s, mode=0x%x)",
               pPark->GetDirectedAddress().empty() ? u"(non-directed)" : pPark->GetDirectedAddress().c_str(),
               pPark->GetParkMode());
    const LONG lResult = Park(*this, dynamic_cast<const CTSPCall*>(pRequest->GetCallInfo()), *pPark, ParkLineOf(*this));
    if (lResult != 0)
      CompleteRequest(pRequest, lResult);
    else
      pRequest->SetState(linereq::kStateWaitResult);
    return true;
  }
  if (!pRequest->EnterState(linereq::kStateWaitResult, REQSTATE_PROCESSING)) return false;
  // The park line may have gone since; the number the call was sent to is then unknown.
  const CTSPLine* pParkLine = ParkLineOf(*this);
  FillParkAddress(pPark->GetNonDirectedAddress(), pParkLine != nullptr ? pParkLine->GetE164() : std::u16string());
  CompleteRequest(pRequest, 0);
  return true;
}

bool CTSPLine::OnUnpark(CTSPIRequest* pRequest, LPCVOID) {
  CObjectLockGuard lockDevice(GetDeviceInfo());
  if (!pRequest->EnterState(REQSTATE_INITIAL, 1)) return false;
  DebugTrace(TRC_STILLWAITING, u"lineUnpark()");
  CompleteRequest(pRequest, LINEERR_INVALCALLPRIVILEGE);
  return true;
}
