// CTSPICallAppearance: monitoring of digits, media modes and tones (lineMonitorDigits,
// lineMonitorMedia, lineMonitorTones) and what the call does when the provider detects a media
// mode or a tone: the LINE_MONITOR* events and the media-control entries that act on them.
#include <algorithm>
#include <new>

#include "call.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "provider.h"
#include "rt_media.h"
#include "tracelog.h"

namespace {

// Keeps what TAPI wants monitored on a call and turns detected media modes and tones into
// LINE_MONITOR* events and media-control actions. The Monitor* methods check a request against the
// line's capabilities and store it; OnMediaDetected and OnToneDetected later compare detections
// with what is stored. A match without a duration acts at once, while one with a duration waits in
// m_lstTimedEvents for the call's timer. That list, the tone lists and the mode masks are shared
// under the object lock, which nested calls take again.
DWORD CountFrequencies(const LINEMONITORTONE& tone) {
  return (tone.dwFrequency1 != 0 ? 1 : 0) + (tone.dwFrequency2 != 0 ? 1 : 0) + (tone.dwFrequency3 != 0 ? 1 : 0);
}

// A template because monitored tones and media-control tones are different structures with the
// same frequency fields. What counts as a match is left to the provider's TonesMatch.
template <class Tone>
bool ToneHeard(const Tone& tone, DWORD dwFreq1, DWORD dwFreq2, DWORD dwFreq3) {
  return GetSP()->TonesMatch(tone.dwFrequency1, tone.dwFrequency2, tone.dwFrequency3, dwFreq1, dwFreq2, dwFreq3);
}

}  // namespace

// ---- what TAPI monitors ------------------------------------------------------------------

LONG CTSPICallAppearance::MonitorDigits(DWORD dwDigitModes) {
  if ((GetCallFeatures() & LINECALLFEATURE_MONITORDIGITS) == 0) return LINEERR_OPERATIONUNAVAIL;
  const CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr || (dwDigitModes & ~pLine->GetLineDevCaps().dwMonitorDigitModes) != 0)
    return LINEERR_INVALDIGITMODE;
  // A mask of zero passes the check above and turns digit monitoring off.
  SetMonitorDigitModes(dwDigitModes);
  return 0;
}

LONG CTSPICallAppearance::MonitorMedia(DWORD dwMediaModes) {
  if ((GetCallFeatures() & LINECALLFEATURE_MONITORMEDIA) == 0) return LINEERR_OPERATIONUNAVAIL;
  const CTSPILineConnection* pLine = GetLineOwner();
  if (pLine == nullptr || (dwMediaModes & ~pLine->GetLineDevCaps().dwMediaModes) != 0) return LINEERR_INVALMEDIAMODE;
  SetMonitorMediaModes(dwMediaModes);
  return 0;
}

void CTSPICallAppearance::SetMonitorDigitModes(DWORD dwDigitModes) {
  CObjectLockGuard lock(this);
  // Setting the same modes again must not tell TAPI of a change that did not happen.
  if (m_CallInfo.dwMonitorDigitModes == dwDigitModes) return;
  m_CallInfo.dwMonitorDigitModes = dwDigitModes;
  OnCallInfoChange(LINECALLINFOSTATE_MONITORMODES);
}

void CTSPICallAppearance::SetMonitorMediaModes(DWORD dwMediaModes) {
  CObjectLockGuard lock(this);
  if (m_CallInfo.dwMonitorMediaModes == dwMediaModes) return;
  m_CallInfo.dwMonitorMediaModes = dwMediaModes;
  OnCallInfoChange(LINECALLINFOSTATE_MONITORMODES);
}

LONG CTSPICallAppearance::MonitorTones(DWORD dwToneListID, LPLINEMONITORTONE const lpToneList, DWORD dwNumEntries) {
  const CTSPILineConnection* pLine = GetLineOwner();
  if ((GetCallFeatures() & LINECALLFEATURE_MONITORTONES) == 0 || pLine == nullptr ||
      pLine->GetLineDevCaps().dwMonitorToneMaxNumFreq == 0)
    return LINEERR_OPERATIONUNAVAIL;
  const LINEDEVCAPS& caps = pLine->GetLineDevCaps();

  // Held from the search to the end, because the iterator found below is valid only while nobody
  // else changes the list.
  CObjectLockGuard lock(this);
  const auto existing = std::find_if(m_arrMonitorTones.begin(), m_arrMonitorTones.end(),
                                     [&](const ToneMonitorInfo& m) { return m.dwToneListID == dwToneListID; });
  // No tones: TAPI stops the list of that id.
  if (lpToneList == nullptr || dwNumEntries == 0) {
    if (existing == m_arrMonitorTones.end()) return LINEERR_INVALTONELIST;
    m_arrMonitorTones.erase(existing);
    return 0;
  }
  if (dwNumEntries > caps.dwMonitorToneMaxNumEntries) return LINEERR_INVALTONE;
  // Only non-zero frequencies count: with a limit of 2, a tone of 440, 480 and 0 passes, and one
  // with three frequencies is refused. All entries are checked before anything changes, so a
  // refused list leaves the earlier one of that id in force.
  for (DWORD i = 0; i < dwNumEntries; ++i)
    if (CountFrequencies(lpToneList[i]) > caps.dwMonitorToneMaxNumFreq) return LINEERR_INVALTONE;
  try {
    // The copy is made before the old list is erased, so running out of memory here loses nothing.
    // After an erase the vector has room to spare, and the push_back needs no new memory.
    ToneMonitorInfo monitor{dwToneListID, std::vector<LINEMONITORTONE>(lpToneList, lpToneList + dwNumEntries)};
    // A list given again goes to the end, as a new one would.
    if (existing != m_arrMonitorTones.end()) m_arrMonitorTones.erase(existing);
    m_arrMonitorTones.push_back(std::move(monitor));
  } catch (const std::bad_alloc&) {
    return LINEERR_NOMEM;
  }
  return 0;
}

