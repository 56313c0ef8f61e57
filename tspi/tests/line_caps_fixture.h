// A device with one line, built in-process, for the tests of the line's capabilities, status,
// addresses and terminals. The provider's export table is given by the test (the test program
// exports no TSPI function), and TAPI's line event procedure records what reaches it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "address.h"
#include "brenmoor_testing/temp_root.h"
#include "device.h"
#include "line.h"
#include "platform/tspi.h"
#include "provider.h"

namespace line_caps_test {

// A provider whose export table the test decides.
class ExportsProvider : public CServiceProvider {
 public:
  using CServiceProvider::CServiceProvider;
  using CServiceProvider::SetExportedFunctions;
};

struct LineEvent {
  DWORD dwMsg;
  DWORD_PTR dwParam1, dwParam2, dwParam3;
};

// LINEEVENT carries no context: one recorder per test program.
class LineEvents {
 public:
  static void CALLBACK Proc(HTAPILINE, HTAPICALL, DWORD dwMsg, DWORD_PTR p1, DWORD_PTR p2, DWORD_PTR p3) {
    std::lock_guard lock(s_mutex);
    s_events.push_back({dwMsg, p1, p2, p3});
  }
  static void Reset() {
    std::lock_guard lock(s_mutex);
    s_events.clear();
  }
  // Parameter 1 of every event of that message, in order.
  static std::vector<DWORD_PTR> Param1Of(DWORD dwMsg) {
    std::lock_guard lock(s_mutex);
    std::vector<DWORD_PTR> out;
    for (const LineEvent& e : s_events)
      if (e.dwMsg == dwMsg) out.push_back(e.dwParam1);
    return out;
  }

 private:
  static inline std::mutex s_mutex;
  static inline std::vector<LineEvent> s_events;
};

inline const HTAPILINE kTapiLine = reinterpret_cast<HTAPILINE>(0x4C1E);
constexpr DWORD kLineDeviceId = 0x21;

// A caller's structure of any size: the fixed part is T, the rest is room for the variable part.
template <class T>
class CallerBuffer {
 public:
  explicit CallerBuffer(DWORD dwTotalSize, BYTE fill = 0xCD)
      : m_bytes(std::max<size_t>(dwTotalSize, sizeof(T)) + 64, fill), m_fill(fill) {
    // The caller's own bytes start zeroed; what lies past dwTotalSize keeps the fill, so that a
    // write past the caller's structure shows.
    std::memset(m_bytes.data(), 0, std::min<size_t>(dwTotalSize, sizeof(T)));
    Get()->dwTotalSize = dwTotalSize;
  }
  T* Get() { return reinterpret_cast<T*>(m_bytes.data()); }
  T* operator->() { return Get(); }
  const BYTE* Bytes() const { return m_bytes.data(); }
  // The wide text of a size/offset pair, as placed (size in bytes, terminator included).
  std::u16string Text(DWORD dwSize, DWORD dwOffset) const {
    std::u16string text(dwSize / sizeof(WCHAR), u'\0');
    std::memcpy(text.data(), m_bytes.data() + dwOffset, text.size() * sizeof(WCHAR));
    return text;
  }
  bool UntouchedFrom(DWORD dwOffset) const {
    return std::all_of(m_bytes.begin() + std::min<size_t>(dwOffset, m_bytes.size()), m_bytes.end(),
                       [this](BYTE b) { return b == m_fill; });
  }
  template <class V>
  V At(DWORD dwOffset) const {
    V value;
    std::memcpy(&value, m_bytes.data() + dwOffset, sizeof(V));
    return value;
  }

 private:
  std::vector<BYTE> m_bytes;
  BYTE m_fill;
};

class LineCapsTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeLine({}); }
  void TearDown() override { DropLine(); }

  // A fresh provider with exactly these exports, a device and one line (not yet open).
  void MakeLine(const std::vector<DWORD>& exported) {
    DropLine();
    LineEvents::Reset();
    provider.emplace(u"ui.dll", u"CapsTest", 0x00030000);
    provider->SetExportedFunctions(exported);
    device = new CTSPIDevice;
    line = new CTSPILineConnection;
    line->Init(device, kLineDeviceId, 0, 0);
  }

  void Open(DWORD dwVersion = 0x00030000) {
    ASSERT_EQ(line->Open(kTapiLine, &LineEvents::Proc, dwVersion), 0);
    line->SetStatusMessages(0xFFFFFFFF, 0xFFFFFFFF);
  }

  void DropLine() {
    if (line == nullptr) return;
    if (line->IsOpen()) line->Close();
    line->DecRef();
    device->DecRef();
    line = nullptr;
    device = nullptr;
    provider.reset();
  }

  brenmoor_testing::TempRoot root;
  std::optional<ExportsProvider> provider;
  CTSPIDevice* device = nullptr;
  CTSPILineConnection* line = nullptr;
};

}  // namespace line_caps_test
