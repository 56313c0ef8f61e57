// A device connected to the test PBX with lines for its users, for the tests of forwarding,
// Admin commands and device-specific requests: what TAPI would be told of a request's end is
// recorded; a line's status update is run on demand, as a user record of the poll would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "device_tsp.h"
#include "forwardlist.h"
#include "line_tsp.h"
#include "objlock.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "protected_setting.h"
#include "regprofile.h"
#include "request_log.h"
#include "testpbx/test_pbx.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace forward_testing {

inline constexpr char kHttpUser[] = "zor-admin";
inline constexpr char kPassword[] = "Pw-fwd-23";
inline constexpr DWORD kBound = 20000;  // every wait of these tests ends by then (ms)
inline constexpr DWORD kDeviceId = 9;
inline constexpr DWORD kControlAll = 1029;

using provider_testing::Log;
using provider_testing::RequestDevice;

class ForwardingProvider : public CTSPServiceProvider {
 public:
  ForwardingProvider() { SetExportedFunctions({TSPI_LINEFORWARD, TSPI_LINEDEVSPECIFIC, TSPI_LINEDEVSPECIFICFEATURE}); }
};

// One forwarding as the address shows it or as a test asks for it.
struct Fwd {
  DWORD dwMode = 0;
  std::u16string caller;
  std::u16string destination;
  bool operator==(const Fwd&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Fwd& f) {
  return out << "{0x" << std::hex << f.dwMode << std::dec << ", '" << platform::WideToUtf8(f.caller) << "' -> '"
             << platform::WideToUtf8(f.destination) << "'}";
}

class ForwardFixture : public ::testing::Test {
 protected:
  ForwardFixture() {
    platform::ClearDebugOutput();
    Log().Clear();
    CTSPDevice::SetInitialListWaitForTests(0);
  }
  ~ForwardFixture() override {
    for (CTSPLine* pLine : lines_) pLine->DecRef();
    device_->DecRef();
    CTSPDevice::SetInitialListWaitForTests(CTSPDevice::kInitialListWait);
    platform::ResetTickCountForTests();
  }

  static testpbx::Config PbxConfig() {
    testpbx::Config config;
    config.httpUser = kHttpUser;
    config.httpPassword = kPassword;
    config.pollHold = std::chrono::milliseconds(100);
    return config;
  }

  // Starts the PBX with the users and connects the device to it.
  bool Connect(const std::vector<testpbx::User>& users) {
    for (const testpbx::User& user : users) pbx_.AddUser(user);
    if (!pbx_.Start()) return false;
    const std::vector<BYTE> account = provider_testing::ProtectSetting(kHttpUser, kSettingsEntropy);
    const std::vector<BYTE> password = provider_testing::ProtectSetting(kPassword, kSettingsEntropy);
    profile_.SetBinary(kDeviceId, u"admin2", account.data(), static_cast<DWORD>(account.size()));
    profile_.SetBinary(kDeviceId, u"admin1", password.data(), static_cast<DWORD>(password.size()));
    profile_.SetString(kDeviceId, u"FQDN", u"127.0.0.1");
    profile_.SetDWord(kDeviceId, u"Port", pbx_.Port());
    profile_.SetString(kDeviceId, u"LineTemplate", u"%c");
    profile_.SetDWord(kDeviceId, u"ControlMode", kControlAll);
    device_->ReadSettings(kDeviceId);
    if (!device_->Init(kDeviceId, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x45), nullptr)) return false;
    return WaitFor([&] { return device_->IsConnected(); });
  }

  // A line for the PBX's user of that cn, with the user's record as the PBX has it; its first
  // status update runs at once.
  CTSPLine* AddLine(const std::string& cn) {
    const std::optional<testpbx::User> user = pbx_.GetUser(cn);
    EXPECT_TRUE(user.has_value()) << cn;
    if (!user) return nullptr;
    PBXUserInfo record;
    record.cn = platform::Utf8ToWide(user->cn);
    record.e164 = platform::Utf8ToWide(user->e164);
    record.guid = platform::Utf8ToWide(user->guid);
    record.type = platform::Utf8ToWide(user->type);
    record.state = 1;
    auto* pLine = new CTSPLine;
    const auto pos = static_cast<DWORD>(lines_.size());
    pLine->Init(device_, 0x40 + pos, pos, reinterpret_cast<DWORD_PTR>(&record));
    lines_.push_back(pLine);
    StatusUpdate(pLine);
    return pLine;
  }

  // What the poll loop does with the next record of the line's user.
  void StatusUpdate(CTSPLine* pLine) {
    const PBXUserInfo record = pLine->GetUserInfo();
    CObjectLockGuard lock(device_);
    pLine->UpdateStatus(record);
  }

