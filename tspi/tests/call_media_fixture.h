// A connected call on a line that records its events and the media-control actions its calls
// hand it, keeps generation requests running until the test completes them, and has media
// capabilities the tests can reason about. The tick count is the test's: the test sets it, and it
// runs on by itself between settings, so timing checks leave a margin (kSlack) around each
// time-out instead of probing its last millisecond.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call.h"
#include "device.h"
#include "line.h"
#include "platform/clock.h"
#include "provider.h"
#include "recording_line.h"
#include "requests.h"
#include "tracelog.h"

namespace call_media_test {

using device_model_test::ExportingProvider;
using device_model_test::SentEvent;

constexpr DWORD kVoiceDataFax = LINEMEDIAMODE_INTERACTIVEVOICE | LINEMEDIAMODE_DATAMODEM | LINEMEDIAMODE_G3FAX;

class MediaLine : public device_model_test::EventRecordingLine {
 public:
  const TSPIREQUESTMAPENTRY* GetRequestMap() const override { return kTable; }
  TSPIREQUESTMAP* GetHandlerMap() const override { return &s_map; }
  bool OnStart(CTSPIRequest*, LPCVOID) { return false; }

  void OnMediaControl(CTSPICallAppearance*, DWORD dwMediaControl) override {
    std::lock_guard lock(m_mutex);
    m_actions.push_back(dwMediaControl);
  }
  std::vector<DWORD> Actions() const {
    std::lock_guard lock(m_mutex);
    return m_actions;
  }
  void ClearAll() {
    ClearEvents();
    std::lock_guard lock(m_mutex);
    m_actions.clear();
  }

 private:
  static inline const TSPIREQUESTMAPENTRY kTable[] = {
      TSPI_REQUEST_HANDLER(REQUEST_GENERATEDIGITS, MediaLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_GENERATETONE, MediaLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_SETMEDIACONTROL, MediaLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_SETCALLDATA, MediaLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_RELEASEUSERINFO, MediaLine::OnStart),
      TSPI_REQUEST_HANDLER(REQUEST_SETQUALITYOFSERVICE, MediaLine::OnStart),
      TSPI_REQUEST_END(),
  };
  static inline TSPIREQUESTMAP s_map;
  mutable std::mutex m_mutex;
  std::vector<DWORD> m_actions;
};

class MediaTest : public ::testing::Test {
 protected:
  MediaTest() {
    TraceLogger::Get()->SetMask(TRC_DEFAULT_MASK);
    std::vector<DWORD> all;
    for (DWORD i = 0; i < TSPI_PROBE_COUNT; ++i) all.push_back(i);
    sp_.SetExportedFunctions(all);
    line_->Init(device_, 0x10);
    line_->GetLineDevStatus().dwDevStatusFlags = LINEDEVSTATUSFLAGS_CONNECTED | LINEDEVSTATUSFLAGS_INSERVICE;
    LINEDEVCAPS& caps = line_->GetLineDevCaps();
    caps.dwMonitorDigitModes = LINEDIGITMODE_PULSE | LINEDIGITMODE_DTMF;
    caps.dwGatherDigitsMinTimeout = 100;
    caps.dwGatherDigitsMaxTimeout = 60000;
    caps.dwGenerateDigitModes = LINEDIGITMODE_PULSE | LINEDIGITMODE_DTMF;
    caps.dwGenerateToneModes = LINETONEMODE_CUSTOM | LINETONEMODE_BEEP;
    caps.dwGenerateToneMaxNumFreq = 3;
    caps.dwMonitorToneMaxNumFreq = 2;
    caps.dwMonitorToneMaxNumEntries = 3;
    caps.MinDialParams.dwDigitDuration = 50;
    caps.MaxDialParams.dwDigitDuration = 500;
    address_ = line_->CreateAddress(u"200", u"Reception", true, true, kVoiceDataFax);
    address_->GetAddressCaps().dwCallFeatures = 0xFFFFFFFF;
    SetTick(0);
    call_ = address_->CreateCallAppearance(nullptr, 0, LINECALLORIGIN_INBOUND, LINECALLREASON_DIRECT);
    call_->AddRef();
    call_->SetCallState(LINECALLSTATE_CONNECTED);
    line_->ClearAll();
  }

  ~MediaTest() override {
    // The call leaves the timer list (its work ends with it) before the provider goes.
    if (call_->GetCallState() != LINECALLSTATE_IDLE) call_->SetCallState(LINECALLSTATE_IDLE);
    SetTick(0x40000000);
    sp_.LibraryTimerPass();
    address_->RemoveCallAppearance(call_);
    call_->DecRef();
    line_->DecRef();
    device_->DecRef();
    platform::ResetTickCountForTests();
  }

  // The tick count base_ + dwOffset (wrapping like the real one).
  void SetTick(DWORD dwOffset) const { platform::SetTickCountForTests(base_ + dwOffset); }
  DWORD TickAt(DWORD dwOffset) const { return base_ + dwOffset; }
  // Whether a tick an event carried was taken at dwOffset, give or take the clock running on.
  bool TickNear(DWORD_PTR dwTick, DWORD dwOffset) const {
    return static_cast<DWORD>(dwTick) - TickAt(dwOffset) < kSlack;
  }
  static constexpr DWORD kSlack = 500;
  // The library timer's pass at that tick.
  void PassAt(DWORD dwOffset) {
    SetTick(dwOffset);
    sp_.LibraryTimerPass();
  }

  std::vector<SentEvent> Sent(DWORD dwMsg) const { return line_->EventsOf(dwMsg, call_); }

  struct FreshTraceLogger {
    FreshTraceLogger() { TraceLogger::ResetForTests(); }
  };

  DWORD base_ = 100000;
  brenmoor_testing::TempRoot root_;
  FreshTraceLogger logger_;
  ExportingProvider sp_;
  CTSPIDevice* device_ = new CTSPIDevice;
  MediaLine* line_ = new MediaLine;
  CTSPIAddressInfo* address_ = nullptr;
  CTSPICallAppearance* call_ = nullptr;
};

}  // namespace call_media_test
