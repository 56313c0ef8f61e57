// What the hold, unhold and swap-hold tests share: a device connected to the test PBX, lines for
// its users (the park user among them when a test wants one), a poll thread of the test's own
// that feeds the PBX's call records to the lines, the requests queued straight to a line (kept
// alive so their state time can be read), and the completions TAPI would be told.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "provider_test_support.h"
#include "request_log.h"
#include "regprofile.h"
#include "request.h"
#include "rt_callctl.h"
#include "testpbx/test_pbx.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace hold_testing {

constexpr char kHttpUser[] = "zor-admin";
constexpr char kPassword[] = "Pw-hold-31";
constexpr DWORD kBound = 20000;  // every wait of these tests ends by then (ms)
constexpr DWORD kControlAll = 1029;
constexpr DWORD kDeviceId = 11;
// Shortly before the 32-bit wrap: every time-out is measured across it.
constexpr DWORD kTickBeforeWrap = 0xFFFFFFFFu - 1500;

using provider_testing::Log;
using provider_testing::RequestDevice;

using RequestRef = CBaseObjectRef<CTSPIRequest>;

// The TSPI functions these tests use, as the provider's export table offers them.
class ExportingProvider : public CTSPServiceProvider {
 public:
  ExportingProvider() { SetExportedFunctions({TSPI_LINEMAKECALL, TSPI_LINEHOLD, TSPI_LINEUNHOLD, TSPI_LINESWAPHOLD}); }
};

class HoldTest : public ::testing::Test {
 protected:
  HoldTest() {
    platform::ClearDebugOutput();
    pbx_.AddUser({.cn = "anna", .e164 = "201"});
    pbx_.AddUser({.cn = "bert", .e164 = "202"});
    pbx_.AddUser({.cn = "_PARK_", .e164 = "299", .type = "waiting"});
    EXPECT_TRUE(pbx_.Start());
    CTSPDevice::SetInitialListWaitForTests(0);
  }
  ~HoldTest() override {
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
    config.outsideAnswers = true;  // a call to an outside number is connected at once
    return config;
  }

