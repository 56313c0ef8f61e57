// The process-wide housekeeping loop: one chain of clean-up items (HouseKeeping, polling.h) that
// runs on the worker pool of one running device, its carrier. The conference records it cleans
// belong to the provider, not to a device: when the carrier stops while other devices run, the
// chain moves on to one of them at once; it ends only with the last device.
#pragma once

#include <mutex>
#include <vector>

class CTSPDevice;
class CTSPIConnection;

class HouseKeepingChain {
 public:
  static HouseKeepingChain& Instance();

  // A device that runs: the chain starts on it when none runs.
  void Join(CTSPDevice& device);
  // A device that stops (before its workers do): when it carries the chain, the chain's
  // connection is retired and a new one starts on the first device still running.
  void Leave(CTSPDevice& device);
  // Queues the next pass of the chain, only when connection is the chain's current one: a
  // retired connection's loop ends instead. False when nothing was queued.
  bool QueueNext(CTSPIConnection& connection);

 private:
  bool StartOnLocked(CTSPDevice& device);
  void RetireLocked();

  std::mutex m_mtx;
  std::vector<CTSPDevice*> m_running;  // in the order they joined
  CTSPDevice* m_pCarrier = nullptr;
  CTSPIConnection* m_pConnection = nullptr;  // one reference
};
