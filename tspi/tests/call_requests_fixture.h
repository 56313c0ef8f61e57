// A device with one open line and two addresses, calls made on them, and a line whose handlers
// leave every request queued until the test completes it: for the tests of the call and address
// request makers, conferences and call hubs.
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
#include "callhub.h"
#include "conference.h"
#include "device.h"
#include "line.h"
#include "objlock.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "provider.h"
#include "recording_line.h"
#include "reqtypes.h"
#include "requests.h"
#include "tracelog.h"

namespace callreq_test {

struct TapiEvent {
  HTAPICALL htCall;
  DWORD dwMsg;
  DWORD_PTR dwParam1, dwParam2, dwParam3;
};

// TAPI's line event procedure: keeps the events and gives every new call a handle.
class EventRecorder {
 public:
  static void CALLBACK Proc(HTAPILINE, HTAPICALL htCall, DWORD dwMsg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    std::lock_guard lock(s_mutex);
    s_events.push_back({htCall, dwMsg, p1, p2, p3});
    if (dwMsg == LINE_NEWCALL) *reinterpret_cast<HTAPICALL*>(p2) = reinterpret_cast<HTAPICALL>(++s_nextCall);
  }
  static void Reset() {
    std::lock_guard lock(s_mutex);
    s_events.clear();
  }
  static std::vector<TapiEvent> Events() {
    std::lock_guard lock(s_mutex);
    return s_events;
  }
  // The events of one message for one call, in order.
  static std::vector<TapiEvent> Of(DWORD dwMsg, HTAPICALL htCall) {
    std::vector<TapiEvent> out;
    for (const TapiEvent& e : Events())
      if (e.dwMsg == dwMsg && e.htCall == htCall) out.push_back(e);
    return out;
  }
  static HTAPICALL NextHandle() {
    std::lock_guard lock(s_mutex);
    return reinterpret_cast<HTAPICALL>(++s_nextCall);
  }

 private:
  static inline std::mutex s_mutex;
  static inline std::vector<TapiEvent> s_events;
  static inline uintptr_t s_nextCall = 0x9000;
};

// Every request starts and then waits for the test (a switch that has not answered yet).
class PendingLine : public CTSPILineConnection {
 public:
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return kTable; }
  TSPIREQUESTMAP* GetHandlerMap() const override { return &s_map; }
  bool OnPending(CTSPIRequest*, LPCVOID) { return false; }

 private:
  static inline const TSPIREQUESTMAPENTRY kTable[] = {
#define PENDING(type) TSPI_REQUEST_HANDLER(type, PendingLine::OnPending)
      PENDING(REQUEST_ACCEPT),           PENDING(REQUEST_ADDTOCONFERENCE),  PENDING(REQUEST_ANSWER),
      PENDING(REQUEST_BLINDTRANSFER),    PENDING(REQUEST_COMPLETECALL),     PENDING(REQUEST_COMPLETETRANSFER),
      PENDING(REQUEST_DIAL),             PENDING(REQUEST_DROPCALL),         PENDING(REQUEST_FORWARD),
      PENDING(REQUEST_HOLD),             PENDING(REQUEST_MAKECALL),         PENDING(REQUEST_PARK),
      PENDING(REQUEST_PICKUP),           PENDING(REQUEST_REDIRECT),         PENDING(REQUEST_REMOVEFROMCONFERENCE),
      PENDING(REQUEST_SECURECALL),       PENDING(REQUEST_SENDUSERINFO),     PENDING(REQUEST_SETCALLPARAMS),
      PENDING(REQUEST_SETUPCONFERENCE),  PENDING(REQUEST_SETUPTRANSFER),    PENDING(REQUEST_SWAPHOLD),
      PENDING(REQUEST_UNHOLD),           PENDING(REQUEST_UNPARK),           PENDING(REQUEST_PREPAREADDTOCONFERENCE),
      PENDING(REQUEST_RELEASEUSERINFO),  PENDING(REQUEST_SETCALLDATA),      PENDING(REQUEST_SETQUALITYOFSERVICE),
      PENDING(REQUEST_SETCALLTREATMENT), PENDING(REQUEST_SETTERMINAL),
#undef PENDING
      TSPI_REQUEST_END(),
  };
  static inline TSPIREQUESTMAP s_map;
};

