// The test provider's provider object and device.
#pragma once

#include <functional>

#include "device.h"
#include "dm_worker.h"
#include "provider.h"

class CDMTestDevice : public CTSPIDevice {
 public:
  // Starts the interval timer with the program device's 1000 ms, then the frame's start-up.
  bool Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines, DWORD dwNumPhones,
            HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion) override;
  static constexpr DWORD kTimerInterval = 1000;

  // Runs the job on the device's PBX thread.
  void Post(std::function<void()> job) { m_worker.Post(std::move(job)); }

 protected:
  // No tick may run while this part of the device goes.
  ~CDMTestDevice() override { SetIntervalTimer(0); }

 private:
  // Ends (after the jobs posted) before the frame's device lets go of its lines.
  DMWorker m_worker;
};

class CDMTestProvider : public CServiceProvider {
 public:
  CDMTestProvider();
  // Reports the line count the tests chose.
  LONG providerEnumDevices(DWORD dwProviderId, LPDWORD lpNumLines, LPDWORD lpNumPhones, HPROVIDER hProvider,
                           LINEEVENT lpfnLineCreateProc, PHONEEVENT lpfnPhoneCreateProc) override;
  void SetLineCount(DWORD dwNumLines) { m_dwNumLines = dwNumLines; }

 private:
  std::atomic<DWORD> m_dwNumLines{2};
};

// The one provider object of the library.
CDMTestProvider& DMTestProvider();
