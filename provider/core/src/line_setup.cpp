// CTSPLine set-up from its PBX user and the user status. Interim bodies: the line behaves as a
// plain frame line until its set-up lands.
#include "line_tsp.h"

void CTSPLine::Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, DWORD_PTR dwItemData) {
  CTSPILineConnection::Init(pDevice, dwLineDeviceID, dwPos, dwItemData);
}
DWORD CTSPLine::BindNextGuid(DWORD dwArgument) { return dwArgument; }
void CTSPLine::ReInitFromUserInfo(const PBXUserInfo& record) { m_userInfo = record; }
void CTSPLine::CreateFromUserInfo() {}
void CTSPLine::CreateLineAddress(const std::u16string&) {}
void CTSPLine::SetAddressCaps(CTSPIAddressInfo*) {}
std::u16string CTSPLine::ExpandLineTemplate(const std::u16string& lineTemplate) const { return lineTemplate; }
bool CTSPLine::UpdateStatus(const PBXUserInfo&) { return false; }
DWORD CTSPLine::BindUser() { return m_dwUserHandle; }
void CTSPLine::UnbindUser() {}
void CTSPLine::Reset() {}
void CTSPLine::VirtualCallUpdate(const PBXUserInfo&) {}
void CTSPLine::DeriveTypeFlags() {}
void CTSPLine::FillLineCaps() {}
void CTSPLine::SetPermanentGuid() {}
