// Polling: the user and call records of a poll. User records create, update and remove the
// device's lines; call records go to the line of their user handle.
//
// Each record is handled under the device's object lock from start to end. That lock is the one
// object lock of the process, so it also stands for the line's lock taken after it.
#include "device_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "polling.h"
#include "tracelog.h"
#include "tsp_provider.h"

void Polling::UserInfo(const PBXUserInfo& record) {
  CObjectLockGuard lock(m_device);
  if (record.cn.empty()) {
    DebugTrace(TRC_PROVIDER, u"end of initial user list received");
    m_device.SignalInitialList();
    return;
  }
  CTSPLine* pLine = LineOf(record);
  if (pLine == nullptr) DebugTrace(TRC_PROVIDER, u"UserInfo for %sknown line '%s'", u"un", record.cn);
  if (record.active)
    OnActiveUser(pLine, record);
  else
    OnInactiveUser(pLine, record);
}

CTSPLine* Polling::LineOf(const PBXUserInfo& record) {
  if (IsPbxGuid(record.guid)) return dynamic_cast<CTSPLine*>(m_device.FindLineByGuid(record.guid));
  // The PBX may give a user no GUID (or one no key can be named by): its cn is all that tells
  // its records apart, so each of them finds the one line made for that cn.
  auto* pProvider = dynamic_cast<CTSPServiceProvider*>(GetSP());
  const DWORD dwLineId = pProvider != nullptr ? pProvider->GetRunTimeLineID(record.cn) : 0;
  return dwLineId != 0 ? dynamic_cast<CTSPLine*>(m_device.FindLineConnectionByID(dwLineId)) : nullptr;
}

// A user without a line gets one at run time (LINE_CREATE); a failure is traced and the
// user's next record tries again.
void Polling::OnActiveUser(CTSPLine* pLine, const PBXUserInfo& record) {
  if (pLine == nullptr) {
    pLine = dynamic_cast<CTSPLine*>(m_device.CreateDynamicLine(reinterpret_cast<DWORD_PTR>(&record)));
    if (pLine == nullptr) {
      DebugTrace(TRC_ERRORS, u"line creation failed for '%s'", record.cn);
      return;
    }
    if (IsTraceLevelEnabled(TRC_LINES)) DebugTrace(TRC_LINES, u"ZOR::Line:created: %s", pLine->Dump());
  } else if (!pLine->IsActive()) {
    pLine->ReInitFromUserInfo(record);
  }
  pLine->UpdateStatus(record);
  if (pLine->GetUserHandle() == 0) pLine->VirtualCallUpdate(record);
}

// The user is gone from the PBX: its line leaves the name maps and TAPI (LINE_REMOVE).
void Polling::OnInactiveUser(CTSPLine* pLine, const PBXUserInfo& record) {
  if (pLine == nullptr) {
    DebugTrace(TRC_ERRORS, u"nonexisting line '%s' disappears?", record.cn);
    return;
  }
  if (IsTraceLevelEnabled(TRC_LINES)) DebugTrace(TRC_LINES, u"ZOR::Line:removed: %s", pLine->Dump());
  m_device.RemoveCn(pLine->GetCn());
  if (!pLine->GetE164().empty()) m_device.RemoveE164(pLine->GetE164());
  pLine->UnbindUser();
  m_device.RemoveDynamicLine(pLine);
}

void Polling::CallInfo(const PBXCallInfo& record) {
  CObjectLockGuard lock(m_device);
  const DWORD dwUser = static_cast<DWORD>(record.user);
  CTSPLine* pLine = static_cast<CTSPLine*>(m_device.FindThingHeld(dwUser, kThingLine).pObject);
  if (pLine == nullptr) {
    DebugTrace(TRC_ERRORS, u"WARNING: call info on unknown device (user %x) - ignored", dwUser);
    return;
  }
  pLine->OnCallInfo(record);
}
