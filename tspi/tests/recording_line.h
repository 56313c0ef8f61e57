// What the device-model tests share: a provider whose exported TSPI functions the test chooses,
// a line that records the events it is asked to send instead of sending them to TAPI, and a
// counter of the system's assertions for the cases that expect some.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "line.h"
#include "platform/diag.h"
#include "provider.h"

namespace device_model_test {

class ExportingProvider : public CServiceProvider {
 public:
  explicit ExportingProvider(DWORD dwVersion = TAPIVERSION_PROVIDER)
      : CServiceProvider(u"brenmoorUI", u"brenmoor", dwVersion) {}
  using CServiceProvider::SetExportedFunctions;
};

struct SentEvent {
  CTSPICallAppearance* pCall;
  DWORD dwMsg;
  DWORD_PTR dwParam1, dwParam2, dwParam3;
};

// Records every event (from any thread); LINE_NEWCALL is answered with a fresh TAPI handle, as
// TAPI would, unless the test makes TAPI refuse.
class EventRecordingLine : public CTSPILineConnection {
 public:
  void Send_TAPI_Event(CTSPICallAppearance* pCall, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                       DWORD_PTR dwParam3) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back({pCall, dwMsg, dwParam1, dwParam2, dwParam3});
    if (dwMsg == LINE_NEWCALL && dwParam2 != 0 && !refuseNewCall)
      *reinterpret_cast<HTAPICALL*>(dwParam2) = reinterpret_cast<HTAPICALL>(nextTapiCall++);
  }

  std::vector<SentEvent> Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  // The events of one message (and one call, when given), in order.
  std::vector<SentEvent> EventsOf(DWORD dwMsg, const CTSPICallAppearance* pCall = nullptr) const {
    std::vector<SentEvent> found;
    for (const SentEvent& e : Events())
      if (e.dwMsg == dwMsg && (pCall == nullptr || e.pCall == pCall)) found.push_back(e);
    return found;
  }
  size_t CountOf(DWORD dwMsg) const { return EventsOf(dwMsg).size(); }
  // The LINE_ADDRESSSTATE bit words sent, in order.
  std::vector<DWORD> AddressStates() const {
    std::vector<DWORD> states;
    for (const SentEvent& e : EventsOf(LINE_ADDRESSSTATE)) states.push_back(static_cast<DWORD>(e.dwParam2));
    return states;
  }
  void ClearEvents() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }

  bool refuseNewCall = false;
  uintptr_t nextTapiCall = 0x7000;

 private:
  mutable std::mutex m_mutex;
  std::vector<SentEvent> m_events;
};

// The TAPI handle the tests open their lines under.
inline const HTAPILINE kTapiLine = reinterpret_cast<HTAPILINE>(0x5150);

// Counts the system's assertions in place of failing the test, while it lives.
class ExpectedAssertions {
 public:
  ExpectedAssertions() : m_previous(platform::SetAssertionHandler(&Count)) { s_count = 0; }
  ~ExpectedAssertions() { platform::SetAssertionHandler(m_previous); }
  ExpectedAssertions(const ExpectedAssertions&) = delete;
  ExpectedAssertions& operator=(const ExpectedAssertions&) = delete;
  int Raised() const { return s_count; }

 private:
  static void Count(const char*, int, const char*, const char*) { ++s_count; }
  static inline std::atomic<int> s_count{0};
  platform::AssertionHandler m_previous;
};

}  // namespace device_model_test