  // Connects with every user controlled, adds anna's and bert's lines (and the park line when
  // asked) and starts polling.
  void Connect(bool withParkLine) {
    provider_testing::WritePbxSession(profile_, kDeviceId, {pbx_.Port(), u"anna", kHttpUser, kPassword});
    profile_.SetString(kDeviceId, u"LineTemplate", u"%c");
    profile_.SetDWord(kDeviceId, u"ControlMode", kControlAll);
    device_->ReadSettings(kDeviceId);
    ASSERT_TRUE(device_->Init(kDeviceId, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x45), nullptr));
    ASSERT_TRUE(WaitFor([&] { return device_->IsConnected(); }));
    anna_ = AddLine(u"anna", u"201");
    bert_ = AddLine(u"bert", u"202");
    if (withParkLine) AddParkLine();
    poll_ = std::make_unique<provider_testing::RecordPollThread>(*device_);
    ASSERT_TRUE(anna_->IsControlled());
  }

  CTSPLine* AddParkLine() {
    park_ = AddLine(u"_PARK_", u"299", u"waiting");
    EXPECT_EQ(device_->GetParkLine(), park_);
    return park_;
  }

  CTSPLine* AddLine(const char16_t* cn, const char16_t* e164, const char16_t* type = u"ep") {
    auto* pLine = new CTSPLine;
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

  template <class Condition>
  static bool WaitFor(Condition condition) {
    return provider_testing::WaitUntil(condition, kBound);
  }

  // A call of anna's, connected: to an outside number (answered at once), or to bert, who
  // answers.
  CTSPCall* ConnectedCall(const char16_t* number = u"0301") {
    const DRV_REQUESTID id = NextId();
    const auto htCall = reinterpret_cast<HTAPICALL>(static_cast<uintptr_t>(0x500 + id));
    HDRVCALL hdCall = nullptr;
    EXPECT_EQ(anna_->MakeCall(id, htCall, &hdCall, number, 0, nullptr), static_cast<LONG>(id));
    EXPECT_TRUE(WaitFor([&] { return !Log().ResultsOf(id).empty(); }));
    CTSPCall* pCall = CallByTapiHandle(anna_, htCall);
    if (pCall == nullptr) return nullptr;
    if (std::u16string_view(number) == u"202") {
      const auto leg = pbx_.WaitForLeg([](const testpbx::Leg& l) { return l.user == "bert" && !l.held; },
                                       std::chrono::milliseconds(kBound));
      EXPECT_TRUE(leg && pbx_.Answer(leg->handle));
    }
    EXPECT_TRUE(WaitForState(pCall, LINECALLSTATE_CONNECTED));
    return pCall;
  }

  // Queues the request straight to the call's line (the frame's feature checks are not what
  // these tests are about) and keeps a reference to it.
  RequestRef Queue(CTSPIRequest* pRequest) {
    pRequest->AddRef();
    RequestRef ref = RequestRef::Adopt(pRequest);
    EXPECT_TRUE(pRequest->GetLineOwner()->AddAsynchRequest(pRequest));
    return ref;
  }
  RequestRef Hold(CTSPCall* pCall) { return Queue(new RTHold(pCall, NextId())); }
  RequestRef Unhold(CTSPCall* pCall) { return Queue(new RTUnhold(pCall, NextId())); }
  RequestRef SwapHold(CTSPCall* pActive, CTSPICallAppearance* pHeld) {
    return Queue(new RTSwapHold(pActive, NextId(), pHeld));
  }

  static std::vector<LONG> ResultsOf(const RequestRef& request) { return Log().ResultsOf(request->GetAsynchRequestID()); }
  // Re-runs the line's head request (as the interval timer does) until the request completes.
  static bool RunUntilDone(CTSPLine* pLine, const RequestRef& request) {
    return WaitFor([&] {
      pLine->OnTimer();
      return !ResultsOf(request).empty();
    });
  }
  static bool WaitForStep(const RequestRef& request, DWORD dwState) {
    return WaitFor([&] { return request->GetState() == dwState; });
  }
  // Moves the tick count to dwSpan ms after the request entered its state and runs the line's
  // head request once: true when the request then has a result.
  static bool DoneAfter(CTSPLine* pLine, const RequestRef& request, DWORD dwSpan) {
    platform::SetTickCountForTests(request->GetStateTime() + dwSpan);
    pLine->OnTimer();
    return !ResultsOf(request).empty();
  }
  static bool WaitForState(const CTSPICallAppearance* pCall, DWORD dwState) {
    return WaitFor([&] { return pCall->GetCallState() == dwState; });
  }

  static CTSPCall* CallByTapiHandle(const CTSPLine* pLine, HTAPICALL htCall) {
    CTSPIAddressInfo* pAddr = pLine->GetAddress(0);
    for (unsigned i = 0; pAddr != nullptr && i < pAddr->GetCallCount(); ++i)
      if (pAddr->GetCall(i)->GetCallHandle() == htCall) return dynamic_cast<CTSPCall*>(pAddr->GetCall(i));
    return nullptr;
  }
  // The line's only call that is not IDLE, or null.
  static CTSPCall* LiveCall(const CTSPLine* pLine) {
    CObjectLockGuard lock(pLine);
    CTSPCall* pFound = nullptr;
    CTSPIAddressInfo* pAddr = pLine->GetAddress(0);
    for (unsigned i = 0; pAddr != nullptr && i < pAddr->GetCallCount(); ++i) {
      auto* pCall = dynamic_cast<CTSPCall*>(pAddr->GetCall(i));
      if (pCall == nullptr || pCall->GetCallState() == LINECALLSTATE_IDLE) continue;
      if (pFound != nullptr) return nullptr;
      pFound = pCall;
    }
    return pFound;
  }
  DRV_REQUESTID NextId() { return ++nextId_; }

  struct ClearTold {
    ClearTold() { Log().Clear(); }
  };
  brenmoor_testing::TempRoot root_;
  provider_testing::FreshTraceLogger logger_;
  ExportingProvider sp_;
  tsplib::RegistryProfile profile_{CTSPServiceProvider::kProviderName};
  RequestDevice* device_ = new RequestDevice;
  std::vector<CTSPLine*> lines_;
  ClearTold clearTold_;
  testpbx::TestPbx pbx_{PbxConfig()};
  std::unique_ptr<provider_testing::RecordPollThread> poll_;
  CTSPLine* anna_ = nullptr;
  CTSPLine* bert_ = nullptr;
  CTSPLine* park_ = nullptr;
  DRV_REQUESTID nextId_ = 0x200;
};

}  // namespace hold_testing
