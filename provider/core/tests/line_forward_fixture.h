// A device connected to the test PBX with lines for its users, for the tests of forwarding,
// Admin commands and device-specific requests: what TAPI would be told of a request's end is
// recorded; a line's status update is run on demand, as a user record of the poll would.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "address.h"
#include "forwardlist.h"
#include "line_tsp.h"
#include "objlock.h"
#include "pbx_device_fixture.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "request_log.h"
#include "testpbx/test_pbx.h"

namespace forward_testing {

using provider_testing::Log;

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

class ForwardFixture : public provider_testing::PbxDeviceTest<CTSPLine> {
 protected:
  ForwardFixture()
      : PbxDeviceTest({.exported = {TSPI_LINEFORWARD, TSPI_LINEDEVSPECIFIC, TSPI_LINEDEVSPECIFICFEATURE},
                       .deviceId = 9,
                       .password = "Pw-fwd-23",
                       .sessionUser = u"",
                       .firstLineId = 0x40}) {}

  // Starts the PBX with the users and connects the device to it.
  bool Connect(const std::vector<testpbx::User>& users) { return StartPbx(users) && ConnectDevice(); }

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
    return AddLineFor(record);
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
    const DRV_REQUESTID id = NextRequestId();
    const LONG lReturned = pLine->Forward(id, nullptr, entries, 0, nullptr, nullptr, nullptr);
    ReleaseForwardEntries(entries);
    if (lReturned != static_cast<LONG>(id)) return lReturned;
    return WaitForResult(id);
  }

  // A device-specific request of the line under the extension version; what TAPI would get (the
  // completion's result for a request the function took).
  LONG DevSpecific(CTSPLine* pLine, DWORD dwExtVersion, std::vector<BYTE> block, DWORD dwFeature = 0) {
    EXPECT_EQ(pLine->SelectExtVersion(dwExtVersion), 0);
    const DRV_REQUESTID id = NextRequestId();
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
    if (!WaitFor([&] { return Completed(id); })) return -1;
    const std::vector<LONG> results = Log().ResultsOf(id);
    EXPECT_EQ(results.size(), 1u) << "request " << id << " completed more than once";
    return results.front();
  }

  // Admin commands the PBX received since the last call.
  std::vector<std::string> NewAdminCommands() {
    std::vector<std::string> all = pbx_.AdminCommands();
    std::vector<std::string> fresh(all.begin() + static_cast<std::ptrdiff_t>(std::min(seenAdmin_, all.size())),
                                   all.end());
    seenAdmin_ = all.size();
    return fresh;
  }

  // Trace lines reach the output from the logger's thread.
  static bool WaitForTrace(std::u16string_view text) { return provider_testing::WaitForTrace(text); }
  // Every trace line so far, one text (UTF-8).
  static std::string AllTraces() {
    std::string all;
    for (const std::u16string& entry : platform::DebugOutputEntries()) all += platform::WideToUtf8(entry) + "\n";
    return all;
  }

  size_t seenAdmin_ = 0;
};

}  // namespace forward_testing
