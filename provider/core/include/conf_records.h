// The provider-wide conference bookkeeping: which TAPI call id stands for each PBX conference
// GUID, the call data of each conference, and the call-id counter new ids are taken from.
//
// The PBX groups the legs that belong together (a call and its consultation or transfer partner,
// a conference) by a conference GUID in its call records; TAPI groups related calls by one call
// id, which puts them in one call hub. When a record reports a new GUID for a call, the call
// moves into the call id of that GUID's record, and call data set on any leg reaches all legs.
// A record no call uses any more goes with the third housekeeping pass after its last use.
//
// Locking: the table is guarded by the provider's lock, the one process-wide object lock, which
// callers on the line paths hold already (device lock, then provider lock: the same recursive
// lock). A ConfRecord* handed out stays valid only while the caller holds that lock. The
// counter is atomic.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "baseobj.h"
#include "platform/types.h"

class CTSPCall;
class CTSPIDevice;
class CTSPICallAppearance;

struct ConfRecord {
  // Passes of the housekeeping a record without links survives.
  static constexpr LONG kDeadPasses = 3;

  DWORD dwConfId = 0;  // the TAPI call id of the conference
  std::u16string guid;
  std::unique_ptr<BYTE[]> data;
  DWORD dwDataSize = 0;
  LONG lLinks = 0;  // calls that have this GUID as their conference id
  LONG lDeadCount = kDeadPasses;

  bool HasData() const { return data != nullptr; }
  // Keeps a copy of the data (none for null or size 0) and hands it to every call of the
  // device's hub for this conference id but pSkip. The record counts as used again.
  void SetData(CTSPIDevice* pDevice, const CTSPICallAppearance* pSkip, LPCVOID lpData, DWORD dwSize);
};

class ConfRecords {
 public:
  // pLockOwner: the object whose lock guards the table (the provider).
  explicit ConfRecords(const CTSPIBaseObject* pLockOwner) : m_pLockOwner(pLockOwner) {}
  ConfRecords(const ConfRecords&) = delete;
  ConfRecords& operator=(const ConfRecords&) = delete;

  // ---- call ids ----
  // The next call id; 0 is skipped when the counter wraps.
  DWORD NextCallID();
  // The counter holds the last id handed out (the provider seeds it at random).
  void SetLastCallID(DWORD dwCallID) { m_dwLastCallID.store(dwCallID); }
  DWORD GetLastCallID() const { return m_dwLastCallID.load(); }

  // ---- records ----
  // The record of the GUID, created when missing (with dwCallID as its conference id, or a
  // fresh id when dwCallID is 0); null for an empty GUID. fNew tells whether it was created.
  ConfRecord* GetConf(const std::u16string& guid, DWORD dwCallID, bool& fNew);
  // The PBX reports the call in the conference of that GUID: the call leaves its previous
  // record, joins this one and takes its call id (its own id becomes the related call id); call
  // data is passed on. Returns the call's call id afterwards.
  DWORD SwitchConferenceID(CTSPCall* pCall, const std::u16string& guid);
  // A call of the conference is gone.
  void RemoveConfLink(const std::u16string& guid);
  // One housekeeping pass: records without links count down, and go when none is left.
  void CleanupConfs();
  // lineSetCallData on the call: the data reaches every other call of its conference and is
  // kept for calls that join it later. A call outside any conference keeps it to itself (the
  // frame stores it on the requesting call when the request completes).
  void ShareCallData(CTSPCall* pCall, LPCVOID lpData, DWORD dwSize);

  // ---- inspection (dumps and tests) ----
  // A copy of the record; false when there is none.
  bool Peek(const std::u16string& guid, ConfRecord& out) const;
  size_t Count() const;

 private:
  // The record with no links and no passes left, or end; with the lock held.
  std::map<std::u16string, ConfRecord>::iterator CountDownUntilDead();

  // GetConf with the lock held.
  ConfRecord* GetConfLocked(const std::u16string& guid, DWORD dwCallID, bool& fNew);
  // The record of the GUID, or null; with the lock held.
  ConfRecord* Find(std::u16string_view guid) const;
  // A new record of the GUID in the map and the index; null when memory ran out.
  ConfRecord* Add(const std::u16string& guid);

  const CTSPIBaseObject* m_pLockOwner;
  // Ordered, as the housekeeping pass traces the records in GUID order; every call record with a
  // GUID finds its record through the index, whose keys are views of this map's keys.
  std::map<std::u16string, ConfRecord> m_byGuid;                 // lock owner's lock
  std::unordered_map<std::u16string_view, ConfRecord*> m_index;  // lock owner's lock
  std::atomic<DWORD> m_dwLastCallID{0};
};
