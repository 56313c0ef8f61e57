// The conference bookkeeping: GUID records, switching calls between conferences, call data
// shared by the legs of a conference, the housekeeping pass and the call-id counter.
#include "conf_records.h"

#include <cstring>
#include <new>

#include "call_tsp.h"
#include "callhub.h"
#include "device.h"
#include "line.h"
#include "objlock.h"
#include "tracelog.h"

namespace {

CTSPIDevice* DeviceOf(const CTSPICallAppearance* pCall) {
  const CTSPILineConnection* pLine = pCall->GetLineOwner();
  return pLine != nullptr ? pLine->GetDeviceInfo() : nullptr;
}

}  // namespace

// ---- ConfRecord --------------------------------------------------------------------------

void ConfRecord::SetData(CTSPIDevice* pDevice, const CTSPICallAppearance* pSkip, LPCVOID lpData, DWORD dwSize) {
  lDeadCount = kDeadPasses;
  // Copied before the old block goes: the new data may be a part of it.
  std::unique_ptr<BYTE[]> copy;
  if (lpData == nullptr) dwSize = 0;
  if (dwSize != 0) {
    copy = std::make_unique<BYTE[]>(dwSize);
    std::memcpy(copy.get(), lpData, dwSize);
  }
  data = std::move(copy);
  dwDataSize = dwSize;
  if (pDevice == nullptr) return;
  CObjectLockGuard lock(pDevice);
  CTSPICallHub* pHub = pDevice->FindCallHub(dwConfId);
  if (pHub == nullptr) return;
  // Giving a call its data reports to TAPI only; the hub's list stays as it is meanwhile.
  for (unsigned i = 0; i < pHub->GetCallCount(); ++i) {
    CTSPICallAppearance* pCall = pHub->GetCall(i);
    if (pCall != pSkip) pCall->SetCallData(data.get(), dwDataSize);
  }
}

// ---- call ids ----------------------------------------------------------------------------

DWORD ConfRecords::NextCallID() {
  DWORD dwLast = m_dwLastCallID.load();
  DWORD dwNext;
  do {
    dwNext = dwLast + 1;
    if (dwNext == 0) dwNext = 1;  // 0 means "no call id" to TAPI
  } while (!m_dwLastCallID.compare_exchange_weak(dwLast, dwNext));
  return dwNext;
}

// ---- records -----------------------------------------------------------------------------

ConfRecord* ConfRecords::Find(std::u16string_view guid) const {
  const auto it = m_index.find(guid);
  return it != m_index.end() ? it->second : nullptr;
}

ConfRecord* ConfRecords::GetConf(const std::u16string& guid, DWORD dwCallID, bool& fNew) {
  fNew = false;
  if (guid.empty()) return nullptr;
  CObjectLockGuard lock(m_pLockOwner);
  return GetConfLocked(guid, dwCallID, fNew);
}

// The switches and removals of a call record hold the lock already: a second hold costs a take
// and its release for nothing.
ConfRecord* ConfRecords::GetConfLocked(const std::u16string& guid, DWORD dwCallID, bool& fNew) {
  fNew = false;
  if (guid.empty()) return nullptr;
  DebugTrace(TRC_PROVIDER, u"ZOR::Conf::guid new=%s oldCallID=0x%x, next callID 0x%x", guid, dwCallID,
             GetLastCallID());
  ConfRecord* pRecord = Find(guid);
  if (pRecord == nullptr) {
    pRecord = Add(guid);
    if (pRecord == nullptr) {
      DebugTrace(TRC_ERRORS, u"ZOR::Conf::add GUID to confByGuid: exception");
      return nullptr;
    }
    // A fresh id when the call has none: the last one handed out belongs to some call already.
    pRecord->dwConfId = dwCallID != 0 ? dwCallID : NextCallID();
    fNew = true;
    DebugTrace(TRC_PROVIDER, u"ZOR::Conf::guid %s new with id 0x%x", guid, pRecord->dwConfId);
  } else {
    DebugTrace(TRC_PROVIDER, u"ZOR::Conf::guid %s old with id 0x%x", guid, pRecord->dwConfId);
  }
  DebugTrace(TRC_PROVIDER, u"ZOR::Conf::guid returning %s id 0x%x, deadcount %d, links %d ", guid, pRecord->dwConfId,
             pRecord->lDeadCount, pRecord->lLinks);
  return pRecord;
}

