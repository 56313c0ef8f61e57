#include "pbx_trace.h"

#include <algorithm>
#include <atomic>

#include "password_mask.h"

namespace pbxtrace {

namespace {

constexpr size_t kDumpLimit = 2046;

std::atomic<PBXTraceFunction> g_function{nullptr};
std::atomic<DWORD> g_mask{0};
std::atomic<bool> g_dumpHook{false};

}  // namespace

void Install(PBXTraceFunction fn, DWORD mask) {
  if (!fn) return;
  g_mask.store(mask);
  g_function.store(fn);
  g_dumpHook.store(true);
}

bool Enabled(DWORD level) { return g_function.load() && (g_mask.load() & level) != 0; }

void Write(DWORD level, std::u16string_view text) {
  if (PBXTraceFunction fn = g_function.load()) {
    const std::u16string line(text);
    fn(level, u"%s", line.c_str());
  }
}

void DumpSoapBody(std::string_view body) {
  // The dump flag follows the mask as it is now, not as it was when the object was made.
  if (!g_dumpHook.load() || (g_mask.load() & kDumpSwitch) == 0) return;
  // Cut first: a password value the cut leaves open is hidden up to the end of the text.
  const std::string shown = pbxsoap::HidePasswords(body.substr(0, kDumpLimit));
  std::u16string wide;
  wide.reserve(std::min(shown.size(), kDumpLimit));
  for (size_t i = 0; i < shown.size() && i < kDumpLimit; ++i)
    wide += static_cast<char16_t>(static_cast<unsigned char>(shown[i]));
  Write(kDump, platform::FormatW(u"SOAPDUMP::(((%s)))", wide));
}

}  // namespace pbxtrace
