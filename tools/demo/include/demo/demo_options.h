// The demo's command line.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tapihost/cli_pbx_settings.h"

namespace demo {

struct DemoOptions {
  std::string providerPath;  // the provider library; the build's own when not given
  // A real PBX to use; without it the demo starts the test PBX with its sample users.
  std::optional<tapihost::PbxSettings> pbx;
  // The PBX's SOAP namespaces when they are not the defaults: the provider is configured with
  // them, and the test PBX (without --pbx) is started with them.
  std::optional<tapihost::PbxNamespaces> namespaces;
  // The numbers of the three lines the call goes between: the caller, the one it calls, and
  // the one the call is transferred to.
  std::string caller = "201";
  std::string callee = "202";
  std::string transferTarget = "203";
  bool verbose = false;  // every TSPI call and callback of the host too (to the error stream)
  bool help = false;
};

// The options, or nullopt with the reason in *error. The PBX options are tapihost's own.
std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string* error);

std::string DemoUsage();

}  // namespace demo
