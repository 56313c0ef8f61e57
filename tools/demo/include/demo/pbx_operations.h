// The PBX operations a person follows in the demo: what the provider asked of the PBX, read
// from the test PBX's request log. The long polls and keep-alive echoes are left out.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "testpbx/test_pbx.h"

namespace demo {

// "UserCall(user=2, e164=202)": the operation with the simple values it carried, in order;
// "-> fault: <text>" appended when the PBX answered a fault. "" for a poll or an echo.
std::string DescribePbxOperation(const testpbx::LoggedRequest& request);

// New operations since the last call, described; empty when there is no PBX to read.
using PbxOperationSource = std::function<std::vector<std::string>()>;

// Reads the test PBX's log from where it stands now on.
PbxOperationSource TestPbxOperations(const testpbx::TestPbx& pbx);

}  // namespace demo
