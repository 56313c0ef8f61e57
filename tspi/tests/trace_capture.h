// Test helpers for the frame's base: capture of assertions and of debugger output, a provider
// link that records what reaches TraceOut, and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "tracelog.h"

namespace tsplib_testing {

constexpr DWORD kTestWait = 10000;  // bound of every wait in these tests, ms

// Polls until the condition holds or kTestWait passes; returns the condition.
inline bool WaitUntil(const std::function<bool()>& condition) {
  const DWORD dwStart = GetTickCount();
  while (!condition()) {
    if (platform::TicksElapsed(dwStart, GetTickCount()) > kTestWait) return condition();
    Sleep(1);
  }
  return true;
}

// Debugger-output entries that contain the text.
inline std::vector<std::u16string> DebugLinesWith(std::u16string_view text) {
  std::vector<std::u16string> found;
  for (std::u16string& entry : platform::DebugOutputEntries())
    if (entry.find(text) != std::u16string::npos) found.push_back(std::move(entry));
  return found;
}

// Records assertions instead of failing the test, for the time it lives.
class AssertionCapture {
 public:
  AssertionCapture() : m_previous(platform::SetAssertionHandler(&Record)) { Expressions().clear(); }
  ~AssertionCapture() { platform::SetAssertionHandler(m_previous); }
  AssertionCapture(const AssertionCapture&) = delete;
  AssertionCapture& operator=(const AssertionCapture&) = delete;

  std::vector<std::string> Taken() const {
    std::lock_guard<std::mutex> guard(Lock());
    return Expressions();
  }

 private:
  static std::mutex& Lock() {
    static std::mutex m;
    return m;
  }
  static std::vector<std::string>& Expressions() {
    static std::vector<std::string> v;
    return v;
  }
  static void Record(const char*, int, const char* expression, const char*) {
    std::lock_guard<std::mutex> guard(Lock());
    Expressions().push_back(expression ? expression : "");
  }
  platform::AssertionHandler m_previous;
};

// A provider link that records every TraceOut line with the thread that wrote it. A line that
// contains the hold text blocks in TraceOut until Release().
class RecordingLink : public ITraceProviderLink {
 public:
  struct Line {
    std::u16string text;
    DWORD dwThreadId;
  };

  RecordingLink() : m_hevtRelease(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~RecordingLink() { CloseHandle(m_hevtRelease); }

  void TraceOut(LPCWSTR pszLine) override {
    const std::u16string text(pszLine);
    {
      std::lock_guard<std::mutex> guard(m_lock);
      m_lines.push_back({text, GetCurrentThreadId()});
    }
    if (!m_strHold.empty() && text.find(m_strHold) != std::u16string::npos) {
      m_fHeld = true;
      WaitForSingleObject(m_hevtRelease, kTestWait);
    }
    if (m_onLine) m_onLine(text);
  }
  DWORD ReadDebugLevel(DWORD dwDefault) override {
    ++m_iReads;
    return m_debugLevel.value_or(dwDefault);
  }
  bool IsTapiServiceHost() override { return m_fHost; }
  bool LoadResourceString(UINT uId, std::u16string* pstrText) override {
    auto it = m_strings.find(uId);
    if (it == m_strings.end()) return false;
    *pstrText = it->second;
    return true;
  }

  std::vector<Line> Lines() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
  }
  size_t CountWith(std::u16string_view text) const {
    size_t n = 0;
    for (const Line& line : Lines()) n += line.text.find(text) != std::u16string::npos;
    return n;
  }
  void HoldOn(std::u16string text) { m_strHold = std::move(text); }
  void Release() { SetEvent(m_hevtRelease); }

  std::optional<DWORD> m_debugLevel;
  bool m_fHost = false;
  std::atomic<int> m_iReads{0};
  std::atomic<bool> m_fHeld{false};
  std::map<UINT, std::u16string> m_strings;  // the provider's string table
  std::function<void(const std::u16string&)> m_onLine;  // runs after the line is recorded

 private:
  mutable std::mutex m_lock;
  std::vector<Line> m_lines;
  std::u16string m_strHold;
  HANDLE m_hevtRelease;
};

// Runs the function on a thread of its own and says whether it ended within kTestWait (a
// deadlock fails the test instead of hanging it).
inline bool RunsToEnd(std::function<void()> body) {
  auto* pBody = new std::function<void()>(std::move(body));
  HANDLE hThread = CreateThread(
      nullptr, 0,
      [](LPVOID p) -> DWORD {
        std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(p));
        (*f)();
        return 0;
      },
      pBody, 0, nullptr);
  const bool fEnded = WaitForSingleObject(hThread, kTestWait) == WAIT_OBJECT_0;
  CloseHandle(hThread);
  return fEnded;
}

}  // namespace tsplib_testing
