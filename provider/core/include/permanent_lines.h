// The permanent line ids of the provider: the table of PermLineRecords by PBX user GUID, loaded
// from the registry at each device enumeration and written back whenever a record changes.
// Every operation holds the provider lock (the object lock of the owner given at construction).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "baseobj.h"
#include "objlock.h"
#include "perm_line_table.h"

class PermanentLines {
 public:
  // Groups the registry writes of the records Get writes while it lives (the initial user list
  // writes one for every new user): the GUID table's key stays open and up to kRecordsPerCommit
  // records share one commit. It holds the provider lock, taken before the registry's own, for
  // its whole life; other threads' registry calls wait while a commit is open. So a run must
  // not span a PBX exchange.
  class WriteRun {
   public:
    static constexpr unsigned kRecordsPerCommit = 64;

    explicit WriteRun(PermanentLines& lines);
    WriteRun(const WriteRun&) = delete;
    WriteRun& operator=(const WriteRun&) = delete;
    ~WriteRun();

    // True once kRecordsPerCommit records were written: time to end the run.
    bool Full() const;

   private:
    PermanentLines& m_lines;
    CObjectLockGuard m_lock;
    bool m_fOwner = false;  // false inside another run, which keeps the writes
  };

  explicit PermanentLines(const CTSPIBaseObject& lockOwner);
  ~PermanentLines();
  PermanentLines(const PermanentLines&) = delete;
  PermanentLines& operator=(const PermanentLines&) = delete;

  // Loads the registry's records (converting the old layout) with this permanent provider id.
  // GUIDs already held keep their records.
  void Scan(DWORD permanentProviderId);
  // Inserts unless known; raises the highest sequence number.
  void Add(const std::u16string& guid, const PermLineRecord& record);
  // The GUID's record, created with a new id when unknown. A known record takes the active flag
  // and cn unless cn is empty or both are unchanged. A new or changed record is written to the
  // registry. Nothing for a GUID that is not 32 hex digits or when no id is left (traced).
  std::optional<PermLineRecord> Get(const std::u16string& guid, DWORD active, const std::u16string& cn);
  // The GUID's id (a new, inactive, unnamed record when unknown); 0 when refused.
  DWORD GetId(const std::u16string& guid);
  // The line id of a user whose GUID is not 32 hex digits, by its cn: the same for the life of
  // the process, never stored (PermLineTable::RunTimeId); 0 when none is left.
  DWORD GetRunTimeId(const std::u16string& cn);
  // The next active record from the scan cursor on (its GUID into guid); nothing at the end.
  std::optional<PermLineRecord> NextActive(std::u16string& guid);
  void RewindCursor();

  size_t Count() const;
  size_t ActiveCount() const;
  DWORD HighestSequence() const;

 private:
  const CTSPIBaseObject& m_lockOwner;
  // The registry writes of an open WriteRun.
  struct GroupedWrites;
  // Writes the record, through the open run's writes when there is one.
  void Write(const std::u16string& guid, const PermLineRecord& record);

  PermLineTable m_table;
  std::unique_ptr<GroupedWrites> m_pRun;  // provider lock
};