void CTSPICallAppearance::RemoveToneMonitoring() {
  CObjectLockGuard lock(this);
  m_arrMonitorTones.clear();
  // Reports still waiting belong to the lists just cleared and would otherwise reach TAPI later.
  // Waiting tone actions stay, as they come from the media control.
  std::erase_if(m_lstTimedEvents,
                [](const CallTimedEvent& event) { return event.dwKind == CallTimedEvent::ToneReport; });
}

void CTSPICallAppearance::OnTone(DWORD dwToneListID, DWORD dwAppSpecific) {
  CTSPILineConnection* pLine = GetLineOwner();
  // A delayed report can come due after Close has cleared the call handle; it is then dropped.
  if (pLine == nullptr || GetCallHandle() == nullptr) return;
  pLine->Send_TAPI_Event(this, LINE_MONITORTONE, dwAppSpecific, dwToneListID, GetTickCount());
}

// ---- detection -----------------------------------------------------------------------------

void CTSPICallAppearance::OnMediaDetected(DWORD dwMediaMode) {
  CObjectLockGuard lock(this);
  if (m_htCall == nullptr) return;
  CTSPILineConnection* pLine = GetLineOwner();
  TSP_ASSERT(pLine != NULL);
  if (pLine == nullptr) return;
  // The unknown bit says nothing about what was heard, so a detection of that bit alone ends below
  // without an event or action.
  const DWORD dwModes = dwMediaMode & ~static_cast<DWORD>(LINEMEDIAMODE_UNKNOWN);
  TSP_ASSERT((pLine->GetLineDevCaps().dwMediaModes & dwModes) == dwModes);
  if (dwModes == 0) return;

  const DWORD dwMonitored = m_CallInfo.dwMonitorMediaModes;
  // Every detected mode must be monitored: if only DATAMODEM is monitored, a detection of
  // DATAMODEM and G3FAX together sends no event. The media-control entries below need just one
  // mode in common.
  if (dwMonitored != 0 && (dwMonitored & dwModes) == dwModes)
    pLine->Send_TAPI_Event(this, LINE_MONITORMEDIA, dwModes, 0, GetTickCount());

  const MediaControlInfo* pMediaControl = m_MediaControl.Get();
  if (pMediaControl == nullptr) return;
  // A media action waiting for its mode to last is void once another mode is heard.
  std::erase_if(m_lstTimedEvents, [dwModes](const CallTimedEvent& event) {
    // dwValue2 holds the modes of the entry that queued the action. An action waiting on DATAMODEM
    // is removed when G3FAX is heard, but stays if its entry names both.
    return event.dwKind == CallTimedEvent::MediaAction && (event.dwValue2 & dwModes) != dwModes;
  });
  for (const LINEMEDIACONTROLMEDIA& entry : pMediaControl->arrMedia) {
    if ((entry.dwMediaModes & dwModes) == 0) continue;
    if (entry.dwDuration != 0)
      AddTimedEvent(
          {CallTimedEvent::MediaAction, GetTickCount(), entry.dwDuration, entry.dwMediaControl, entry.dwMediaModes});
    else
      OnMediaControl(entry.dwMediaControl);
  }
}

void CTSPICallAppearance::OnToneDetected(DWORD dwFreq1, DWORD dwFreq2, DWORD dwFreq3) {
  CObjectLockGuard lock(this);
  // A new tone ends whatever waited for the last one to last; what was due still happens.
  std::vector<CallTimedEvent> pending;
  // Emptying the member list first keeps events that the actions below may add apart from the old
  // ones being walked.
  pending.swap(m_lstTimedEvents);
  const DWORD dwNow = GetTickCount();
  // The timer may not have come round yet for an event already due. For a 500 ms tone queued at
  // tick 10000, a new tone at 10300 discards it, while one at 10600 still runs it here.
  for (const CallTimedEvent& event : pending)
    if (event.dwKind != CallTimedEvent::MediaAction && event.IsDue(dwNow)) RunTimedEvent(event);

  if (const MediaControlInfo* pMediaControl = m_MediaControl.Get()) {
    for (const LINEMEDIACONTROLTONE& entry : pMediaControl->arrTones) {
      if (!ToneHeard(entry, dwFreq1, dwFreq2, dwFreq3)) continue;
      // The duration is counted from dwNow, the same tick for all entries this tone matches, and
      // the next detected tone cuts the wait short.
      if (entry.dwDuration != 0)
        AddTimedEvent({CallTimedEvent::ToneAction, dwNow, entry.dwDuration, entry.dwMediaControl, 0});
      else
        OnMediaControl(entry.dwMediaControl);
    }
  }
  // Reports may change the list (an override may stop monitoring): walk a copy.
  const std::vector<ToneMonitorInfo> monitors = m_arrMonitorTones;
  // There is no stop at the first match: a tone found in two lists, or twice in one, is reported
  // for each entry with that entry's own dwAppSpecific.
  for (const ToneMonitorInfo& monitor : monitors) {
    for (const LINEMONITORTONE& tone : monitor.arrTones) {
      if (!ToneHeard(tone, dwFreq1, dwFreq2, dwFreq3)) continue;
      if (tone.dwDuration != 0)
        AddTimedEvent({CallTimedEvent::ToneReport, dwNow, tone.dwDuration, monitor.dwToneListID, tone.dwAppSpecific});
      else
        OnTone(monitor.dwToneListID, tone.dwAppSpecific);
    }
  }
}
