/*
 * Builds the agent requests, which belong to an address rather than a call. Each constructor
 * stores its parameters and then calls Init with the address alone, from which the base class
 * derives the owning line.
 */
#include "rt_agent.h"

#include <utility>


RTSetAgentGroup::RTSetAgentGroup(CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID, AgentGroupList arrGroups)
    : CTSPIRequest(u"lineSetAgentGroup"), m_arrGroups(std::move(arrGroups)) {
  Init(nullptr, pAddr, nullptr, REQUEST_SETAGENTGROUP, dwRequestID);
}

RTSetAgentState::RTSetAgentState(CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID, DWORD dwAgentState,
                                 DWORD dwNextAgentState)
    : CTSPIRequest(u"lineSetAgentState"), m_dwAgentState(dwAgentState), m_dwNextAgentState(dwNextAgentState) {
  Init(nullptr, pAddr, nullptr, REQUEST_SETAGENTSTATE, dwRequestID);
}

RTSetAgentActivity::RTSetAgentActivity(CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID, DWORD dwActivity)
    : CTSPIRequest(u"lineSetAgentActivity"), m_dwActivity(dwActivity) {
  Init(nullptr, pAddr, nullptr, REQUEST_SETAGENTACTIVITY, dwRequestID);
}

RTAgentSpecific::RTAgentSpecific(CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID, DWORD dwAgentExtensionIDIndex,
                                 LPCVOID lpParams, DWORD dwSize)
    : CTSPIRequest(u"lineSetAgentSpecific"), m_dwExtensionIndex(dwAgentExtensionIDIndex) {
  // With null lpParams nothing is stored and dwSize is ignored, so the request goes out with empty
  // parameters.
  if (lpParams != nullptr) m_Params.SetPtr(lpParams, dwSize);
  Init(nullptr, pAddr, nullptr, REQUEST_AGENTSPECIFIC, dwRequestID);
}
