// Polling: the poll loop's work items and the trunk query. The user and call records it
// receives are handled in polling_records.cpp.
#include "polling.h"

#include "device_tsp.h"
#include "tracelog.h"

namespace {
LPCWSTR NotIf(bool fSet, LPCWSTR pszNot) { return fSet ? u"" : pszNot; }
}  // namespace

Polling::Polling(CTSPDevice& device) : m_device(device) { SetTraceNames(u"Polling", u"polling"); }

void Polling::SetState(bool fTerminating, bool fConnected) {
  m_fTerminating = fTerminating;
  m_fConnected = fConnected;
}

bool Polling::CanRun() const { return m_device.GetPBX() != nullptr && m_fConnected && !m_fTerminating; }

bool Polling::UnsolicitedEvent(LPCVOID lpData) {
  const auto* pEvent = static_cast<const CPBXEvent*>(lpData);
  if (!CanRun()) {
    DebugTrace(TRC_ERRORS, u"Polling::UnsolicitedEvent(): noop: pbx %sallocated, %sconnected, %sterminating",
               NotIf(m_device.GetPBX() != nullptr, u" not"), NotIf(m_fConnected, u"not "),
               NotIf(m_fTerminating, u"not "));
    return false;
  }
  switch (pEvent->GetType()) {
    case CPBXEvent::Poll:
      Poll(*pEvent);
      return true;
    case CPBXEvent::TrunkQuery:
      QueryTrunks();
      return false;
    default:
      DebugTrace(TRC_ERRORS, u"Polling::UnsolicitedEvent() received non-Poll request!");
      return false;
  }
}

// The successor is queued whatever the poll gave (the library pauses after a failure), but only
// while the session the item was queued under is still the device's: after a reconnection the
// connection thread starts a new chain, and the old one must end instead of running beside it.
void Polling::Poll(const CPBXEvent& event) {
  m_device.GetPBX()->Poll(*this);
  const auto* pSession = dynamic_cast<const CSessionEvent*>(&event);
  if (pSession == nullptr || !m_device.IsCurrentSession(pSession->GetGeneration())) return;
  m_device.GetPool().Add(this, CTSPDevice::kPollKey, new CSessionEvent(CPBXEvent::Poll, pSession->GetGeneration()));
}

void Polling::QueryTrunks() {
  DebugTrace(TRC_ERRORS, u"Polling::UnsolicitedEvent() performing CPBXEvent::QueryTrunks");
  PBX* pPBX = m_device.GetPBX();
  trunks collector(m_device);
  if (pPBX->FindUser(collector, collector.LastCn().c_str(), nullptr, nullptr, 1, false) == 0)
    collector.SetLastCn(u"a");
  bool fNext = false;
  while (pPBX->FindUser(collector, collector.LastCn().c_str(), nullptr, nullptr, kTrunkPage, fNext) > 0) {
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
