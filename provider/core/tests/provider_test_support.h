// What the provider-core tests share: the trace logger a test starts with, the debugger output
// to read traces from, bounded waits, calls taken off a line, the device's settings for a session
// with the test PBX (the account protected as the configuration UI stores it, protected_setting.h)
// and a poll thread that hands the PBX's call records to the lines.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "address.h"
#include "device_settings.h"
#include "device_tsp.h"
#include "line_tsp.h"
#include "objlock.h"
#include "pbx.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/text.h"
#include "protected_setting.h"
#include "regprofile.h"
#include "tracelog.h"

namespace provider_testing {

// Every wait of the tests ends by then (ms).
inline constexpr DWORD kWaitBound = 20000;

// The previous test's provider shut the trace logger down with itself: a fixture member placed
// before the provider gives the test a fresh one.
struct FreshTraceLogger {
  FreshTraceLogger() { TraceLogger::ResetForTests(); }
};

// How many entries of the debugger output contain the text.
inline size_t TraceCount(std::u16string_view text) {
  size_t count = 0;
  for (const std::u16string& entry : platform::DebugOutputEntries())
    if (entry.find(text) != std::u16string::npos) ++count;
  return count;
}

// Polls the condition until it holds or the bound has passed; its last answer. The condition
// runs once per round (it may take what it found).
template <class Condition>
bool WaitUntil(Condition condition, DWORD dwBound = kWaitBound) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwBound);
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    Sleep(5);
  }
}

// Waits (bounded) until the debugger output has `count` entries with the text.
inline bool WaitForTrace(std::u16string_view text, size_t count = 1) {
  return WaitUntil([&] { return TraceCount(text) >= count; });
}

// Takes every call off the line's addresses.
inline void ReleaseCalls(CTSPILineConnection* pLine) {
  for (DWORD a = 0; a < pLine->GetAddressCount(); ++a) {
    CTSPIAddressInfo* pAddr = pLine->GetAddress(a);
    while (pAddr->GetCallCount() > 0) pAddr->RemoveCallAppearance(pAddr->GetCall(0));
  }
}

// Where a device finds the test PBX and whom it logs in as.
struct PbxSession {
  DWORD port = 0;
  std::u16string user;  // the PBX user the device's session is opened for
  std::string httpUser;
  std::string password;
};

// The device's settings for the session: the PBX on 127.0.0.1 and the HTTP account, protected.
inline void WritePbxSession(tsplib::RegistryProfile& profile, DWORD dwDeviceId, const PbxSession& session) {
  profile.SetString(dwDeviceId, u"FQDN", u"127.0.0.1");
  profile.SetDWord(dwDeviceId, u"Port", session.port);
  profile.SetString(dwDeviceId, u"User", session.user);
  const std::vector<BYTE> account = ProtectSetting(session.httpUser, kSettingsEntropy);
  const std::vector<BYTE> password = ProtectSetting(session.password, kSettingsEntropy);
  profile.SetBinary(dwDeviceId, u"admin2", account.data(), static_cast<DWORD>(account.size()));
  profile.SetBinary(dwDeviceId, u"admin1", password.data(), static_cast<DWORD>(password.size()));
}

// Polls the device's PBX session and hands each call record to the line of its user, as the
// poll loop does, for tests whose device runs without one. Stops (bounded by the PBX's poll
// hold) when it goes.
class RecordPollThread : private PBXUser {
 public:
  explicit RecordPollThread(CTSPDevice& device) : m_device(device), m_thread([this] { Run(); }) {}
  RecordPollThread(const RecordPollThread&) = delete;
  RecordPollThread& operator=(const RecordPollThread&) = delete;
  ~RecordPollThread() {
    m_stop = true;
    m_thread.join();
  }

 private:
  void Run() {
    while (!m_stop)
      if (m_device.GetPBX()->Poll(*this) < 0) Sleep(10);
  }
  void UserInfo(const PBXUserInfo&) override {}
  void CallInfo(const PBXCallInfo& record) override {
    CObjectLockGuard lock(&m_device);
    if (CTSPLine* pLine = m_device.FindLineByUserHandle(static_cast<DWORD>(record.user))) pLine->OnCallInfo(record);
  }

  CTSPDevice& m_device;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace provider_testing
