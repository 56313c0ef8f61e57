// What the tests of call records, request waits and pending requests share: the program's
// provider, a device that records what TAPI is told of completed requests, and program lines
// that record the events they are asked to send (LINE_NEWCALL answered with a fresh TAPI handle)
// and keep the requests they are given running until a test or a record completes them.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_tsp.h"
#include "pbx.h"
#include "platform/diag.h"
#include "provider_test_support.h"
#include "request.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace callinfo_test {

using provider_testing::FreshTraceLogger;
using provider_testing::ReleaseCalls;

struct SentEvent {
  CTSPICallAppearance* pCall;
  DWORD dwMsg;
  DWORD_PTR dwParam1;
};

// Tells what TAPI would have been told: each request id with every result reported for it.
class CompletionRecordingDevice : public CTSPDevice {
 public:
  void OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest) override {
    std::lock_guard lock(m_mutex);
    m_completions[pRequest->GetAsynchRequestID()].push_back(lResult);
  }
  std::vector<LONG> ResultsOf(DRV_REQUESTID dwRequestID) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_completions.find(dwRequestID);
    return it != m_completions.end() ? it->second : std::vector<LONG>{};
  }

 private:
  mutable std::mutex m_mutex;
  std::map<DRV_REQUESTID, std::vector<LONG>> m_completions;
};

class RecordingTSPLine : public CTSPLine {
 public:
  void Send_TAPI_Event(CTSPICallAppearance* pCall, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                       DWORD_PTR /*dwParam3*/) override {
    std::lock_guard lock(m_mutex);
    m_events.push_back({pCall, dwMsg, dwParam1});
    if (dwMsg == LINE_NEWCALL && dwParam2 != 0)
      *reinterpret_cast<HTAPICALL*>(dwParam2) = reinterpret_cast<HTAPICALL>(m_nextTapiCall++);
  }
  // Requests stay running: a record or the test completes them.
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return kTable; }
  TSPIREQUESTMAP* GetHandlerMap() const override { return &s_map; }
  bool OnStart(CTSPIRequest*, LPCVOID) { return false; }

  // The states TAPI was told for the call, in order.
  std::vector<DWORD> StatesOf(const CTSPICallAppearance* pCall) const {
    std::lock_guard lock(m_mutex);
    std::vector<DWORD> states;
    for (const SentEvent& e : m_events)
      if (e.dwMsg == LINE_CALLSTATE && e.pCall == pCall) states.push_back(static_cast<DWORD>(e.dwParam1));
    return states;
  }
  size_t NewCallCount() const {
    std::lock_guard lock(m_mutex);
    size_t n = 0;
    for (const SentEvent& e : m_events) n += e.dwMsg == LINE_NEWCALL ? 1 : 0;
    return n;
  }

  // ---- pending callbacks the tests register ----
  struct CallbackRun {
    CTSPIRequest* pRequest;
    DWORD dwValue;
    bool fHadRecord;
    int nRecordHandle;
  };
  // Runs the test's action (if any) and answers what the test set for the value.
  bool OnTestCallback(CTSPIRequest* pRequest, DWORD dwValue, const PBXCallInfo* pRecord) {
    runs.push_back({pRequest, dwValue, pRecord != nullptr, pRecord != nullptr ? pRecord->call : 0});
    if (action) action(pRequest, dwValue, pRecord);
    return answers.count(dwValue) != 0 ? answers[dwValue] : false;
  }
  static PendingCallback TestCallback() { return static_cast<PendingCallback>(&RecordingTSPLine::OnTestCallback); }

  std::vector<CallbackRun> runs;
  std::map<DWORD, bool> answers;
  std::function<void(CTSPIRequest*, DWORD, const PBXCallInfo*)> action;

 private:
  static inline const TSPIREQUESTMAPENTRY kTable[] = {
      TSPI_REQUEST_HANDLER(REQUEST_HOLD, RecordingTSPLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_UNHOLD, RecordingTSPLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_SWAPHOLD, RecordingTSPLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_COMPLETETRANSFER, RecordingTSPLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_BLINDTRANSFER, RecordingTSPLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_ANSWER, RecordingTSPLine::OnStart),
      TSPI_REQUEST_END(),
  };
  static inline TSPIREQUESTMAP s_map;

  mutable std::mutex m_mutex;
  std::vector<SentEvent> m_events;
  uintptr_t m_nextTapiCall = 0x7000;
};