// TAPI's completion callback: the request ids and results, in order.
class CompletionDevice : public CTSPIDevice {
 public:
  void OnAsynchRequestComplete(LONG lResult, CTSPIRequest* pRequest) override {
    std::lock_guard lock(m_mutex);
    m_completions.emplace_back(pRequest->GetAsynchRequestID(), lResult);
  }
  std::vector<std::pair<DRV_REQUESTID, LONG>> Completions() const {
    std::lock_guard lock(m_mutex);
    return m_completions;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::pair<DRV_REQUESTID, LONG>> m_completions;
};

// The provider exports what the test says, so that the calls' states and features are those of
// a provider with these functions.
using device_model_test::ExportingProvider;

using device_model_test::ExpectedAssertions;
using device_model_test::kTapiLine;

inline DialStringList Records(std::initializer_list<std::pair<const char16_t*, const char16_t*>> numbersAndNames) {
  DialStringList list;
  for (const auto& [number, name] : numbersAndNames) {
    DialStringEntry entry;
    entry.strNumber = number;
    entry.strName = name;
    list.push_back(entry);
  }
  return list;
}

class CallRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EventRecorder::Reset();
    provider.emplace();
    provider->SetExportedFunctions(AllCallFunctions());
    device = new CompletionDevice;
    line = new PendingLine;
    line->Init(device, 0x10, 0, 0);
    address = line->CreateAddress(u"201", u"Desk");
    other = line->CreateAddress(u"202", u"Side");
    ASSERT_NE(address, nullptr);
    ASSERT_NE(other, nullptr);
    line->GetLineDevStatus().dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    ASSERT_EQ(line->Open(kTapiLine, &EventRecorder::Proc, 0x00030000), 0);
  }

  void TearDown() override {
    // The queued requests go before the calls they name, and the calls leave their hubs
    // while the device that keeps the hubs is still there.
    line->RemovePendingRequests(nullptr, REQUEST_ALL, LINEERR_OPERATIONFAILED);
    LeaveHubs(line);
    if (line->IsOpen()) line->Close();
    line->DecRef();
    device->DecRef();
    provider.reset();
  }

  static void LeaveHubs(CTSPILineConnection* pLine) {
    for (DWORD a = 0; CTSPIAddressInfo* pAddr = pLine->GetAddress(a); ++a)
      for (unsigned i = 0; CTSPICallAppearance* pCall = pAddr->GetCall(i); ++i) pCall->SetCallID(0);
  }

  static std::vector<DWORD> AllCallFunctions() {
    std::vector<DWORD> all;
    for (DWORD i = TSPI_LINEACCEPT; i <= TSPI_LINEUNPARK; ++i) all.push_back(i);
    return all;
  }

  // A call TAPI knows (it has a handle), on the address given.
  CTSPICallAppearance* NewCall(CTSPIAddressInfo* pAddr = nullptr) {
    return (pAddr != nullptr ? pAddr : address)->CreateCallAppearance(EventRecorder::NextHandle());
  }
  CTSPIConferenceCall* NewConference(CTSPIAddressInfo* pAddr = nullptr) {
    return (pAddr != nullptr ? pAddr : address)->CreateConferenceCall(EventRecorder::NextHandle());
  }

  // The features a call offers, set by hand: the request makers' checks are under test, not
  // the state machine's choice.
  static void GiveFeatures(CTSPICallAppearance* pCall, DWORD dwFeatures) {
    CObjectLockGuard lock(pCall);
    pCall->GetCallStatus().dwCallFeatures = dwFeatures;
  }

  CTSPIRequest* Queued(CTSPICallAppearance* pCall, DWORD dwType) const { return line->FindRequest(pCall, dwType); }
  bool NothingQueued(CTSPICallAppearance* pCall) const { return line->FindRequest(pCall) == nullptr; }
  // Completes the queued request of that call and type; false when there is none.
  bool Complete(CTSPICallAppearance* pCall, DWORD dwType, LONG lResult = 0) {
    CTSPIRequest* pRequest = Queued(pCall, dwType);
    if (pRequest == nullptr) return false;
    line->CompleteRequest(pRequest, lResult);
    return true;
  }

  brenmoor_testing::TempRoot root;
  std::optional<ExportingProvider> provider;
  CompletionDevice* device = nullptr;
  PendingLine* line = nullptr;
  CTSPIAddressInfo* address = nullptr;
  CTSPIAddressInfo* other = nullptr;
};

}  // namespace callreq_test
