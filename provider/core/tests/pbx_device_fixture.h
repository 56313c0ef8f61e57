// The start the tests of a line's requests against the test PBX share: a provider that exports
// the test's TSPI functions, a device whose session settings are in the registry profile and
// that is connected to the PBX, lines for PBX users added as the poll loop adds them, and (when
// the test asks) a poll thread of the test's own that hands the PBX's call records to the lines.
// What TAPI would be told of a request's end goes to the request log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <utility>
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
#include "regprofile.h"
#include "request_log.h"
#include "testpbx/test_pbx.h"
#include "tsp_provider.h"

namespace provider_testing {

// The device's control mode with every user controlled.
inline constexpr DWORD kControlAll = 1029;
// The PBX's HTTP account; each fixture has a password of its own.
inline constexpr char kPbxHttpUser[] = "zor-admin";
// A tick count shortly before the 32-bit wrap: a time-out measured from it spans the wrap.
inline constexpr DWORD kTickBeforeWrap = 0xFFFFFFFFu - 1500;

// A provider whose export table offers these TSPI functions, so that the features that belong
// to them are set.
class ExportingProvider : public CTSPServiceProvider {
 public:
  explicit ExportingProvider(const std::vector<DWORD>& exported) { SetExportedFunctions(exported); }
};

// What sets one fixture's device apart from another's.
struct PbxDeviceSetup {
  std::vector<DWORD> exported;            // the TSPI functions the provider offers
  DWORD deviceId = 0;
  const char* password = "";              // of the PBX's HTTP account
  const char16_t* sessionUser = u"anna";  // whom the device's session is opened for
  DWORD firstLineId = 0;                  // the first line's device id; the next ones follow it
  testpbx::Config pbx{};                  // what the PBX does; the account and poll hold are set over it
};

// Line: the class of the lines the test adds (CTSPLine, or RecordingLine to log their events).
template <class Line>
class PbxDeviceTest : public ::testing::Test {
 protected:
  explicit PbxDeviceTest(PbxDeviceSetup setup)
      : setup_(std::move(setup)), sp_(setup_.exported), pbx_(PbxConfig(setup_)) {
    platform::ClearDebugOutput();
    Log().Clear();
    CTSPDevice::SetInitialListWaitForTests(0);
  }
  ~PbxDeviceTest() override {
    poll_.reset();
    platform::ResetTickCountForTests();
    for (CTSPLine* pLine : lines_) ReleaseCalls(pLine);
    for (CTSPLine* pLine : lines_) pLine->DecRef();
    device_->DecRef();
    CTSPDevice::SetInitialListWaitForTests(CTSPDevice::kInitialListWait);
  }

  // The account and a short poll hold, so that a test's end does not wait on a held poll.
  static testpbx::Config PbxConfig(const PbxDeviceSetup& setup) {
    testpbx::Config config = setup.pbx;
    config.httpUser = kPbxHttpUser;
    config.httpPassword = setup.password;
    config.pollHold = std::chrono::milliseconds(100);
    return config;
  }

  bool StartPbx(const std::vector<testpbx::User>& users) {
    for (const testpbx::User& user : users) pbx_.AddUser(user);
    return pbx_.Start();
  }

  // Writes the device's session settings, reads them and connects the device (bounded).
  bool ConnectDevice(DWORD dwControlMode = kControlAll) {
    const DWORD dwDeviceId = setup_.deviceId;
    WritePbxSession(profile_, dwDeviceId, {pbx_.Port(), setup_.sessionUser, kPbxHttpUser, setup_.password});
    profile_.SetString(dwDeviceId, u"LineTemplate", u"%c");
    profile_.SetDWord(dwDeviceId, u"ControlMode", dwControlMode);
    device_->ReadSettings(dwDeviceId);
    if (!device_->Init(dwDeviceId, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x45), nullptr)) return false;
    return WaitFor([&] { return device_->IsConnected(); });
  }

  void StartPolling() { poll_ = std::make_unique<RecordPollThread>(*device_); }
  // No call record reaches the lines after this.
  void StopPolling() { poll_.reset(); }

  // A line for an active endpoint user of that name and number.
  Line* AddLine(const char16_t* cn, const char16_t* e164, const char16_t* type = u"ep") {
    PBXUserInfo user;
    user.cn = cn;
    user.e164 = e164;
    user.type = type;
    user.state = 1;
    user.active = true;
    return AddLineFor(user);
  }
  // A line for the user of the record; as the poll loop does with the user's record, its status
  // update runs at once and the line goes in service.
  Line* AddLineFor(const PBXUserInfo& record) {
    auto* pLine = new Line;
    const auto pos = static_cast<DWORD>(lines_.size());
    pLine->Init(device_, setup_.firstLineId + pos, pos, reinterpret_cast<DWORD_PTR>(&record));
    lines_.push_back(pLine);
    CObjectLockGuard lock(device_);
    pLine->UpdateStatus(record);
    return pLine;
  }

  template <class Condition>
  static bool WaitFor(Condition condition) {
    return WaitUntil(condition);
  }

  DRV_REQUESTID NextRequestId() { return ++nextRequest_; }
  static bool Completed(DRV_REQUESTID id) { return !Log().ResultsOf(id).empty(); }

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
  static bool WaitForState(const CTSPICallAppearance* pCall, DWORD dwState) {
    return WaitFor([&] { return pCall->GetCallState() == dwState; });
  }

  const PbxDeviceSetup setup_;
  brenmoor_testing::TempRoot root_;
  FreshTraceLogger logger_;
  ExportingProvider sp_;
  tsplib::RegistryProfile profile_{CTSPServiceProvider::kProviderName};
  RequestDevice* device_ = new RequestDevice;
  testpbx::TestPbx pbx_;
  std::unique_ptr<RecordPollThread> poll_;
  std::vector<CTSPLine*> lines_;  // released with the test
  DRV_REQUESTID nextRequest_ = 0x200;
};

}  // namespace provider_testing
