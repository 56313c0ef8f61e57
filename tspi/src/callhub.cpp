// CTSPICallHub: the calls of one call id, and how they see each other's state changes.
#include "callhub.h"

#include <algorithm>

#include "call.h"
#include "device.h"
#include "objlock.h"
#include "platform/format.h"
#include "tracelog.h"

CTSPICallHub::CTSPICallHub(DWORD dwCallID, CTSPIDevice* pDevice)
    : CTSPIBaseObject(OBJCLASS_CALLHUB), m_dwCallID(dwCallID), m_pDevice(pDevice) {
  DebugTrace(TRC_CALLHUB, u"CTSPICallHub(%Ix)", reinterpret_cast<ULONG_PTR>(this));
}

CTSPICallHub::~CTSPICallHub() { DebugTrace(TRC_CALLHUB, u"~CTSPICallHub(%Ix)", reinterpret_cast<ULONG_PTR>(this)); }

std::u16string CTSPICallHub::Dump() const {
  std::u16string text = platform::FormatW(u"0x%Ix,HubCallID=0x%lx", reinterpret_cast<ULONG_PTR>(this), m_dwCallID);
  // A hub seen while another thread keeps the lock too long is shown without its calls.
  CObjectLockGuard lock(this, false);
  if (!lock.Lock(0)) return text + u"\n";
  text += platform::FormatW(u",Count=0x%lx\n", static_cast<DWORD>(m_arrCalls.size()));
  for (size_t i = 0; i < m_arrCalls.size(); ++i)
    text += platform::FormatW(u"  %lx:%s\n", static_cast<DWORD>(i + 1), m_arrCalls[i]->Dump().c_str());
  return text;
}

bool CTSPICallHub::Contains(const CTSPICallAppearance* pCall) const {
  return std::find(m_arrCalls.begin(), m_arrCalls.end(), pCall) != m_arrCalls.end();
}

void CTSPICallHub::AddCall(CTSPICallAppearance* pCall) {
  TSP_ASSERT(pCall->GetCallID() == m_dwCallID);
  CObjectLockGuard lock(this);
  if (Contains(pCall)) return;
  m_arrCalls.push_back(pCall);
  AddRef();
  // The hub's text holds every call's: built only when the line is written.
  if (IsTraceLevelEnabled(TRC_CALLHUB))
    DebugTrace(TRC_CALLHUB, u"Added 0x%Ix to hub %s", reinterpret_cast<ULONG_PTR>(pCall), Dump().c_str());
}

void CTSPICallHub::RemoveCall(CTSPICallAppearance* pCall) {
  CObjectLockGuard lock(this);
  auto it = std::find(m_arrCalls.begin(), m_arrCalls.end(), pCall);
  const bool fFound = it != m_arrCalls.end();
  if (fFound) m_arrCalls.erase(it);
  if (IsTraceLevelEnabled(TRC_CALLHUB))
    DebugTrace(TRC_CALLHUB, u"Remove 0x%Ix from hub %s", reinterpret_cast<ULONG_PTR>(pCall), Dump().c_str());
  if (!fFound) return;  // an absent call holds no reference
  // Still under the lock, so no call can join between the check and the device's removal. The
  // device is the hub's own: a deleted call's address may be gone by now.
  if (m_arrCalls.empty() && m_pDevice != nullptr) m_pDevice->RemoveCallHub(m_dwCallID, this);
  DecRef();  // the leaving call's reference: may free this hub
}

void CTSPICallHub::DetachDevice() {
  CObjectLockGuard lock(this);
  m_pDevice = nullptr;
}

bool CTSPICallHub::IsCallInHub(const CTSPICallAppearance* pCall) const {
  if (pCall == nullptr || pCall->GetCallID() != m_dwCallID) return false;
  CObjectLockGuard lock(this);
  return Contains(pCall);
}

CTSPICallAppearance* CTSPICallHub::GetCall(unsigned n) const {
  CObjectLockGuard lock(this);
  return n < m_arrCalls.size() ? m_arrCalls[n] : nullptr;
}

unsigned CTSPICallHub::GetCallCount() const {
  CObjectLockGuard lock(this);
  return static_cast<unsigned>(m_arrCalls.size());
}

CTSPICallAppearance* CTSPICallHub::GetShadowCall(const CTSPICallAppearance* pCall) const {
  CObjectLockGuard lock(this);
  if (m_arrCalls.size() != 2) return nullptr;
  if (m_arrCalls[0] == pCall) return m_arrCalls[1];
  if (m_arrCalls[1] == pCall) return m_arrCalls[0];
  return nullptr;
}

void CTSPICallHub::OnCallStateChange(CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState) {
  CObjectLockGuard lock(this);
  // A partner's reaction may change the hub (a call leaves as it goes idle): walk a copy and
  // skip those that are gone. A deleted call only waits to be freed, and its address may be
  // gone already: it mirrors nothing.
  const std::vector<CTSPICallAppearance*> arrCalls = m_arrCalls;
  for (CTSPICallAppearance* pOther : arrCalls) {
    if (pOther == pCall || !Contains(pOther) || pOther->HasBeenDeleted()) continue;
    pOther->OnShadowCallStateChange(pCall, dwNewState, dwOldState);
  }
}
