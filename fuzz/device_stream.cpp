// Fuzz target: the device stream read by the device's own loading code: the provider device's
// record (the frame's part, then its PBX settings, which the registry's then replace), each
// line's, each phone's (name, display, buttons, hookswitch devices, data buffers), then the
// agent activities and groups.
//
// The first byte gives how many lines (bits 0-1) and phones (bits 2-3) the device has; the rest
// is the stream, read from memory instead of the registry's chunks. The registry holds two agent
// activities and two agent groups for the device. Each input loads a fresh device through the
// frame's start-up (the provider's own Init would go on to connect to its PBX), which is then
// released.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "brenmoor_testing/temp_root.h"
#include "device_tsp.h"
#include "provider.h"
#include "tracelog.h"
#include "tstream.h"

namespace {

constexpr DWORD kProviderId = 0x51;
constexpr DWORD kAgentEntries = 2;

// The stream as the registry's chunks would give it: the bytes stored, then a spare chunk of
// zeros (what TRegstream::Open holds).
class InputStream : public tsplib::TStream {
 public:
  InputStream(const uint8_t* data, size_t size) : m_bytes(data, data + size) { m_bytes.resize(size + 1024); }
  bool Read(LPVOID lpBuffer, DWORD dwCount) override {
    if (dwCount >= m_bytes.size() - m_pos) return false;
    std::memcpy(lpBuffer, m_bytes.data() + m_pos, dwCount);
    m_pos += dwCount;
    return true;
  }
  bool Write(LPCVOID, DWORD) override { return false; }
  size_t Readable() const override { return m_bytes.size() - m_pos - 1; }

 private:
  std::vector<BYTE> m_bytes;
  size_t m_pos = 0;
};

class StreamDevice : public CTSPDevice {
 public:
  StreamDevice(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  std::unique_ptr<tsplib::TStream> OpenStream() override { return std::make_unique<InputStream>(m_data, m_size); }
  void Load(DWORD dwLines, DWORD dwPhones) { CTSPIDevice::Init(kProviderId, 0, 0, dwLines, dwPhones, nullptr, nullptr); }

 private:
  const uint8_t* m_data;
  size_t m_size;
};

struct Process {
  Process() {
    provider.SetRegistryValue(kProviderId, u"AgentActivityCount", kAgentEntries);
    provider.SetRegistryValue(kProviderId, u"AgentGroupCount", kAgentEntries);
    TraceLogger::Get()->SetMask(0);
  }
  brenmoor_testing::TempRoot root;
  CServiceProvider provider{u"brenmoorUI", u"brenmoor", TAPIVERSION_PROVIDER};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Process process;
  if (size == 0) return 0;
  const DWORD dwLines = data[0] & 3;
  const DWORD dwPhones = (data[0] >> 2) & 3;
  auto* pDevice = new StreamDevice(data + 1, size - 1);
  pDevice->Load(dwLines, dwPhones);
  // Released as the provider releases a device: the destruction event is the releaser's to close.
  const HANDLE hevtDestroyed = pDevice->GetDestructionEvent();
  pDevice->DecRef();
  CloseHandle(hevtDestroyed);
  return 0;
}
