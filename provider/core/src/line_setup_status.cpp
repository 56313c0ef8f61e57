// CTSPLine kept in step with its PBX user: the status update for every user record, binding and
// unbinding the user, and the reset after a lost PBX.
#include <vector>

#include "address.h"
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace {

// The device's ControlMode: which users the provider controls (the others it only shows).
constexpr LONG kControlSelectedUser = 1028;
constexpr LONG kControlAllUsers = 1029;

constexpr int kRegistered = 1;
constexpr LPCWSTR kParkUserCn = u"_PARK_";
constexpr LPCWSTR kParkUserType = u"waiting";

bool IsParkUser(const std::u16string& cn, const std::u16string& type) {
  return cn == kParkUserCn && type == kParkUserType;
}

}  // namespace

// ---- status update -----------------------------------------------------------------------------

bool CTSPLine::UpdateStatus(const PBXUserInfo& record) {
  {
    CObjectLockGuard lock(this);
    m_strShowUser.clear();
    UpdateServiceState(record);
    if (record.cn != m_userInfo.cn) Rename(record.cn);
    if (record.e164 != m_userInfo.e164) Renumber(record.e164);
    if (m_fIsTrunk && IsInService() && m_pDevice != nullptr) m_pDevice->SetTrunkPrefix(m_userInfo.e164);
    UpdateParkLine(record);
  }
  // Outside the lock: the diversions come from an Admin exchange with the PBX.
  if (const auto* pSP = dynamic_cast<const CTSPServiceProvider*>(GetSP()); pSP != nullptr && pSP->ShowForwardStatus())
    ReadForwardStatus(false, 0);
  BindUser();
  SetStatusFlags(LINEDEVSTATUSFLAGS_CONNECTED, IsControlled() ? LINEDEVSTATUSFLAGS_CONNECTED : 0);
  // From now on the PBX reports the user's calls one by one: the counted stand-ins go.
  if (IsControlled()) IdleVirtualCalls();
  return StatusSet().Check(nullptr);
}

void CTSPLine::UpdateServiceState(const PBXUserInfo& record) {
  const bool fRegistered = record.state == kRegistered;
  const bool fWasInService = IsInService();
  const bool fInService = m_fNeedsRegistration ? fRegistered : true;
  SetStatusFlags(LINEDEVSTATUSFLAGS_INSERVICE, fInService ? LINEDEVSTATUSFLAGS_INSERVICE : 0);
  if (fWasInService != fRegistered)
    DebugTrace(TRC_ERRORS, u"STATUS::%sline: %s", fRegistered ? u" on" : u"off", record.cn);
}

void CTSPLine::Rename(const std::u16string& cn) {
  DebugTrace(TRC_LINES, u"line name changed %s->%s", m_userInfo.cn, cn);
  ForgetCn();
  m_userInfo.cn = cn;
  DebugTrace(TRC_PROVIDER, u"INIT GUID SCAN-f");
  EnterCn();
  DebugTrace(TRC_PROVIDER, u"INIT GUID SCAN-g");
  ApplyLineTemplate();
}

void CTSPLine::Renumber(const std::u16string& e164) {
  DebugTrace(TRC_LINES, u"line e164 changed %s->%s", m_userInfo.e164, e164);
  ForgetE164();
  const bool fHadNoAddress = GetAddressCount() == 0;
  m_userInfo.e164 = e164;
  EnterE164();
  ApplyLineTemplate();
  if (fHadNoAddress) {
    CreateLineAddress(e164);
  } else if (CTSPIAddressInfo* pAddress = GetAddress(0)) {
    pAddress->SetDialableAddress(e164.c_str());
  } else {
    DebugTrace(TRC_ERRORS, u"ERROR: addr to update does not exist");
  }
}

void CTSPLine::UpdateParkLine(const PBXUserInfo& record) {
  if (m_pDevice == nullptr) return;
  const bool fParkUser = IsParkUser(m_userInfo.cn, record.type);
  if (m_pDevice->GetParkLine() == this && !fParkUser) m_pDevice->SetParkLine(nullptr, false);
  if (m_pDevice->GetParkLine() == nullptr && fParkUser) m_pDevice->SetParkLine(this, true);
}

