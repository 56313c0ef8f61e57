// The test provider's line: one address that calls in and out, request handlers that answer
// as a PBX would, and a count of the interval timer's ticks.
#pragma once

#include <atomic>

#include "line.h"

class CDMTestLine : public CTSPILineConnection {
 public:
  void OnTimer() override;
  DWORD GetTimerTicks() const { return m_dwTicks.load(); }

 private:
  std::atomic<DWORD> m_dwTicks{0};
};