// A new record in the map and the index, or null (both as they were) when memory runs out.
ConfRecord* ConfRecords::Add(const std::u16string& guid) {
  auto it = m_byGuid.end();
  try {
    it = m_byGuid.try_emplace(guid).first;
    it->second.guid = guid;
    m_index.emplace(it->first, &it->second);
  } catch (const std::bad_alloc&) {
    if (it != m_byGuid.end()) m_byGuid.erase(it);
    return nullptr;
  }
  return &it->second;
}

DWORD ConfRecords::SwitchConferenceID(CTSPCall* pCall, const std::u16string& guid) {
  // Device lock (the caller's, recursively), then the provider's: the same lock here.
  CObjectLockGuard lock(m_pLockOwner);
  // The call's own text: read until the call takes the new GUID, the last step that needs it.
  const std::u16string& current = pCall->GetConferenceID();
  // Its call id read in place: the lock is held.
  const DWORD dwOldCallID = pCall->GetCallInfoStruct().dwCallID;
  if (guid.empty()) {
    DebugTrace(TRC_PROVIDER, u"ZOR::Call::Conf:switchConferenceID(current guid=%s, callID=0x%x: new guid empty - ignored",
               current, dwOldCallID);
    return 0;
  }
  bool fNew = false;
  if (guid == current) {
    DebugTrace(TRC_PROVIDER, u"ZOR::Call::Conf:switchConferenceID(current guid=%s, callID=0x%x: no change", guid,
               dwOldCallID);
    const ConfRecord* cdp = GetConfLocked(guid, dwOldCallID, fNew);
    if (cdp == nullptr || fNew || cdp->dwConfId != dwOldCallID)
      DebugAssertFailed(__FILE__, __LINE__, "!isnew && (cdp->confId == call->GetCallID())");
    return dwOldCallID;
  }

  DebugTrace(TRC_PROVIDER, u"ZOR::Call::Conf:switchConferenceID(current guid=%s, oldCallID=0x%x, oldGUID=%s", guid,
             dwOldCallID, current);
  ConfRecord* pNew = GetConfLocked(guid, dwOldCallID, fNew);
  if (pNew == nullptr) return dwOldCallID;  // out of memory, traced
  pNew->lDeadCount = ConfRecord::kDeadPasses;
  DebugTrace(TRC_PROVIDER, u"ZOR::Call::Conf:switchConferenceID(found guid=%s, CallID=0x%x with %d calls)", pNew->guid,
             pNew->dwConfId, pNew->lLinks);
  bool fOldNew = false;
  ConfRecord* pOld = current.empty() ? nullptr : GetConfLocked(current, 0, fOldNew);

  ++pNew->lLinks;
  if (pOld != nullptr) {
    --pOld->lLinks;
    pOld->lDeadCount = ConfRecord::kDeadPasses;
    DebugTrace(TRC_PROVIDER, u"ZOR::Call::Conf:callID changed from 0x%x to 0x%x with %d calls (%s->%s)", dwOldCallID,
               pNew->dwConfId, pNew->lLinks, current, guid);
  } else {
    DebugTrace(TRC_PROVIDER, u"ZOR::Call::Conf:callID set new from 0x%x to 0x%x with %d calls (%s->%s)", dwOldCallID,
               pNew->dwConfId, pNew->lLinks, current, guid);
  }

  if (pNew->dwConfId != 0 && pNew->dwConfId != dwOldCallID) {
    if (dwOldCallID != 0) pCall->SetRelatedCallID(dwOldCallID);
    pCall->SetCallID(pNew->dwConfId);
  }
  pCall->SetConferenceID(guid);

  if (pOld != nullptr && pOld->HasData()) {
    if (pNew->HasData()) {
      DebugTrace(TRC_PROVIDER,
                 u"ZOR::Call::Conf:data from previous callID 0x%x (%db) cannot be inherited to new callId 0x%x cause "
                 u"it has already data: %s",
                 dwOldCallID, pOld->dwDataSize, pNew->dwConfId, guid);
    } else {
      DebugTrace(TRC_PROVIDER, u"ZOR::Call::Conf:inheriting data from previous callID 0x%x (%db) new callId 0x%x: %s",
                 dwOldCallID, pOld->dwDataSize, pNew->dwConfId, guid);
      pNew->SetData(DeviceOf(pCall), nullptr, pOld->data.get(), pOld->dwDataSize);
    }
  }
  if (pNew->HasData()) {
    pCall->SetCallData(pNew->data.get(), pNew->dwDataSize);
    DebugTrace(TRC_PROVIDER, u"ZOR::Call::Conf:inheriting data from new conference (%db) to callID 0x%x old callId 0x%x: %s",
               pNew->dwDataSize, pNew->dwConfId, dwOldCallID, guid);
  }
  return pCall->GetCallInfoStruct().dwCallID;
}

