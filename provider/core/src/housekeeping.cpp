// HouseKeeping: the process-wide clean-up loop of the conference bookkeeping, and the chain
// that keeps it on a running device.
#include <algorithm>

#include "device_tsp.h"
#include "housekeeping_chain.h"
#include "platform/sync.h"
#include "polling.h"
#include "tracelog.h"
#include "tsp_provider.h"

// ---- one pass after the other ---------------------------------------------------------------

HouseKeeping::HouseKeeping(DWORD dwPause) : m_dwPause(dwPause), m_hevtRetired(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  SetTraceNames(u"HouseKeeping", u"housekeeping");
}

HouseKeeping::~HouseKeeping() { CloseHandle(m_hevtRetired); }

void HouseKeeping::Retire() { SetEvent(m_hevtRetired); }

// The pause occupies one worker; it ends at once when the chain retires this connection (its
// device stops), so that the device's shut-down is not held up by it.
bool HouseKeeping::UnsolicitedEvent(LPCVOID lpData) {
  const auto* pEvent = static_cast<const CPBXEvent*>(lpData);
  if (pEvent->GetType() != CPBXEvent::HouseKeeping) {
    DebugTrace(TRC_PROVIDER, u"HouseKeeping::UnsolicitedEvent() received unknown request!");
    return true;
  }
  if (auto* pProvider = dynamic_cast<CTSPServiceProvider*>(GetSP())) pProvider->CleanupConfs();
  if (WaitForSingleObject(m_hevtRetired, m_dwPause) != WAIT_TIMEOUT) return true;
  HouseKeepingChain::Instance().QueueNext(*this);
  return true;
}

// ---- the chain ----------------------------------------------------------------------------

// Never destroyed: the provider object, a static that may be destroyed after a function's
// static, shuts down the devices TAPI left behind, and they leave the chain then.
HouseKeepingChain& HouseKeepingChain::Instance() {
  static auto* const pChain = new HouseKeepingChain;
  return *pChain;
}

void HouseKeepingChain::Join(CTSPDevice& device) {
  std::lock_guard lock(m_mtx);
  m_running.push_back(&device);
  if (m_pConnection == nullptr) StartOnLocked(device);
}

void HouseKeepingChain::Leave(CTSPDevice& device) {
  std::lock_guard lock(m_mtx);
  std::erase(m_running, &device);
  if (m_pCarrier != &device) return;
  RetireLocked();
  for (CTSPDevice* pNext : m_running) {
    if (!StartOnLocked(*pNext)) continue;
    DebugTrace(TRC_PROVIDER, u"housekeeping moves from stopping device 0x%lx to device 0x%lx", device.GetProviderID(),
               pNext->GetProviderID());
    return;
  }
}

bool HouseKeepingChain::QueueNext(CTSPIConnection& connection) {
  std::lock_guard lock(m_mtx);
  if (&connection != m_pConnection) return false;
  return m_pCarrier->GetPool().Add(&connection, CTSPDevice::kHouseKeepingKey, new CPBXEvent(CPBXEvent::HouseKeeping));
}

// A device whose pool has stopped (its first connection failed) cannot carry the chain.
bool HouseKeepingChain::StartOnLocked(CTSPDevice& device) {
  CTSPIConnection* pConnection = device.CreateHouseKeeping();
  if (pConnection == nullptr) return false;
  if (!device.GetPool().Add(pConnection, CTSPDevice::kHouseKeepingKey, new CPBXEvent(CPBXEvent::HouseKeeping))) {
    pConnection->DecRef();
    return false;
  }
  m_pCarrier = &device;
  m_pConnection = pConnection;
  return true;
}

void HouseKeepingChain::RetireLocked() {
  if (auto* pHouseKeeping = dynamic_cast<HouseKeeping*>(m_pConnection)) pHouseKeeping->Retire();
  m_pConnection->DecRef();
  m_pConnection = nullptr;
  m_pCarrier = nullptr;
}
