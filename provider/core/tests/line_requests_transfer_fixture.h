// What the tests of transfer, redirect, pickup and park share: a device connected to the test
// PBX with lines for anna, bert and cora, the poll thread that feeds the PBX's call records to
// the lines (it can be stopped, so that a record never comes), calls in the states the requests
// start from, and one ordered log of what TAPI would be told (completions, new calls, call
// states).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "provider_test_support.h"
#include "request_log.h"
#include "regprofile.h"
#include "testpbx/test_pbx.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace transfer_testing {

constexpr char kHttpUser[] = "zor-admin";
constexpr char kPassword[] = "Pw-xfer-23";
constexpr DWORD kBound = provider_testing::kWaitBound;
constexpr DWORD kControlAll = 1029;
constexpr DWORD kDeviceId = 9;
// A tick count shortly before the 32-bit wrap: every time-out below is measured across it.
constexpr DWORD kTickBeforeWrap = 0xFFFFFFFFu - 1500;

using provider_testing::Log;
using provider_testing::RecordingLine;
using provider_testing::RequestDevice;
using provider_testing::TapiLog;
using provider_testing::Told;

// The TSPI functions these tests reach, offered as the export table would, so that the call
// features that belong to them are set.
class ExportingProvider : public CTSPServiceProvider {
 public:
  ExportingProvider() {
    SetExportedFunctions({TSPI_LINEANSWER, TSPI_LINEMAKECALL, TSPI_LINEDIAL, TSPI_LINEREDIRECT,
                          TSPI_LINEBLINDTRANSFER, TSPI_LINESETUPTRANSFER, TSPI_LINECOMPLETETRANSFER, TSPI_LINEPICKUP,
                          TSPI_LINEPARK, TSPI_LINEUNPARK});
  }
};

// A reference of the test's own on a call, so that it can be looked at after it went IDLE.
using CallRef = CBaseObjectRef<CTSPCall>;
inline CallRef Keep(CTSPCall* pCall) {
  if (pCall != nullptr) pCall->AddRef();
  return CallRef::Adopt(pCall);
}

class TransferRequestsTest : public ::testing::Test {
 protected:
  TransferRequestsTest() {
    platform::ClearDebugOutput();
    pbx_.AddUser(testpbx::User{.cn = "anna", .e164 = "201"});
    pbx_.AddUser(testpbx::User{.cn = "bert", .e164 = "202"});
    pbx_.AddUser(testpbx::User{.cn = "cora", .e164 = "203"});
    EXPECT_TRUE(pbx_.Start());
    CTSPDevice::SetInitialListWaitForTests(0);
  }
  ~TransferRequestsTest() override {
    poll_.reset();
    platform::ResetTickCountForTests();
    for (CTSPLine* pLine : lines_) provider_testing::ReleaseCalls(pLine);
    for (CTSPLine* pLine : lines_) pLine->DecRef();
    device_->DecRef();
    CTSPDevice::SetInitialListWaitForTests(CTSPDevice::kInitialListWait);
  }

  static testpbx::Config PbxConfig() {
    testpbx::Config config;
    config.httpUser = kHttpUser;
    config.httpPassword = kPassword;
    config.pollHold = std::chrono::milliseconds(100);
    return config;
  }