// A request of a given type on a call that stays running until completed.
class TestRequest : public CTSPIRequest {
 public:
  TestRequest(CTSPICallAppearance* pCall, DWORD dwType, DRV_REQUESTID dwRequestID) : CTSPIRequest(u"lineTest") {
    Init(nullptr, nullptr, pCall, dwType, dwRequestID);
  }
};

// One call record, built field by field.
struct Rec {
  PBXCallInfo info;
  explicit Rec(int handle, int sigs = 0) {
    info.call = handle;
    info.sigs = sigs;
    info.active = true;
  }
  Rec& In() { info.dir = 1; return *this; }
  Rec& Msg(std::u16string msg) { info.msg = std::move(msg); return *this; }
  Rec& Held(int calls = 1) { info.calls = calls; return *this; }
  Rec& Gone() { info.active = false; return *this; }
  Rec& Conf(std::u16string guid) { info.conf = std::move(guid); return *this; }
  Rec& Peer(std::u16string e164, std::u16string dn, std::u16string h323 = u"", std::u16string cn = u"") {
    info.peer = {true, std::move(cn), std::move(e164), std::move(h323), std::move(dn)};
    return *this;
  }
  operator const PBXCallInfo&() const { return info; }
};

class CallInfoTest : public ::testing::Test {
 protected:
  CallInfoTest() {
    // Every level, so that each trace line of the mapping is formatted (and type-checked).
    TraceLogger::Get()->SetMask(TRC_DEFAULT_MASK);
    platform::ClearDebugOutput();
    line_ = AddLine(u"anna", u"201");
  }
  ~CallInfoTest() override {
    for (RecordingTSPLine* pLine : lines_) ReleaseCalls(pLine);
    for (RecordingTSPLine* pLine : lines_) pLine->DecRef();
    device_->DecRef();
  }

  // A line of the PBX user (cn, e164) with its one address, as the line's set-up leaves it.
  RecordingTSPLine* AddLine(const std::u16string& cn, const std::u16string& e164, bool fWithAddress = true) {
    auto* pLine = new RecordingTSPLine;
    PBXUserInfo user;
    user.active = false;  // the address is made here, not by the line's own set-up
    user.cn = cn;
    user.e164 = e164;
    const auto nLine = static_cast<DWORD>(lines_.size());
    pLine->Init(device_, 0x10 + nLine, nLine, reinterpret_cast<DWORD_PTR>(&user));
    if (fWithAddress) {
      EXPECT_NE(pLine->CreateAddress(e164.c_str(), cn.c_str(), true, true, LINEMEDIAMODE_INTERACTIVEVOICE,
                                     LINEBEARERMODE_VOICE, 0, 0, nullptr, 4, 4, 2),
                nullptr);
    }
    lines_.push_back(pLine);
    return pLine;
  }

  CTSPCall* CallOf(int handle) const {
    return dynamic_cast<CTSPCall*>(device_->FindThing(static_cast<DWORD>(handle), kThingCall).pObject);
  }
  // Feeds the record to the line and answers the call that now stands under its handle.
  CTSPCall* Feed(const PBXCallInfo& record, CTSPLine* pLine = nullptr) {
    (pLine != nullptr ? pLine : line_)->OnCallInfo(record);
    return CallOf(record.call);
  }
  // Queues the request on its line (the queue takes the creator's reference); the test keeps
  // one of its own.
  CBaseObjectRef<CTSPIRequest> Queue(CTSPIRequest* pRequest) {
    pRequest->AddRef();
    auto ref = CBaseObjectRef<CTSPIRequest>::Adopt(pRequest);
    EXPECT_TRUE(pRequest->GetConnectionInfo()->AddAsynchRequest(pRequest));
    return ref;
  }
  static bool IsCompleted(const CTSPIRequest* pRequest) { return pRequest->GetState() == REQSTATE_COMPLETED; }

  static bool TraceHas(std::u16string_view text) { return provider_testing::TraceCount(text) > 0; }

  brenmoor_testing::TempRoot root_;
  FreshTraceLogger logger_;
  CTSPServiceProvider sp_;
  CompletionRecordingDevice* device_ = new CompletionRecordingDevice;
  std::vector<RecordingTSPLine*> lines_;
  RecordingTSPLine* line_ = nullptr;
};

}  // namespace callinfo_test
