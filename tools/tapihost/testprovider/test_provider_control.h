// Control entries of the test provider (testprovider.zor): the tests call them through the
// host's module to make the provider send what a real provider sends on its own, or to make it
// break one of TAPI's rules.
#pragma once

#include "platform/tspi.h"

// The next structure the provider fills is malformed this way (once).
enum TestProviderMalform : int {
  kMalformNone = 0,
  kMalformOffsetPastUsed = 1,  // the line name's offset points past dwUsedSize
  kMalformOddTextSize = 2,     // the line name's size is odd
  kMalformNoTerminator = 3,    // the line name's last character is not NUL
  kMalformUsedAboveTotal = 4,  // dwUsedSize above dwTotalSize
  kMalformInFixedPart = 5,     // the line name lies inside the fixed part
};

// The next matching operation breaks a rule this way (once).
enum TestProviderMisbehaviour : int {
  kBehave = 0,
  kCompleteTwice = 1,          // the next lineMakeCall completes twice
  kCompleteUnknownId = 2,      // the next lineMakeCall also completes an id TAPI never gave
  kCompleteAfterError = 3,     // the next lineMakeCall returns an error and completes anyway
  kNeverComplete = 4,          // the next lineMakeCall never completes
  kEventAfterClose = 5,        // the next lineClose keeps a LINE_LINEDEVSTATE for later
  kEventForUnknownCall = 6,    // the next incoming call reports its state before LINE_NEWCALL
  kEventAfterCloseCall = 7,    // the next lineCloseCall keeps a LINE_CALLSTATE for later
  kReuseTempId = 8,            // the next LINE_CREATE is sent twice with one temporary id
};

extern "C" {
void TestProvider_Malform(int kind);
void TestProvider_Misbehave(int kind);
// An incoming call on the line: LINE_NEWCALL, then LINE_CALLSTATE OFFERING, from the
// provider's thread. LINEERR_BADDEVICEID for a line that is not open.
LONG TestProvider_IncomingCall(DWORD deviceId);
// A new line: LINE_CREATE from the provider's thread; returns the temporary id.
DWORD_PTR TestProvider_CreateLine();
// The device id providerCreateLineDevice gave that line, or 0xFFFFFFFF before.
DWORD TestProvider_CreatedDeviceId(DWORD_PTR tempId);
// True when a providerCreateLineDevice came on the thread that was sending LINE_CREATE.
BOOL TestProvider_AnsweredInsideCallback();
// LINE_REMOVE for the device, from the provider's thread.
void TestProvider_RemoveLine(DWORD deviceId);
// Sends the event a misbehaving lineClose or lineCloseCall kept (after it returned), from the
// provider's thread.
void TestProvider_SendKeptEvent();
// A completion through the procedure of the last providerInit, on the caller's thread; for
// the test of callbacks after providerShutdown.
void TestProvider_LateCompletion();
}
