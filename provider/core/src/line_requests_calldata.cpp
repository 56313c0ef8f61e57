// CTSPLine::OnSetCallData: call data set on one leg reaches the other legs of its conference.
#include "call_tsp.h"
#include "device.h"
#include "line_requests.h"
#include "line_tsp.h"
#include "objlock.h"
#include "rt_callctl.h"
#include "tsp_provider.h"

bool CTSPLine::OnSetCallData(CTSPIRequest* pRequest, LPCVOID) {
  if (!pRequest->EnterState(REQSTATE_INITIAL, linereq::kStateFire)) return true;
  {
    CObjectLockGuard lockDevice(GetDeviceInfo());
    auto* pCall = dynamic_cast<CTSPCall*>(pRequest->GetCallInfo());
    const auto* pData = dynamic_cast<const RTSetCallData*>(pRequest);
    CTSPServiceProvider* pProvider = linereq::Provider();
    // The requesting call takes the data itself when the request completes.
    if (pCall != nullptr && pData != nullptr && pProvider != nullptr)
      pProvider->ShareCallData(pCall, pData->GetData(), pData->GetSize());
  }
  CompleteRequest(pRequest, 0);
  return true;
}
