// What the poll-loop tests share: a provider that lets the device create lines at run time
// (it exports TSPI_providerCreateLineDevice and has TAPI's line-create procedure, which records
// LINE_CREATE and LINE_REMOVE), a real device, and the debugger output to read traces from.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "device_tsp.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "pbx.h"
#include "provider_test_support.h"
#include "tracelog.h"
#include "tsp_provider.h"

namespace polling_test {

using provider_testing::TraceCount;
using provider_testing::WaitForTrace;
using provider_testing::WaitUntil;

constexpr DWORD kProviderId = 4;
constexpr DWORD kBound = provider_testing::kWaitBound;

class LineCreatingProvider : public CTSPServiceProvider {
 public:
  LineCreatingProvider() { SetExportedFunctions({TSPI_PROVIDERCREATELINEDEVICE}); }
};

// LINE_CREATE (temporary id in p2) and LINE_REMOVE (device id in p1), as TAPI would get them.
struct LineEvent {
  DWORD dwMsg;
  DWORD_PTR dwParam1, dwParam2;
};

class LineEvents {
 public:
  static LineEvents& Instance() {
    static LineEvents events;
    return events;
  }
  static void CALLBACK Record(HTAPILINE, HTAPICALL, DWORD dwMsg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR) {
    Instance().Add({dwMsg, p1, p2});
  }
  void Add(const LineEvent& event) {
    std::lock_guard lock(m_mtx);
    m_events.push_back(event);
  }
  std::vector<LineEvent> Of(DWORD dwMsg) const {
    std::lock_guard lock(m_mtx);
    std::vector<LineEvent> found;
    std::copy_if(m_events.begin(), m_events.end(), std::back_inserter(found),
                 [dwMsg](const LineEvent& e) { return e.dwMsg == dwMsg; });
    return found;
  }
  void Clear() {
    std::lock_guard lock(m_mtx);
    m_events.clear();
  }

 private:
  mutable std::mutex m_mtx;
  std::vector<LineEvent> m_events;
};

inline PBXUserInfo UserRecord(std::u16string cn, std::u16string guid, bool active = true) {
  PBXUserInfo record;
  record.cn = std::move(cn);
  record.guid = std::move(guid);
  record.active = active;
  record.type = u"ep";
  record.state = 1;
  return record;
}

// A provider, TAPI's line-create procedure, the trace mask with line creation and removal.
class PollingFixture : public ::testing::Test {
 protected:
  PollingFixture() {
    TraceLogger::ResetForTests();
    platform::ClearDebugOutput();
    LineEvents::Instance().Clear();
    sp_ = std::make_unique<LineCreatingProvider>();
    TraceLogger::Get()->SetMask(CTSPServiceProvider::kInitialTraceMask | TRC_LINES);
    DWORD lines = 0, phones = 0;
    sp_->providerEnumDevices(kProviderId, &lines, &phones, reinterpret_cast<HPROVIDER>(0x44), &LineEvents::Record,
                             nullptr);
  }
  ~PollingFixture() override {
    if (device_ != nullptr) {
      EXPECT_TRUE(DestroyDevice());
    }
  }

  // Starts a device of this provider; without settings its first connection fails at once and
  // it runs without a PBX.
  template <class Device = CTSPDevice>
  Device* StartDevice(const CTSPDevice::ConnectionTiming& timing = {}) {
    auto* pDevice = new Device;
    device_ = pDevice;
    device_->SetConnectionTiming(timing);
    EXPECT_TRUE(device_->Init(kProviderId, 0, 0, 0, 0, reinterpret_cast<HPROVIDER>(0x44), nullptr));
    return pDevice;
  }
  // Destroys the device on another thread; false when that did not end within the bound.
  bool DestroyDevice() {
    CTSPDevice* pDevice = device_;
    device_ = nullptr;
    auto done = std::async(std::launch::async, [pDevice] { pDevice->DecRef(); });
    return done.wait_for(std::chrono::milliseconds(kBound)) == std::future_status::ready;
  }

  brenmoor_testing::TempRoot root_;
  std::unique_ptr<LineCreatingProvider> sp_;
  CTSPDevice* device_ = nullptr;
};

}  // namespace polling_test
