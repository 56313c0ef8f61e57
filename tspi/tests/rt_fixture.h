// A device with one line (and its address), one phone and three calls, for the tests of the
// request classes. The line records the events it is asked to send and the address the calls
// it is asked to remove, so an undo step can be seen.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "device.h"
#include "line.h"
#include "phone.h"
#include "platform/diag.h"
#include "platform/format.h"
#include "platform/text.h"
#include "provider.h"
#include "requests.h"
#include "tracelog.h"

namespace rt_test {

using Events = std::vector<std::string>;

class NamedCall : public CTSPICallAppearance {
 public:
  explicit NamedCall(std::string name) : m_name(std::move(name)) {}
  const std::string& Name() const { return m_name; }
  // Freed at once: the provider's delayed freeing of calls is not under test here.
  void DestroyObject() override { CTSPIBaseObject::DestroyObject(); }

 private:
  std::string m_name;
};

inline std::string NameOf(CTSPICallAppearance* pCall) {
  return pCall != nullptr ? static_cast<NamedCall*>(pCall)->Name() : "none";
}

class RecordingLine : public CTSPILineConnection {
 public:
  explicit RecordingLine(Events& events) : m_events(events) {}
  // Every request type starts and then stays running (queued) until the test completes it.
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return kTable; }
  TSPIREQUESTMAP* GetHandlerMap() const override { return &s_map; }
  bool OnStart(CTSPIRequest*, LPCVOID) { return false; }
  void Send_TAPI_Event(CTSPICallAppearance* pCall, DWORD dwMsg, DWORD_PTR dwParam1, DWORD_PTR dwParam2,
                       DWORD_PTR) override {
    m_events.push_back(platform::WideToAnsi(platform::FormatW(u"event %lu %hs %lu %lu", dwMsg, NameOf(pCall).c_str(),
                                                              static_cast<DWORD>(dwParam1),
                                                              static_cast<DWORD>(dwParam2))));
  }

 private:
  static inline const TSPIREQUESTMAPENTRY kTable[] = {
      TSPI_REQUEST_HANDLER(REQUEST_HOLD, RecordingLine::OnStart),
      TSPI_REQUEST_END(),
  };
  static inline TSPIREQUESTMAP s_map;
  Events& m_events;
};

class RecordingAddress : public CTSPIAddressInfo {
 public:
  explicit RecordingAddress(Events& events) : m_events(events) {}
  void RemoveCallAppearance(CTSPICallAppearance* pCall) override { m_events.push_back("remove " + NameOf(pCall)); }

 private:
  Events& m_events;
};

class RequestClassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TraceLogger::ResetForTests();
    provider.emplace(u"ui.dll", u"RequestClassTest", 0x00030000);
    TraceLogger::Get()->SetMask(TRC_DEFAULT_MASK);
    platform::SetDebugOutputListener([this](std::u16string_view text) { traces.push_back(platform::WideToAnsi(text)); });
    device = new CTSPIDevice;
    line = new RecordingLine(events);
    line->Init(device, 0x10);
    address = new RecordingAddress(events);
    address->Init(line, 0);
    phone = new CTSPIPhoneConnection;
    phone->Init(device, 0x20);
    call = NewCall("call");
    consult = NewCall("consult");
    conf = NewCall("conf");
  }

  void TearDown() override {
    platform::SetDebugOutputListener(nullptr);
    for (CTSPICallAppearance* pCall : {call, consult, conf}) pCall->DecRef();
    phone->DecRef();
    address->DecRef();
    line->DecRef();
    device->DecRef();
    provider.reset();
  }

  // Fresh objects for the next case of a table (the requests of the last one are gone).
  void Renew() {
    TearDown();
    events.clear();
    traces.clear();
    SetUp();
  }

  NamedCall* NewCall(const char* name) {
    auto* pCall = new NamedCall(name);
    pCall->Init(address, nullptr);
    return pCall;
  }

  bool TraceContains(const std::string& part) const {
    for (const std::string& text : traces)
      if (text.find(part) != std::string::npos) return true;
    return false;
  }

  brenmoor_testing::TempRoot root;
  std::optional<CServiceProvider> provider;

 public:  // the tables of cases build their requests from these

  Events events;
  std::vector<std::string> traces;
  CTSPIDevice* device = nullptr;
  RecordingLine* line = nullptr;
  RecordingAddress* address = nullptr;
  CTSPIPhoneConnection* phone = nullptr;
  NamedCall* call = nullptr;
  NamedCall* consult = nullptr;
  NamedCall* conf = nullptr;
};

// Drops the creator's reference when the test is done with a request.
struct RequestRef {
  explicit RequestRef(CTSPIRequest* p) : pRequest(p) {}
  RequestRef(const RequestRef&) = delete;
  RequestRef& operator=(const RequestRef&) = delete;
  ~RequestRef() {
    if (pRequest) pRequest->DecRef();
  }
  CTSPIRequest* operator->() const { return pRequest; }
  CTSPIRequest* pRequest;
};

}  // namespace rt_test
