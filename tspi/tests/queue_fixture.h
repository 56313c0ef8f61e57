// A device with one line, one address and two calls whose request-complete operations, device
// hooks and request handlers write what they see into one event log, for the tests of the
// request queue and of the requests themselves.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "connection.h"
#include "device.h"
#include "line.h"
#include "objlock.h"
#include "platform/diag.h"
#include "platform/format.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "provider.h"
#include "request.h"
#include "tracelog.h"

namespace queue_test {

// What the objects saw, in order; written from several threads.
class EventLog {
 public:
  void Add(std::string event) {
    std::lock_guard lock(m_mutex);
    m_events.push_back(std::move(event));
  }
  std::vector<std::string> Events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
  }
  void Clear() {
    std::lock_guard lock(m_mutex);
    m_events.clear();
  }
  bool Contains(const std::string& event) const {
    std::lock_guard lock(m_mutex);
    for (const std::string& e : m_events)
      if (e == event) return true;
    return false;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_events;
};

// Polls `done` until it holds or about five seconds have passed.
inline bool WaitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

inline bool ThisThreadHoldsObjectLock() {
  return GlobalLockObject().GetLock().GetOwnerThreadId() == GetCurrentThreadId();
}

// A request that logs its undo and its end under a short label ("A", "B", ...).
class TestRequest : public CTSPIRequest {
 public:
  TestRequest(EventLog& log, std::string label) : CTSPIRequest(u"lineTest"), m_log(log), m_label(std::move(label)) {}
  TestRequest(const TestRequest& src) = default;
  const std::string& Label() const { return m_label; }
  void OnFailure(LONG) override { m_log.Add("undo " + m_label); }

 protected:
  ~TestRequest() override { m_log.Add("destroyed " + m_label); }

 private:
  EventLog& m_log;
  std::string m_label;
};

inline const std::string& LabelOf(CTSPIRequest* pRequest) { return static_cast<TestRequest*>(pRequest)->Label(); }

inline std::string Hex(LONG value) {
  return platform::WideToAnsi(platform::FormatW(u"%lx", static_cast<DWORD>(value)));
}

class TestDevice : public CTSPIDevice {
 public:
  explicit TestDevice(EventLog& log) : m_log(log) {}

  void OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest) override {
    if (onTapi) onTapi(pRequest);
    m_log.Add("tapi " + LabelOf(pRequest) + " " + Hex(lResult));
    CTSPIDevice::OnAsynchRequestComplete(lResult, pRequest);
  }
  bool OnNewRequest(CTSPIConnection*, CTSPIRequest*, int* pnPosition) override {
    if (forcedPosition) *pnPosition = *forcedPosition;
    return !refuse;
  }
  void OnCancelRequest(CTSPIRequest* pRequest) override { m_log.Add("cancel " + LabelOf(pRequest)); }

  std::function<void(CTSPIRequest*)> onTapi;  // runs before the completion is logged
  bool refuse = false;
  std::optional<int> forcedPosition;

 private:
  EventLog& m_log;
};

// Handlers: REQUEST_HOLD, REQUEST_UNHOLD and REQUEST_DROPCALL log "start <label>" and leave
// the request running; REQUEST_SECURECALL has an entry without a handler; REQUEST_DIAL has none.
class TestLine : public CTSPILineConnection {
 public:
  explicit TestLine(EventLog& log) : m_log(log) {}

  void OnRequestComplete(CTSPIRequest* pRequest, LONG) override {
    m_log.Add("line " + LabelOf(pRequest) + (ThisThreadHoldsObjectLock() ? " locked" : ""));
  }
  std::u16string Dump() const override {
    if (onDump) onDump();
    return CTSPILineConnection::Dump();
  }
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return table ? table : kTable; }
  TSPIREQUESTMAP* GetHandlerMap() const override { return &s_map; }

  bool OnStart(CTSPIRequest* pRequest, LPCVOID lpData) {
    m_log.Add("start " + LabelOf(pRequest) + (lpData ? " with data" : ""));
    return onStart ? onStart(pRequest, lpData) : false;
  }
  bool OnOther(CTSPIRequest* pRequest, LPCVOID) {
    m_log.Add("other " + LabelOf(pRequest));
    return false;
  }

  static void ResetHandlerMap() { s_map.clear(); }

  std::function<bool(CTSPIRequest*, LPCVOID)> onStart;
  std::function<void()> onDump;  // runs on every Dump, in the dumping thread
  const TSPIREQUESTMAPENTRY* table = nullptr;  // replaces kTable when set

  static inline const TSPIREQUESTMAPENTRY kTable[] = {
      TSPI_REQUEST_HANDLER(REQUEST_HOLD, TestLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_UNHOLD, TestLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_DROPCALL, TestLine::OnStart),
      TSPI_REQUEST_NO_HANDLER(REQUEST_SECURECALL),
      TSPI_REQUEST_END(),
  };

 private:
  EventLog& m_log;
  static inline TSPIREQUESTMAP s_map;
};

