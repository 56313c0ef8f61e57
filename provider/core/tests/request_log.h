// What the request tests of the program's line record: one ordered log of what TAPI would be
// told (request completions, new calls, call states), a device that reports its completions to
// it and a line that reports its events to it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "call.h"
#include "device_tsp.h"
#include "line_tsp.h"
#include "provider_test_support.h"
#include "request.h"

namespace provider_testing {

// What TAPI would hear, in order: request completions and line events.
struct Told {
  enum Kind { Completion, NewCall, CallState } kind;
  DWORD dwKey;    // request id, or the HTAPICALL of the call
  DWORD dwValue;  // result, or state
};

class TapiLog {
 public:
  void Add(Told entry) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
  }
  std::vector<Told> Entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
  }
  std::vector<LONG> ResultsOf(DRV_REQUESTID dwRequestID) const {
    std::vector<LONG> results;
    for (const Told& t : Entries())
      if (t.kind == Told::Completion && t.dwKey == dwRequestID) results.push_back(static_cast<LONG>(t.dwValue));
    return results;
  }
  std::vector<DWORD> StatesOf(HTAPICALL htCall) const {
    std::vector<DWORD> states;
    for (const Told& t : Entries())
      if (t.kind == Told::CallState && t.dwKey == Key(htCall)) states.push_back(t.dwValue);
    return states;
  }
  size_t NewCalls() const {
    size_t n = 0;
    for (const Told& t : Entries()) n += t.kind == Told::NewCall ? 1 : 0;
    return n;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
  }
  static DWORD Key(HTAPICALL htCall) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(htCall)); }

 private:
  mutable std::mutex m_mutex;
  std::vector<Told> m_entries;
};

inline TapiLog& Log() {
  static TapiLog log;
  return log;
}

// A device with its PBX session and nothing else; the test polls for it.
class RequestDevice : public CTSPDevice {
 public:
  RequestDevice() { SetConnectionTiming({.dwFirst = 0, .dwAlive = 60000, .dwRetry = 50, .dwWorkerStop = kWaitBound}); }
  void OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest) override {
    Log().Add({Told::Completion, pRequest->GetAsynchRequestID(), static_cast<DWORD>(lResult)});
  }

 protected:
  CTSPIConnection* CreatePolling() override { return nullptr; }
  CTSPIConnection* CreateHouseKeeping() override { return nullptr; }
};

class RecordingLine : public CTSPLine {
 public:
  void Send_TAPI_Event(CTSPICallAppearance* pCall, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                       DWORD_PTR) override {
    if (dwMsg == LINE_NEWCALL && dwParam2 != 0) {
      const auto htCall = reinterpret_cast<HTAPICALL>(s_nextTapiCall.fetch_add(1));
      *reinterpret_cast<HTAPICALL*>(dwParam2) = htCall;
      Log().Add({Told::NewCall, TapiLog::Key(htCall), 0});
    } else if (dwMsg == LINE_CALLSTATE && pCall != nullptr) {
      Log().Add({Told::CallState, TapiLog::Key(pCall->GetCallHandle()), static_cast<DWORD>(dwParam1)});
    }
  }

 private:
  static inline std::atomic<uintptr_t> s_nextTapiCall{0x7000};
};

}  // namespace provider_testing
