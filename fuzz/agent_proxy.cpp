// Fuzz target: the agent proxy channel's record reader and the device's handling of what it
// reads (the companion's hello, agent requests checked against their records and carried out
// through the agent TSPI functions, their answers).
//
// The harness plays the companion. One device with one agent-capable line runs its proxy thread
// for the whole process. Each input becomes the records of the section the provider reads, as
// the companion would leave them, followed by a hello of the harness's own; once that hello has
// left the section (read, or dropped with a broken record before it), every record of the input
// has been handled. The requests left waiting on the line are then completed and the answers
// the provider wrote are read, so that nothing piles up from one input to the next.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "address.h"
#include "agent_line.h"
#include "agent_proxy.h"
#include "brenmoor_testing/temp_root.h"
#include "device.h"
#include "line.h"
#include "platform/clock.h"
#include "platform/shared_memory.h"
#include "provider.h"

namespace {

using agent_test::kLineDeviceId;
using agent_test::kProviderId;
constexpr DWORD kSectionHeader = 8;
constexpr DWORD kHandledWait = 2000;

class Companion {
 public:
  Companion() {
    m_channel.Open(AGENTPROXY_OUTBOUND, AGENTPROXY_SECTION_SIZE, AGENTPROXY_INBOUND, AGENTPROXY_SECTION_SIZE);
    m_section = SharedSection::CreateOrOpen(AGENTPROXY_INBOUND, AGENTPROXY_SECTION_SIZE, nullptr);
    m_lock = SharedSemaphore::CreateOrOpen(std::u16string(AGENTPROXY_INBOUND) + u's', 1, 1);
    m_signal = SharedEvent::CreateOrOpen(std::u16string(AGENTPROXY_INBOUND) + u'e', false);
  }

  // Leaves the records, and the hello behind them, in the provider's section and signals it.
  void Leave(const uint8_t* data, size_t size) {
    AcdRecord hello(ACD_HEADER_SIZE);
    hello.Set(ACD_PROVIDERID, ACD_ALL_PROVIDERS);
    hello.Set(ACD_TYPE, ACDTYPE_OPEN);
    hello.Set(ACD_RESULT, ++m_dwHellos);
    const size_t room = m_section->size() - kSectionHeader - hello.Size();
    size = std::min(size, room);
    if (!m_lock->Wait(kHandledWait)) return;
    BYTE* lpBase = m_section->data();
    std::memcpy(lpBase + kSectionHeader, data, size);
    std::memcpy(lpBase + kSectionHeader + size, hello.Data(), hello.Size());
    m_dwHelloEnd = static_cast<DWORD>(kSectionHeader + size + hello.Size());
    std::memcpy(lpBase, &m_dwHelloEnd, sizeof(m_dwHelloEnd));
    std::memcpy(m_hello, hello.Data(), sizeof(m_hello));
    m_lock->Release();
    m_signal->Set();
  }

  // Waits (bounded) until the hello has left the section.
  void AwaitHandled() {
    const DWORD dwStart = GetTickCount();
    while (HelloWaits() && GetTickCount() - dwStart < kHandledWait) Sleep(0);
  }

  // Reads every answer and event the provider wrote.
  void Drain() {
    for (std::unique_ptr<AcdRecord> record; m_channel.Read(kProviderId, record, nullptr, 0) && record;) {
    }
  }

 private:
  bool HelloWaits() {
    if (!m_lock->Wait(kHandledWait)) return false;
    const BYTE* lpBase = m_section->data();
    DWORD dwUsed = 0;  // the section's first word
    std::memcpy(&dwUsed, lpBase, sizeof(dwUsed));
    const bool fWaits = dwUsed == m_dwHelloEnd &&
                        std::memcmp(lpBase + m_dwHelloEnd - sizeof(m_hello), m_hello, sizeof(m_hello)) == 0;
    m_lock->Release();
    return fWaits;
  }

  AgentProxyChannel m_channel;
  std::unique_ptr<SharedSection> m_section;
  std::unique_ptr<SharedSemaphore> m_lock;
  std::unique_ptr<SharedEvent> m_signal;
  DWORD m_dwHellos = 0;
  DWORD m_dwHelloEnd = 0;
  BYTE m_hello[ACD_HEADER_SIZE] = {};
};

struct Process {
  Process() {
    pDevice->Init(kProviderId, 0, 0, 0, 0, nullptr, nullptr);
    pDevice->AddLineConnection(pLine);  // the device holds the line's reference
    pLine->Init(pDevice, kLineDeviceId, 0, 0);
    CTSPIAddressInfo* pAddress = pLine->CreateAddress(u"100", u"Agent");
    AgentCapsInfo caps;
    caps.dwFeatures = agent_test::FEATURES_ALL;
    caps.dwStates = agent_test::STATES_OFFERED;
    caps.dwNextStates = agent_test::STATES_OFFERED;
    caps.dwMaxNumGroupEntries = 4;
    pAddress->SetAgentCapsInfo(caps);
    pAddress->SetAgentFeatures(agent_test::FEATURES_ALL);
    pDevice->AddAgentActivity(7, u"Lunch");
    pLine->EnableAgentProxy();
  }
  ~Process() { pDevice->DecRef(); }  // stops the proxy thread before the provider goes

  brenmoor_testing::TempRoot root;
  CServiceProvider provider{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
  Companion companion;
  CTSPIDevice* pDevice = new CTSPIDevice;
  agent_test::PlainAgentLine* pLine = new agent_test::PlainAgentLine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Process process;
  process.companion.Leave(data, size);
  process.companion.AwaitHandled();
  while (process.pLine->GetRequestCount() > 0 && process.pLine->CompleteCurrentRequest(0)) {
  }
  process.companion.Drain();
  return 0;
}