  // Connects with every user controlled, with lines for anna, bert and cora, and starts
  // polling.
  void Connect() {
    provider_testing::WritePbxSession(profile_, kDeviceId, {pbx_.Port(), u"anna", kHttpUser, kPassword});
    profile_.SetString(kDeviceId, u"LineTemplate", u"%c");
    profile_.SetDWord(kDeviceId, u"ControlMode", kControlAll);
    device_->ReadSettings(kDeviceId);
    ASSERT_TRUE(device_->Init(kDeviceId, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x45), nullptr));
    ASSERT_TRUE(WaitFor([&] { return device_->IsConnected(); }));
    anna_ = AddLine(u"anna", u"201");
    bert_ = AddLine(u"bert", u"202");
    cora_ = AddLine(u"cora", u"203");
    ASSERT_TRUE(anna_->IsControlled() && bert_->IsControlled() && cora_->IsControlled());
    StartPolling();
  }

  RecordingLine* AddLine(const char16_t* cn, const char16_t* e164, const char16_t* type = u"ep") {
    auto* pLine = new RecordingLine;
    const auto pos = static_cast<DWORD>(lines_.size());
    PBXUserInfo user;
    user.cn = cn;
    user.e164 = e164;
    user.type = type;
    user.state = 1;
    user.active = true;
    pLine->Init(device_, 0x30 + pos, pos, reinterpret_cast<DWORD_PTR>(&user));
    lines_.push_back(pLine);
    CObjectLockGuard lock(device_);
    pLine->UpdateStatus(user);
    return pLine;
  }

  void StartPolling() { poll_ = std::make_unique<provider_testing::RecordPollThread>(*device_); }
  // No call record reaches the lines after this.
  void StopPolling() { poll_.reset(); }

  template <class Condition>
  static bool WaitFor(Condition condition) {
    return provider_testing::WaitUntil(condition);
  }

  DRV_REQUESTID NextRequestId() { return ++nextRequest_; }
  HTAPICALL NextTapiCall() { return reinterpret_cast<HTAPICALL>(++nextTapiCall_); }

  // Queues the request on its line (the frame's checks are the frame's tests' business); its
  // id.
  DRV_REQUESTID Queue(CTSPLine* pLine, CTSPIRequest* pRequest) {
    const DRV_REQUESTID id = pRequest->GetAsynchRequestID();
    EXPECT_TRUE(pLine->AddAsynchRequest(pRequest));
    return id;
  }
  // The request's one result; a failure when none came or more than one.
  std::optional<LONG> ResultOf(DRV_REQUESTID id) const {
    WaitFor([&] { return !Log().ResultsOf(id).empty(); });
    const std::vector<LONG> results = Log().ResultsOf(id);
    EXPECT_LE(results.size(), 1u) << "request " << id << " completed more than once";
    return results.empty() ? std::nullopt : std::optional<LONG>(results.front());
  }
  bool Completed(DRV_REQUESTID id) const { return !Log().ResultsOf(id).empty(); }

  static std::vector<CTSPCall*> CallsOn(const CTSPLine* pLine) {
    CObjectLockGuard lock(pLine);
    std::vector<CTSPCall*> calls;
    CTSPIAddressInfo* pAddr = pLine->GetAddress(0);
    for (unsigned i = 0; pAddr != nullptr && i < pAddr->GetCallCount(); ++i)
      if (auto* pCall = dynamic_cast<CTSPCall*>(pAddr->GetCall(i))) calls.push_back(pCall);
    return calls;
  }
  static CTSPCall* CallByTapiHandle(const CTSPLine* pLine, HTAPICALL htCall) {
    for (CTSPCall* pCall : CallsOn(pLine))
      if (pCall->GetCallHandle() == htCall) return pCall;
    return nullptr;
  }
  // The line's call under that PBX handle, once its record came (bounded).
  CTSPCall* WaitForCall(const CTSPLine* pLine, int32_t handle) const {
    CTSPCall* pFound = nullptr;
    WaitFor([&] {
      for (CTSPCall* pCall : CallsOn(pLine))
        if (pCall->GetPBXCallHandle() == static_cast<DWORD>(handle)) pFound = pCall;
      return pFound != nullptr;
    });
    return pFound;
  }
  static bool WaitForState(const CTSPICallAppearance* pCall, DWORD dwState) {
    return WaitFor([&] { return pCall->GetCallState() == dwState; });
  }

  // An outside caller rings the user; the user's call once the line shows it alerting.
  CTSPCall* RingingCall(CTSPLine* pLine, const char* cn) {
    const int32_t leg = pbx_.CallFromOutside(cn, {.e164 = "0301"});
    EXPECT_NE(leg, 0);
    CTSPCall* pCall = WaitForCall(pLine, leg);
    EXPECT_NE(pCall, nullptr);
    if (pCall != nullptr) {
      EXPECT_TRUE(WaitForState(pCall, LINECALLSTATE_ACCEPTED));
    }
    return pCall;
  }
  // An outside caller the user has answered at the phone.
  CTSPCall* ConnectedCall(CTSPLine* pLine, const char* cn) {
    CTSPCall* pCall = RingingCall(pLine, cn);
    if (pCall == nullptr) return nullptr;
    EXPECT_TRUE(pbx_.Answer(static_cast<int32_t>(pCall->GetPBXCallHandle())));
    EXPECT_TRUE(WaitForState(pCall, LINECALLSTATE_CONNECTED));
    return pCall;
  }
  // A call placed from the line (lineMakeCall) that the called user answered.
  CTSPCall* CallAnsweredBy(CTSPLine* pLine, const char16_t* number, const char* calleeCn) {
    const HTAPICALL htCall = NextTapiCall();
    HDRVCALL hdCall = nullptr;
    const DRV_REQUESTID id = NextRequestId();
    EXPECT_EQ(pLine->MakeCall(id, htCall, &hdCall, number, 0, nullptr), static_cast<LONG>(id));
    EXPECT_EQ(ResultOf(id), std::optional<LONG>(0));
    const auto callee = pbx_.WaitForLeg([&](const testpbx::Leg& l) { return l.user == calleeCn; },
                                        std::chrono::milliseconds(kBound));
    if (!callee) return nullptr;
    EXPECT_TRUE(pbx_.Answer(callee->handle));
    CTSPCall* pCall = CallByTapiHandle(pLine, htCall);
    if (pCall != nullptr) {
      EXPECT_TRUE(WaitForState(pCall, LINECALLSTATE_CONNECTED));
    }
    return pCall;
  }

  // The request bodies the PBX logged for the operation.
  std::vector<std::string> Bodies(std::string_view operation) const {
    std::vector<std::string> bodies;
    for (const testpbx::LoggedRequest& r : pbx_.RequestLog())
      if (r.operation == operation) bodies.push_back(r.body);
    return bodies;
  }
  // The text of the first element of that name in a body ("" for an empty one); nullopt when
  // it has none.
  static std::optional<std::string> ElementText(const std::string& body, const std::string& element) {
    const std::string open = "<" + element;
    for (size_t at = body.find(open); at != std::string::npos; at = body.find(open, at + 1)) {
      const size_t nameEnd = at + open.size();
      if (nameEnd >= body.size() || std::string_view(" >/").find(body[nameEnd]) == std::string_view::npos) continue;
      const size_t start = body.find('>', nameEnd);
      if (start == std::string::npos) return std::nullopt;
      if (body[start - 1] == '/') return std::string();
      const size_t end = body.find("</" + element, start);
      if (end == std::string::npos) return std::nullopt;
      return body.substr(start + 1, end - start - 1);
    }
    return std::nullopt;
  }

  // The request in the call's wait slot, read under the lock the handlers set it under.
  static CTSPIRequest* WaitIn(const CTSPCall* pCall, CTSPCall::Wait slot) {
    CObjectLockGuard lock(pCall);
    return pCall->GetWait(slot);
  }
  // The tick count at which the request waiting in the slot began its wait; the tick count goes
  // on counting after a shift, so a time-out is measured from here.
  static DWORD WaitStartIn(const CTSPCall* pCall, CTSPCall::Wait slot) {
    CObjectLockGuard lock(pCall);
    const CTSPIRequest* pRequest = pCall->GetWait(slot);
    EXPECT_NE(pRequest, nullptr);
    return pRequest != nullptr ? pRequest->GetStateTime() : 0;
  }

  // Moves the tick count and runs the line's head request again, as the interval timer does.
  static void TickTo(CTSPLine* pLine, DWORD dwTick) {
    platform::SetTickCountForTests(dwTick);
    pLine->OnTimer();
  }

  struct ClearLog {
    ClearLog() { Log().Clear(); }
  };
  brenmoor_testing::TempRoot root_;
  provider_testing::FreshTraceLogger logger_;
  ExportingProvider sp_;
  tsplib::RegistryProfile profile_{CTSPServiceProvider::kProviderName};
  RequestDevice* device_ = new RequestDevice;
  std::vector<CTSPLine*> lines_;
  ClearLog clearLog_;
  testpbx::TestPbx pbx_{PbxConfig()};
  std::unique_ptr<provider_testing::RecordPollThread> poll_;
  CTSPLine* anna_ = nullptr;
  CTSPLine* bert_ = nullptr;
  CTSPLine* cora_ = nullptr;
  DRV_REQUESTID nextRequest_ = 0x200;
  uintptr_t nextTapiCall_ = 0x500;
};

}  // namespace transfer_testing
