// TraceLogger: the mask, line output and the debug logger thread.
//
// Everything the logger thread touches lives in Shared, which the thread holds a reference to:
// a shutdown that gives up waiting for the thread leaves the queue to the thread instead of
// freeing it under its feet.
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

#include "intlock.h"
#include "platform/clock.h"
#include "platform/diag.h"
#include "platform/format.h"
#include "platform/module.h"
#include "platform/thread.h"
#include "tracelink.h"
#include "tracelog.h"
#include "tracequeue.h"

struct TraceLogger::Shared {
  Shared();
  ~Shared();
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;

  std::atomic<DWORD> dwState{STATE_CREATED};
  CRITICAL_SECTION csOutput{};  // the debugger output
  CRITICAL_SECTION csQueue{};   // queue and the moves into and out of STATE_THREADED
  CRITICAL_SECTION csThread{};  // starting and stopping the thread (hThread, hModule)
  TraceLineQueue queue;
  HANDLE hevtData = nullptr;   // manual reset: lines are queued
  HANDLE hevtStop = nullptr;   // manual reset: the thread is to end
  HANDLE hevtEnded = nullptr;  // manual reset: the thread has handed out its last line
  HANDLE hThread = nullptr;
  std::atomic<DWORD> dwThreadId{0};
  HMODULE hModule = nullptr;  // keeps the module mapped while the thread runs
};

namespace {

constexpr const char16_t* OVERLOAD_TEXT =
    u"Debug log thread cannot keep up with output --\r\n"
    u"check your CServiceProvider::TraceOut implementation to see if it can be improved.\r\n"
    u"Trace log thread terminated due to too much trace activity.\r\n";

using Shared = TraceLogger::Shared;

std::atomic<DWORD> g_dwThreadStopWait{TraceLogger::THREAD_STOP_WAIT};

// The mask and whether it is known ("DebugLevel" read or a mask set), in one word so that any
// mask value, all bits included, can stick. Process-wide like the logger, and readable without
// it: the lock paths test their level on every Lock and Unlock.
using tracelog_detail::g_qwMaskState;
using tracelog_detail::MASK_KNOWN;

// What a thread keeps from one line to the next: the buffer its lines are built in and the stamp
// of the current second. One block, reached once per line: inside the provider module, loaded at
// run time, every thread-local access is a call into the loader, and the buffer, its busy flag
// and the stamp read apart cost about five of them a line.
struct ThreadTraceState {
  ~ThreadTraceState();
  std::u16string line;
  bool fLineBusy = false;
  std::u16string stamp;  // "hh:mm:ss <tid hex> <tid decimal>: "
  WORD wHour = 0, wMinute = 0, wSecond = 0;
};

// Set on a thread once its block is destroyed. A trace after that (from a destructor of another
// thread-local object, or on the main thread from an exit handler or a static object's
// destructor) must not reach it: it builds its line in storage of its own. A plain flag, which
// is never destroyed.
thread_local bool t_fThreadStateGone = false;
thread_local ThreadTraceState t_threadState;

ThreadTraceState::~ThreadTraceState() { t_fThreadStateGone = true; }

// The calling thread's block; null once it was destroyed.
ThreadTraceState* CurrentThreadState() { return t_fThreadStateGone ? nullptr : &t_threadState; }

// Lines are built in the buffer each thread keeps from line to line. A line written while another
// is being built on the same thread (a debugger-output listener or a TraceOut that traces) takes
// a buffer of its own.
class ThreadLine {
 public:
  explicit ThreadLine(ThreadTraceState* pState) : m_pShared(pState && !pState->fLineBusy ? pState : nullptr) {
    if (m_pShared) m_pShared->fLineBusy = true;
  }
  ~ThreadLine() {
    if (!m_pShared) return;
    m_pShared->fLineBusy = false;
    // One huge text (TraceOutW takes any length) should not stay with the thread.
    if (m_pShared->line.capacity() > KEPT_CAPACITY) std::u16string().swap(m_pShared->line);
  }
  ThreadLine(const ThreadLine&) = delete;
  ThreadLine& operator=(const ThreadLine&) = delete;

