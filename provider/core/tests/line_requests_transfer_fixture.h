// What the tests of transfer, redirect, pickup and park share: a device connected to the test
// PBX with lines for anna, bert and cora, the poll thread that feeds the PBX's call records to
// the lines (it can be stopped, so that a record never comes), calls in the states the requests
// start from, and one ordered log of what TAPI would be told (completions, new calls, call
// states).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "pbx_device_fixture.h"
#include "platform/clock.h"
#include "request_log.h"
#include "testpbx/test_pbx.h"

namespace transfer_testing {

constexpr DWORD kBound = provider_testing::kWaitBound;

using provider_testing::kTickBeforeWrap;
using provider_testing::Log;
using provider_testing::RecordingLine;

// A reference of the test's own on a call, so that it can be looked at after it went IDLE.
using CallRef = CBaseObjectRef<CTSPCall>;
inline CallRef Keep(CTSPCall* pCall) {
  if (pCall != nullptr) pCall->AddRef();
  return CallRef::Adopt(pCall);
}

class TransferRequestsTest : public provider_testing::PbxDeviceTest<RecordingLine> {
 protected:
  // pbx: what the PBX does; its early-leg wait is set over it.
  explicit TransferRequestsTest(testpbx::Config pbx = {})
      : PbxDeviceTest({.exported = {TSPI_LINEANSWER, TSPI_LINEMAKECALL, TSPI_LINEDIAL, TSPI_LINEREDIRECT,
                                    TSPI_LINEBLINDTRANSFER, TSPI_LINESETUPTRANSFER, TSPI_LINECOMPLETETRANSFER,
                                    TSPI_LINEPICKUP, TSPI_LINEPARK, TSPI_LINEUNPARK},
                       .deviceId = 9,
                       .password = "Pw-xfer-23",
                       .firstLineId = 0x30,
                       .pbx = WithEarlyLegWait(std::move(pbx))}) {
    EXPECT_TRUE(StartPbx({{.cn = "anna", .e164 = "201"},
                          {.cn = "bert", .e164 = "202"},
                          {.cn = "cora", .e164 = "203"}}));
  }

  // Long enough that an answer held back while the object lock is taken shows.
  static testpbx::Config WithEarlyLegWait(testpbx::Config pbx) {
    pbx.earlyLegWait = std::chrono::milliseconds(kBound);
    return pbx;
  }

  // Connects with every user controlled, with lines for anna, bert and cora, and starts
  // polling.
  void Connect() {
    ASSERT_TRUE(ConnectDevice());
    anna_ = AddLine(u"anna", u"201");
    bert_ = AddLine(u"bert", u"202");
    cora_ = AddLine(u"cora", u"203");
    ASSERT_TRUE(anna_->IsControlled() && bert_->IsControlled() && cora_->IsControlled());
    StartPolling();
  }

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
    WaitFor([&] { return Completed(id); });
    const std::vector<LONG> results = Log().ResultsOf(id);
    EXPECT_LE(results.size(), 1u) << "request " << id << " completed more than once";
    return results.empty() ? std::nullopt : std::optional<LONG>(results.front());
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

  CTSPLine* anna_ = nullptr;
  CTSPLine* bert_ = nullptr;
  CTSPLine* cora_ = nullptr;
  uintptr_t nextTapiCall_ = 0x500;
};

}  // namespace transfer_testing
