// What the call asks of its address, line, device and call hub.
#include "call_owners.h"

#include "address.h"
#include "call.h"
#include "callhub.h"
#include "device.h"
#include "line.h"
#include "provider.h"

namespace call_owners {

// ---- address ----

bool TakesIncomingCalls(const CTSPIAddressInfo* pAddr) {
  // Without an address the answer is no; the null test has to come first because the flags are
  // read through the pointer.
  return pAddr != nullptr && (pAddr->GetAddressFlags() & CTSPIAddressInfo::ADDRFLAG_INCOMING) != 0;
}

bool TakesOutgoingCalls(const CTSPIAddressInfo* pAddr) {
  return pAddr != nullptr && (pAddr->GetAddressFlags() & CTSPIAddressInfo::ADDRFLAG_OUTGOING) != 0;
}

bool IsMonitoredAddress(const CTSPIAddressInfo* pAddr) { return pAddr != nullptr && pAddr->IsMonitored(); }

// A call without an address reports type 0, which has no address type bit set.
DWORD AddressTypeOf(const CTSPIAddressInfo* pAddr) { return pAddr != nullptr ? pAddr->GetAddressType() : 0; }

// New state comes before old state here and in the two other state-change helpers. Both are plain
// DWORDs, so swapped arguments would compile without a warning.
void UpdateCallCounts(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState) {
  if (pAddr != nullptr) pAddr->UpdateCallCounts(pCall, dwNewState, dwOldState);
}

void AfterCallStateChange(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DWORD dwNewState,
                          DWORD dwOldState) {
  // Arguments go through unchanged; a call without an address has nobody to tell, and the request
  // passes silently.
  if (pAddr != nullptr) pAddr->OnCallStateChange(pCall, dwNewState, dwOldState);
}

DWORD NarrowCallFeatures(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall, DWORD dwFeatures) {
  // With no address to narrow them, the features come back as they were given. Returning 0 instead
  // would strip the call of everything it may do.
  return pAddr != nullptr ? pAddr->OnCallFeaturesChanged(pCall, dwFeatures) : dwFeatures;
}

void RemoveCall(CTSPIAddressInfo* pAddr, CTSPICallAppearance* pCall) {
  if (pAddr != nullptr) pAddr->RemoveCallAppearance(pCall);
}

// The vector is the caller's own copy, so calls can join or leave the address while it is being
// walked. The pointers in it are raw and do not keep the calls alive.
std::vector<CTSPICallAppearance*> CallsOf(const CTSPIAddressInfo* pAddr) {
  return pAddr != nullptr ? pAddr->GetCalls() : std::vector<CTSPICallAppearance*>();
}

CTSPICallAppearance* FindAttachedCall(const CTSPIAddressInfo* pAddr, const CTSPICallAppearance* pCall) {
  if (pAddr == nullptr) return nullptr;
  CTSPICallAppearance* pOther = pAddr->FindAttachedCall(pCall);
  // The address's answer is filtered: a call found to be pCall itself, or one already marked
  // deleted, counts as no match, so the result can be attached without linking a call to itself.
  return pOther != nullptr && pOther != pCall && !pOther->HasBeenDeleted() ? pOther : nullptr;
}

std::u16string DialableAddressOf(const CTSPIAddressInfo* pAddr) {
  return pAddr != nullptr ? pAddr->GetDialableAddress() : std::u16string();
}

std::u16string AddressNameOf(const CTSPIAddressInfo* pAddr) {
  return pAddr != nullptr ? pAddr->GetName() : std::u16string();
}

std::vector<DWORD> TerminalModesForNewCall(const CTSPIAddressInfo* pAddr) {
  std::vector<DWORD> modes;
  // The line is reached through the address, so a missing address and an address without a line
  // both end in the empty list.
  const CTSPILineConnection* pLine = pAddr != nullptr ? pAddr->GetLineOwner() : nullptr;
  if (pLine == nullptr) return modes;
  const unsigned count = pLine->GetTerminalCount();
  // Position matches terminal number: with three terminals the result holds three words, and
  // modes[2] belongs to terminal 2.
  for (unsigned i = 0; i < count; ++i) modes.push_back(pLine->GetTerminalModes(i));
  return modes;
}

// ---- line ----

bool HasActiveConference(const CTSPILineConnection* pLine, const CTSPICallAppearance* pCall) {
  return pLine != nullptr && pLine->HasActiveConference(pCall);
}

bool IsTransferTargetAvailable(const CTSPILineConnection* pLine, const CTSPICallAppearance* pCall) {
  return pLine != nullptr && pLine->IsTransferTargetAvailable(pCall);
}

DWORD LineCallStates(const CTSPILineConnection* pLine) { return pLine != nullptr ? pLine->GetCallStates() : 0; }

std::u16string ToCanonical(CTSPILineConnection* pLine, const std::u16string& strNumber, DWORD dwCountryCode,
                           bool fInbound) {
  // The line's own conversion comes first, then the provider's. With neither of them the number is
  // returned exactly as it came in, so the result is canonical only if one of them exists.
  if (pLine != nullptr) return pLine->ConvertDialableToCanonical(strNumber.c_str(), dwCountryCode, fInbound);
  if (CServiceProvider::g_pAppObject == nullptr) return strNumber;
  return CServiceProvider::g_pAppObject->ConvertDialableToCanonical(strNumber.c_str(), dwCountryCode, fInbound);
}

// ---- conference ----

bool CanRemoveFromConference(const CTSPICallAppearance* pConf, const CTSPICallAppearance* pCall) {
  // The cast gives null both for a null pConf and for a call that is not a conference, so one test
  // covers both cases.
  const auto* pConference = dynamic_cast<const CTSPIConferenceCall*>(pConf);
  return pConference != nullptr && pConference->CanRemoveFromConference(pCall);
}

// ---- call hubs ----

CTSPICallHub* HubForCallID(const CTSPILineConnection* pLine, DWORD dwCallID) {
  // The checks come before AddCallHub because that call creates a hub when none exists. Id 0
  // stands for a call without an id, and such calls must not be gathered in a common hub.
  if (dwCallID == 0 || pLine == nullptr || pLine->GetDeviceInfo() == nullptr) return nullptr;
  return pLine->GetDeviceInfo()->AddCallHub(dwCallID);
}

// A null hub is accepted, so the result of HubForCallID can be passed on untested.
void JoinHub(CTSPICallHub* pHub, CTSPICallAppearance* pCall) {
  if (pHub != nullptr) pHub->AddCall(pCall);
}

void LeaveHub(CTSPICallHub* pHub, CTSPICallAppearance* pCall) {
  if (pHub != nullptr) pHub->RemoveCall(pCall);
}

void HubCallStateChange(CTSPICallHub* pHub, CTSPICallAppearance* pCall, DWORD dwNewState, DWORD dwOldState) {
  if (pHub != nullptr) pHub->OnCallStateChange(pCall, dwNewState, dwOldState);
}

CTSPICallAppearance* HubShadowCall(const CTSPICallHub* pHub, const CTSPICallAppearance* pCall) {
  return pHub != nullptr ? pHub->GetShadowCall(pCall) : nullptr;
}

// ---- provider ----

bool ProviderExports(DWORD dwFunctionIndex) {
  // Until the provider object exists, no function counts as exported.
  return CServiceProvider::g_pAppObject != nullptr && CServiceProvider::g_pAppObject->CanHandleRequest(dwFunctionIndex);
}

}  // namespace call_owners
