// CTSPIDevice: the call hubs, one per call id, shared by the calls of all the device's lines.
#include "callhub.h"
#include "device.h"
#include "objlock.h"
#include "tracelog.h"

CTSPICallHub* CTSPIDevice::FindCallHub(DWORD dwCallID) const {
  CObjectLockGuard lock(this);
  auto it = m_mapCalls.find(dwCallID);
  return it != m_mapCalls.end() ? it->second : nullptr;
}

CTSPICallHub* CTSPIDevice::AddCallHub(DWORD dwCallID) {
  if (dwCallID == 0) return nullptr;
  CObjectLockGuard lock(this);
  auto [it, fNew] = m_mapCalls.try_emplace(dwCallID, nullptr);
  if (!fNew) return it->second;
  it->second = new CTSPICallHub(dwCallID, this);
  if (IsTraceLevelEnabled(TRC_CALLHUB)) DebugTrace(TRC_CALLHUB, u"Created callhub %s", it->second->Dump().c_str());
  return it->second;
}

void CTSPIDevice::RemoveCallHub(DWORD dwCallID, CTSPICallHub* pHub) {
  CTSPICallHub* pMapped = nullptr;
  {
    CObjectLockGuard lock(this);
    if (IsTraceLevelEnabled(TRC_CALLHUB)) DebugTrace(TRC_CALLHUB, u"Deleting callhub %s", pHub->Dump().c_str());
    auto theIterator = m_mapCalls.find(dwCallID);
    TSP_ASSERT(theIterator != m_mapCalls.end());
    if (theIterator == m_mapCalls.end()) return;
    pMapped = theIterator->second;
    m_mapCalls.erase(theIterator);
    TSP_ASSERT(FindCallHub(dwCallID) == NULL);
  }
  TSP_ASSERT(pMapped == pHub);
  // The map's reference; the hub may go with it.
  pMapped->DecRef();
}
