// CTSPICallAppearance: digit gathering (lineGatherDigits) and the digits the provider detects on
// the call, which also feed digit monitoring and the digit entries of the media control.
#include <memory>
#include <new>

#include "call.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "provider.h"
#include "rt_media.h"
#include "tracelog.h"

namespace {

// Collects the digits detected on a call into a buffer TAPI supplies, until the buffer fills, a
// termination digit arrives, a time-out passes or TAPI cancels. GatherDigits checks the request
// and stores it in m_lpGather, OnDigit fills it, CheckGatherTimeouts watches it from the call's
// timer, and these endings go through EndGatherDigits, which sends LINE_GATHERDIGITS. The object
// lock guards m_lpGather and is taken again by nested calls, so it has to be re-entrant.
constexpr char16_t kPulseDigits[] = u"0123456789";
constexpr char16_t kDtmfDigits[] = u"0123456789ABCD*#";

bool OneOf(char16_t c, const char16_t* pszAllowed) {
  for (; *pszAllowed != 0; ++pszAllowed)
    if (*pszAllowed == c) return true;
  return false;
}

// Every termination digit must be one the digit modes can carry.
bool TerminationDigitsFit(DWORD dwDigitModes, const std::u16string& strDigits) {
  // With both modes set a digit must be in both tables: "5" passes, but "#" is refused because
  // pulse dialling cannot carry it. An empty list passes.
  for (char16_t c : strDigits) {
    if ((dwDigitModes & LINEDIGITMODE_PULSE) != 0 && !OneOf(c, kPulseDigits)) return false;
    if ((dwDigitModes & LINEDIGITMODE_DTMF) != 0 && !OneOf(c, kDtmfDigits)) return false;
  }
  return true;
}

// Zero means no time-out and skips the range check; both limits are themselves allowed.
bool TimeoutFits(DWORD dwTimeout, const LINEDEVCAPS& caps) {
  return dwTimeout == 0 || (dwTimeout >= caps.dwGatherDigitsMinTimeout && dwTimeout <= caps.dwGatherDigitsMaxTimeout);
}

}  // namespace

LONG CTSPICallAppearance::GatherDigits(DWORD dwEndToEndID, DWORD dwDigitModes, LPWSTR lpsDigits, DWORD dwNumDigits,
                                       LPCWSTR lpszTerminationDigits, DWORD dwFirstDigitTimeout,
                                       DWORD dwInterDigitTimeout) {
  if ((GetCallFeatures() & LINECALLFEATURE_GATHERDIGITS) == 0) return LINEERR_OPERATIONUNAVAIL;
  // No buffer: TAPI cancels the gathering under way.
  if (lpsDigits == nullptr) {
    EndGatherDigits(LINEGATHERTERM_CANCEL);
    return 0;
  }
  // OnDigit stores a digit before it compares the count with the size, so a size of zero must not
  // get past here.
  if (dwNumDigits == 0) return LINEERR_INVALPARAM;
  CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr) return LINEERR_OPERATIONUNAVAIL;
  const LINEDEVCAPS& caps = pLine->GetLineDevCaps();
  if (!TimeoutFits(dwFirstDigitTimeout, caps) || !TimeoutFits(dwInterDigitTimeout, caps)) return LINEERR_INVALTIMEOUT;
  if ((dwDigitModes & ~caps.dwMonitorDigitModes) != 0) return LINEERR_INVALDIGITMODE;

  auto pGather = std::unique_ptr<DigitGatherInfo>(new (std::nothrow) DigitGatherInfo);
  if (pGather == nullptr) return LINEERR_NOMEM;
  pGather->strTerminationDigits = lpszTerminationDigits != nullptr ? lpszTerminationDigits : u"";
  if (!TerminationDigitsFit(dwDigitModes, pGather->strTerminationDigits)) return LINEERR_INVALDIGITS;
  pGather->dwEndToEndID = dwEndToEndID;
  pGather->dwDigitModes = dwDigitModes;
  pGather->lpBuffer = lpsDigits;
  pGather->dwSize = dwNumDigits;
  pGather->dwFirstDigitTimeout = dwFirstDigitTimeout;
  pGather->dwInterDigitTimeout = dwInterDigitTimeout;
  // The first-digit time-out runs from this tick, as no digit has arrived yet.
  pGather->dwLastTime = GetTickCount();
  {
    // A gathering under way is replaced without telling TAPI.
    CObjectLockGuard lock(this);
    m_lpGather = std::move(pGather);
  }
  // CheckGatherTimeouts runs only from the call's timer work, so without this a gathering with
  // time-outs would wait for digits for ever.
  GetSP()->AddTimedCall(this);
  return 0;
}

