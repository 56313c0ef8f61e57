// The `tapihost` command line: runs a provider as the options say and prints one line per call
// and event, then the violations. The exit code is 0 when every step succeeded and no rule was
// broken, 1 otherwise, 2 for a bad command line.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tapihost/cli_options.h"

namespace tapihost {

int RunCli(const CliOptions& options, std::ostream& out);
int CliMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tapihost
