/*
 * Puts the line id table behind the owner's object lock and passes new and changed records on to
 * the registry. Scan fills the table at start; afterwards Get finds or creates a record and hands
 * it to Write. Write stores it at once, or adds it to the open WriteRun, whose end commits the
 * whole group. Callers receive copies, because a pointer into the table would be used after the
 * lock is released.
 */
#include "permanent_lines.h"

#include "objlock.h"
#include "platform/registry.h"
#include "reg_guids.h"
#include "tracelog.h"

struct PermanentLines::GroupedWrites {
  explicit GroupedWrites(PermLineTable& table) : guids(table) {}
  // The commit runs in the destructor body, while key and batch both still exist. A failure can
  // only be traced here; the records stay in the table and keep their ids for this process.
  ~GroupedWrites() {
    if (const LONG rc = batch.Commit(); rc != ERROR_SUCCESS)
      DebugTrace(TRC_ERRORS, u"ERROR: %u guids not stored: 0x%x", records, rc);
  }

  RegGuids guids;
  platform::RegWriteBatch batch;  // after the key: the key is closed once the batch committed
  unsigned records = 0;
};

PermanentLines::PermanentLines(const CTSPIBaseObject& lockOwner) : m_lockOwner(lockOwner) {}

PermanentLines::~PermanentLines() = default;

// Runs may be nested: an inner one finds the group already open and adds to it. Only the run that
// opened the group owns it, so the end of an inner run commits nothing.
PermanentLines::WriteRun::WriteRun(PermanentLines& lines) : m_lines(lines), m_lock(lines.m_lockOwner) {
  if (m_lines.m_pRun != nullptr) return;
  m_lines.m_pRun = std::make_unique<GroupedWrites>(m_lines.m_table);
  m_fOwner = true;
}

PermanentLines::WriteRun::~WriteRun() {
  if (m_fOwner) m_lines.m_pRun.reset();
}

// Only reports that the group has reached its size; Write goes on accepting records. Whoever holds
// the run has to end it and open a new one.
bool PermanentLines::WriteRun::Full() const {
  return m_lines.m_pRun != nullptr && m_lines.m_pRun->records >= kRecordsPerCommit;
}

// Needs the lock its caller already holds, since it looks at the open run.
void PermanentLines::Write(const std::u16string& guid, const PermLineRecord& record) {
  if (m_pRun == nullptr) {
    RegGuids(m_table).WriteGuid(guid, record);
    return;
  }
  m_pRun->guids.WriteGuid(guid, record);
  ++m_pRun->records;
}

void PermanentLines::Scan(DWORD permanentProviderId) {
  CObjectLockGuard lock(m_lockOwner);
  RegGuids guids(m_table);
  // Has to come before the enumerations: it resets the highest sequence and marks the known
  // records inactive.
  m_table.BeginLoad(permanentProviderId);
  DebugTrace(TRC_PROVIDER, u"scanning old style guids");
  guids.enumvalue(true);
  // Backward, so that removing a converted value leaves the indices still to come in place.
  DebugTrace(TRC_PROVIDER, u"re-scanning old style guids");
  guids.enumvalue(false);
  DebugTrace(TRC_PROVIDER, u"scanning new style guids");
  guids.enumkey(true);
  DebugTrace(TRC_PROVIDER, u"CTSPServiceProvider: highest known permPid: 0x%ld", m_table.HighestSequence());
}

void PermanentLines::Add(const std::u16string& guid, const PermLineRecord& record) {
  CObjectLockGuard lock(m_lockOwner);
  m_table.Add(guid, record);
}

// An empty cn asks for the record as it is: a known one is returned with its active flag untouched
// and nothing is written. Otherwise only a difference is stored. For a record with active 0 and cn
// "x", a call with 1 and "x" writes once, and the same call again writes nothing. An unknown GUID
// gets a new record in either case; the result is empty if the GUID is malformed or no id could be
// given.
std::optional<PermLineRecord> PermanentLines::Get(const std::u16string& guid, DWORD active,
                                                  const std::u16string& cn) {
  if (!IsPbxGuid(guid)) {
    DebugTrace(TRC_ERRORS, u"ERROR: refusing guid '%s': not 32 hex digits", guid.c_str());
    return std::nullopt;
  }
  CObjectLockGuard lock(m_lockOwner);
  PermLineRecord* record = m_table.Find(guid);
  if (record != nullptr) {
    if (cn.empty() || (record->active == active && record->cn == cn)) return *record;
    record->active = active;
    record->cn = cn;
  } else {
    record = m_table.AddNew(guid, active, cn);
    if (record == nullptr) return std::nullopt;
  }
  Write(guid, *record);
  return *record;
}

// The empty cn leaves a known record alone, but an unknown GUID still gets an inactive record,
// which is written. 0 stands for no id.
DWORD PermanentLines::GetId(const std::u16string& guid) {
  const std::optional<PermLineRecord> record = Get(guid, 0, u"");
  return record ? record->permanentLineId : 0;
}

// Such an id lives in the table only and does not go through Write, so a later process may give
// the user another one.
DWORD PermanentLines::GetRunTimeId(const std::u16string& cn) {
  CObjectLockGuard lock(m_lockOwner);
  return m_table.RunTimeId(cn);
}

std::optional<PermLineRecord> PermanentLines::NextActive(std::u16string& guid) {
  CObjectLockGuard lock(m_lockOwner);
  const PermLineRecord* record = m_table.NextActive(guid);
  if (record == nullptr) return std::nullopt;
  // Copied while the lock is still held.
  return *record;
}

// Starts the walk of NextActive again at the first record. The cursor is shared, so this also
// affects a walk another caller has under way.
void PermanentLines::RewindCursor() {
  CObjectLockGuard lock(m_lockOwner);
  m_table.RewindCursor();
}

size_t PermanentLines::Count() const {
  CObjectLockGuard lock(m_lockOwner);
  return m_table.Count();
}

size_t PermanentLines::ActiveCount() const {
  CObjectLockGuard lock(m_lockOwner);
  return m_table.ActiveCount();
}

DWORD PermanentLines::HighestSequence() const {
  CObjectLockGuard lock(m_lockOwner);
  return m_table.HighestSequence();
}
