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

  CTSPIDevice* pDevice = CreateDeviceObject();
  if (!pDevice->Init(dwProviderId, dwLineBase, dwPhoneBase, static_cast<DWORD>(dwNumLines),
                     static_cast<DWORD>(dwNumPhones), m_hProvider, lpfnCompletionProc)) {
    pDevice->DecRef();
    return LINEERR_NODEVICE;
  }
  ResetEvent(m_hevtShutdown);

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

// ---- line operations that span several objects ----------------------------------------------

LONG CServiceProvider::ProcessCallParameters(CTSPILineConnection* pLine, LPLINECALLPARAMS lpCallParams) {
  if (lpCallParams == nullptr) return LINEERR_INVALCALLPARAMS;
  const LINEDEVCAPS& caps = pLine->GetLineDevCaps();
  if (lpCallParams->dwBearerMode == 0) lpCallParams->dwBearerMode = LINEBEARERMODE_VOICE;
  if (lpCallParams->dwMaxRate == 0) lpCallParams->dwMaxRate = caps.dwMaxRate;
  if (lpCallParams->dwMediaMode == 0) lpCallParams->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  if (lpCallParams->dwAddressMode == 0) lpCallParams->dwAddressMode = LINEADDRESSMODE_ADDRESSID;
  LINEDIALPARAMS& dial = lpCallParams->DialParams;
  const LINEDIALPARAMS& defaults = caps.DefaultDialParams;
  if (dial.dwDialPause == 0) dial.dwDialPause = defaults.dwDialPause;
  if (dial.dwDialSpeed == 0) dial.dwDialSpeed = defaults.dwDialSpeed;
  if (dial.dwDigitDuration == 0) dial.dwDigitDuration = defaults.dwDigitDuration;
  if (dial.dwWaitForDialtone == 0) dial.dwWaitForDialtone = defaults.dwWaitForDialtone;
  return pLine->CanSupportCall(lpCallParams);
}

LONG CServiceProvider::lineDevSpecific(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr,
                                       CTSPICallAppearance* pCall, DRV_REQUESTID dwRequestId, LPVOID lpParams,
                                       DWORD dwSize) {
  // Most specific first: the call, then the address, then the line; the first that does not
  // decline answers.
  LONG lResult = LINEERR_OPERATIONUNAVAIL;
  if (pCall != nullptr) lResult = pCall->DevSpecific(dwRequestId, lpParams, dwSize);
  if (lResult == LINEERR_OPERATIONUNAVAIL && pAddr != nullptr)
    lResult = pAddr->DevSpecific(pCall, dwRequestId, lpParams, dwSize);
  if (lResult == LINEERR_OPERATIONUNAVAIL && pLine != nullptr)
    lResult = pLine->DevSpecific(pAddr, pCall, dwRequestId, lpParams, dwSize);
  return lResult;
}

LONG CServiceProvider::lineForward(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestId,
                                   const LINEFORWARDLIST* lpForwardList, DWORD dwNumRingsNoAnswer,
                                   HTAPICALL htConsultCall, LPHDRVCALL lphdConsultCall,
                                   const LINECALLPARAMS* lpCallParams) {
  if (lphdConsultCall != nullptr) *lphdConsultCall = nullptr;
  std::unique_ptr<BYTE[]> callParams;
  if (pAddr != nullptr && lpCallParams != nullptr) {
    callParams = CopyVarStruct(lpCallParams);
    if (!callParams) return LINEERR_NOMEM;
    LONG lResult = ProcessCallParameters(pLine, reinterpret_cast<LPLINECALLPARAMS>(callParams.get()));
    if (lResult != 0) return lResult;
  }
  if (lpForwardList != nullptr && lpForwardList->dwNumEntries > 0 && lpForwardList->dwTotalSize < sizeof(LINEFORWARDLIST))
    return LINEERR_STRUCTURETOOSMALL;
  LONG lResult = pLine->Forward(dwRequestId, pAddr, lpForwardList, dwNumRingsNoAnswer, htConsultCall,
                                lphdConsultCall, std::move(callParams));
  if (lResult != static_cast<LONG>(dwRequestId) && lResult != 0 && lphdConsultCall != nullptr)
    *lphdConsultCall = nullptr;
  return lResult;
}

LONG CServiceProvider::lineSetCurrentLocation(DWORD dwLocation) {
  // The dialing location itself is loaded with the dialable-address helpers; the id is kept.
  m_dwCurrentLocation = dwLocation;
  return 0;
}

