#include "initial_user_list.h"

#include <atomic>

#include "platform/clock.h"
#include "platform/handles.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tracelog.h"

namespace {

// Ends the PBX session when the deadline passes before it is disarmed (by its destructor).
class SessionDeadline {
 public:
  SessionDeadline(PBX& pbx, DWORD dwBound) : m_pbx(pbx), m_dwBound(dwBound), m_dwStart(GetTickCount()) {
    m_hDisarm = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (m_hDisarm != nullptr) m_hThread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
    // Without a watchdog a held poll still ends with its own time-out, and Expired tells.
  }
  SessionDeadline(const SessionDeadline&) = delete;
  SessionDeadline& operator=(const SessionDeadline&) = delete;
  ~SessionDeadline() {
    if (m_hDisarm != nullptr) SetEvent(m_hDisarm);
    // The watchdog ends at once, or after one End exchange, which has its own time-out.
    if (m_hThread != nullptr) {
      WaitForSingleObject(m_hThread, INFINITE);
      CloseHandle(m_hThread);
    }
    if (m_hDisarm != nullptr) CloseHandle(m_hDisarm);
  }

  bool Expired() const { return m_fExpired.load() || platform::TickSpanPassed(m_dwStart, GetTickCount(), m_dwBound); }

 private:
  static DWORD Run(LPVOID pParam) {
    auto* self = static_cast<SessionDeadline*>(pParam);
    if (WaitForSingleObject(self->m_hDisarm, self->m_dwBound) == WAIT_TIMEOUT) {
      self->m_fExpired.store(true);
      self->m_pbx.End();
    }
    return 0;
  }

  PBX& m_pbx;
  DWORD m_dwBound;
  DWORD m_dwStart;
  HANDLE m_hDisarm = nullptr;
  HANDLE m_hThread = nullptr;
  std::atomic<bool> m_fExpired{false};
};

}  // namespace

void InitialUserList::UserInfo(const PBXUserInfo& info) {
  DebugTrace(TRC_PROVIDER, u"initial userinfo(%s) seen", info.cn.c_str());
  if (info.cn.empty()) {
    m_fEnded = true;
    return;
  }
  if (m_fEnded) return;
  if (!IsPbxGuid(info.guid)) {
    // Not counted: no record can hold it, and its line is made when the device polls.
    DebugTrace(TRC_PROVIDER, u"user '%s' has no usable guid: a line at run time", info.cn.c_str());
    return;
  }
  if (!m_run) m_run.emplace(m_lines);
  m_lines.Get(info.guid, 1, info.cn);
  if (m_run->Full()) m_run.reset();
}

bool InitialUserList::Read(PBX& pbx, DWORD dwBound) {
  SessionDeadline deadline(pbx, dwBound);
  while (!m_fEnded && !deadline.Expired()) {
    pbx.Poll(*this);
    m_run.reset();
  }
  if (!m_fEnded)
    DebugTrace(TRC_ERRORS, u"ERROR: no end of the initial user list within %u ms - giving up", dwBound);
  return m_fEnded;
}
