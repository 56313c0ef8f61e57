// Polling: the poll loop's work items and the trunk query. The user and call records it
// receives are handled in polling_records.cpp.
#include "polling.h"

#include "device_tsp.h"
#include "objlock.h"
#include "tracelog.h"

namespace {
LPCWSTR NotIf(bool fSet, LPCWSTR pszNot) { return fSet ? u"" : pszNot; }
}  // namespace

// Hands the records of a PBX operation on to their handler while the connection thread is not
// terminating. The operation may outlast the device's shut-down (a PBX that answers late):
// its records are then dropped instead of reaching a device that is gone.
class Polling::Gate : public PBXUser {
 public:
  Gate(const Polling& polling, PBXUser& target) : m_polling(polling), m_target(target) {}
  void UserInfo(const PBXUserInfo& record) override {
    CObjectLockGuard lock(m_polling);
    if (Open(u"user")) m_target.UserInfo(record);
  }
  void CallInfo(const PBXCallInfo& record) override {
    CObjectLockGuard lock(m_polling);
    if (Open(u"call")) m_target.CallInfo(record);
  }

 private:
  bool Open(LPCWSTR pszKind) const {
    if (!m_polling.IsTerminating()) return true;
    DebugTrace(TRC_PROVIDER, u"Polling: connection thread terminating - %s record dropped", pszKind);
    return false;
  }

  const Polling& m_polling;
  PBXUser& m_target;
};

Polling::Polling(CTSPDevice& device) : m_device(device) { SetTraceNames(u"Polling", u"polling"); }

void Polling::SetState(bool fTerminating, bool fConnected) {
  CObjectLockGuard lock(this);
  m_fTerminating = fTerminating;
  m_fConnected = fConnected;
}

// Terminating is looked at first: the device may be gone then.
PBX* Polling::RunnablePBX() const {
  if (m_fTerminating || !m_fConnected) return nullptr;
  return m_device.GetPBX();
}

// An item starts only while its pool runs, and the device waits for its pool's items when it
// stops: the device is there to be looked at.
void Polling::TraceNoop() const {
  DebugTrace(TRC_ERRORS, u"Polling::UnsolicitedEvent(): noop: pbx %sallocated, %sconnected, %sterminating",
             NotIf(m_device.GetPBX() != nullptr, u" not"), NotIf(m_fConnected, u"not "),
             NotIf(m_fTerminating, u"not "));
}

bool Polling::UnsolicitedEvent(LPCVOID lpData) {
  const auto* pEvent = static_cast<const CPBXEvent*>(lpData);
  PBX* pPBX = nullptr;
  {
    CObjectLockGuard lock(this);
    pPBX = RunnablePBX();
    if (pPBX == nullptr) {
      TraceNoop();
      return false;
    }
  }
  switch (pEvent->GetType()) {
    case CPBXEvent::Poll:
      Poll(*pPBX, *pEvent);
      return true;
    case CPBXEvent::TrunkQuery:
      QueryTrunks(*pPBX);
      return false;
    default:
      DebugTrace(TRC_ERRORS, u"Polling::UnsolicitedEvent() received non-Poll request!");
      return false;
  }
}

void Polling::Poll(PBX& pbx, const CPBXEvent& event) {
  Gate gate(*this, *this);
  pbx.Poll(gate);
  QueueSuccessor(event);
}

// The successor is queued whatever the poll gave (the library pauses after a failure), but only
// while the session the item was queued under is still the device's: after a reconnection the
// connection thread starts a new chain, and the old one must end instead of running beside it.
void Polling::QueueSuccessor(const CPBXEvent& event) {
  const auto* pSession = dynamic_cast<const CSessionEvent*>(&event);
  if (pSession == nullptr) return;
  CObjectLockGuard lock(this);
  if (m_fTerminating || !m_device.IsCurrentSession(pSession->GetGeneration())) return;
  m_device.GetPool().Add(this, CTSPDevice::kPollKey, new CSessionEvent(CPBXEvent::Poll, pSession->GetGeneration()));
}

void Polling::QueryTrunks(PBX& pbx) {
  DebugTrace(TRC_ERRORS, u"Polling::UnsolicitedEvent() performing CPBXEvent::QueryTrunks");
  trunks collector(m_device);
  Gate gate(*this, collector);
  if (pbx.FindUser(gate, collector.LastCn().c_str(), nullptr, nullptr, 1, false) == 0) collector.SetLastCn(u"a");
  // A dropped page leaves the last cn where it was: the paging ends with the loop.
  bool fNext = false;
  while (!m_fTerminating &&
         pbx.FindUser(gate, collector.LastCn().c_str(), nullptr, nullptr, kTrunkPage, fNext) > 0) {
    DebugTrace(TRC_PROVIDER, u"FindUser next loop, next=%d cn=%s", fNext ? 1 : 0, collector.LastCn());
    fNext = true;
  }
}

void Polling::trunks::UserInfo(const PBXUserInfo& record) {
  m_strLastCn = record.cn;
  if (record.type == u"trunk" && record.state == 1) {
    DebugTrace(TRC_STILLWAITING, u"trunk ui %s", record.cn);
    m_device.SetTrunkPrefix(record.e164);
  }
  if (record.type == u"waiting" && record.cn == kParkUser) {
    DebugTrace(TRC_STILLWAITING, u"magic park %s seen on initial FindUser", record.cn);
    m_device.SetParkUserPresent();
  }
}
