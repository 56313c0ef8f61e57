/*
 * Gives each PBX user a line id: by GUID in records that can be loaded and stored, or by cn for
 * the run of the process when the GUID is unusable. Both kinds draw on one sequence, kept in the
 * high word of the id, so they cannot collide. BeginLoad comes before the records are added,
 * because it resets the highest sequence that Add then raises. NextActive walks the active records
 * with a cursor kept between calls. The table takes no lock; its caller has to.
 */
#include "perm_line_table.h"

#include <algorithm>

#include "tracelog.h"

namespace {

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Serves the trace only. The end iterator must not be dereferenced, so it is shown as null.
const void* Position(const std::map<std::u16string, PermLineRecord>& map,
                     std::map<std::u16string, PermLineRecord>::const_iterator it) {
  return it == map.end() ? nullptr : &it->second;
}

}  // namespace

// Accepts exactly 32 hex digits in either case. The usual 36-character form with dashes fails on
// its length, as does an empty string.
bool IsPbxGuid(std::u16string_view guid) {
  return guid.size() == 32 && std::all_of(guid.begin(), guid.end(), IsHexDigit);
}

void PermLineTable::BeginLoad(DWORD providerIdBase) {
  m_providerIdBase = providerIdBase;
  // Run-time ids already given stay taken: a GUID loaded or seen later never gets one of them.
  m_highestSequence = 0;
  // With run-time ids of sequence 5 and 7 the count restarts at 7, and the next new id gets 8
  // unless a loaded record raises it further.
  for (const auto& [cn, id] : m_runTimeIds)
    m_highestSequence = std::max(m_highestSequence, static_cast<DWORD>(HIWORD(id)));
  // Active means seen on the PBX since this load: a user seen before an earlier load (a
  // provider started again in the same process) must not come back as a line of its own if the
  // PBX no longer has it. The records keep their ids.
  for (auto& [guid, record] : m_records) record.active = 0;
}

// The sequence is raised before the insertion, so even a failed one cannot lead to its id being
// given twice. A GUID already present keeps its old record.
void PermLineTable::Add(const std::u16string& guid, const PermLineRecord& record) {
  m_highestSequence = std::max(m_highestSequence, static_cast<DWORD>(HIWORD(record.permanentLineId)));
  try {
    m_records.try_emplace(guid, record);
  } catch (const std::exception&) {
    DebugTrace(TRC_ERRORS, u"add GUID to permIdByGuid: exception");
  }
}

PermLineRecord* PermLineTable::Find(const std::u16string& guid) {
  auto found = m_records.find(guid);
  return found == m_records.end() ? nullptr : &found->second;
}

// Works out the next id without claiming it: until the highest sequence is raised, a second call
// returns the same one. With base 0x12 and highest sequence 4 the result is 0x00050012. 0 means
// that no id is left.
DWORD PermLineTable::NextId(const std::u16string& what) {
  if (m_highestSequence >= kMaxSequence) {
    DebugTrace(TRC_ERRORS, u"ERROR: all %u permanent line ids are taken, no id for %s", kMaxSequence, what.c_str());
    return 0;
  }
  return m_providerIdBase | ((m_highestSequence + 1) << 16);
}

// Add claims the sequence number and swallows an insertion failure, so the record is looked up
// again: the caller gets null if it did not get in.
PermLineRecord* PermLineTable::AddNew(const std::u16string& guid, DWORD active, const std::u16string& cn) {
  const DWORD id = NextId(u"guid " + guid);
  if (id == 0) return nullptr;
  const DWORD sequence = HIWORD(id);
  PermLineRecord record{id, active, cn};
  DebugTrace(TRC_PROVIDER, u"created NEW PERMPID %d/0x%x, highpid %d/0x%x", record.permanentLineId,
             record.permanentLineId, sequence, sequence);
  Add(guid, record);
  return Find(guid);
}

// The same cn gets the same id for as long as the table lives. The sequence moves on only once the
// id is in the map; after a failure the result is 0 and the number is still free.
DWORD PermLineTable::RunTimeId(const std::u16string& cn) {
  if (const auto found = m_runTimeIds.find(cn); found != m_runTimeIds.end()) return found->second;
  const DWORD id = NextId(u"user '" + cn + u"' without a usable guid");
  if (id == 0) return 0;
  try {
    m_runTimeIds.emplace(cn, id);
  } catch (const std::exception&) {
    DebugTrace(TRC_ERRORS, u"add run-time line id: exception");
    return 0;
  }
  m_highestSequence = HIWORD(id);
  DebugTrace(TRC_PROVIDER, u"created run-time line id 0x%x for '%s' (no usable guid, nothing stored)", id,
             cn.c_str());
  return id;
}

// Writes the GUID only when a record is found. At the end it returns null, and goes on doing so
// until the cursor is rewound.
const PermLineRecord* PermLineTable::NextActive(std::u16string& guid) {
  DebugTrace(TRC_PROVIDER, u"INIT GUID SCAN: scan=%p end=%p first=%p nelems=%i", Position(m_records, m_cursor),
             nullptr, Position(m_records, m_records.begin()), static_cast<int>(m_records.size()));
  while (m_cursor != m_records.end() && !m_cursor->second.active) ++m_cursor;
  if (m_cursor == m_records.end()) {
    DebugTrace(TRC_PROVIDER, u"INIT GUID SCAN2");
    return nullptr;
  }
  DebugTrace(TRC_PROVIDER, u"INIT GUID SCAN3");
  guid = m_cursor->first;
  // The cursor moves past the record before returning, so the next call does not find it again.
  return &(m_cursor++)->second;
}

size_t PermLineTable::ActiveCount() const {
  return static_cast<size_t>(
      std::count_if(m_records.begin(), m_records.end(), [](const auto& entry) { return entry.second.active != 0; }));
}
