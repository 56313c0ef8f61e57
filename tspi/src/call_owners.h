// What the call asks of its address, line, device and call hub. One place for these calls so
// that the state machine and the feature rules read as the call's own logic.
#pragma once

#include <string>
#include <vector>

#include "platform/tspi.h"

class CTSPIAddressInfo;
class CTSPICallAppearance;
class CTSPICallHub;
class CTSPILineConnection;

namespace call_owners {

// ---- address ----
bool TakesIncomingCalls(const CTSPIAddressInfo* pAddr);
bool TakesOutgoingCalls(const CTSPIAddressInfo* pAddr);
bool IsMonitoredAddress(const CTSPIAddressInfo* pAddr);
DWORD AddressTypeOf(const CTSPIAddressInfo* pAddr);
// The address's step before a state change: active, on-hold, on-hold-pending and connected
// counts.
void UpdateCallCounts(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState);
// The address's step after every state change request.
void AfterCallStateChange(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DWORD dwNewState,
                          DWORD dwOldState);
// The features the address and line let the call have.
DWORD NarrowCallFeatures(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DWORD dwFeatures);
void RemoveCall(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall);
// The calls of the address (the caller holds the object lock while it uses them).
std::vector<CTSPICallAppearance*> CallsOf(const CTSPIAddressInfo* pAddr);
// The call of the address, not deleted, whose attached call is pCall.
CTSPICallAppearance* FindAttachedCall(const CTSPIAddressInfo* pAddr, const CTSPICallAppearance* pCall);
// The address's own number and name (a moved call's redirecting party).
std::u16string DialableAddressOf(const CTSPIAddressInfo* pAddr);
std::u16string AddressNameOf(const CTSPIAddressInfo* pAddr);
// One mode word per terminal of the line, for a new call.
std::vector<DWORD> TerminalModesForNewCall(const CTSPIAddressInfo* pAddr);

// ---- line ----
bool HasActiveConference(const CTSPILineConnection* pLine, const CTSPICallAppearance* pCall);
bool IsTransferTargetAvailable(const CTSPILineConnection* pLine, const CTSPICallAppearance* pCall);
// The states of the line's calls, ORed (0 without a line).
DWORD LineCallStates(const CTSPILineConnection* pLine);
std::u16string ToCanonical(CTSPILineConnection* pLine, const std::u16string& strNumber, DWORD dwCountryCode,
                           bool fInbound);

// ---- conference ----
// Whether the conference lets this party be removed.
bool CanRemoveFromConference(const CTSPICallAppearance* pConf, const CTSPICallAppearance* pCall);

// ---- call hubs ----
// The device's hub for that call id, created when missing; null for id 0.
CTSPICallHub* HubForCallID(const CTSPILineConnection* pLine, DWORD dwCallID);
void JoinHub(CTSPICallHub* pHub, CTSPICallAppearance* pCall);
void LeaveHub(CTSPICallHub* pHub, CTSPICallAppearance* pCall);
void HubCallStateChange(CTSPICallHub* pHub, CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState);
CTSPICallAppearance* HubShadowCall(const CTSPICallHub* pHub, const CTSPICallAppearance* pCall);

// ---- provider ----
// Whether the module exports that TSPI function (index of the provider's probe list).
bool ProviderExports(DWORD dwFunctionIndex);

}  // namespace call_owners
