// A device with one open line and one address, for the tests of the line connection. TAPI's
// line event procedure is a recorder: it keeps every event and answers LINE_NEWCALL with a
// fresh TAPI call handle unless a test tells it to refuse.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "device.h"
#include "line.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "provider.h"
#include "recording_line.h"
#include "reqtypes.h"
#include "requests.h"
#include "tracelog.h"

namespace line_test {

struct TapiEvent {
  HTAPILINE htLine;
  HTAPICALL htCall;
  DWORD dwMsg;
  DWORD_PTR dwParam1, dwParam2, dwParam3;
};

// LINEEVENT carries no context: the recorder is one per test program.
class EventRecorder {
 public:
  static void CALLBACK Proc(HTAPILINE htLine, HTAPICALL htCall, DWORD dwMsg, DWORD_PTR p1, DWORD_PTR p2,
                            DWORD_PTR p3) {
    std::lock_guard lock(s_mutex);
    s_events.push_back({htLine, htCall, dwMsg, p1, p2, p3});
    if (dwMsg == LINE_NEWCALL) {
      ++s_newCallsAsked;
      if (s_refuseNewCalls > 0) {
        --s_refuseNewCalls;
      } else {
        *reinterpret_cast<HTAPICALL*>(p2) = reinterpret_cast<HTAPICALL>(++s_nextCall);
      }
    }
  }
  // A second procedure, to tell which one an event reached.
  static void CALLBACK OtherProc(HTAPILINE, HTAPICALL, DWORD, DWORD_PTR, DWORD_PTR, DWORD_PTR) { ++s_otherCalls; }

  static void Reset() {
    std::lock_guard lock(s_mutex);
    s_events.clear();
    s_refuseNewCalls = 0;
    s_newCallsAsked = 0;
    s_otherCalls = 0;
  }
  static std::vector<TapiEvent> Events() {
    std::lock_guard lock(s_mutex);
    return s_events;
  }
  // The parameter 1 of every event of that message, in order.
  static std::vector<DWORD_PTR> Params(DWORD dwMsg) {
    std::vector<DWORD_PTR> out;
    for (const TapiEvent& e : Events())
      if (e.dwMsg == dwMsg) out.push_back(e.dwParam1);
    return out;
  }
  static void RefuseNewCalls(int n) {
    std::lock_guard lock(s_mutex);
    s_refuseNewCalls = n;
  }
  static int NewCallsAsked() {
    std::lock_guard lock(s_mutex);
    return s_newCallsAsked;
  }
  static int OtherCalls() { return s_otherCalls; }

 private:
  static inline std::mutex s_mutex;
  static inline std::vector<TapiEvent> s_events;
  static inline int s_refuseNewCalls = 0;
  static inline int s_newCallsAsked = 0;
  static inline uintptr_t s_nextCall = 0x7000;
  static inline std::atomic<int> s_otherCalls{0};
};

// Drops and make-calls stay queued until the test completes them (a switch that does not
// answer); forwarding, terminal and status requests succeed as soon as they run. The waits of
// close and of the offer thread are short.
class TestLine : public CTSPILineConnection {
 public:
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return kTable; }
  TSPIREQUESTMAP* GetHandlerMap() const override { return &s_map; }
  bool OnPending(CTSPIRequest*, LPCVOID) { return false; }

  std::vector<DWORD> agentEvents;
  DWORD dwCloseDropWait = 50;

  void OnAgentProxyEvent(DWORD dwMsg, DWORD_PTR, DWORD_PTR, DWORD_PTR) override { agentEvents.push_back(dwMsg); }

 protected:
  DWORD CloseDropWait() const override { return dwCloseDropWait; }
  DWORD OfferCallPause() const override { return 1; }

 private:
  static inline const TSPIREQUESTMAPENTRY kTable[] = {
      TSPI_REQUEST_HANDLER(REQUEST_DROPCALL, TestLine::OnPending),
      TSPI_REQUEST_HANDLER(REQUEST_MAKECALL, TestLine::OnPending),
      TSPI_REQUEST_NO_HANDLER(REQUEST_FORWARD),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETTERMINAL),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SETLINEDEVSTATUS),
      TSPI_REQUEST_END(),
  };
  static inline TSPIREQUESTMAP s_map;
};

using device_model_test::ExpectedAssertions;
using device_model_test::kTapiLine;

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EventRecorder::Reset();
    TraceLogger::ResetForTests();
    provider.emplace(u"ui.dll", u"LineTest", 0x00030000);
    TraceLogger::Get()->SetMask(TRC_DEFAULT_MASK);
    platform::SetDebugOutputListener([this](std::u16string_view text) {
      std::lock_guard lock(traceMutex);
      traces.push_back(platform::WideToAnsi(text));
    });
    device = new CTSPIDevice;
    line = new TestLine;
    line->Init(device, 0x10, 0, 0);
    address = line->CreateAddress(u"201", u"Desk");
    ASSERT_NE(address, nullptr);
    // The test program exports no TSPI functions: the features are given by hand.
    line->GetLineDevCaps().dwLineFeatures |= LINEFEATURE_MAKECALL;
    line->GetLineDevCaps().dwMediaModes |= LINEMEDIAMODE_INTERACTIVEVOICE;
    address->GetAddressCaps().dwAddressFeatures |= LINEADDRFEATURE_MAKECALL;
    address->GetAddressStatus().dwAddressFeatures |= LINEADDRFEATURE_MAKECALL;
    ASSERT_EQ(line->Open(kTapiLine, &EventRecorder::Proc, 0x00030000), 0);
  }

  void TearDown() override {
    if (line->IsOpen()) line->Close();
    platform::SetDebugOutputListener(nullptr);
    line->DecRef();
    device->DecRef();
    provider.reset();
  }

  bool TraceContains(const std::string& part) {
    std::lock_guard lock(traceMutex);
    for (const std::string& text : traces)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  // Polls the condition for up to two seconds.
  template <class Pred>
  static bool WaitFor(Pred pred) {
    for (int i = 0; i < 2000; ++i) {
      if (pred()) return true;
      Sleep(1);
    }
    return pred();
  }

  // An incoming call TAPI was not told of (it refused the handle), in OFFERING with voice.
  CTSPICallAppearance* WaitingCall() {
    EventRecorder::RefuseNewCalls(1);
    CTSPICallAppearance* pCall = address->CreateCallAppearance();
    pCall->SetCallState(LINECALLSTATE_OFFERING, 0, LINEMEDIAMODE_INTERACTIVEVOICE);
    return pCall;
  }

  brenmoor_testing::TempRoot root;
  std::optional<CServiceProvider> provider;
  std::mutex traceMutex;
  std::vector<std::string> traces;
  CTSPIDevice* device = nullptr;
  TestLine* line = nullptr;
  CTSPIAddressInfo* address = nullptr;
};

}  // namespace line_test