void ConfRecords::RemoveConfLink(const std::u16string& guid) {
  if (guid.empty()) return;
  CObjectLockGuard lock(m_pLockOwner);
  bool fNew = false;
  ConfRecord* pRecord = GetConfLocked(guid, 0, fNew);
  if (pRecord == nullptr) return;
  if (pRecord->lLinks > 0) {
    --pRecord->lLinks;
    DebugTrace(TRC_ERRORS, u"ZOR::Conf::call removed from id 0x%x, %d left: %s", pRecord->dwConfId, pRecord->lLinks,
               guid);
  } else {
    DebugTrace(TRC_ERRORS, u"ZOR::Conf::conference id 0x%x link count 0 or less (%d) on remove: %s",
               pRecord->dwConfId, pRecord->lLinks, guid);
  }
}

std::map<std::u16string, ConfRecord>::iterator ConfRecords::CountDownUntilDead() {
  for (auto it = m_byGuid.begin(); it != m_byGuid.end(); ++it) {
    ConfRecord& record = it->second;
    if (record.lLinks <= 0) --record.lDeadCount;
    DebugTrace(TRC_PROVIDER, u"ZOR::Conf::callID 0x%x has %d links and deadcount %d: %s", record.dwConfId,
               record.lLinks, record.lDeadCount, record.guid);
    if (record.lLinks <= 0 && record.lDeadCount <= 0) return it;
  }
  return m_byGuid.end();
}

void ConfRecords::CleanupConfs() {
  // One removal per hold of the lock: the poll worker's switches get in between.
  for (;;) {
    CObjectLockGuard lock(m_pLockOwner);
    const auto dead = CountDownUntilDead();
    if (dead == m_byGuid.end()) return;
    DebugTrace(TRC_PROVIDER, u"ZOR::Conf::callID 0x%d is to be removed now: %s", dead->second.dwConfId,
               dead->second.guid);
    m_index.erase(dead->first);
    m_byGuid.erase(dead);
  }
}

void ConfRecords::ShareCallData(CTSPCall* pCall, LPCVOID lpData, DWORD dwSize) {
  CTSPIDevice* pDevice = DeviceOf(pCall);
  // The device's lock before the record: one and the same lock.
  CObjectLockGuard lock(m_pLockOwner);
  bool fNew = false;
  ConfRecord* pRecord = GetConfLocked(pCall->GetConferenceID(), pCall->GetCallID(), fNew);
  if (pRecord == nullptr) return;  // in no conference: the call alone takes the data
  pRecord->SetData(pDevice, pCall, lpData, lpData != nullptr ? dwSize : 0);
}

// ---- inspection --------------------------------------------------------------------------

bool ConfRecords::Peek(const std::u16string& guid, ConfRecord& out) const {
  CObjectLockGuard lock(m_pLockOwner);
  const ConfRecord* pRecord = Find(guid);
  if (pRecord == nullptr) return false;
  const ConfRecord& record = *pRecord;
  out.dwConfId = record.dwConfId;
  out.guid = record.guid;
  out.lLinks = record.lLinks;
  out.lDeadCount = record.lDeadCount;
  out.dwDataSize = record.dwDataSize;
  out.data.reset();
  if (record.HasData()) {
    out.data = std::make_unique<BYTE[]>(record.dwDataSize);
    std::memcpy(out.data.get(), record.data.get(), record.dwDataSize);
  }
  return true;
}

size_t ConfRecords::Count() const {
  CObjectLockGuard lock(m_pLockOwner);
  return m_byGuid.size();
}
