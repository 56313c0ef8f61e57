// The test provider's control entries (dm_test_control.h).
#include "address.h"
#include "call.h"
#include "device.h"
#include "dm_line.h"
#include "dm_provider.h"
#include "dm_test_control.h"

namespace {

// Null for a provider id without a device; the callers check for it.
CTSPIDevice* DeviceOf(DWORD dwProviderId) { return DMTestProvider().FindDevice(dwProviderId); }

}  // namespace

extern "C" {

void DMTest_SetLineCount(DWORD dwNumLines) { DMTestProvider().SetLineCount(dwNumLines); }

DWORD DMTest_AddLine(DWORD dwProviderId) {
  CTSPIDevice* pDevice = DeviceOf(dwProviderId);
  if (pDevice == nullptr) return 0;
  CTSPILineConnection* pLine = pDevice->CreateDynamicLine(0);
  return pLine != nullptr ? CTSPIDevice::TemporaryDeviceID(pLine) : 0;
}

LONG DMTest_RemoveLine(DWORD dwDeviceId) {
  CTSPILineConnection* pLine = DMTestProvider().GetConnInfoFromLineDeviceID(dwDeviceId);
  if (pLine == nullptr) return LINEERR_BADDEVICEID;
  pLine->GetDeviceInfo()->RemoveDynamicLine(pLine);
  return 0;
}

DWORD DMTest_DeviceIdOfTemporary(DWORD dwTempId) {
  // The temporary id doubles as the line's object handle, so the line is still found by it after
  // TAPI has given it another device id.
  auto pLine = ReferenceFromHandle<CTSPILineConnection>(static_cast<ULONG_PTR>(dwTempId), OBJCLASS_CONNECTION);
  // As long as the device id equals the temporary one, TAPI has not assigned its own, and the
  // caller gets the same answer as for an unknown id. A test can therefore poll this entry until
  // the value changes.
  if (!pLine || pLine->GetDeviceID() == dwTempId) return 0xFFFFFFFF;
  return pLine->GetDeviceID();
}

void DMTest_SetIntervalTimer(DWORD dwProviderId, DWORD dwMilliseconds) {
  // An unknown provider id is ignored, as this entry has no result to report it with.
  if (CTSPIDevice* pDevice = DeviceOf(dwProviderId)) pDevice->SetIntervalTimer(dwMilliseconds);
}

DWORD DMTest_GetTickCount(DWORD dwDeviceId) {
  // dynamic_cast passes null through, so an unknown device id and a line of another class both end
  // in 0xFFFFFFFF.
  auto* pLine = dynamic_cast<CDMTestLine*>(DMTestProvider().GetConnInfoFromLineDeviceID(dwDeviceId));
  return pLine != nullptr ? pLine->GetTimerTicks() : 0xFFFFFFFF;
}

void DMTest_SetMakeCallEndState(DWORD dwCallState) { CDMTestLine::SetMakeCallEndState(dwCallState); }

void DMTest_FailNextRequest(DWORD dwRequestType, LONG lResult) { CDMTestLine::FailNextRequest(dwRequestType, lResult); }

HDRVCALL DMTest_IncomingCall(DWORD dwDeviceId, LPCWSTR lpszCallerNumber, DWORD dwCallID) {
  CTSPILineConnection* pLine = DMTestProvider().GetConnInfoFromLineDeviceID(dwDeviceId);
  // Init gives each test line one address, index 0. The null check below covers both an unknown
  // line and a missing address.
  CTSPIAddressInfo* pAddr = pLine != nullptr ? pLine->GetAddress(0) : nullptr;
  if (pAddr == nullptr) return nullptr;
  CTSPICallAppearance* pCall =
      pAddr->CreateCallAppearance(nullptr, 0, LINECALLORIGIN_EXTERNAL, LINECALLREASON_DIRECT);
  if (pCall == nullptr) return nullptr;
  // The caller's number and the call id go in before the OFFERING state, so that they are already
  // there when TAPI hears of the call and asks for its details.
  if (lpszCallerNumber != nullptr) pCall->SetCallerID(LINECALLPARTYID_ADDRESS, lpszCallerNumber, nullptr);
  if (dwCallID != 0) pCall->SetCallID(dwCallID);
  pCall->SetCallState(LINECALLSTATE_OFFERING, LINEOFFERINGMODE_ACTIVE);
  return pCall->GetHandleAs<HDRVCALL>();
}

LONG DMTest_SetCallState(HDRVCALL hdCall, DWORD dwCallState, DWORD dwStateMode) {
  auto pCall = ReferenceFromHandle<CTSPICallAppearance>(hdCall, OBJCLASS_CALL);
  // A handle that does not lead to a call ends here, before any state is touched.
  if (!pCall) return LINEERR_INVALCALLHANDLE;
  pCall->SetCallState(dwCallState, dwStateMode);
  return 0;
}

LONG DMTest_LineStatusChange(DWORD dwDeviceId, DWORD dwLineState) {
  CTSPILineConnection* pLine = DMTestProvider().GetConnInfoFromLineDeviceID(dwDeviceId);
  if (pLine == nullptr) return LINEERR_BADDEVICEID;
  pLine->OnLineStatusChange(dwLineState);
  return 0;
}

}  // extern "C"
