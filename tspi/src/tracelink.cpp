// The provider link. Calls into the provider run under the link lock, so that unregistering
// (from the provider's destructor) waits for a call that is running; the lock is recursive, so
// a TraceOut that traces does not block itself.
#include "tracelink.h"

#include <atomic>

#include "intlock.h"
#include "platform/sync.h"

namespace {

// An all-zero critical section is a free lock: usable before any constructor runs.
CRITICAL_SECTION g_csLink{};
ITraceProviderLink* g_pLink = nullptr;
// Read on every trace line whose level is on, without the link lock.
std::atomic<bool> g_fTraceOutWanted{false};

}  // namespace

void SetTraceProviderLink(ITraceProviderLink* pLink) {
  CEnterCriticalSection lock(&g_csLink);
  g_pLink = pLink;
  g_fTraceOutWanted.store(pLink != nullptr, std::memory_order_release);
}

void SetTraceOutWanted(bool fWanted) {
  CEnterCriticalSection lock(&g_csLink);
  g_fTraceOutWanted.store(fWanted && g_pLink != nullptr, std::memory_order_release);
}

namespace tracelink {

void TraceOut(LPCWSTR pszLine) {
  CEnterCriticalSection lock(&g_csLink);
  if (!g_pLink) return;
  try {
    g_pLink->TraceOut(pszLine);
  } catch (...) {
    // Tracing never raises.
  }
}

bool IsTraceOutWanted() { return g_fTraceOutWanted.load(std::memory_order_acquire); }

std::optional<DWORD> ReadDebugLevel(DWORD dwDefault) {
  CEnterCriticalSection lock(&g_csLink);
  if (!g_pLink) return std::nullopt;
  try {
    return g_pLink->ReadDebugLevel(dwDefault);
  } catch (...) {
    return dwDefault;
  }
}

bool IsTapiServiceHost() {
  CEnterCriticalSection lock(&g_csLink);
  return g_pLink && g_pLink->IsTapiServiceHost();
}

std::u16string LoadResourceString(UINT uId) {
  std::u16string strText;
  CEnterCriticalSection lock(&g_csLink);
  try {
    if (!g_pLink || !g_pLink->LoadResourceString(uId, &strText)) strText.clear();
  } catch (...) {
    strText.clear();
  }
  return strText;
}

}  // namespace tracelink
