// The test provider's line: one address that calls in and out, request handlers that answer
// as a PBX would, and a count of the interval timer's ticks.
//
// A handler hands its request to the device's PBX thread once; there the call takes the
// states a PBX would report and then the request completes with 0 (or with the error the
// tests asked for):
//   lineMakeCall  DIALTONE, DIALING, PROCEEDING, RINGBACK, CONNECTED (up to the chosen end
//                 state; DIALTONE only without a number)
//   lineDial      DIALING, PROCEEDING, RINGBACK, CONNECTED (up to the chosen end state)
//   lineAnswer    CONNECTED          lineDrop  DISCONNECTED, IDLE
//   lineHold      ONHOLD             lineUnhold  CONNECTED
//   lineSwapHold  the active call ONHOLD, the held call CONNECTED
//   lineRedirect, lineBlindTransfer  IDLE
// Requests whose effect the frame applies on completion (lineAccept, lineSetCallData, ...)
// complete at once.
#pragma once

#include <atomic>
#include <functional>

#include "line.h"

class CTSPICallAppearance;

class CDMTestLine : public CTSPILineConnection {
 public:
  // One address, "1<device id>", that takes calls in and out and can hold one.
  void Init(CTSPIDevice* pDevice, DWORD dwLineDeviceID, DWORD dwPos, DWORD_PTR dwItemData) override;
  void OnTimer() override;
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override;
  TSPIREQUESTMAP* GetHandlerMap() const override;

  DWORD GetTimerTicks() const { return m_dwTicks.load(); }
  // The state lineMakeCall and lineDial stop at (LINECALLSTATE_CONNECTED unless set).
  static void SetMakeCallEndState(DWORD dwState);
  // The next request of that type completes with that error and changes no state.
  static void FailNextRequest(DWORD dwRequestType, LONG lResult);

 private:
  using CallSteps = std::function<void(CTSPIRequest*, CTSPICallAppearance*)>;

  bool OnMakeCall(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnDial(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnAnswer(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnDrop(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnHold(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnUnhold(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnSwapHold(CTSPIRequest* pRequest, LPCVOID lpData);
  bool OnGoIdle(CTSPIRequest* pRequest, LPCVOID lpData);
  // Hands the request to the PBX thread the first time it is dispatched: there `steps` runs,
  // then the request completes. Later dispatches of the same request do nothing.
  bool RunOnPbx(CTSPIRequest* pRequest, CallSteps steps);

  std::atomic<DWORD> m_dwTicks{0};
};
