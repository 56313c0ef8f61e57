// The debugger-output sink: what the system writes with OutputDebugString.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "platform/diag.h"
#include "platform/text.h"

namespace platform {

namespace {

constexpr size_t kKeptEntries = 4096;

struct Sink {
  std::mutex lock;
  std::deque<std::u16string> entries;
  std::function<void(std::u16string_view)> listener;
  bool toStderr = std::getenv("BRENMOOR_DEBUG_OUTPUT") != nullptr;
  bool keepEntries = false;
  // Whether anything reads what is written, readable without the lock: writers that find
  // nobody reading neither copy nor store their text.
  std::atomic<bool> read{toStderr};
  void updateRead() { read.store(toStderr || keepEntries || listener != nullptr, std::memory_order_release); }
};

Sink& sink() {
  static Sink* s = new Sink;  // never destroyed: threads may still write during exit
  return *s;
}

// The listener runs outside the sink's lock, so that it may itself write debugger output.
void write(std::u16string text) {
  Sink& s = sink();
  std::function<void(std::u16string_view)> listener;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    listener = s.listener;
    if (s.toStderr) {
      std::string utf8 = WideToUtf8(text);
      std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    }
    if (s.keepEntries) {
      if (s.entries.size() == kKeptEntries) s.entries.pop_front();
      s.entries.push_back(listener ? text : std::move(text));
    }
  }
  if (listener) listener(text);
}

}  // namespace

void OutputDebugStringW(LPCWSTR text) {
  if (IsDebugOutputRead()) write(text ? std::u16string(text) : std::u16string());
}

void OutputDebugStringA(LPCSTR text) {
  if (IsDebugOutputRead()) write(text ? AnsiToWide(text) : std::u16string());
}

bool IsDebugOutputRead() { return sink().read.load(std::memory_order_acquire); }

void KeepDebugOutputEntries(bool keep) {
  Sink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  s.keepEntries = keep;
  if (!keep) s.entries.clear();
  s.updateRead();
}

std::vector<std::u16string> DebugOutputEntries() {
  Sink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  return {s.entries.begin(), s.entries.end()};
}

void ClearDebugOutput() {
  Sink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  s.entries.clear();
}

void SetDebugOutputListener(std::function<void(std::u16string_view)> listener) {
  Sink& s = sink();
  std::lock_guard<std::mutex> guard(s.lock);
  s.listener = std::move(listener);
  s.updateRead();
}

}  // namespace platform
