// What the hold, unhold and swap-hold tests share: a device connected to the test PBX, lines for
// its users (the park user among them when a test wants one), a poll thread of the test's own
// that feeds the PBX's call records to the lines, the requests queued straight to a line (kept
// alive so their state time can be read), and the completions TAPI would be told.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string_view>
#include <vector>

#include "call_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "pbx_device_fixture.h"
#include "platform/clock.h"
#include "request.h"
#include "request_log.h"
#include "rt_callctl.h"
#include "testpbx/test_pbx.h"

namespace hold_testing {

constexpr DWORD kBound = provider_testing::kWaitBound;

using provider_testing::kTickBeforeWrap;
using provider_testing::Log;

using RequestRef = CBaseObjectRef<CTSPIRequest>;

class HoldTest : public provider_testing::PbxDeviceTest<CTSPLine> {
 protected:
  HoldTest()
      : PbxDeviceTest({.exported = {TSPI_LINEMAKECALL, TSPI_LINEHOLD, TSPI_LINEUNHOLD, TSPI_LINESWAPHOLD},
                       .deviceId = 11,
                       .password = "Pw-hold-31",
                       .firstLineId = 0x30,
                       // a call to an outside number is connected at once
                       .pbx = {.outsideAnswers = true}}) {
    EXPECT_TRUE(StartPbx({{.cn = "anna", .e164 = "201"},
                          {.cn = "bert", .e164 = "202"},
                          {.cn = "_PARK_", .e164 = "299", .type = "waiting"}}));
  }

  // Connects with every user controlled, adds anna's and bert's lines (and the park line when
  // asked) and starts polling.
  void Connect(bool withParkLine) {
    ASSERT_TRUE(ConnectDevice());
    anna_ = AddLine(u"anna", u"201");
    bert_ = AddLine(u"bert", u"202");
    if (withParkLine) AddParkLine();
    StartPolling();
    ASSERT_TRUE(anna_->IsControlled());
  }

  CTSPLine* AddParkLine() {
    park_ = AddLine(u"_PARK_", u"299", u"waiting");
    EXPECT_EQ(device_->GetParkLine(), park_);
    return park_;
  }

  // A call of anna's, connected: to an outside number (answered at once), or to bert, who
  // answers.
  CTSPCall* ConnectedCall(const char16_t* number = u"0301") {
    const DRV_REQUESTID id = NextRequestId();
    const auto htCall = reinterpret_cast<HTAPICALL>(static_cast<uintptr_t>(0x500 + id));
    HDRVCALL hdCall = nullptr;
    EXPECT_EQ(anna_->MakeCall(id, htCall, &hdCall, number, 0, nullptr), static_cast<LONG>(id));
    EXPECT_TRUE(WaitFor([&] { return Completed(id); }));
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
  RequestRef Hold(CTSPCall* pCall) { return Queue(new RTHold(pCall, NextRequestId())); }
  RequestRef Unhold(CTSPCall* pCall) { return Queue(new RTUnhold(pCall, NextRequestId())); }
  RequestRef SwapHold(CTSPCall* pActive, CTSPICallAppearance* pHeld) {
    return Queue(new RTSwapHold(pActive, NextRequestId(), pHeld));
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
  // The line's only call that is not IDLE, or null.
  static CTSPCall* LiveCall(const CTSPLine* pLine) {
    CObjectLockGuard lock(pLine);
    CTSPCall* pFound = nullptr;
    for (CTSPCall* pCall : CallsOn(pLine)) {
      if (pCall->GetCallState() == LINECALLSTATE_IDLE) continue;
      if (pFound != nullptr) return nullptr;
      pFound = pCall;
    }
    return pFound;
  }

  CTSPLine* anna_ = nullptr;
  CTSPLine* bert_ = nullptr;
  CTSPLine* park_ = nullptr;
};

}  // namespace hold_testing
