// CTSPLine's virtual calls: for a user the provider does not control, the PBX reports only how
// many calls the user has (channel) and how many of them ring (alert). The line shows that many
// calls on its address, ACCEPTED for the ringing ones and CONNECTED for the rest, and moves them
// one step at a time until they match.
#include <algorithm>
#include <utility>

#include "address.h"
#include "call_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "tracelog.h"

namespace {

constexpr int kMaxRounds = 10;

// What one look at the slots finds; -1: no such slot.
struct VirtualCallCount {
  int have = 0;
  int alerting = 0;
  int empty = -1;      // the last empty slot
  int connected = -1;  // the last slot whose call is not ACCEPTED
  int accepted = -1;   // the last slot whose call is ACCEPTED
};

template <class Slots>
VirtualCallCount CountSlots(const Slots& slots) {
  VirtualCallCount n;
  for (int i = 0; i < static_cast<int>(slots.size()); ++i) {
    if (slots[i] == nullptr) {
      n.empty = i;
      continue;
    }
    ++n.have;
    if (slots[i]->GetCallState() == LINECALLSTATE_ACCEPTED) {
      ++n.alerting;
      n.accepted = i;
    } else {
      n.connected = i;
    }
  }
  return n;
}

}  // namespace

void CTSPLine::VirtualCallUpdate(const PBXUserInfo& record) {
  const int wanted = std::clamp(record.channel, 0, static_cast<int>(kVirtualCallSlots));
  // Never more ringing calls than calls: the PBX's counts are not trusted to agree.
  const int alertWanted = std::clamp(record.alert, 0, wanted);
  CObjectLockGuard lock(this);
  ReleaseIdleVirtualCalls();
  for (int round = 0; round < kMaxRounds; ++round) {
    if (StepVirtualCalls(wanted, alertWanted) != VirtualStep::Changed) return;
  }
  DebugTrace(TRC_ERRORS, u"VirtualCallUpdate: loop detected");
}

CTSPLine::VirtualStep CTSPLine::StepVirtualCalls(int wanted, int alertWanted) {
  const VirtualCallCount n = CountSlots(m_virtualCalls);
  if (n.have < wanted) {
    if (!AddVirtualCall(n.alerting < alertWanted ? LINECALLSTATE_ACCEPTED : LINECALLSTATE_CONNECTED))
      return VirtualStep::Stuck;
  } else if (n.alerting < alertWanted) {
    // A connected call has to ring again: it goes, and the next round brings it back ringing.
    DebugTrace(TRC_PROVIDER, u"oops - now new call but one more call alerting? so old call stepped back to alerting....");
    --wanted;
  }
  if (wanted < n.have) {
    const int slot = alertWanted >= n.alerting ? n.connected : n.accepted;
    TSP_ASSERT(slot >= 0);
    if (slot < 0) return VirtualStep::Stuck;
    DropVirtualCall(static_cast<unsigned>(slot));
  } else if (alertWanted < n.alerting) {
    TSP_ASSERT(n.accepted >= 0);
    if (n.accepted < 0) return VirtualStep::Stuck;
    m_virtualCalls[n.accepted]->SetCallState(LINECALLSTATE_CONNECTED, 0, 0, true);
  }
  return wanted == n.have && alertWanted == n.alerting ? VirtualStep::Settled : VirtualStep::Changed;
}

bool CTSPLine::AddVirtualCall(DWORD dwState) {
  const VirtualCallCount n = CountSlots(m_virtualCalls);
  TSP_ASSERT(n.empty >= 0);
  CTSPIAddressInfo* pAddress = GetAddress(0);
  CTSPCall* pCall = nullptr;
  if (n.empty >= 0 && pAddress != nullptr)
    pCall = dynamic_cast<CTSPCall*>(pAddress->CreateCallAppearance(nullptr, 0, LINECALLORIGIN_UNKNOWN,
                                                                   LINECALLREASON_UNKNOWN, 0xFFFFFFFF, 0));
  TSP_ASSERT(pCall != nullptr);
  if (pCall == nullptr) return false;
  pCall->AddRef();
  m_virtualCalls[n.empty] = pCall;
  pCall->SetCallState(dwState, 0, 0, true);
  return true;
}

void CTSPLine::DropVirtualCall(unsigned slot) {
  CTSPCall* pCall = std::exchange(m_virtualCalls[slot], nullptr);
  pCall->SetCallState(LINECALLSTATE_IDLE, 0, 0, true);
  // TAPI never heard of a call without its handle (the line was closed): nobody would ever
  // deallocate it, and a later open would offer it.
  if (pCall->GetCallHandle() == nullptr) {
    if (CTSPIAddressInfo* pAddress = pCall->GetAddressOwner()) pAddress->RemoveCallAppearance(pCall);
  }
  pCall->DecRef();
}

void CTSPLine::ReleaseIdleVirtualCalls() {
  for (CTSPCall*& pCall : m_virtualCalls) {
    if (pCall != nullptr && pCall->GetCallState() == LINECALLSTATE_IDLE) std::exchange(pCall, nullptr)->DecRef();
  }
}

void CTSPLine::IdleVirtualCalls() {
  CObjectLockGuard lock(this);
  for (unsigned slot = 0; slot < kVirtualCallSlots; ++slot) {
    if (m_virtualCalls[slot] != nullptr) DropVirtualCall(slot);
  }
}