void CTSPICallAppearance::EndGatherDigits(DWORD dwTermination) {
  CObjectLockGuard lock(this);
  if (m_lpGather == nullptr || m_htCall == nullptr) return;
  TSP_ASSERT(m_lpGather->lpBuffer != NULL);
  // Read before the reset below frees the gathering, since the event still needs it.
  const DWORD dwEndToEndID = m_lpGather->dwEndToEndID;
  m_lpGather.reset();
  if (CTSPILineConnection* pLine = GetLineOwner())
    pLine->Send_TAPI_Event(this, LINE_GATHERDIGITS, dwTermination, dwEndToEndID, GetTickCount());
}

bool CTSPICallAppearance::IsGatheringDigits() const {
  CObjectLockGuard lock(this);
  return m_lpGather != nullptr;
}

void CTSPICallAppearance::OnDigit(DWORD dwDigitMode, char cDigit) {
  WCHAR cWide = 0;
  if (MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, &cDigit, 1, &cWide, 1) == 1) OnDigit(dwDigitMode, cWide);
}

// One digit can serve all three uses in turn: the monitoring event, the gathering and the media
// control. The lock is held throughout, so the gathering cannot be replaced between the check and
// the write.
void CTSPICallAppearance::OnDigit(DWORD dwDigitMode, WCHAR cDigit) {
  CObjectLockGuard lock(this);
  if (m_htCall == nullptr) return;
  CTSPILineConnection* pLine = GetLineOwner();
  if (pLine != nullptr && (m_CallInfo.dwMonitorDigitModes & dwDigitMode) != 0)
    pLine->Send_TAPI_Event(this, LINE_MONITORDIGITS, cDigit, dwDigitMode, GetTickCount());

  if (m_lpGather != nullptr && (m_lpGather->dwDigitModes & dwDigitMode) != 0) {
    DigitGatherInfo& gather = *m_lpGather;
    // The index stays in range because the gathering ends as soon as the count reaches the size:
    // with a size of 4, the fourth digit goes to index 3 and ends it. No terminating null is
    // written. A last digit that is also a termination digit is reported as a full buffer.
    gather.lpBuffer[gather.dwCount++] = cDigit;
    gather.dwLastTime = GetTickCount();
    // A termination digit stays in the buffer.
    if (gather.dwCount == gather.dwSize)
      EndGatherDigits(LINEGATHERTERM_BUFFERFULL);
    else if (gather.strTerminationDigits.find(cDigit) != std::u16string::npos)
      EndGatherDigits(LINEGATHERTERM_TERMDIGIT);
  }

  if (const MediaControlInfo* pMediaControl = m_MediaControl.Get()) {
    for (const LINEMEDIACONTROLDIGIT& entry : pMediaControl->arrDigits)
      if (entry.dwDigit == cDigit) OnMediaControl(entry.dwMediaControl);
  }
}

// The time-outs of the gathering under way, at the timer's tick dwNow.
void CTSPICallAppearance::CheckGatherTimeouts(DWORD dwNow) {
  if (m_lpGather == nullptr) return;
  const DigitGatherInfo& gather = *m_lpGather;
  // With time-outs of 5000 and 2000, an empty gathering ends 5000 ms after it began, and one
  // holding "12" ends 2000 ms after the "2". The caller must hold the lock, as OnTimer does.
  const DWORD dwTimeout = gather.dwCount != 0 ? gather.dwInterDigitTimeout : gather.dwFirstDigitTimeout;
  if (dwTimeout == 0 || !platform::TickSpanPassed(gather.dwLastTime, dwNow, dwTimeout)) return;
  EndGatherDigits(gather.dwCount != 0 ? LINEGATHERTERM_INTERTIMEOUT : LINEGATHERTERM_FIRSTTIMEOUT);
}
