// CTSPICallAppearance: the media mode (lineSetMediaMode), the call's media control
// (lineSetMediaControl on the call, or the address's passed on), and the call's timer work:
// the gathering's time-outs and the media-control actions and tone reports that wait for a
// tone or media mode to last.
#include <algorithm>

#include "address.h"
#include "call.h"
#include "line.h"
#include "objlock.h"
#include "platform/clock.h"
#include "provider.h"
#include "rt_media.h"
#include "tracelog.h"

void MediaControlHold::Reset(MediaControlInfo* pInfo) {
  if (pInfo == m_pInfo) return;
  if (pInfo != nullptr) pInfo->AddRef();
  if (m_pInfo != nullptr) m_pInfo->Release();
  m_pInfo = pInfo;
}

LONG CTSPICallAppearance::SetMediaMode(DWORD dwMediaMode) {
  {
    CObjectLockGuard lock(this);
    if (m_CallInfo.dwMediaMode == dwMediaMode) return 0;
  }
  if (m_pAddr != nullptr && !m_pAddr->SupportsMediaModes(dwMediaMode)) return LINEERR_INVALMEDIAMODE;
  CObjectLockGuard lock(this);
  m_CallInfo.dwMediaMode = dwMediaMode;
  OnCallInfoChange(LINECALLINFOSTATE_MEDIAMODE);
  return 0;
}

// ---- media control -------------------------------------------------------------------------

void CTSPICallAppearance::SetMediaControl(MediaControlInfo* pMediaControl) {
  CObjectLockGuard lock(this);
  m_MediaControl.Reset(pMediaControl);
}

MediaControlInfo* CTSPICallAppearance::GetMediaControl() const {
  CObjectLockGuard lock(this);
  return m_MediaControl.Get();
}

void CTSPICallAppearance::OnMediaControl(DWORD dwMediaControl) {
  if (CTSPILineConnection* pLine = GetLineOwner()) pLine->OnMediaControl(this, dwMediaControl);
}

void CTSPICallAppearance::StopMediaServicesOnIdle() {
  CObjectLockGuard lock(this);
  m_lpGather.reset();
  RemoveToneMonitoring();
  m_MediaControl.Reset(nullptr);
}

// ---- timer work ----------------------------------------------------------------------------

void CTSPICallAppearance::AddTimedEvent(const CallTimedEvent& event) {
  {
    CObjectLockGuard lock(this);
    m_lstTimedEvents.push_back(event);
  }
  GetSP()->AddTimedCall(this);
}

void CTSPICallAppearance::RunTimedEvent(const CallTimedEvent& event) {
  switch (event.dwKind) {
    case CallTimedEvent::MediaAction:
    case CallTimedEvent::ToneAction:
      OnMediaControl(event.dwValue);
      break;
    case CallTimedEvent::ToneReport:
      OnTone(event.dwValue, event.dwValue2);
      break;
    default:
      TSP_ASSERT(false && "unknown timed event");
      break;
  }
}

size_t CTSPICallAppearance::GetTimedEventCount() const {
  CObjectLockGuard lock(this);
  return m_lstTimedEvents.size();
}

bool CTSPICallAppearance::OnTimer() {
  CObjectLockGuard lock(this, false);
  // Busy elsewhere: the next round of the library timer comes back.
  if (!lock.Lock(0)) return false;
  const DWORD dwNow = GetTickCount();
  CheckGatherTimeouts(dwNow);

  // Out of the list before they run: an action may add or drop events.
  std::vector<CallTimedEvent> due;
  std::erase_if(m_lstTimedEvents, [&](const CallTimedEvent& event) {
    if (!event.IsDue(dwNow)) return false;
    due.push_back(event);
    return true;
  });
  for (const CallTimedEvent& event : due) RunTimedEvent(event);
  return m_lstTimedEvents.empty() && m_lpGather == nullptr;
}
