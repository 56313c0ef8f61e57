// The device-model test provider (dmtest.zor): a provider library built from the frame and the
// device model with a line class of its own that completes requests as a PBX would, for host
// tests through tapihost. Its TSPI exports are exactly brenmoor.zor's (so the frame announces
// the same capabilities); beside them it exports the control entries below, which the tests
// reach through the host's module:
//
//   auto* addLine = host.Module().Find<DMTest_AddLineFn>("DMTest_AddLine");
//
// The provider's device starts its interval timer with 1000 ms, as the program's device does.
// Every entry is safe to call from the test's thread while TAPI's threads run.
#pragma once

#include "platform/tspi.h"
#include "reqtypes.h"

extern "C" {
// Lines the next providerEnumDevices reports (2 unless set). Call before the host starts.
void DMTest_SetLineCount(DWORD dwNumLines);

// A line created at run time on the device of that provider id: LINE_CREATE goes to TAPI with
// the line's temporary id, which is returned (0 when the line could not be created).
DWORD DMTest_AddLine(DWORD dwProviderId);
// LINE_REMOVE for the line of that device id; 0, or LINEERR_BADDEVICEID for an unknown line.
LONG DMTest_RemoveLine(DWORD dwDeviceId);
// The device id of the line that announced that temporary id (0xFFFFFFFF while TAPI has not
// answered, or for an unknown id).
DWORD DMTest_DeviceIdOfTemporary(DWORD dwTempId);

// The interval of the device's timer in ms (0 stops it; once stopped, no tick follows).
void DMTest_SetIntervalTimer(DWORD dwProviderId, DWORD dwMilliseconds);
// Ticks the line of that device id has had from the interval timer (0xFFFFFFFF: no such line).
DWORD DMTest_GetTickCount(DWORD dwDeviceId);

// The state at which lineMakeCall and lineDial stop (LINECALLSTATE_CONNECTED unless set).
void DMTest_SetMakeCallEndState(DWORD dwCallState);
// The next request of that type (REQUEST_MAKECALL 11, REQUEST_DROPCALL 8, ...) completes with
// that error and changes no call state.
void DMTest_FailNextRequest(DWORD dwRequestType, LONG lResult);
// An incoming call on the address of the line of that device id, from that number (may be
// null), with that call id (0: none): OFFERING, so TAPI learns of it by LINE_NEWCALL. The
// call's handle (TAPI's hdCall), or null for an unknown line.
HDRVCALL DMTest_IncomingCall(DWORD dwDeviceId, LPCWSTR lpszCallerNumber, DWORD dwCallID);
// Moves the call to that state and mode, as the PBX would report it; LINEERR_INVALCALLHANDLE
// for an unknown call.
LONG DMTest_SetCallState(HDRVCALL hdCall, DWORD dwCallState, DWORD dwStateMode);
// A change of the line's status (LINEDEVSTATE_*), as the line reports it to TAPI when TAPI
// asked for it (lineSetStatusMessages); LINEERR_BADDEVICEID for an unknown line.
LONG DMTest_LineStatusChange(DWORD dwDeviceId, DWORD dwLineState);
}

using DMTest_SetLineCountFn = void(DWORD);
using DMTest_AddLineFn = DWORD(DWORD);
using DMTest_RemoveLineFn = LONG(DWORD);
using DMTest_DeviceIdOfTemporaryFn = DWORD(DWORD);
using DMTest_SetIntervalTimerFn = void(DWORD, DWORD);
using DMTest_GetTickCountFn = DWORD(DWORD);
using DMTest_SetMakeCallEndStateFn = void(DWORD);
using DMTest_FailNextRequestFn = void(DWORD, LONG);
using DMTest_IncomingCallFn = HDRVCALL(DWORD, LPCWSTR, DWORD);
using DMTest_SetCallStateFn = LONG(HDRVCALL, DWORD, DWORD);
using DMTest_LineStatusChangeFn = LONG(DWORD, DWORD);