  // Address 0's forwarding as TAPI reads it (lineGetAddressStatus).
  static std::vector<Fwd> Forwards(CTSPLine* pLine) {
    std::vector<BYTE> buffer(8192);
    auto* pStatus = reinterpret_cast<LPLINEADDRESSSTATUS>(buffer.data());
    pStatus->dwTotalSize = static_cast<DWORD>(buffer.size());
    std::vector<Fwd> forwards;
    if (pLine->GetAddress(0)->FillAddressStatus(pStatus) != 0) return forwards;
    const auto* entries = reinterpret_cast<const LINEFORWARD*>(buffer.data() + pStatus->dwForwardOffset);
    auto text = [&](DWORD dwOffset, DWORD dwSize) {
      if (dwSize < 2) return std::u16string();
      std::u16string out(dwSize / 2 - 1, u'\0');
      std::memcpy(out.data(), buffer.data() + dwOffset, out.size() * 2);
      return out;
    };
    for (DWORD i = 0; i < pStatus->dwForwardNumEntries; ++i)
      forwards.push_back({entries[i].dwForwardMode, text(entries[i].dwCallerAddressOffset, entries[i].dwCallerAddressSize),
                          text(entries[i].dwDestAddressOffset, entries[i].dwDestAddressSize)});
    return forwards;
  }

  // lineForward on every address of the line; the request's result (or the refusal).
  LONG Forward(CTSPLine* pLine, const std::vector<Fwd>& wanted) {
    ForwardEntryList entries;
    for (const Fwd& f : wanted) {
      auto* pEntry = new ForwardEntry;
      pEntry->AddRef();
      pEntry->dwForwardMode = f.dwMode;
      CTSPIAddressInfo* pAddr = pLine->GetAddress(0);
      if (!f.caller.empty()) GetSP()->ParseDialableAddress(pLine, pAddr, f.caller.c_str(), pEntry->arrCallerAddress);
      GetSP()->ParseDialableAddress(pLine, pAddr, f.destination.c_str(), pEntry->arrDestAddress);
      entries.push_back(pEntry);
    }
    const DRV_REQUESTID id = ++nextRequest_;
    const LONG lReturned = pLine->Forward(id, nullptr, entries, 0, nullptr, nullptr, nullptr);
    ReleaseForwardEntries(entries);
    if (lReturned != static_cast<LONG>(id)) return lReturned;
    return WaitForResult(id);
  }

  // A device-specific request of the line under the extension version; what TAPI would get (the
  // completion's result for a request the function took).
  LONG DevSpecific(CTSPLine* pLine, DWORD dwExtVersion, std::vector<BYTE> block, DWORD dwFeature = 0) {
    EXPECT_EQ(pLine->SelectExtVersion(dwExtVersion), 0);
    const DRV_REQUESTID id = ++nextRequest_;
    const LONG lReturned = dwFeature == 0
                               ? pLine->DevSpecific(nullptr, nullptr, id, block.data(), static_cast<DWORD>(block.size()))
                               : pLine->DevSpecificFeature(dwFeature, id, block.data(), static_cast<DWORD>(block.size()));
    if (lReturned != static_cast<LONG>(id)) {
      EXPECT_TRUE(Log().ResultsOf(id).empty()) << "a refused request was completed too";
      return lReturned;
    }
    return WaitForResult(id);
  }

  static LONG WaitForResult(DRV_REQUESTID id) {
    if (!WaitFor([&] { return !Log().ResultsOf(id).empty(); })) return -1;
    const std::vector<LONG> results = Log().ResultsOf(id);
    EXPECT_EQ(results.size(), 1u) << "request " << id << " completed more than once";
    return results.front();
  }

  template <class Condition>
  static bool WaitFor(Condition condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBound);
    while (!condition() && std::chrono::steady_clock::now() < until) Sleep(5);
    return condition();
  }

  // Admin commands the PBX received since the last call.
  std::vector<std::string> NewAdminCommands() {
    std::vector<std::string> all = pbx_.AdminCommands();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seenAdmin_, all.size())),
                                   all.end());
    seenAdmin_ = all.size();
    return fresh;
  }

  static size_t TraceCount(std::u16string_view text) {
    size_t count = 0;
    for (const std::u16string& entry : platform::DebugOutputEntries())
      if (entry.find(text) != std::u16string::npos) ++count;
    return count;
  }
  // Trace lines reach the output from the logger's thread.
  static bool WaitForTrace(std::u16string_view text) {
    return WaitFor([&] { return TraceCount(text) > 0; });
  }
  // Every trace line so far, one text (UTF-8).
  static std::string AllTraces() {
    std::string all;
    for (const std::u16string& entry : platform::DebugOutputEntries()) all += platform::WideToUtf8(entry) + "\n";
    return all;
  }

  // The previous test's provider shut the trace logger down with itself.
  struct FreshTraceLogger {
    FreshTraceLogger() { TraceLogger::ResetForTests(); }
  };
  brenmoor_testing::TempRoot root_;
  FreshTraceLogger logger_;
  ForwardingProvider sp_;
  tsplib::RegistryProfile profile_{CTSPServiceProvider::kProviderName};
  RequestDevice* device_ = new RequestDevice;
  std::vector<CTSPLine*> lines_;
  testpbx::TestPbx pbx_{PbxConfig()};
  DRV_REQUESTID nextRequest_ = 0x300;
  size_t seenAdmin_ = 0;
};

}  // namespace forward_testing
