// A device with one line and one address whose agent the tests give capabilities, for the
// address agent and agent proxy tests. The line records the events it sends unless the test
// wants them to take the real road (to the agent proxy).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "address.h"
#include "agent_line.h"
#include "brenmoor_testing/temp_root.h"
#include "device.h"
#include "line.h"
#include "provider.h"
#include "recording_line.h"
#include "requests.h"

namespace agent_test {

using RecordingAgentLine = HoldingLine<device_model_test::EventRecordingLine>;

template <class Line>
class AgentFixture : public ::testing::Test {
 protected:
  AgentFixture() {
    device_->Init(kProviderId, 0, 0, 0, 0, nullptr, nullptr);
    device_->AddLineConnection(line_);  // the device holds the line's reference
    line_->Init(device_, kLineDeviceId, 0, 0);
    addr_ = line_->CreateAddress(u"100", u"Agent");
  }
  ~AgentFixture() override { device_->DecRef(); }

  // The agent may do what `features` says, in the states offered.
  void GiveAgentCaps(DWORD features, DWORD maxGroups = 4) {
    AgentCapsInfo caps;
    caps.dwFeatures = features;
    caps.dwStates = STATES_OFFERED;
    caps.dwNextStates = STATES_OFFERED;
    caps.dwMaxNumGroupEntries = maxGroups;
    addr_->SetAgentCapsInfo(caps);
    addr_->SetAgentFeatures(features);
  }

  brenmoor_testing::TempRoot root_;
  device_model_test::ExportingProvider sp_;
  CTSPIDevice* device_ = new CTSPIDevice;
  Line* line_ = new Line;
  CTSPIAddressInfo* addr_ = nullptr;
};

// A caller's structure of exactly dwTotalSize bytes, nothing behind it (the sanitizer sees any
// read past it), kept in whole words.
class ExactBuffer {
 public:
  explicit ExactBuffer(DWORD dwTotalSize) : words_((dwTotalSize + 3) / 4), size_(dwTotalSize) {
    std::memcpy(words_.data(), &dwTotalSize, sizeof(dwTotalSize));
  }
  template <class T>
  T* As() {
    return reinterpret_cast<T*>(words_.data());
  }
  BYTE* Bytes() { return reinterpret_cast<BYTE*>(words_.data()); }
  void Put(DWORD dwOffset, const void* lpData, DWORD dwSize) {
    if (dwSize != 0) std::memcpy(Bytes() + dwOffset, lpData, dwSize);
  }
  std::u16string TextAt(DWORD dwOffset, DWORD dwSize) {
    std::u16string text(dwSize / sizeof(WCHAR), u'\0');
    std::memcpy(text.data(), Bytes() + dwOffset, dwSize);
    if (!text.empty() && text.back() == u'\0') text.pop_back();
    return text;
  }

 private:
  std::vector<uint32_t> words_;
  DWORD size_;
};

}  // namespace agent_test
