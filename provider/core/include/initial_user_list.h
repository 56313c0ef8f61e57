// Reading one PBX's initial user list: the records of the first polls of a fresh session, up to
// the record with an empty cn that ends the list. Every user of the list is recorded as an
// active permanent line with its current name.
//
// A PBX that never ends the list, or fails every poll, is given up after a bound: the session is
// ended from a watchdog at the deadline, which also releases a poll the PBX is holding.
#pragma once

#include <optional>

#include "pbx.h"
#include "permanent_lines.h"
#include "platform/types.h"

class InitialUserList : public PBXUser {
 public:
  explicit InitialUserList(PermanentLines& lines) : m_lines(lines) {}

  void UserInfo(const PBXUserInfo& info) override;
  void CallInfo(const PBXCallInfo&) override {}
  bool Ended() const { return m_fEnded; }

  // Polls the PBX's open session until the list has ended or dwBound ms have passed; true when
  // the end was seen.
  bool Read(PBX& pbx, DWORD dwBound);

 private:
  PermanentLines& m_lines;
  // The records of one poll answer share registry commits; a run never outlasts the answer.
  std::optional<PermanentLines::WriteRun> m_run;
  bool m_fEnded = false;
};
