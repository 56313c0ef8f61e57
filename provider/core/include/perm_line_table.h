// The permanent line ids in memory: one record per PBX user GUID, in GUID order, with the
// highest sequence number handed out and a scan cursor over the active records.
//
// A permanent line id keeps the provider's permanent id in its lower 16 bits and a sequence
// number (from 1) in its upper 16 bits, so one provider can hand out at most 65535 ids; after
// the last one new GUIDs are refused, never given a wrapped (and so duplicate) id.
//
// A user whose GUID cannot name a registry key (empty, or not 32 hex digits) has no record: its
// line is known by its cn under a run-time id, drawn from the same sequence so that it never
// equals a GUID's id, kept for the life of the process and written nowhere.
//
// The table takes no lock: its owner guards it (the provider lock).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/types.h"

inline constexpr const WCHAR* kUnknownLineName = u"unknown line name";

struct PermLineRecord {
  DWORD permanentLineId = 0;
  DWORD active = 0;  // 1: seen on the PBX since the table was last loaded
  std::u16string cn = kUnknownLineName;
};

// Whether a GUID text as the PBX gives it may name a registry key: exactly 32 hex digits.
bool IsPbxGuid(std::u16string_view guid);

class PermLineTable {
 public:
  static constexpr DWORD kMaxSequence = 0xFFFF;

  PermLineTable() : m_cursor(m_records.end()) {}
  PermLineTable(const PermLineTable&) = delete;
  PermLineTable& operator=(const PermLineTable&) = delete;

  // A new load: the provider id base is set and the highest sequence number starts again at the
  // highest run-time id's; the records already held stay, inactive until seen again.
  void BeginLoad(DWORD providerIdBase);
  // Inserts the record unless the GUID is known (the known record stays); either way the
  // highest sequence number rises to the record's when that is larger.
  void Add(const std::u16string& guid, const PermLineRecord& record);
  PermLineRecord* Find(const std::u16string& guid);
  // A new record with the next sequence number; null when all 65535 are taken.
  PermLineRecord* AddNew(const std::u16string& guid, DWORD active, const std::u16string& cn);

  // The run-time id of the user named cn (one without a usable GUID): the same for every call
  // with that cn, a new sequence number the first time; 0 when all 65535 are taken.
  DWORD RunTimeId(const std::u16string& cn);

  // The next active record from the cursor on (its GUID into guid), the cursor moved past it;
  // null at the end.
  const PermLineRecord* NextActive(std::u16string& guid);
  void RewindCursor() { m_cursor = m_records.begin(); }

  size_t Count() const { return m_records.size(); }
  size_t ActiveCount() const;
  DWORD HighestSequence() const { return m_highestSequence; }
  DWORD ProviderIdBase() const { return m_providerIdBase; }

 private:
  using Map = std::map<std::u16string, PermLineRecord>;

  // The next sequence number's id; 0 (traced, naming `what`) when all are taken.
  DWORD NextId(const std::u16string& what);

  Map m_records;
  std::map<std::u16string, DWORD> m_runTimeIds;  // by cn
  Map::iterator m_cursor;
  DWORD m_highestSequence = 0;
  DWORD m_providerIdBase = 0;
};
