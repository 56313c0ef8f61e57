// CTSPICallAppearance: digit and tone generation (lineGenerateDigits, lineGenerateTone). A new
// generation replaces the one under way, which TAPI learns was cancelled; the call reports a
// finished one when its request completes (call_requests.cpp).
#include <algorithm>
#include <new>
#include <vector>

#include "call.h"
#include "line.h"
#include "objlock.h"
#include "rt_media.h"
#include "tracelog.h"

namespace {

// The result a replaced generation completes with; its failure step tells TAPI it was cancelled.
constexpr LONG kReplacedGeneration = static_cast<LONG>(0xFFFFFFEF);

// Cancels the call's generations of that type, then queues the new one (0, or
// LINEERR_OPERATIONFAILED when it could not be queued).
LONG ReplaceGeneration(CTSPICallAppearance& call, DWORD dwRequestType, CTSPIRequest* pRequest) {
  if (CTSPILineConnection* pLine = call.GetLineOwner())
    pLine->RemovePendingRequests(&call, dwRequestType, kReplacedGeneration);
  return call.AddAsynchRequest(pRequest) ? 0 : LINEERR_OPERATIONFAILED;
}

}  // namespace

LONG CTSPICallAppearance::GenerateDigits(DWORD dwEndToEndID, DWORD dwDigitMode, LPCWSTR lpszDigits, DWORD dwDuration) {
  if ((GetCallFeatures() & LINECALLFEATURE_GENERATEDIGITS) == 0) return LINEERR_OPERATIONUNAVAIL;
  const CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr) return LINEERR_OPERATIONUNAVAIL;
  const LINEDEVCAPS& caps = pLine->GetLineDevCaps();
  if ((dwDigitMode & ~caps.dwGenerateDigitModes) != 0) return LINEERR_INVALDIGITMODE;
  // One mode at a time.
  if (dwDigitMode != LINEDIGITMODE_PULSE && dwDigitMode != LINEDIGITMODE_DTMF) return LINEERR_INVALPARAM;
  dwDuration = std::max(dwDuration, caps.MinDialParams.dwDigitDuration);
  dwDuration = std::min(dwDuration, caps.MaxDialParams.dwDigitDuration);
  return ReplaceGeneration(*this, REQUEST_GENERATEDIGITS,
                           new RTGenerateDigits(this, dwEndToEndID, dwDigitMode, lpszDigits, dwDuration));
}

LONG CTSPICallAppearance::GenerateTone(DWORD dwEndToEndID, DWORD dwToneMode, DWORD dwDuration, DWORD dwNumTones,
                                       LPLINEGENERATETONE const lpTones) {
  if ((GetCallFeatures() & LINECALLFEATURE_GENERATETONE) == 0) return LINEERR_OPERATIONUNAVAIL;
  const CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr) return LINEERR_OPERATIONUNAVAIL;
  const LINEDEVCAPS& caps = pLine->GetLineDevCaps();
  if ((dwToneMode & ~caps.dwGenerateToneModes) != 0) return LINEERR_INVALTONEMODE;
  if (dwNumTones > caps.dwGenerateToneMaxNumFreq) return LINEERR_INVALTONE;
  std::vector<LINEGENERATETONE> arrTones;
  if (lpTones != nullptr) {
    try {
      arrTones.assign(lpTones, lpTones + dwNumTones);
    } catch (const std::bad_alloc&) {
      return LINEERR_NOMEM;
    }
  }
  return ReplaceGeneration(*this, REQUEST_GENERATETONE,
                           new RTGenerateTone(this, dwEndToEndID, dwToneMode, dwDuration, std::move(arrTones)));
}
