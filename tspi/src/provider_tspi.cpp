// CServiceProvider: the provider-level TSPI operations (negotiation, enumeration, start and
// shut-down, device creation) and the line operations that span several objects.
#include <algorithm>

#include "address.h"
#include "call.h"
#include "device.h"
#include "entry.h"
#include "line.h"
#include "phone.h"
#include "platform/diag.h"
#include "platform/thread.h"
#include "provider.h"
#include "tracelog.h"

// ---- version negotiation -------------------------------------------------------------------

LONG CServiceProvider::lineNegotiateTSPIVersion(DWORD dwDeviceId, DWORD dwLowVersion, DWORD dwHighVersion,
                                                LPDWORD lpdwTSPIVersion) {
  if (lpdwTSPIVersion == nullptr) return LINEERR_INVALPARAM;
  if (dwDeviceId != 0xFFFFFFFF) {
    auto pLine = LineFromDeviceId(dwDeviceId);
    if (!pLine) return LINEERR_BADDEVICEID;
    return pLine->NegotiateVersion(dwLowVersion, dwHighVersion, *lpdwTSPIVersion);
  }
  // TAPI asks for the provider as a whole: the supported version when the range reaches it,
  // else the range's top as long as the frame still speaks it.
  const DWORD v = m_dwTSPIVersion;
  *lpdwTSPIVersion = v;
  if (dwLowVersion > v) return LINEERR_INCOMPATIBLEAPIVERSION;
  if (dwHighVersion >= v) return 0;
  if (dwHighVersion < TAPIVERSION_LOWEST) return LINEERR_INCOMPATIBLEAPIVERSION;
  *lpdwTSPIVersion = dwHighVersion;
  return 0;
}

// ---- enumeration and device creation -------------------------------------------------------

LONG CServiceProvider::providerEnumDevices(DWORD dwProviderId, LPDWORD lpNumLines, LPDWORD lpNumPhones,
                                           HPROVIDER hProvider, LINEEVENT lpfnLineCreateProc,
                                           PHONEEVENT lpfnPhoneCreateProc) {
  m_hProvider = hProvider;
  m_lpfnLineCreateProc = lpfnLineCreateProc;
  m_lpfnPhoneCreateProc = lpfnPhoneCreateProc;
  *lpNumLines = 0;
  *lpNumPhones = 0;
  ReadStoredCounts(dwProviderId, lpNumLines, lpNumPhones);
  return 0;
}

LONG CServiceProvider::providerCreateLineDevice(DWORD_PTR dwTempId, DWORD dwDeviceId) {
  // A line created at run time announces its handle as temporary id.
  auto pLine = ReferenceFromHandle<CTSPILineConnection>(dwTempId, OBJCLASS_CONNECTION);
  if (!pLine) return LINEERR_BADDEVICEID;
  pLine->SetDeviceID(dwDeviceId);
  return 0;
}

LONG CServiceProvider::providerCreatePhoneDevice(DWORD_PTR dwTempId, DWORD dwDeviceId) {
  auto pPhone = ReferenceFromHandle<CTSPIPhoneConnection>(dwTempId, OBJCLASS_CONNECTION);
  if (!pPhone) return PHONEERR_BADDEVICEID;
  pPhone->SetDeviceID(dwDeviceId);
  return 0;
}

// ---- start and shut-down -------------------------------------------------------------------