bool CTSPLine::IsInService() const {
  CObjectLockGuard lock(this);
  return (GetLineDevStatus().dwDevStatusFlags & LINEDEVSTATUSFLAGS_INSERVICE) != 0;
}

void CTSPLine::SetStatusFlags(DWORD dwMask, DWORD dwValues) {
  DWORD dwNew;
  {
    CObjectLockGuard lock(this);
    const DWORD dwOld = GetLineDevStatus().dwDevStatusFlags;
    dwNew = (dwOld & ~dwMask) | (dwValues & dwMask);
    if (dwNew == dwOld) return;
  }
  SetDeviceStatusFlags(dwNew);
}

// ---- binding the PBX user ----------------------------------------------------------------------

DWORD CTSPLine::BindUser() {
  if (m_dwUserHandle != 0 || m_pDevice == nullptr) return m_dwUserHandle;
  const DeviceSettings& settings = m_pDevice->Settings();
  const bool fControlled = settings.controlMode == kControlAllUsers ||
                           (settings.controlMode == kControlSelectedUser && m_userInfo.cn == settings.pbxUser);
  PBX* pPBX = m_pDevice->GetPBX();
  if (!fControlled || pPBX == nullptr) return 0;
  const int handle = pPBX->UserInitialize(m_userInfo.cn.c_str());
  DebugTrace(TRC_PROVIDER, u"got user handle %d for line '%s'", handle, m_userInfo.cn);
  if (handle != 0) {
    CObjectLockGuard lock(this);
    m_dwUserHandle = static_cast<DWORD>(handle);
    m_pDevice->AddThing(m_dwUserHandle, this, kThingLine);
  }
  return m_dwUserHandle;
}

// The reset runs while the handle still names the user's calls, so they are purged; it then
// drops the handle.
void CTSPLine::UnbindUser() {
  PBX* pPBX = m_pDevice != nullptr ? m_pDevice->GetPBX() : nullptr;
  if (m_dwUserHandle != 0 && pPBX != nullptr) pPBX->UserEnd(static_cast<int>(m_dwUserHandle));
  Reset();
}

// ---- reset -------------------------------------------------------------------------------------

void CTSPLine::Reset() {
  CObjectLockGuard lock(this);
  if (IsControlled()) PurgeCalls();
  IdleVirtualCalls();
  if (m_dwUserHandle != 0) {
    if (m_pDevice != nullptr) m_pDevice->RemoveThing(m_dwUserHandle, kThingLine);
    m_dwUserHandle = 0;
  }
  // Unbound and out of service until the next status update.
  SetStatusFlags(LINEDEVSTATUSFLAGS_INSERVICE | LINEDEVSTATUSFLAGS_CONNECTED, 0);
}

// Each call the PBX reported is fed an inactive record: it goes IDLE and completes what waited on
// it. A call already IDLE has nothing left to purge.
void CTSPLine::PurgeCalls() {
  for (DWORD dwAddressID = 0; CTSPIAddressInfo* pAddress = GetAddress(dwAddressID); ++dwAddressID) {
    std::vector<CBaseObjectRef<CTSPCall>> calls;
    {
      CObjectLockGuard lock(pAddress);
      for (unsigned i = 0; i < pAddress->GetCallCount(); ++i) {
        auto* pCall = dynamic_cast<CTSPCall*>(pAddress->GetCall(i));
        if (pCall == nullptr || pCall->GetCallState() == LINECALLSTATE_IDLE) continue;
        pCall->AddRef();
        calls.push_back(CBaseObjectRef<CTSPCall>::Adopt(pCall));
      }
    }
    const int count = static_cast<int>(calls.size());
    for (int i = 0; i < count; ++i) {
      CTSPCall* pCall = calls[i].Get();
      DebugTrace(TRC_PROVIDER, u"purging stale call %dof%d 0x%lx on lost line: %s", i + 1, count,
                 pCall->GetOperatingHandle(), pCall->GetTraceText());
      pCall->Purge();
    }
  }
}
