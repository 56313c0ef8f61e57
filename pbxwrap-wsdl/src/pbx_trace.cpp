#include "pbx_trace.h"

#include <algorithm>
#include <atomic>

#include "password_mask.h"

namespace pbxtrace {

namespace {

std::atomic<PBXTraceFunction> g_function{nullptr};
std::atomic<PBXTraceEnabledFunction> g_enabled{nullptr};
std::atomic<PBXTraceArgsFunction> g_traceArgs{nullptr};
std::atomic<DWORD> g_mask{0};
std::atomic<bool> g_dumpHook{false};

constexpr size_t kKeptLineCapacity = 4096;  // characters

}  // namespace

void Install(PBXTraceFunction fn, DWORD mask, PBXTraceEnabledFunction enabled, PBXTraceArgsFunction traceArgs) {
  if (!fn) return;
  g_mask.store(mask);
  g_enabled.store(enabled);
  g_traceArgs.store(traceArgs);
  g_function.store(fn);
  g_dumpHook.store(true);
}

bool Enabled(DWORD level) {
  if (!g_function.load() || (g_mask.load() & level) == 0) return false;
  const PBXTraceEnabledFunction enabled = g_enabled.load();
  return enabled == nullptr || enabled(level);
}

// The typed output takes the text with its length: the trace function would measure it again
// (a dump is up to 2K characters, four of them a line at start-up).
void Write(DWORD level, const std::u16string& text) {
  if (const PBXTraceArgsFunction traceArgs = g_traceArgs.load()) {
    const platform::format_detail::Arg args[] = {platform::format_detail::MakeArg(text), platform::format_detail::Arg()};
    traceArgs(level, u"%s", args, 1);
    return;
  }
  if (PBXTraceFunction fn = g_function.load()) fn(level, u"%s", text.c_str());
}

void WriteArgs(DWORD level, const platform::format_detail::FormatString<char16_t>& format,
               const platform::format_detail::Arg* args, size_t count) {
  if (const PBXTraceArgsFunction traceArgs = g_traceArgs.load()) {
    traceArgs(level, format, args, count);
    return;
  }
  // A line that arrives while this thread's buffer is being written (the trace function tracing
  // through this library), or after the thread's buffer was destroyed at its exit, takes a string
  // of its own.
  thread_local bool t_fGone = false;
  struct Kept {
    ~Kept() { t_fGone = true; }
    std::u16string line;
    bool fBusy = false;
  };
  if (t_fGone) return Write(level, platform::format_detail::FormatArgs(format, args, count));
  thread_local Kept t_kept;
  const bool fKept = !t_kept.fBusy;
  std::u16string own;
  std::u16string& line = fKept ? t_kept.line : own;
  t_kept.fBusy = true;
  line.clear();
  platform::format_detail::AppendFormatArgs(line, format, args, count);
  Write(level, line);
  if (!fKept) return;
  // A line of a hostile answer's texts should not stay with the thread.
  if (line.capacity() > kKeptLineCapacity) std::u16string().swap(line);
  t_kept.fBusy = false;
}

void DumpSoapBody(std::string_view body, DumpBuffer& buffer) {
  // The dump flag follows the mask as it is now, not as it was when the object was made.
  if (!g_dumpHook.load() || (g_mask.load() & kDumpSwitch) == 0 || !Enabled(kDump)) return;
  // Cut first: a password value the cut leaves open is hidden up to the end of the text.
  pbxsoap::HidePasswords(ShownPart(body), buffer.shown);
  // The line is put together here rather than formatted: the trace function formats it once more.
  static constexpr std::u16string_view kOpen = u"SOAPDUMP::(((";
  static constexpr std::u16string_view kClose = u")))";
  // The line has always reached the trace function as a C string: a zero byte in the part shown
  // ends the line there, without the closing brackets.
  const std::string_view cut = std::string_view(buffer.shown).substr(0, kShownBodyLimit);
  const size_t zero = cut.find('\0');
  const size_t shown = std::min(cut.size(), zero);
  const std::u16string_view close = zero == std::string_view::npos ? kClose : std::u16string_view();
  std::u16string& line = buffer.line;
  line.resize(kOpen.size() + shown + close.size());
  std::copy(kOpen.begin(), kOpen.end(), line.begin());
  std::transform(buffer.shown.begin(), buffer.shown.begin() + static_cast<std::ptrdiff_t>(shown),
                 line.begin() + static_cast<std::ptrdiff_t>(kOpen.size()),
                 [](char c) { return static_cast<char16_t>(static_cast<unsigned char>(c)); });
  std::copy(close.begin(), close.end(), line.end() - static_cast<std::ptrdiff_t>(close.size()));
  Write(kDump, line);
}

}  // namespace pbxtrace
