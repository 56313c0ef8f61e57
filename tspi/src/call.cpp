// CTSPICallAppearance and CTSPIConferenceCall: identity, deferred deletion, and the operations
// the device model fills in.
#include "call.h"

#include "address.h"
#include "platform/format.h"
#include "provider.h"

CTSPICallAppearance::CTSPICallAppearance() : CTSPIBaseObject(OBJCLASS_CALL) {
  m_CallStatus.dwTotalSize = sizeof(LINECALLSTATUS);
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
