// The agent functions. They are no TAPI-defined TSPI functions: TAPI's agent handler reaches
// them under their stdcall-decorated names, which the module exports with '$' for '@'; the
// device's agent proxy calls the same bodies. The line is found by device id (only a missing
// line fails), then the address by id.
#include "entry_internal.h"

namespace {
// Carries each agent request from a device id and address id to the matching method of the address
// object, and returns that method's result unchanged. One shared helper does both look-ups, so the
// entry points differ only in the arguments they pass on. Setters and the handler-specific request
// forward the request id, while the queries ignore it and fill the caller's structure directly.
// Each entry point is then given a second symbol under its decorated name, with no code of its
// own.
template <class Fn>
LONG WithAgentAddress(DWORD dwDeviceID, DWORD dwAddressID, Fn&& fn) {
  // Both look-ups take the callback, so its return value comes out through both and must be a
  // LONG, as the address methods' results are.
  return WithLineById(dwDeviceID, [&](CTSPILineConnection* pLine) { return WithAddress(pLine, dwAddressID, fn); });
}
}  // namespace

extern "C" {

LONG TSPIAPI TSPI_lineSetAgentGroup(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                    LPLINEAGENTGROUPLIST lpAgentGroupList) {
  return WithAgentAddress(dwDeviceID, dwAddressID, [&](CTSPIAddressInfo* pAddr) {
    return pAddr->SetAgentGroup(dwRequestID, lpAgentGroupList);
  });
}

LONG TSPIAPI TSPI_lineSetAgentState(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                    DWORD dwAgentState, DWORD dwNextAgentState) {
  return WithAgentAddress(dwDeviceID, dwAddressID, [&](CTSPIAddressInfo* pAddr) {
    // The current and the next state travel together in one request, so the address sees both at
    // once.
    return pAddr->SetAgentState(dwRequestID, dwAgentState, dwNextAgentState);
  });
}

LONG TSPIAPI TSPI_lineSetAgentActivity(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                       DWORD dwActivityID) {
  return WithAgentAddress(dwDeviceID, dwAddressID, [&](CTSPIAddressInfo* pAddr) {
    return pAddr->SetAgentActivity(dwRequestID, dwActivityID);
  });
}

// The request id is left unnamed because nothing here uses it. It must stay in the signature all
// the same: callers pass it, and the decorated name counts it.
LONG TSPIAPI TSPI_lineGetAgentStatus(DRV_REQUESTID, DWORD dwDeviceID, DWORD dwAddressID,
                                     LPLINEAGENTSTATUS lpAgentStatus) {
  return WithAgentAddress(dwDeviceID, dwAddressID,
                          [&](CTSPIAddressInfo* pAddr) { return pAddr->GetAgentStatus(lpAgentStatus); });
}

LONG TSPIAPI TSPI_lineGetAgentCaps(DRV_REQUESTID, DWORD dwDeviceID, DWORD dwAddressID, LPLINEAGENTCAPS lpAgentCaps) {
  return WithAgentAddress(dwDeviceID, dwAddressID,
                          [&](CTSPIAddressInfo* pAddr) { return pAddr->GetAgentCaps(lpAgentCaps); });
}

LONG TSPIAPI TSPI_lineGetAgentActivityList(DRV_REQUESTID, DWORD dwDeviceID, DWORD dwAddressID,
                                           LPLINEAGENTACTIVITYLIST lpAgentActivityList) {
  return WithAgentAddress(dwDeviceID, dwAddressID,
                          [&](CTSPIAddressInfo* pAddr) { return pAddr->GetAgentActivityList(lpAgentActivityList); });
}

LONG TSPIAPI TSPI_lineGetAgentGroupList(DRV_REQUESTID, DWORD dwDeviceID, DWORD dwAddressID,
                                        LPLINEAGENTGROUPLIST lpAgentGroupList) {
  return WithAgentAddress(dwDeviceID, dwAddressID,
                          [&](CTSPIAddressInfo* pAddr) { return pAddr->GetAgentGroupList(lpAgentGroupList); });
}

LONG TSPIAPI TSPI_lineAgentSpecific(DRV_REQUESTID dwRequestID, DWORD dwDeviceID, DWORD dwAddressID,
                                    DWORD dwAgentExtensionIDIndex, LPVOID lpParams, DWORD dwSize) {
  return WithAgentAddress(dwDeviceID, dwAddressID, [&](CTSPIAddressInfo* pAddr) {
    // The extension index and the parameter block go on unchecked by this layer, so judging the
    // index, the pointer and the size is up to AgentSpecific.
    return pAddr->AgentSpecific(dwRequestID, dwAgentExtensionIDIndex, lpParams, dwSize);
  });
}

// The decorated names: aliases of the bodies above ("@" spelled "$").
#define TSPI_DECORATED_ALIAS(fn, decorated) \
  decltype(fn) fn##_Decorated __asm__(decorated) __attribute__((alias(#fn)))

// The number after '$' is the size of the arguments at four bytes each: four parameters give 16,
// the five of TSPI_lineSetAgentState give 20 and the six of TSPI_lineAgentSpecific give 24. A
// changed parameter list needs a changed suffix. The alias attribute refers to its target by
// symbol name, so the functions must be defined in this translation unit and keep C linkage.
TSPI_DECORATED_ALIAS(TSPI_lineSetAgentGroup, "_TSPI_lineSetAgentGroup$16");
TSPI_DECORATED_ALIAS(TSPI_lineSetAgentState, "_TSPI_lineSetAgentState$20");
TSPI_DECORATED_ALIAS(TSPI_lineSetAgentActivity, "_TSPI_lineSetAgentActivity$16");
TSPI_DECORATED_ALIAS(TSPI_lineGetAgentStatus, "_TSPI_lineGetAgentStatus$16");
TSPI_DECORATED_ALIAS(TSPI_lineGetAgentCaps, "_TSPI_lineGetAgentCaps$16");
TSPI_DECORATED_ALIAS(TSPI_lineGetAgentActivityList, "_TSPI_lineGetAgentActivityList$16");
TSPI_DECORATED_ALIAS(TSPI_lineGetAgentGroupList, "_TSPI_lineGetAgentGroupList$16");
TSPI_DECORATED_ALIAS(TSPI_lineAgentSpecific, "_TSPI_lineAgentSpecific$24");

}  // extern "C"
