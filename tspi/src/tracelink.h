// The logger's calls to the provider object, through the link it registered. Internal.
#pragma once

#include <optional>
#include <string>

#include "tracelog.h"

namespace tracelink {

// CServiceProvider::TraceOut; nothing without a link. Exceptions are swallowed.
void TraceOut(LPCWSTR pszLine);
// Whether a link is registered and its TraceOut wants lines (SetTraceOutWanted); no lock.
bool IsTraceOutWanted();
// "DebugLevel", or nothing without a link (the mask is then not known yet).
std::optional<DWORD> ReadDebugLevel(DWORD dwDefault);
bool IsTapiServiceHost();
// The provider's string-table entry; empty without a link or entry.
std::u16string LoadResourceString(UINT uId);

}  // namespace tracelink
