#include "h323module.h"

#include <atomic>

namespace {
std::atomic<h323module*> g_pTraceHost{nullptr};
}

h323module::~h323module() {
  h323module* self = this;
  g_pTraceHost.compare_exchange_strong(self, nullptr);
}

h323module* h323module::TraceHost() { return g_pTraceHost.load(); }

void h323module::startH323(LPCWSTR pszHttpUser, LPCWSTR, LPCWSTR, LPCWSTR, int, LPCWSTR, LPCSTR) {
  if (!pszHttpUser) {
    // Stop: this build never creates a client or a PBX object, so there is nothing to end.
    m_pClient = nullptr;
    m_pPBX = nullptr;
    return;
  }
  g_pTraceHost = this;
  trace(kTraceConfigErrors, u"CLIENT: virtual endpoints are not available in this build - config.xml ignored");
}
