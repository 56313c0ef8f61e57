// The program's provider object, one program device (not started: no PBX) with two lines that
// record their events, and program calls made on their addresses; for the tests of CTSPCall and
// of the conference bookkeeping.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "../../../tspi/tests/recording_line.h"
#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call_tsp.h"
#include "device_tsp.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "provider_test_support.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace call_tsp_test {

using provider_testing::FreshTraceLogger;
using provider_testing::TraceCount;

using device_model_test::EventRecordingLine;
using device_model_test::ExpectedAssertions;

class TspCallTest : public ::testing::Test {
 protected:
  TspCallTest() {
    platform::ClearDebugOutput();
    for (DWORD i = 0; i < 2; ++i) {
      lines_[i]->Init(device_, 0x10 + i);
      lines_[i]->GetLineDevStatus().dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    }
    addresses_[0] = lines_[0]->CreateAddress(u"200", u"Near");
    addresses_[1] = lines_[1]->CreateAddress(u"300", u"Far");
  }
  ~TspCallTest() override {
    for (CTSPCall* pCall : calls_)
      if (!pCall->HasBeenDeleted()) pCall->GetAddressOwner()->RemoveCallAppearance(pCall);
    for (CTSPCall* pCall : calls_) pCall->DecRef();
    for (EventRecordingLine* pLine : lines_) pLine->DecRef();
    device_->DecRef();
    platform::ResetTickCountForTests();
    // Deleted calls still listed are freed with the provider, after their device.
  }

  // A program call on line 0 or 1, with a test reference and, when given, a call id.
  CTSPCall* NewCall(unsigned line = 0, DWORD dwCallID = 0) {
    CTSPICallAppearance* pBase = addresses_[line]->CreateCallAppearance(nullptr, 0, LINECALLORIGIN_INBOUND,
                                                                        LINECALLREASON_DIRECT);
    auto* pCall = dynamic_cast<CTSPCall*>(pBase);
    EXPECT_NE(pCall, nullptr);
    if (pCall == nullptr) return nullptr;
    pCall->AddRef();
    calls_.push_back(pCall);
    if (dwCallID != 0) pCall->SetCallID(dwCallID);
    return pCall;
  }

  // Takes the call off its address, gives the test's reference back and lets the library timer
  // free it.
  void FreeCall(CTSPCall* pCall) {
    pCall->GetAddressOwner()->RemoveCallAppearance(pCall);
    calls_.erase(std::find(calls_.begin(), calls_.end(), pCall));
    pCall->DecRef();
    platform::SetTickCountForTests(GetTickCount() + 60000);
    sp_.LibraryTimerPass();
  }

  // The call data LINECALLINFO shows.
  static std::vector<BYTE> CallDataOf(CTSPICallAppearance* pCall) {
    std::vector<BYTE> buffer(4096);
    auto* pInfo = reinterpret_cast<LINECALLINFO*>(buffer.data());
    pInfo->dwTotalSize = static_cast<DWORD>(buffer.size());
    EXPECT_EQ(pCall->FillCallInfo(pInfo), 0);
    const BYTE* pData = buffer.data() + pInfo->dwCallDataOffset;
    return {pData, pData + pInfo->dwCallDataSize};
  }

  CTSPCall* TableCall(DWORD dwHandle) const {
    return static_cast<CTSPCall*>(device_->FindThing(dwHandle, kThingCall).pObject);
  }

  brenmoor_testing::TempRoot root_;
  FreshTraceLogger logger_;
  CTSPServiceProvider sp_;
  CTSPDevice* device_ = new CTSPDevice;
  EventRecordingLine* lines_[2] = {new EventRecordingLine, new EventRecordingLine};
  CTSPIAddressInfo* addresses_[2] = {};
  std::vector<CTSPCall*> calls_;
};

}  // namespace call_tsp_test
