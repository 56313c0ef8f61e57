// The provider link. Calls into the provider run under the link lock, so that unregistering
// (from the provider's destructor) waits for a call that is running; the lock is recursive, so
// a TraceOut that traces does not block itself.
#include "tracelink.h"

#include "intlock.h"
#include "platform/sync.h"

namespace {

// An all-zero critical section is a free lock: usable before any constructor runs.
CRITICAL_SECTION g_csLink{};
ITraceProviderLink* g_pLink = nullptr;

}  // namespace

void SetTraceProviderLink(ITraceProviderLink* pLink) {
  CEnterCriticalSection lock(&g_csLink);
  g_pLink = pLink;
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
