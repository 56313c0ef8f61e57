// An agent-capable line whose requests wait until their completion is asked for, with the ids,
// features and states the agent tests give it; free of the test framework, so that the agent
// proxy's fuzz target builds the same line.
#pragma once

#include "line.h"

namespace agent_test {

constexpr DWORD kProviderId = 0x42;
constexpr DWORD kLineDeviceId = 0x100;

constexpr DWORD FEATURES_ALL = LINEAGENTFEATURE_SETAGENTGROUP | LINEAGENTFEATURE_SETAGENTSTATE |
                               LINEAGENTFEATURE_SETAGENTACTIVITY | LINEAGENTFEATURE_AGENTSPECIFIC |
                               LINEAGENTFEATURE_GETAGENTACTIVITYLIST | LINEAGENTFEATURE_GETAGENTGROUP;
constexpr DWORD STATES_OFFERED = LINEAGENTSTATE_LOGGEDOFF | LINEAGENTSTATE_NOTREADY | LINEAGENTSTATE_READY;

// The line's requests wait in its queue until the test completes them.
template <class Base>
class HoldingLine : public Base {
 public:
  using CTSPILineConnection::CreateAddress;
  bool ReceiveData(LPCVOID) override { return false; }
};

// Agent events take the line's own road: to the agent proxy.
using PlainAgentLine = HoldingLine<CTSPILineConnection>;

}  // namespace agent_test
