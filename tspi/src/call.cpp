// CTSPICallAppearance and CTSPIConferenceCall: identity, deferred deletion, and the operations
// the device model fills in.
#include "call.h"

#include "address.h"
#include "objlock.h"
#include "platform/format.h"
#include "provider.h"
#include "tracelog.h"

CTSPICallAppearance::CTSPICallAppearance() : CTSPIBaseObject(OBJCLASS_CALL) {
  m_CallStatus.dwTotalSize = sizeof(LINECALLSTATUS);
  m_CallInfo.dwTotalSize = sizeof(LINECALLINFO);
}

CTSPICallAppearance::~CTSPICallAppearance() = default;

void CTSPICallAppearance::DestroyObject() {
  m_fDeleted.store(true, std::memory_order_release);
  if (CServiceProvider::g_pAppObject != nullptr)
    CServiceProvider::g_pAppObject->DeleteCall(this);
  else
    CTSPIBaseObject::DestroyObject();
}

std::u16string CTSPICallAppearance::Dump() const {
  return platform::FormatW(u"Call 0x%p CallID=0x%lx%s", static_cast<const void*>(this), m_dwCallID,
                           HasBeenDeleted() ? u" (deleted)" : u"");
}

void CTSPICallAppearance::Init(CTSPIAddressInfo* pAddr, HTAPICALL htCall) {
  m_pAddr = pAddr;
  m_htCall = htCall;
}

CTSPILineConnection* CTSPICallAppearance::GetLineOwner() const {
  return m_pAddr != nullptr ? m_pAddr->GetLineOwner() : nullptr;
}

void CTSPICallAppearance::SetCallState(DWORD dwState, DWORD dwMode, DWORD, bool) {
  CObjectLockGuard lock(this);
  m_CallStatus.dwCallState = dwState;
  m_CallStatus.dwCallStateMode = dwMode;
  SetCallFlags(CALLFLAG_HADSTATE);
}

void CTSPICallAppearance::SetConferenceOwner(CTSPICallAppearance* pConfCall) {
  DebugTrace(TRC_GENERAL, u"Setting conference owner for call 0x%Ix (CallID 0x%lx) to call 0x%Ix\n",
             reinterpret_cast<ULONG_PTR>(this), m_dwCallID, reinterpret_cast<ULONG_PTR>(pConfCall));
  CObjectLockGuard lock(this);
  m_pConferenceOwner = pConfCall;
}

CTSPICallAppearance* CTSPICallAppearance::GetConferenceOwner() const {
  CObjectLockGuard lock(this);
  return m_pConferenceOwner;
}

void CTSPICallAppearance::AttachCall(CTSPICallAppearance* pCall) {
  TSP_ASSERT(pCall != NULL);
  if (pCall == nullptr) {
    DetachCall();
    return;
  }
  DebugTrace(TRC_GENERAL, u"Attaching call 0x%Ix (CallID 0x%lx) to call 0x%Ix (CallID 0x%lx)\n",
             reinterpret_cast<ULONG_PTR>(this), m_dwCallID, reinterpret_cast<ULONG_PTR>(pCall), pCall->GetCallID());
  CObjectLockGuard lock(this);
  m_pAttachedCall = pCall;
  m_CallInfo.dwRelatedCallID = pCall->GetCallID();
}

void CTSPICallAppearance::DetachCall() {
  CObjectLockGuard lock(this);
  if (m_pAttachedCall != nullptr) {
    DebugTrace(TRC_GENERAL, u"Detaching call 0x%Ix (CallID 0x%lx) from call 0x%Ix (CallID 0x%lx)\n",
               reinterpret_cast<ULONG_PTR>(this), m_dwCallID, reinterpret_cast<ULONG_PTR>(m_pAttachedCall),
               m_pAttachedCall->GetCallID());
    m_pAttachedCall = nullptr;
  }
  m_CallInfo.dwRelatedCallID = 0;
}