LONG CServiceProvider::providerInit(DWORD dwTSPIVersion, DWORD dwProviderId, DWORD dwLineBase, DWORD dwPhoneBase,
                                    DWORD_PTR dwNumLines, DWORD_PTR dwNumPhones,
                                    ASYNC_COMPLETION lpfnCompletionProc, LPDWORD lpdwTSPIOptions) {
  if (FindDevice(dwProviderId) != nullptr) return TAPIERR_DEVICEINUSE;
  if (lpdwTSPIOptions != nullptr) *lpdwTSPIOptions = 0;

  // Cleared before the device starts: its start may already need workers that end with it (a
  // provider started again after its final shut-down).
  ResetEvent(m_hevtShutdown);
  CTSPIDevice* pDevice = CreateDeviceObject();
  if (pDevice == nullptr) return LINEERR_NOMEM;
  if (!pDevice->Init(dwProviderId, dwLineBase, dwPhoneBase, static_cast<DWORD>(dwNumLines),
                     static_cast<DWORD>(dwNumPhones), m_hProvider, lpfnCompletionProc)) {
    ShutdownDevice(pDevice);  // its destruction event is ours to close, as after a shut-down
    return LINEERR_NODEVICE;
  }

  bool fStartTimer;
  {
    CEnterCriticalSection lock(&m_csProvider);
    m_arrDevices.push_back(pDevice);
    fStartTimer = m_arrDevices.size() == 1 || m_htLibraryTimer == nullptr;
  }
  if (fStartTimer) StartLibraryTimer(dwTSPIVersion);
  return 0;
}

bool CServiceProvider::RemoveDevice(CTSPIDevice* pDevice, bool* pfFinalExit) {
  CEnterCriticalSection lock(&m_csProvider);
  auto it = std::find(m_arrDevices.begin(), m_arrDevices.end(), pDevice);
  if (it == m_arrDevices.end()) return false;
  m_arrDevices.erase(it);
  *pfFinalExit = m_arrDevices.empty();
  return true;
}

LONG CServiceProvider::providerShutdown(DWORD dwTSPIVersion, CTSPIDevice* pDevice) {
  bool fFinalExit = false;
  if (pDevice == nullptr || !RemoveDevice(pDevice, &fFinalExit)) {
    DebugTrace(TRC_GENERAL,
               u"ERR: Could not locate Device 0x%lx in provider list -- multiple calls to TSPI_providerShutdown?\n",
               pDevice != nullptr ? pDevice->GetProviderID() : 0);
    return 0;
  }
  if (fFinalExit) {
    DebugTrace(TRC_GENERAL, u"Performing final exit for the provider\n");
    StopLibraryTimer();
  }
  ShutdownDevice(pDevice);
  if (fFinalExit) {
    CTSPILineConnection::ClearHandlerMap();
    CTSPIPhoneConnection::ClearHandlerMap();
    TraceLogger::Destroy();
  }
  return 0;
}

void CServiceProvider::ShutdownDevice(CTSPIDevice* pDevice) {
  // The device sets its destruction event once its threads have ended; the last reference
  // may be held elsewhere for a while, so wait for the event rather than for the release.
  HANDLE hevtDestroyed = pDevice->GetDestructionEvent();
  pDevice->DecRef();
  WaitForSingleObject(hevtDestroyed, INFINITE);
  CloseHandle(hevtDestroyed);
}

// ---- library timer start and stop ----------------------------------------------------------

void CServiceProvider::StartLibraryTimer(DWORD dwTSPIVersion) {
  m_dwInitVersion = dwTSPIVersion;
  DWORD dwThreadId = 0;
  m_htLibraryTimer = CreateThread(nullptr, 0, LibraryTimerThread, this, 0, &dwThreadId);
  TSP_ASSERT(m_htLibraryTimer != NULL);
}

void CServiceProvider::StopLibraryTimer() {
  SetEvent(m_hevtShutdown);
  if (m_htLibraryTimer == nullptr) return;
  WaitForSingleObject(m_htLibraryTimer, INFINITE);
  CloseHandle(m_htLibraryTimer);
  m_htLibraryTimer = nullptr;
}

bool CServiceProvider::TonesMatch(DWORD f1, DWORD f2, DWORD f3, DWORD d1, DWORD d2, DWORD d3) const {
  auto detected = [&](DWORD f) { return f == d1 || f == d2 || f == d3; };
  return detected(f1) && detected(f2) && detected(f3);
}

// The frame's own sink is the debugger output only; the provider core writes its trace file here.
void CServiceProvider::TraceOut(LPCWSTR) {}
