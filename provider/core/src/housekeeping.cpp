// HouseKeeping: the process-wide clean-up loop of the conference bookkeeping.
#include "device_tsp.h"
#include "platform/sync.h"
#include "polling.h"
#include "tracelog.h"
#include "tsp_provider.h"

HouseKeeping::HouseKeeping(CTSPDevice& device, DWORD dwPause) : m_device(device), m_dwPause(dwPause) {
  SetTraceNames(u"HouseKeeping", u"housekeeping");
}

// The pause occupies one worker; it ends at once when the device stops, so that its shut-down
// is not held up by it. The successor goes to this device's pool, which refuses it once the
// device stops.
bool HouseKeeping::UnsolicitedEvent(LPCVOID lpData) {
  const auto* pEvent = static_cast<const CPBXEvent*>(lpData);
  if (pEvent->GetType() != CPBXEvent::HouseKeeping) {
    DebugTrace(TRC_PROVIDER, u"HouseKeeping::UnsolicitedEvent() received unknown request!");
    return true;
  }
  if (auto* pProvider = dynamic_cast<CTSPServiceProvider*>(GetSP())) pProvider->CleanupConfs();
  if (WaitForSingleObject(m_device.GetStopEvent(), m_dwPause) != WAIT_TIMEOUT) return true;
  m_device.GetPool().Add(this, CTSPDevice::kHouseKeepingKey, new CPBXEvent(CPBXEvent::HouseKeeping));
  return true;
}
