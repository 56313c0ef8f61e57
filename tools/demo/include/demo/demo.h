// The demo: the provider under the TAPI host against the test PBX (or a PBX the options name),
// its lines, and one call through its life. Exit code 0 when every step worked and no TAPI rule
// was broken, 1 otherwise, 2 for a bad command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "demo/demo_options.h"

namespace demo {

int RunDemo(const DemoOptions& options, std::ostream& out, std::ostream& err);
int DemoMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace demo