  std::u16string& Text() { return m_pShared ? m_pShared->line : m_own; }

 private:
  static constexpr size_t KEPT_CAPACITY = 2 * TraceLogger::DBUFFER_SIZE;

  ThreadTraceState* const m_pShared;
  std::u16string m_own;
};

// The stamp "hh:mm:ss <tid hex> <tid decimal>: " of a thread's lines, built again only when the
// second changes: formatted for every line it cost about as much as a typical text.
class ThreadStamp {
 public:
  // Appends the stamp of this second; pState is the thread's block, or null once it is gone.
  static void AppendNow(ThreadTraceState* pState, std::u16string& out) {
    SYSTEMTIME stNow;
    platform::GetLocalTimeToTheSecond(&stNow);
    if (!pState) {
      out += Format(stNow, GetCurrentThreadId());
      return;
    }
    ThreadTraceState& state = *pState;
    if (state.stamp.empty() || stNow.wSecond != state.wSecond || stNow.wMinute != state.wMinute ||
        stNow.wHour != state.wHour) {
      state.stamp = Format(stNow, GetCurrentThreadId());
      state.wHour = stNow.wHour;
      state.wMinute = stNow.wMinute;
      state.wSecond = stNow.wSecond;
    }
    out += state.stamp;
  }

  static std::u16string Format(const SYSTEMTIME& stTime, DWORD dwThreadId) {
    return platform::FormatW(u"%02u:%02u:%02u %03lx %04ld: ", stTime.wHour, stTime.wMinute, stTime.wSecond, dwThreadId,
                             static_cast<LONG>(dwThreadId));
  }
};

// Whether the text holds a "\n". The C library's byte search is many times faster than a loop
// over the units: a hit counts when it is the low byte of a unit whose high byte is 0.
bool HoldsNewline(std::u16string_view text) {
  static_assert(std::endian::native == std::endian::little);
  const char* const bytes = reinterpret_cast<const char*>(text.data());
  const size_t size = text.size() * sizeof(char16_t);
  for (size_t at = 0; at < size;) {
    const void* hit = std::memchr(bytes + at, '\n', size - at);
    if (!hit) return false;
    at = static_cast<size_t>(static_cast<const char*>(hit) - bytes);
    if (at % 2 == 0 && bytes[at + 1] == 0) return true;
    ++at;
  }
  return false;
}

// Ends the line that starts with its stamp: "\n" unless the text holds one already.
void EndLine(std::u16string& line, size_t textStart) {
  if (!HoldsNewline(std::u16string_view(line).substr(textStart))) line += u'\n';
}

// Queues the line while the logger thread runs; false when it does not.
bool Enqueue(Shared& s, std::u16string_view line) {
  bool fFirst;
  {
    CEnterCriticalSection lock(&s.csQueue);
    if (s.dwState != TraceLogger::STATE_THREADED) return false;
    fFirst = s.queue.Push(line);
  }
  // The event stays set until the thread takes the queue: only the first line sets it. Set after
  // the queue lock: the woken thread goes straight for that lock, and finding it held would put
  // it to sleep again and cost this thread a second wake-up. A take that comes between finds
  // the line anyway; the event then wakes the thread once to an empty queue.
  if (fFirst) SetEvent(s.hevtData);
  return true;
}

void HandOut(TraceLineQueue& lines) {
  lines.ForEach([](LPCWSTR pszLine) { tracelink::TraceOut(pszLine); });
  lines.Clear();
}

// Takes the queued lines; false when TraceOut fell so far behind that the thread gives up.
bool TakeQueue(Shared& s, TraceLineQueue& batch) {
  CEnterCriticalSection lock(&s.csQueue);
  if (s.queue.Count() > TraceLogger::MAX_QUEUED_LINES) {
    s.dwState = TraceLogger::STATE_STOPPING;
    s.queue.Clear();
    return false;
  }
  batch.Swap(s.queue);
  ResetEvent(s.hevtData);
  return true;
}

// Waits for the stop event (first: it wins over data) or for queued lines. A burst (a poll
// answer's 20 lines a record) queues a line every few microseconds: the thread looks again a few
// times before it sleeps, since waking it costs the tracing thread a system call in SetEvent
// for about every line once the thread keeps up.
DWORD WaitForLines(const HANDLE (&events)[2]) {
  constexpr int LOOKS_BEFORE_SLEEP = 64;
  for (int look = 0; look < LOOKS_BEFORE_SLEEP; ++look) {
    const DWORD dwWait = WaitForMultipleObjects(2, events, FALSE, 0);
    if (dwWait != WAIT_TIMEOUT) return dwWait;
    Sleep(0);
  }
  return WaitForMultipleObjects(2, events, FALSE, INFINITE);
}

// Lets the next lines of a burst gather before the thread takes them. Taken as they come, one or
// two at a time, every line passed the queue lock and the data event between the tracing thread
// and this one (each line's hand-off then cost the poll worker about a fifth of the line). A
// stop ends the pause at once.
void GatherLines(Shared& s) {
  constexpr DWORD GATHER_MS = 1;
  WaitForSingleObject(s.hevtStop, GATHER_MS);
}

void RunLoggerThread(Shared& s) {
  const HANDLE events[2] = {s.hevtStop, s.hevtData};
  TraceLineQueue batch;
  while (WaitForLines(events) == WAIT_OBJECT_0 + 1) {
    if (!TakeQueue(s, batch)) {
      // Outside the queue lock: a TraceOut that traces must not find it held.
      tracelink::TraceOut(OVERLOAD_TEXT);
      s.dwState = TraceLogger::STATE_DIRECT_AGAIN;
      return;
    }
    HandOut(batch);
    GatherLines(s);
  }
  {
    CEnterCriticalSection lock(&s.csQueue);
    batch.Swap(s.queue);
  }
  HandOut(batch);
  s.dwState = TraceLogger::STATE_DIRECT_AGAIN;
}

DWORD DebugLoggerThread(LPVOID pParameter) {
  const std::unique_ptr<std::shared_ptr<Shared>> pShared(static_cast<std::shared_ptr<Shared>*>(pParameter));
  DebugTrace(TRC_THREADS, u"DebugLoggerThread(0x%lx) starting\n", GetCurrentThreadId());
  RunLoggerThread(**pShared);
  DebugTrace(TRC_THREADS, u"DebugLoggerThread(0x%lx) ending\n", GetCurrentThreadId());
  SetEvent((*pShared)->hevtEnded);
  return 0;
}

}  // namespace

