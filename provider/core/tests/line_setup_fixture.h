// What the line set-up tests share: the program's provider, a device with settings from the
// registry (no PBX session unless a test starts one) and program lines built from user records.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "call_tsp.h"
#include "device_tsp.h"
#include "line_tsp.h"
#include "pbx.h"
#include "platform/diag.h"
#include "provider_test_support.h"
#include "regprofile.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace line_setup_test {

using provider_testing::FreshTraceLogger;
using provider_testing::ReleaseCalls;
using provider_testing::TraceCount;

constexpr DWORD kDeviceId = 7;

// The device's registry settings the line reads.
struct Settings {
  std::u16string fqdn = u"pbx.lab";
  DWORD port = 80;
  std::u16string user = u"anna";
  std::u16string lineTemplate = u"%c";
  DWORD controlMode = 1030;
};

// A user record, built field by field.
struct User {
  PBXUserInfo info;
  explicit User(std::u16string cn, std::u16string type = u"ep") {
    info.cn = std::move(cn);
    info.type = std::move(type);
    info.state = 1;
  }
  User& E164(std::u16string e164) { info.e164 = std::move(e164); return *this; }
  User& Guid(std::u16string guid) { info.guid = std::move(guid); return *this; }
  User& H323(std::u16string h323) { info.h323 = std::move(h323); return *this; }
  User& Dn(std::u16string dn) { info.dn = std::move(dn); return *this; }
  User& State(int state) { info.state = state; return *this; }
  User& Type(std::u16string type) { info.type = std::move(type); return *this; }
  User& Calls(int channel, int alert) { info.channel = channel; info.alert = alert; return *this; }
  User& Inactive() { info.active = false; return *this; }
  operator const PBXUserInfo&() const { return info; }
};

// Runs the base Init with the device's registry settings already read; a test may start a real
// session first (see line_setup_pbx_test.cpp).
class LineSetupTest : public ::testing::Test {
 protected:
  LineSetupTest() { platform::ClearDebugOutput(); }
  ~LineSetupTest() override { ReleaseAll(); }

  // The lines, then the device they point to.
  void ReleaseAll() {
    for (CTSPLine* pLine : lines_) ReleaseCalls(pLine);
    for (CTSPLine* pLine : lines_) pLine->DecRef();
    lines_.clear();
    if (device_ != nullptr) std::exchange(device_, nullptr)->DecRef();
  }

  void Configure(const Settings& settings) {
    profile_.SetString(kDeviceId, u"FQDN", settings.fqdn);
    profile_.SetDWord(kDeviceId, u"Port", settings.port);
    profile_.SetString(kDeviceId, u"User", settings.user);
    profile_.SetString(kDeviceId, u"LineTemplate", settings.lineTemplate);
    profile_.SetDWord(kDeviceId, u"ControlMode", settings.controlMode);
    device_->ReadSettings(kDeviceId);
  }

  // A line made for the user record, as the device makes one.
  CTSPLine* NewLine(const PBXUserInfo& user) {
    auto* pLine = new CTSPLine;
    const auto pos = static_cast<DWORD>(lines_.size());
    pLine->Init(device_, 0x20 + pos, pos, reinterpret_cast<DWORD_PTR>(&user));
    lines_.push_back(pLine);
    return pLine;
  }
  // A line the frame makes from the stored line count (no user record).
  CTSPLine* NewStoredLine() {
    auto* pLine = new CTSPLine;
    const auto pos = static_cast<DWORD>(lines_.size());
    pLine->Init(device_, 0x20 + pos, pos, 0);
    lines_.push_back(pLine);
    return pLine;
  }

  // The states of the calls on the line's address, in order.
  static std::vector<DWORD> CallStates(const CTSPLine* pLine) {
    std::vector<DWORD> states;
    if (CTSPIAddressInfo* pAddr = pLine->GetAddress(0))
      for (unsigned i = 0; i < pAddr->GetCallCount(); ++i) states.push_back(pAddr->GetCall(i)->GetCallState());
    return states;
  }
  // How many virtual calls are in the state.
  static int VirtualCallsIn(const CTSPLine* pLine, DWORD dwState) {
    int count = 0;
    for (unsigned slot = 0; slot < CTSPLine::kVirtualCallSlots; ++slot) {
      const CTSPCall* pCall = pLine->GetVirtualCall(slot);
      if (pCall != nullptr && pCall->GetCallState() == dwState) ++count;
    }
    return count;
  }
  static DWORD StatusFlags(const CTSPLine* pLine) { return pLine->GetLineDevStatus().dwDevStatusFlags; }

  brenmoor_testing::TempRoot root_;
  FreshTraceLogger logger_;
  CTSPServiceProvider sp_;
  tsplib::RegistryProfile profile_{CTSPServiceProvider::kProviderName};
  CTSPDevice* device_ = new CTSPDevice;
  std::vector<CTSPLine*> lines_;
};

}  // namespace line_setup_test
