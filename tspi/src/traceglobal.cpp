// The process-wide logger, the trace calls and the trace exports.
//
// Every use of the logger counts itself in g_lBusy before it reads the logger pointer, so
// Destroy can wait for the uses that began before it and free the logger afterwards.
#include <atomic>

#include "platform/clock.h"
#include "platform/diag.h"
#include "tracelink.h"
#include "tracelog.h"

namespace {

TraceLogger* const DESTROYED = reinterpret_cast<TraceLogger*>(static_cast<ULONG_PTR>(-1));
constexpr DWORD BUSY_POLL_MS = 10;

std::atomic<TraceLogger*> g_pLogger{nullptr};
std::atomic<LONG> g_lBusy{0};
thread_local LONG t_lBusy = 0;  // this thread's share of g_lBusy

// One use of the process-wide logger.
class LoggerUse {
 public:
  // Without fCreate an existing logger is used and none is created.
  explicit LoggerUse(bool fCreate = true) {
    ++t_lBusy;
    ++g_lBusy;
    m_pLogger = fCreate ? TraceLogger::Get() : Existing();
  }
  ~LoggerUse() {
    --g_lBusy;
    --t_lBusy;
  }
  LoggerUse(const LoggerUse&) = delete;
  LoggerUse& operator=(const LoggerUse&) = delete;

  TraceLogger* operator->() const { return m_pLogger; }
  explicit operator bool() const { return m_pLogger != nullptr; }

 private:
  static TraceLogger* Existing() {
    TraceLogger* pLogger = g_pLogger.load(std::memory_order_acquire);
    return pLogger == DESTROYED ? nullptr : pLogger;
  }
  TraceLogger* m_pLogger;
};

}  // namespace

TraceLogger* TraceLogger::Get() {
  TraceLogger* pLogger = g_pLogger.load(std::memory_order_acquire);
  if (pLogger == DESTROYED) return nullptr;
  if (pLogger) return pLogger;
  auto* pNew = new TraceLogger();
  if (g_pLogger.compare_exchange_strong(pLogger, pNew, std::memory_order_acq_rel)) return pNew;
  delete pNew;  // another thread was first, or the logger was destroyed meanwhile
  return pLogger == DESTROYED ? nullptr : pLogger;
}

void TraceLogger::Destroy() {
  {
    // Counted like any use, so that a Destroy running at the same time waits for this one.
    LoggerUse logger(false);
    if (logger) logger->Shutdown();
  }
  TraceLogger* pLogger = g_pLogger.exchange(DESTROYED, std::memory_order_acq_rel);
  if (!pLogger || pLogger == DESTROYED) return;
  // Uses that began before the exchange finish with the logger they read.
  while (g_lBusy.load(std::memory_order_acquire) > t_lBusy) Sleep(BUSY_POLL_MS);
  delete pLogger;
}

void TraceLogger::ResetForTests() {
  Destroy();
  ForgetMask();
  g_pLogger.store(nullptr, std::memory_order_release);
}

void ActivateTraceLogger() {
  LoggerUse logger;
  if (logger) logger->Activate();
}

bool tracelog_detail::IsTraceLevelEnabledSlow(DWORD dwLevel) {
  // Reads a few words and counts no use: it runs on every trace call whose level is in the mask.
  if (g_pLogger.load(std::memory_order_acquire) == DESTROYED) return false;
  DWORD dwMask;
  if (TraceLogger::KnownMask(&dwMask)) return (dwLevel & dwMask) != 0 && TraceLogger::IsAnySinkRead();
  LoggerUse logger;
  return logger && logger->IsLevelEnabled(dwLevel) && TraceLogger::IsAnySinkRead();
}

void DebugTraceV(DWORD dwLevel, LPCWSTR pszFormat, va_list args) {
  if (!IsTraceLevelEnabled(dwLevel)) return;
  LoggerUse logger;
  if (logger) logger->TraceV(dwLevel, pszFormat, args);
}

void DebugTraceVarArgs(DWORD dwLevel, LPCWSTR pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  DebugTraceV(dwLevel, pszFormat, args);
  va_end(args);
}

namespace tracelog_detail {

void TraceArgs(DWORD dwLevel, const TraceFormat& fmt, const Arg* args, size_t count) {
  if (!fmt.text) return;
  LoggerUse logger;
  // Formatted inside the use, so that Destroy waits for it like for any other line.
  if (logger && logger->IsLevelEnabled(dwLevel)) logger->WriteArgs(fmt, args, count);
}

void TraceResourceArgs(DWORD dwLevel, const TraceResourceId& format, const Arg* args, size_t count) {
  std::u16string strFormat = tracelink::LoadResourceString(format.uId);
  const bool fTooLong = strFormat.size() >= RESOURCE_FORMAT_SIZE;
  if (fTooLong) strFormat.resize(RESOURCE_FORMAT_SIZE - 1);
  if (strFormat.empty()) {
    // A missing entry writes an empty line; its arguments have nothing to be checked against.
    TraceArgs(dwLevel, TraceFormat(u"", format.where), args, 0);
  } else {
    TraceArgs(dwLevel, TraceFormat(strFormat.c_str(), format.where), args, count);
  }
  if (fTooLong) DebugAssertFailed(__FILE__, __LINE__, "strFormat.size() < RESOURCE_FORMAT_SIZE");
}

}  // namespace tracelog_detail

// ---- exports ------------------------------------------------------------------------------

extern "C" void SetTraceLevel(DWORD dwMask) {
  LoggerUse logger;
  if (logger) logger->SetMask(dwMask);
}

extern "C" DWORD GetTraceLevel() {
  LoggerUse logger;
  return logger ? logger->GetMask() : 0;
}

extern "C" void TraceOutW(LPCWSTR pszText) {
  LoggerUse logger;
  if (logger) {
    logger->WriteLine(pszText);
    return;
  }
  if (!pszText) return;
  OutputDebugStringW(pszText);
  tracelink::TraceOut(pszText);
}