class TestAddress : public CTSPIAddressInfo {
 public:
  explicit TestAddress(EventLog& log) : m_log(log) {}
  void OnRequestComplete(CTSPIRequest* pRequest, LONG) override { m_log.Add("address " + LabelOf(pRequest)); }

 private:
  EventLog& m_log;
};

class TestCall : public CTSPICallAppearance {
 public:
  TestCall(EventLog& log, std::string name) : m_log(log), m_name(std::move(name)) {}
  void OnRequestComplete(CTSPIRequest* pRequest, LONG) override {
    m_log.Add(m_name + " " + LabelOf(pRequest));
  }
  // Freed at once: the provider's delayed freeing of calls is not under test here.
  void DestroyObject() override { CTSPIBaseObject::DestroyObject(); }

 private:
  EventLog& m_log;
  std::string m_name;
};

class QueueTest : public ::testing::Test {
 protected:
  static constexpr DWORD kLineDeviceId = 0x10;

  void SetUp() override {
    // The previous test's provider shut the logger down with itself.
    TraceLogger::ResetForTests();
    provider.emplace(u"ui.dll", u"QueueTest", 0x00030000);
    TraceLogger::Get()->SetMask(TRC_DEFAULT_MASK);
    platform::SetDebugOutputListener([this](std::u16string_view text) { m_traces.Add(platform::WideToAnsi(text)); });
    TestLine::ResetHandlerMap();
    device = new TestDevice(log);
    line = new TestLine(log);
    line->Init(device, kLineDeviceId);
    address = new TestAddress(log);
    address->Init(line, 0);
    call = new TestCall(log, "call");
    call->Init(address, nullptr);
    otherCall = new TestCall(log, "other-call");
    otherCall->Init(address, nullptr);
  }

  void TearDown() override {
    platform::SetDebugOutputListener(nullptr);  // tests may have put one on their own stack
    ReleaseHeld();
    otherCall->DecRef();
    call->DecRef();
    address->DecRef();
    line->DecRef();
    device->DecRef();
    provider.reset();
  }

  // A request of that type owned by the call (or by the line when pCall is null).
  TestRequest* NewRequest(const std::string& label, DWORD dwType, CTSPICallAppearance* pCall = nullptr,
                          DRV_REQUESTID dwRequestID = 0x100) {
    auto* pRequest = new TestRequest(log, label);
    pRequest->Init(line, nullptr, pCall, dwType, dwRequestID);
    return pRequest;
  }

  // Queues a request and keeps a reference of the test's own.
  TestRequest* Queue(const std::string& label, DWORD dwType, CTSPICallAppearance* pCall = nullptr,
                     DRV_REQUESTID dwRequestID = 0x100) {
    TestRequest* pRequest = NewRequest(label, dwType, pCall, dwRequestID);
    pRequest->AddRef();
    EXPECT_TRUE(line->AddAsynchRequest(pRequest));
    m_held.push_back(pRequest);
    return pRequest;
  }

  // The labels of the queued requests, head first.
  std::vector<std::string> QueueLabels() const {
    std::vector<std::string> labels;
    for (int i = 0; i < line->GetRequestCount(); ++i) {
      CTSPIRequest* pRequest = line->GetRequest(i);
      labels.push_back(LabelOf(pRequest));
    }
    return labels;
  }

  bool TraceContains(const std::string& part) const {
    for (const std::string& text : m_traces.Events())
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  // Drops the test's own references (before the objects they name go).
  void ReleaseHeld() {
    for (TestRequest* pRequest : m_held) pRequest->DecRef();
    m_held.clear();
  }

  brenmoor_testing::TempRoot root;
  std::optional<CServiceProvider> provider;
  EventLog log;
  EventLog m_traces;
  TestDevice* device = nullptr;
  TestLine* line = nullptr;
  TestAddress* address = nullptr;
  TestCall* call = nullptr;
  TestCall* otherCall = nullptr;
  std::vector<TestRequest*> m_held;
};

}  // namespace queue_test