CTSPICallAppearance* CTSPICallAppearance::GetAttachedCall() const {
  CObjectLockGuard lock(this);
  return m_pAttachedCall;
}

void CTSPICallAppearance::SetDialParams(const LINEDIALPARAMS* lpDialParams) {
  if (lpDialParams == nullptr) return;
  CObjectLockGuard lock(this);
  m_CallInfo.DialParams = *lpDialParams;
}

bool CTSPICallAppearance::OnTimer() { return true; }
void CTSPICallAppearance::OnRequestComplete(CTSPIRequest*, LONG) {}

// ---- operations the device model fills in ----------------------------------------------------
LONG CTSPICallAppearance::Answer(DRV_REQUESTID, LPCSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::Accept(DRV_REQUESTID, LPCSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::Drop(DRV_REQUESTID, LPCSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::Hold(DRV_REQUESTID) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::Unhold(DRV_REQUESTID) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::SwapHold(DRV_REQUESTID, CTSPICallAppearance*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::BlindTransfer(DRV_REQUESTID, DialStringList&, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::Redirect(DRV_REQUESTID, DialStringList&, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::Dial(DRV_REQUESTID, DialStringList&, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::SetCallParams(DRV_REQUESTID, DWORD, DWORD, DWORD, LPLINEDIALPARAMS const) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPICallAppearance::SetCallDataRequest(DRV_REQUESTID, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::SetAppSpecific(DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::SetMediaMode(DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::FillCallInfo(LPLINECALLINFO) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::FillCallStatus(LPLINECALLSTATUS) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::GetCallIDs(LPDWORD lpdwAddressID, LPDWORD lpdwCallID, LPDWORD lpdwRelatedCallID) {
  if (lpdwAddressID) *lpdwAddressID = m_pAddr != nullptr ? m_pAddr->GetAddressID() : 0;
  if (lpdwCallID) *lpdwCallID = m_dwCallID;
  if (lpdwRelatedCallID) *lpdwRelatedCallID = 0;
  return 0;
}
LONG CTSPICallAppearance::Close() { return 0; }
LONG CTSPICallAppearance::GetID(const std::u16string&, LPVARSTRING, HANDLE) { return LINEERR_INVALDEVICECLASS; }
LONG CTSPICallAppearance::DevSpecific(DRV_REQUESTID, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::CompleteCall(DRV_REQUESTID, LPDWORD, DWORD, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::GatherDigits(DWORD, DWORD, LPWSTR, DWORD, LPCWSTR, DWORD, DWORD) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPICallAppearance::GenerateDigits(DWORD, DWORD, LPCWSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::GenerateTone(DWORD, DWORD, DWORD, DWORD, LPLINEGENERATETONE const) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPICallAppearance::MonitorDigits(DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::MonitorMedia(DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::MonitorTones(DWORD, LPLINEMONITORTONE const, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::Park(DRV_REQUESTID, DWORD, const std::u16string&, LPVARSTRING) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPICallAppearance::ReleaseUserUserInfo(DRV_REQUESTID) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::SendUserUserInfo(DRV_REQUESTID, LPCSTR, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::RemoveFromConference(DRV_REQUESTID) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::Secure(DRV_REQUESTID) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::SetQualityOfService(DRV_REQUESTID, LPVOID, DWORD, LPVOID, DWORD) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPICallAppearance::SetCallTreatment(DRV_REQUESTID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPICallAppearance::SetupTransfer(DRV_REQUESTID, HTAPICALL, LPHDRVCALL, LPLINECALLPARAMS const) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPICallAppearance::ReceiveMSPData(HDRVMSPLINE, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }

LONG CTSPIConferenceCall::AddToConference(DRV_REQUESTID, CTSPICallAppearance*) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIConferenceCall::PrepareAddToConference(DRV_REQUESTID, HTAPICALL, LPHDRVCALL, LPLINECALLPARAMS const) {
  return LINEERR_OPERATIONUNAVAIL;
}
