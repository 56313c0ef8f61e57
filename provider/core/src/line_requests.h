// What the line's request handlers share: their request states, the time-out test and the step
// that hands a request's PBX work to the device's worker pool.
#pragma once

#include "platform/types.h"
#include "reqtypes.h"

class CTSPIRequest;
class CTSPLine;
class CTSPServiceProvider;
class PBX;

namespace linereq {

// The PBX operation is due; a pool worker (or the next timer tick) runs it.
constexpr DWORD kStateFire = 1;
// lineAnswer waits for its call to leave OFFERING.
constexpr DWORD kStateWaitOffering = 2;
// The handler waits for the PBX's call records to show the result.
constexpr DWORD kStateWaitResult = 3;

// The request has been in its current state for at least dwSpan ms (wrap-safe).
bool StateTimedOut(const CTSPIRequest& request, DWORD dwSpan);

// Sets the request to kStateFire and queues a work item that runs the line's head request on
// the device's pool, under the line's PBX user handle. Without a pool the next timer tick runs
// it.
void QueueFire(CTSPLine& line, CTSPIRequest* pRequest);

// The device's PBX object, or null when the line has no device or the PBX is not connected.
PBX* PbxOf(const CTSPLine& line);
CTSPServiceProvider* Provider();

}  // namespace linereq
