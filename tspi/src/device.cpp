// CTSPIDevice: lines and phones of one provider instance, and the completion callback.
#include "device.h"

#include "line.h"
#include "objlock.h"
#include "phone.h"
#include "platform/format.h"
#include "platform/sync.h"
#include "provider.h"
#include "request.h"
#include "tracelog.h"

CTSPIDevice::CTSPIDevice() : CTSPIBaseObject(OBJCLASS_DEVICE) {
  m_hevtShutdown = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_hevtDestroyed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

CTSPIDevice::~CTSPIDevice() {
  SetEvent(m_hevtShutdown);
  std::vector<CTSPILineConnection*> lines;
  std::vector<CTSPIPhoneConnection*> phones;
  {
    CObjectLockGuard lock(this);
    lines.swap(m_arrLines);
    phones.swap(m_arrPhones);
  }
  for (CTSPILineConnection* pLine : lines) pLine->DecRef();
  for (CTSPIPhoneConnection* pPhone : phones) pPhone->DecRef();
  CloseHandle(m_hevtShutdown);
  // The provider waits for this event and closes it.
  SetEvent(m_hevtDestroyed);
}

std::u16string CTSPIDevice::Dump() const {
  return platform::FormatW(u"0x%p,ProviderID=0x%lx [%s] AgentProxy is not running", static_cast<const void*>(this),
                           m_dwProviderId, m_strSwitchInfo.c_str());
}

bool CTSPIDevice::Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines,
                       DWORD dwNumPhones, HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion) {
  m_dwProviderId = dwProviderId;
  m_lpfnCompletionProc = lpfnCompletion;
  m_hProvider = hProvider;
  DebugTrace(TRC_GENERAL, u"Device %lx, Base Line=%lx, Count=%lx, Base Phone=%lx, Count=%lx\n", dwProviderId,
             dwBaseLineId, dwNumLines, dwBasePhoneId, dwNumPhones);
  for (DWORD i = 0; i < dwNumLines; ++i) {
    CTSPILineConnection* pLine = GetSP()->CreateLineObject();
    if (pLine == nullptr) return false;
    AddLineConnection(pLine);
    DebugTrace(TRC_GENERAL, u"Adding Line #%d (id %lx) to device list\n", static_cast<int>(i + 1), dwBaseLineId + i);
    pLine->Init(this, dwBaseLineId + i, i, 0);
    DebugTrace(TRC_STARTUP, u"%s\n", pLine->Dump().c_str());
  }
  for (DWORD i = 0; i < dwNumPhones; ++i) {
    CTSPIPhoneConnection* pPhone = GetSP()->CreatePhoneObject();
    if (pPhone == nullptr) return false;
    AddPhoneConnection(pPhone);
    DebugTrace(TRC_GENERAL, u"Adding Phone #%d (id %lx) to device list\n", static_cast<int>(i + 1),
               dwBasePhoneId + i);
    pPhone->Init(this, dwBasePhoneId + i, i, 0);
    DebugTrace(TRC_STARTUP, u"%s\n", pPhone->Dump().c_str());
  }
  return true;
}

void CTSPIDevice::OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest) {
  TSP_ASSERT(pRequest != NULL);
  if (pRequest == nullptr) return;
  // Requests made inside the provider carry id 0 and are reported to nobody.
  const DRV_REQUESTID dwRequestID = pRequest->GetAsynchRequestID();
  if (dwRequestID == 0 || m_lpfnCompletionProc == nullptr) return;
  m_lpfnCompletionProc(dwRequestID, lResult);
  DebugTrace(TRC_REQUESTS, u"OnAsynchRequestComplete %s", pRequest->Dump().c_str());
}

bool CTSPIDevice::OpenDevice(CTSPIConnection*) { return true; }
bool CTSPIDevice::CloseDevice(CTSPIConnection*) { return false; }
LONG CTSPIDevice::GenericDialogData(LPVOID, DWORD) { return 0; }
bool CTSPIDevice::OnNewRequest(CTSPIConnection*, CTSPIRequest*, int*) { return true; }
void CTSPIDevice::OnCancelRequest(CTSPIRequest*) {}

unsigned CTSPIDevice::GetLineCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrLines.size());
}

CTSPILineConnection* CTSPIDevice::GetLineConnectionInfo(unsigned index) const {
  CObjectLockGuard lock(this);
  return index < m_arrLines.size() ? m_arrLines[index] : nullptr;
}

void CTSPIDevice::AddLineConnection(CTSPILineConnection* pLine) {
  CObjectLockGuard lock(this);
  m_arrLines.push_back(pLine);
}

unsigned CTSPIDevice::GetPhoneCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrPhones.size());
}

CTSPIPhoneConnection* CTSPIDevice::GetPhoneConnectionByIndex(unsigned index) const {
  CObjectLockGuard lock(this);
  return index < m_arrPhones.size() ? m_arrPhones[index] : nullptr;
}

void CTSPIDevice::AddPhoneConnection(CTSPIPhoneConnection* pPhone) {
  CObjectLockGuard lock(this);
  m_arrPhones.push_back(pPhone);
}
