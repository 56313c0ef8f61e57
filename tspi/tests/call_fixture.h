// A provider that exports the functions the test chooses, a device with one line that records
// the events it is asked to send (and answers LINE_NEWCALL as TAPI would), one or two addresses
// on it, and calls made through the address, for the tests of the call object.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "device.h"
#include "entry.h"
#include "line.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "provider.h"
#include "recording_line.h"
#include "request.h"
#include "tracelog.h"

namespace call_test {

// Every TSPI function counts as exported: the call's own rules decide what it offers.
inline std::vector<DWORD> AllExports() {
  std::vector<DWORD> all;
  for (DWORD i = 0; i < TSPI_PROBE_COUNT; ++i) all.push_back(i);
  return all;
}

using device_model_test::ExportingProvider;
using device_model_test::SentEvent;

// Records every event; running requests stay queued until the test completes them.
class RecordingLine : public device_model_test::EventRecordingLine {
 public:
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return kTable; }
  TSPIREQUESTMAP* GetHandlerMap() const override { return &s_map; }
  bool OnStart(CTSPIRequest*, LPCVOID) { return false; }
  void SetVersion(DWORD dwVersion) { SetNegotiatedVersion(dwVersion); }
  DWORD CloseDropWait() const override { return dwCloseDropWait; }

  DWORD dwCloseDropWait = CLOSE_DROP_WAIT;

 private:
  static inline const TSPIREQUESTMAPENTRY kTable[] = {
      TSPI_REQUEST_HANDLER(REQUEST_MAKECALL, RecordingLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_DROPCALL, RecordingLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_HOLD, RecordingLine::OnStart),
      TSPI_REQUEST_END(),
  };
  static inline TSPIREQUESTMAP s_map;
};

// A request of any type that stays running until completed.
class PlainRequest : public CTSPIRequest {
 public:
  PlainRequest() : CTSPIRequest(u"lineTest") {}
};

// Every LINECALLFEATURE bit, so that a test sees what the call itself computes.
constexpr DWORD kAllCallFeatures = 0xFFFFFFFF;

class CallTest : public ::testing::Test {
 protected:
  explicit CallTest(DWORD dwProviderVersion = TAPIVERSION_PROVIDER) : sp_(dwProviderVersion) {
    TraceLogger::Get()->SetMask(TRC_DEFAULT_MASK);
    platform::ClearDebugOutput();
    sp_.SetExportedFunctions(AllExports());
    line_->Init(device_, 0x10);
    line_->GetLineDevStatus().dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    address_ = MakeAddress();
  }
  ~CallTest() override {
    for (CTSPICallAppearance* pCall : calls_)
      if (!pCall->HasBeenDeleted()) pCall->GetAddressOwner()->RemoveCallAppearance(pCall);
    for (CTSPICallAppearance* pCall : calls_) pCall->DecRef();
    line_->DecRef();
    device_->DecRef();
    // Deleted calls are freed with the provider's list.
  }

  // An address the line owns; its caps let the call offer every feature it computes.
  CTSPIAddressInfo* MakeAddress(bool fMonitored = false) {
    CTSPIAddressInfo* pAddr =
        fMonitored ? line_->CreateMonitoredAddress(u"201", u"Watch", LINEMEDIAMODE_INTERACTIVEVOICE,
                                                   LINEBEARERMODE_VOICE, 0, 0, 4, 2, 2)
                   : line_->CreateAddress(u"200", u"Reception", true, true, LINEMEDIAMODE_INTERACTIVEVOICE,
                                          LINEBEARERMODE_VOICE, 0, 0, nullptr, 4, 2, 2);
    EXPECT_NE(pAddr, nullptr);
    LINEADDRESSCAPS& caps = pAddr->GetAddressCaps();
    caps.dwCallFeatures = kAllCallFeatures;
    caps.dwMaxNumOnHoldCalls = 2;
    caps.dwMaxNumOnHoldPendingCalls = 2;
    // DIAL is a test of its own.
    caps.dwAddrCapFlags &= ~LINEADDRCAPFLAGS_DIALED;
    return pAddr;
  }

  // A call on the address that TAPI knows (LINE_NEWCALL answered), with a test reference.
  CTSPICallAppearance* NewCall(CTSPIAddressInfo* pAddr = nullptr, DWORD dwOrigin = LINECALLORIGIN_INBOUND) {
    CTSPICallAppearance* pCall =
        (pAddr != nullptr ? pAddr : address_)->CreateCallAppearance(nullptr, 0, dwOrigin, LINECALLREASON_DIRECT);
    EXPECT_NE(pCall, nullptr);
    pCall->AddRef();
    calls_.push_back(pCall);
    return pCall;
  }

  // Gives the test's reference back (the call then lives on only as long as others hold it).
  void ReleaseCall(CTSPICallAppearance* pCall) {
    calls_.erase(std::find(calls_.begin(), calls_.end(), pCall));
    pCall->DecRef();
  }

  // The states a call passes on its way to `dwState`, as the provider core would report them.
  static void Walk(CTSPICallAppearance* pCall, std::initializer_list<DWORD> states) {
    for (DWORD dwState : states) pCall->SetCallState(dwState);
  }

  // The previous test's provider shut the trace logger down with itself.
  struct FreshTraceLogger {
    FreshTraceLogger() { TraceLogger::ResetForTests(); }
  };

  brenmoor_testing::TempRoot root_;
  FreshTraceLogger logger_;
  ExportingProvider sp_;
  CTSPIDevice* device_ = new CTSPIDevice;
  RecordingLine* line_ = new RecordingLine;
  CTSPIAddressInfo* address_ = nullptr;
  std::vector<CTSPICallAppearance*> calls_;
};

// A caller's buffer for a TAPI structure: dwTotalSize bytes and a guard area behind them that
// must stay untouched.
class CallerBuffer {
 public:
  static constexpr BYTE GUARD = 0xCD;
  explicit CallerBuffer(DWORD dwTotalSize, DWORD dwGuard = 64)
      : bytes_(dwTotalSize + dwGuard, GUARD), total_(dwTotalSize) {
    std::memset(bytes_.data(), 0, dwTotalSize);
    if (dwTotalSize >= sizeof(DWORD)) std::memcpy(bytes_.data(), &dwTotalSize, sizeof(DWORD));
  }
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(bytes_.data());
  }
  const BYTE* Bytes() const { return bytes_.data(); }
  bool GuardIntact() const {
    for (size_t i = total_; i < bytes_.size(); ++i)
      if (bytes_[i] != GUARD) return false;
    return true;
  }
  std::u16string TextAt(DWORD dwOffset, DWORD dwSize) const {
    std::u16string text(dwSize / sizeof(WCHAR), u'\0');
    std::memcpy(text.data(), bytes_.data() + dwOffset, dwSize);
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
  }

 private:
  std::vector<BYTE> bytes_;
  DWORD total_;
};

}  // namespace call_test
