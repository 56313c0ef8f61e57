// CTSPIAddressInfo: identity and the operations the device model fills in.
#include "address.h"

#include "line.h"
#include "platform/format.h"

CTSPIAddressInfo::CTSPIAddressInfo() : CTSPIBaseObject(OBJCLASS_ADDRESS) {
  m_AddressStatus.dwTotalSize = sizeof(LINEADDRESSSTATUS);
}

CTSPIAddressInfo::~CTSPIAddressInfo() = default;

std::u16string CTSPIAddressInfo::Dump() const {
  return platform::FormatW(u"Address %lu of 0x%p", m_dwAddressID, static_cast<const void*>(m_pLine));
}

void CTSPIAddressInfo::Init(CTSPILineConnection* pLine, DWORD dwAddressID) {
  m_pLine = pLine;
  m_dwAddressID = dwAddressID;
}

void CTSPIAddressInfo::OnRequestComplete(CTSPIRequest*, LONG) {}
void CTSPIAddressInfo::RemoveCallAppearance(CTSPICallAppearance*) {}

// ---- operations the device model fills in ----------------------------------------------------
LONG CTSPIAddressInfo::FillAddressCaps(DWORD, DWORD, LPLINEADDRESSCAPS) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::FillAddressStatus(LPLINEADDRESSSTATUS) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::GetID(const std::u16string&, LPVARSTRING, HANDLE) { return LINEERR_INVALDEVICECLASS; }
LONG CTSPIAddressInfo::CompleteTransfer(CTSPICallAppearance*, DRV_REQUESTID, CTSPICallAppearance*, HTAPICALL,
                                        LPHDRVCALL, DWORD) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPIAddressInfo::Pickup(DRV_REQUESTID, HTAPICALL, LPHDRVCALL, DialStringList&, const std::u16string&) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPIAddressInfo::Unpark(DRV_REQUESTID, HTAPICALL, LPHDRVCALL, DialStringList&) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPIAddressInfo::DevSpecific(CTSPICallAppearance*, DRV_REQUESTID, LPVOID, DWORD) {
  return LINEERR_OPERATIONUNAVAIL;
}
LONG CTSPIAddressInfo::CreateMSPInstance(HTAPIMSPLINE, LPHDRVMSPLINE) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::SetAgentGroup(DRV_REQUESTID, LPLINEAGENTGROUPLIST) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::SetAgentState(DRV_REQUESTID, DWORD, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::SetAgentActivity(DRV_REQUESTID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::GetAgentStatus(LPLINEAGENTSTATUS) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::GetAgentCaps(LPLINEAGENTCAPS) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::GetAgentActivityList(LPLINEAGENTACTIVITYLIST) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::GetAgentGroupList(LPLINEAGENTGROUPLIST) { return LINEERR_OPERATIONUNAVAIL; }
LONG CTSPIAddressInfo::AgentSpecific(DRV_REQUESTID, DWORD, LPVOID, DWORD) { return LINEERR_OPERATIONUNAVAIL; }
