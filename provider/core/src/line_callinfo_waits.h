// What the call-record mapping (line_callinfo.cpp) and the calls' request waits
// (line_callinfo_waits.cpp) share.
#pragma once

#include <array>

#include "call_tsp.h"
#include "platform/types.h"

class CTSPIRequest;
class CTSPLine;
class CTSPServiceProvider;
struct PBXCallInfo;

namespace callinfo {

// The program's provider object, or null.
CTSPServiceProvider* Provider();

// The program's line a call stands on, or null.
CTSPLine* LineOf(const CTSPICallAppearance* pCall);

// One record for a call already looked up (null: a call the line does not know yet): hidden
// calls are skipped, and the call's mirror gets the record as well.
void FeedRecord(CTSPLine& line, CTSPCall* pCall, const PBXCallInfo& record);

// Completes a request that waited on a call (tell TAPI, remove) through the line that queued
// it, so its pending callbacks go with it.
void CompleteWaitingRequest(CTSPIRequest* pRequest, LONG lResult);

// The two calls of a request that waits on two calls (lineSwapHold: the active and the held
// call; lineCompleteTransfer: the call and its consultation call); null where none (or gone).
std::array<CTSPCall*, 2> CallsOf(const CTSPIRequest* pRequest);

// Clears `slot` on every call of the request that still names it there.
void ClearSlotOnCalls(const CTSPIRequest* pRequest, CTSPCall::Wait slot);

}  // namespace callinfo