LONG CServiceProvider::lineSetMediaControl(CTSPILineConnection* pLine, CTSPIAddressInfo* pAddr,
                                           CTSPICallAppearance* pCall, LPLINEMEDIACONTROLDIGIT const lpDigitList,
                                           DWORD dwDigitNumEntries, LPLINEMEDIACONTROLMEDIA const lpMediaList,
                                           DWORD dwMediaNumEntries, LPLINEMEDIACONTROLTONE const lpToneList,
                                           DWORD dwToneNumEntries, LPLINEMEDIACONTROLCALLSTATE const lpCallStateList,
                                           DWORD dwCallStateNumEntries) {
  // Each object given must offer media control; the line is always asked.
  if (pCall != nullptr && (pCall->GetCallStatus().dwCallFeatures & LINECALLFEATURE_SETMEDIACONTROL) == 0)
    return LINEERR_OPERATIONUNAVAIL;
  if (pAddr != nullptr && (pAddr->GetAddressStatus().dwAddressFeatures & LINEADDRFEATURE_SETMEDIACONTROL) == 0)
    return LINEERR_OPERATIONUNAVAIL;
  if ((pLine->GetLineDevStatus().dwLineFeatures & LINEFEATURE_SETMEDIACONTROL) == 0) return LINEERR_OPERATIONUNAVAIL;
  return pLine->SetMediaControl(pAddr, pCall, lpDigitList, dwDigitNumEntries, lpMediaList, dwMediaNumEntries,
                                lpToneList, dwToneNumEntries, lpCallStateList, dwCallStateNumEntries);
}

// ---- UI exchanges ----------------------------------------------------------------------------

LONG CServiceProvider::providerFreeDialogInstance(HDRVDIALOGINSTANCE hdDlgInst) {
  TSP_ASSERT(hdDlgInst != NULL);
  // Dialog instances are created by lines; none exist until the lines offer UI dialogs.
  return hdDlgInst == nullptr ? LINEERR_INVALPARAM : LINEERR_OPERATIONUNAVAIL;
}

LONG CServiceProvider::providerGenericDialogData(CTSPIDevice* pDevice, CTSPILineConnection* pLine,
                                                 CTSPIPhoneConnection* pPhone, HDRVDIALOGINSTANCE hdDlgInst,
                                                 LPVOID lpParams, DWORD dwSize) {
  if (pPhone != nullptr) return pPhone->GenericDialogData(lpParams, dwSize);
  if (pLine != nullptr) return pLine->GenericDialogData(nullptr, lpParams, dwSize);
  if (pDevice != nullptr) return pDevice->GenericDialogData(lpParams, dwSize);
  TSP_ASSERT(hdDlgInst != NULL);
  return LINEERR_OPERATIONUNAVAIL;
}

LONG CServiceProvider::providerUIIdentify(LPWSTR lpszUIDLLName) {
  // TAPI's buffer holds MAX_PATH characters; a longer name is refused rather than cut.
  if (lpszUIDLLName == nullptr) return LINEERR_INVALPARAM;
  const std::u16string name = GetUIDllName();
  if (name.size() >= MAX_PATH) {
    lpszUIDLLName[0] = u'\0';
    return LINEERR_OPERATIONFAILED;
  }
  std::copy(name.begin(), name.end(), lpszUIDLLName);
  lpszUIDLLName[name.size()] = u'\0';
  return 0;
}

// ---- number helpers ------------------------------------------------------------------------
// The simplest correct answers; the dialable-address rules of the dialing location replace them.

LONG CServiceProvider::ParseDialableAddress(CTSPIAddressInfo*, DWORD, LPCWSTR lpszAddress, DialStringList& list) {
  if (lpszAddress == nullptr || *lpszAddress == u'\0') return LINEERR_INVALADDRESS;
  DialStringEntry entry;
  entry.strNumber = GetDialableNumber(lpszAddress);
  if (entry.strNumber.empty()) return LINEERR_INVALADDRESS;
  list.push_back(std::move(entry));
  return 0;
}

std::u16string CServiceProvider::GetDialableNumber(LPCWSTR lpszNumber, LPCWSTR lpszAllowChars) const {
  static constexpr std::u16string_view kDialable = u"0123456789*#ABCDabcd";
  std::u16string_view allow = lpszAllowChars != nullptr ? std::u16string_view(lpszAllowChars) : kDialable;
  std::u16string out;
  for (const WCHAR* p = lpszNumber; p != nullptr && *p != u'\0'; ++p)
    if (allow.find(*p) != std::u16string_view::npos) out.push_back(*p);
  return out;
}

std::u16string CServiceProvider::ConvertDialableToCanonical(LPCWSTR lpszNumber, DWORD, bool) {
  return GetDialableNumber(lpszNumber);
}

std::u16string CServiceProvider::GetCountryCode() const { return u""; }

std::u16string CServiceProvider::SplitAreaCode(std::u16string&) const { return u""; }

bool CServiceProvider::TonesMatch(DWORD f1, DWORD f2, DWORD f3, DWORD d1, DWORD d2, DWORD d3) const {
  auto detected = [&](DWORD f) { return f == d1 || f == d2 || f == d3; };
  return detected(f1) && detected(f2) && detected(f3);
}

// The frame's own sink is the debugger output only; the provider core writes its trace file here.
void CServiceProvider::TraceOut(LPCWSTR) {}
