// What the line's request handlers share: their request states, the time-out test, the step
// that hands a request's PBX work to the device's worker pool and the one that awaits a new leg
// without the object lock.
#pragma once

#include <functional>

#include "platform/types.h"
#include "reqtypes.h"

class CObjectLockGuard;
class CTSPIRequest;
class CTSPLine;
class CTSPServiceProvider;
class PBX;
struct PendingCall;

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

// Runs the PBX operation that makes a new leg for the line's user (UserCall, UserPickup) with
// `lock` let go, for the user handle the line had under the lock; the operation's answer, the
// new leg's handle or 0. Meanwhile the request's call is its user's pending call, and the
// records that waited for it are left in `pending`: the request feeds them on under the lock
// once the call has the handle (FeedWaited). Without an entry (another request of the user
// awaits a leg, which a line's one-at-a-time requests never do) the lock stays held, so that an
// early leg still finds the call.
DWORD AwaitNewLeg(CTSPLine& line, CObjectLockGuard& lock, PendingCall& pending,
                  const std::function<DWORD(DWORD dwUser)>& operation);
// Feeds the records that waited for the call to the line, in their order; under the lock, so
// that no newer record of the call comes first.
void FeedWaited(CTSPLine& line, const PendingCall& pending);

}  // namespace linereq