TraceLogger::Shared::Shared() {
  InitializeCriticalSection(&csOutput);
  InitializeCriticalSection(&csQueue);
  InitializeCriticalSection(&csThread);
  hevtData = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  hevtStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  hevtEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

TraceLogger::Shared::~Shared() {
  CloseHandle(hevtData);
  CloseHandle(hevtStop);
  CloseHandle(hevtEnded);
  DeleteCriticalSection(&csThread);
  DeleteCriticalSection(&csQueue);
  DeleteCriticalSection(&csOutput);
}

std::u16string FormatTraceLine(const SYSTEMTIME& stTime, DWORD dwThreadId, std::u16string_view strText) {
  std::u16string line = ThreadStamp::Format(stTime, dwThreadId);
  const size_t textStart = line.size();
  line.append(strText);
  EndLine(line, textStart);
  return line;
}

void TraceLogger::SetThreadStopWaitForTests(DWORD dwMilliseconds) {
  g_dwThreadStopWait = dwMilliseconds == 0 ? THREAD_STOP_WAIT : dwMilliseconds;
}

TraceLogger::TraceLogger() : m_pShared(std::make_shared<Shared>()) {}

TraceLogger::~TraceLogger() { Shutdown(); }

TraceLogger::State TraceLogger::GetState() const { return static_cast<State>(m_pShared->dwState.load()); }

size_t TraceLogger::GetQueuedLineCount() const {
  CEnterCriticalSection lock(&m_pShared->csQueue);
  return m_pShared->queue.Count();
}

bool TraceLogger::HasThread() const {
  CEnterCriticalSection lock(&m_pShared->csThread);
  return m_pShared->hThread != nullptr;
}

void TraceLogger::Activate() {
  DWORD dwExpected = STATE_CREATED;
  m_pShared->dwState.compare_exchange_strong(dwExpected, STATE_DIRECT);
}

// ---- the mask ---------------------------------------------------------------------------

bool TraceLogger::KnownMask(DWORD* pdwMask) {
  const uint64_t qwState = g_qwMaskState.load(std::memory_order_acquire);
  if (!(qwState & MASK_KNOWN)) return false;
  *pdwMask = static_cast<DWORD>(qwState);
  return true;
}

void TraceLogger::ForgetMask() { g_qwMaskState.store(0, std::memory_order_release); }

DWORD TraceLogger::GetMask() {
  DWORD dwMask;
  return KnownMask(&dwMask) ? dwMask : ReadMaskOnce();
}

DWORD TraceLogger::ReadMaskOnce() {
  // Reading the registry may trace; those lines use the default instead of reading again.
  static thread_local bool t_fReading = false;
  if (t_fReading) return TRC_DEFAULT_MASK;
  t_fReading = true;
  const std::optional<DWORD> dwRead = tracelink::ReadDebugLevel(TRC_DEFAULT_MASK);
  t_fReading = false;
  // Before the provider is linked nothing can be read: ask again next time.
  if (!dwRead) return TRC_DEFAULT_MASK;
  // A mask set meanwhile wins over the value read.
  uint64_t qwExpected = 0;
  g_qwMaskState.compare_exchange_strong(qwExpected, MASK_KNOWN | *dwRead, std::memory_order_acq_rel);
  return GetMask();
}

void TraceLogger::SetMask(DWORD dwMask) { g_qwMaskState.store(MASK_KNOWN | dwMask, std::memory_order_release); }

// ---- lines ------------------------------------------------------------------------------

bool TraceLogger::IsAnySinkRead() { return platform::IsDebugOutputRead() || tracelink::IsTraceOutWanted(); }

TraceLogger::Readers TraceLogger::LineReaders() const {
  // Before activation the debugger output is the line's only way out.
  return {platform::IsDebugOutputRead(), m_pShared->dwState != STATE_CREATED && tracelink::IsTraceOutWanted()};
}

void TraceLogger::TraceV(DWORD dwLevel, LPCWSTR pszFormat, va_list args) {
  if (!pszFormat || !IsLevelEnabled(dwLevel)) return;
  WriteFormattedLine([&](std::u16string& line) { platform::AppendVFormatW(line, pszFormat, args); });
}

void TraceLogger::WriteArgs(const tracelog_detail::TraceFormat& fmt, const tracelog_detail::Arg* args, size_t count) {
  WriteFormattedLine([&](std::u16string& line) { platform::format_detail::AppendFormatArgs(line, fmt, args, count); });
}

template <class AppendText>
void TraceLogger::WriteFormattedLine(const AppendText& appendText) {
  // Raised only after the line is out and no lock of the logger is held.
  if (WriteBuiltLine(appendText, DBUFFER_SIZE - 1)) DebugAssertFailed(__FILE__, __LINE__, "strText.size() < DBUFFER_SIZE");
}

void TraceLogger::WriteLine(LPCWSTR pszText) {
  if (pszText) WriteBuiltLine([pszText](std::u16string& line) { line.append(pszText); }, std::u16string::npos);
}

// The text goes straight behind the stamp in the thread's line buffer. An assertion raised while
// formatting traces its own line in a buffer of its own and cannot overwrite this one.
template <class AppendText>
bool TraceLogger::WriteBuiltLine(const AppendText& appendText, size_t maxText) {
  const Readers readers = LineReaders();
  if (!readers.Any()) return false;
  ThreadTraceState* const pState = CurrentThreadState();
  ThreadLine line(pState);
  std::u16string& text = line.Text();
  text.clear();
  ThreadStamp::AppendNow(pState, text);
  const size_t textStart = text.size();
  appendText(text);
  const bool fCut = text.size() - textStart > maxText;
  if (fCut) text.resize(textStart + maxText);
  EndLine(text, textStart);
  Output(text, readers);
  return fCut;
}

void TraceLogger::Output(const std::u16string& strLine, const Readers& readers) {
  if (readers.fDebugger) {
    CEnterCriticalSection lock(&m_pShared->csOutput);
    OutputDebugStringW(strLine.c_str());
  }
  if (readers.fTraceOut) Dispatch(strLine);
}

void TraceLogger::Dispatch(const std::u16string& strLine) {
  Shared& s = *m_pShared;
  if (s.dwState == STATE_THREADED && Enqueue(s, strLine)) return;
  // While the thread ends, later lines wait so that they follow the ones it still hands out;
  // the thread itself (a TraceOut that traces) must not wait for itself.
  if (s.dwState == STATE_STOPPING && GetCurrentThreadId() != s.dwThreadId)
    WaitForSingleObject(s.hevtEnded, g_dwThreadStopWait);
  if (s.dwState != STATE_CREATED) tracelink::TraceOut(strLine.c_str());
}

// ---- the thread -------------------------------------------------------------------------

bool TraceLogger::StartThread() {
  Shared& s = *m_pShared;
  CEnterCriticalSection lock(&s.csThread);
  if (s.dwState != STATE_DIRECT || s.hThread) return false;
  if (!tracelink::IsTapiServiceHost()) return false;
  HMODULE hModule = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&DebugLoggerThread), &hModule);
  auto* pThreadRef = new std::shared_ptr<Shared>(m_pShared);
  DWORD dwThreadId = 0;
  HANDLE hThread = CreateThread(nullptr, 0, &DebugLoggerThread, pThreadRef, CREATE_SUSPENDED, &dwThreadId);
  if (!hThread) {
    delete pThreadRef;
    if (hModule) FreeLibrary(hModule);
    return false;
  }
  s.hThread = hThread;
  s.hModule = hModule;
  s.dwThreadId = dwThreadId;
  SetThreadPriority(hThread, THREAD_PRIORITY_NORMAL);
  platform::SetThreadName(hThread, u"DebugLogger");
  {
    // Queued from now on, not only once the new thread is scheduled: the lines that follow
    // providerInit at once are the first that should leave their threads without the file write.
    CEnterCriticalSection queueLock(&s.csQueue);
    s.dwState = STATE_THREADED;
  }
  ResumeThread(hThread);
  return true;
}

void TraceLogger::StopThread() {
  Shared& s = *m_pShared;
  // Held through the stop: the provider's destructor and its final shutdown may both end up
  // here.
  CEnterCriticalSection threadLock(&s.csThread);
  if (!s.hThread) return;
  {
    CEnterCriticalSection lock(&s.csQueue);
    if (s.dwState == STATE_DIRECT || s.dwState == STATE_THREADED) s.dwState = STATE_STOPPING;
  }
  SetThreadPriority(s.hThread, THREAD_PRIORITY_ABOVE_NORMAL);
  SetEvent(s.hevtStop);
  // The thread handle, not hevtEnded: once it is signalled the thread runs no code of this
  // module any more, so the module reference may go.
  const bool fEnded = WaitForSingleObject(s.hThread, g_dwThreadStopWait) == WAIT_OBJECT_0;
  CloseHandle(s.hThread);
  s.hThread = nullptr;
  if (fEnded) {
    if (s.hModule) FreeLibrary(s.hModule);
  } else {
    // The thread still owns its share of the queue and the module stays mapped for it.
    OutputDebugStringW(u"DebugLoggerThread did not end in time; it finishes on its own\n");
  }
  s.hModule = nullptr;
}

void TraceLogger::Shutdown() { StopThread(); }
