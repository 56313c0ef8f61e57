// The test provider's provider object and device.
#pragma once

#include "device.h"
#include "provider.h"

class CDMTestDevice : public CTSPIDevice {
 public:
  // Starts the interval timer with the program device's 1000 ms, then the frame's start-up.
  bool Init(DWORD dwProviderId, DWORD dwBaseLineId, DWORD dwBasePhoneId, DWORD dwNumLines, DWORD dwNumPhones,
            HPROVIDER hProvider, ASYNC_COMPLETION lpfnCompletion) override;
  static constexpr DWORD kTimerInterval = 1000;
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
