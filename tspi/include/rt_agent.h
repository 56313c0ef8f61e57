// Agent requests (lineSetAgentGroup, lineSetAgentState, lineSetAgentActivity,
// lineAgentSpecific). They are owned by the address and run on its line.
#pragma once

#include <string>
#include <vector>

#include "rt_common.h"

// Carries the arguments of the agent operations from the TSPI call to the handler that runs later.
// Each request takes its values at construction and offers them through getters alone, so the
// handler reads them without the caller's structures.
class CTSPIAddressInfo;

// One agent group: its 16-byte id and its name.
struct AgentGroupEntry {
  // Zeroed by default, so an entry nobody filled holds four zero DWORDs, not garbage.
  DWORD GroupID[4] = {};
  std::u16string strName;
};
using AgentGroupList = std::vector<AgentGroupEntry>;

class RTSetAgentGroup : public CTSPIRequest {
 public:
  RTSetAgentGroup(CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID, AgentGroupList arrGroups);
  // Refers to the request's own list: copy it to keep it beyond the request's life.
  const AgentGroupList& GetGroupList() const { return m_arrGroups; }

 private:
  AgentGroupList m_arrGroups;
};

class RTSetAgentState : public CTSPIRequest {
 public:
  RTSetAgentState(CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID, DWORD dwAgentState, DWORD dwNextAgentState);
  DWORD GetAgentState() const { return m_dwAgentState; }
  DWORD GetNextAgentState() const { return m_dwNextAgentState; }

 private:
  // Neither state has a default, so the constructor must set both.
  DWORD m_dwAgentState;
  DWORD m_dwNextAgentState;
};

class RTSetAgentActivity : public CTSPIRequest {
 public:
  RTSetAgentActivity(CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID, DWORD dwActivity);
  DWORD GetActivity() const { return m_dwActivity; }

 private:
  DWORD m_dwActivity;
};

class RTAgentSpecific : public CTSPIRequest {
 public:
  RTAgentSpecific(CTSPIAddressInfo* pAddr, DRV_REQUESTID dwRequestID, DWORD dwAgentExtensionIDIndex, LPCVOID lpParams,
                  DWORD dwSize);
  DWORD GetExtensionIndex() const { return m_dwExtensionIndex; }
  // Use it only with GetBufferSize; both describe m_Params.
  LPCVOID GetBufferPtr() const { return m_Params.GetPtr(); }
  DWORD GetBufferSize() const { return m_Params.GetSize(); }

 private:
  DWORD m_dwExtensionIndex;
  SIZEDDATA m_Params;
};
