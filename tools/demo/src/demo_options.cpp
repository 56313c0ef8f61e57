/*
 * Turns the demo's arguments into DemoOptions and holds the help text. The demo's own options are
 * read here, while the PBX ones are collected with their values and given to tapihost's parser in
 * one go after the loop. The first error ends the parsing with nullopt and its reason, whichever
 * of the two parsers finds it.
 */
#include "demo/demo_options.h"

#include <set>

#include "tapihost/cli_options.h"

namespace demo {
namespace {

// The options the demo hands to tapihost's parser as they are.
const std::set<std::string> kPbxOptions = {"--pbx", "--pbx-user", "--pbx-password", "--pbx-session",
                                           "--line-template"};

// "201,202,203" into the three numbers.
bool ParseCallNumbers(const std::string& text, DemoOptions& options) {
  // On false some of these fields may already be overwritten; the caller then gives up the whole
  // options object.
  std::string* fields[] = {&options.caller, &options.callee, &options.transferTarget};
  size_t start = 0;
  for (size_t i = 0; i < 3; ++i) {
    const size_t comma = text.find(',', start);
    // The first two numbers must end at a comma and the third must not: "201,202" fails at i = 1
    // and "201,202,203,204" at i = 2. For the third, substr gets a count beyond the end and takes
    // the rest.
    if ((comma == std::string::npos) != (i == 2)) return false;
    *fields[i] = text.substr(start, comma - start);
    if (fields[i]->empty()) return false;
    start = comma + 1;
  }
  return options.caller != options.callee && options.callee != options.transferTarget &&
         options.caller != options.transferTarget;
}

}  // namespace

std::string DemoUsage() {
  return "usage: brenmoor-demo [--provider PATH] [--call A,B,C] [--pbx HOST[:PORT] --pbx-user NAME\n"
         "                     --pbx-password TEXT] [--pbx-namespaces METHOD,PORT] [--verbose]\n"
         "Runs the provider under the TAPI host, lists its lines, and makes one call from line A\n"
         "to line B that B answers, A holds, retrieves and transfers to C, C answers and ends.\n"
         "Without --pbx it starts the test PBX on 127.0.0.1 with its sample users (Alice 201,\n"
         "Bob 202, Carol 203) and shows the PBX operations beside the TAPI events.\n"
         "\n"
         "  --provider PATH        the provider library (default: the one built beside the demo)\n"
         "  --call A,B,C           the three lines' numbers (default 201,202,203)\n"
         "  --pbx HOST[:PORT]      use this PBX instead of the test PBX; its companions\n"
         "                         --pbx-user, --pbx-password (or TAPIHOST_PBX_PASSWORD),\n"
         "                         --pbx-session and --line-template are tapihost's own\n"
         "  --pbx-namespaces METHOD,PORT  the SOAP namespace URIs of the PBX's interface\n"
         "                         description, given to the provider (and, without --pbx, to\n"
         "                         the test PBX it starts)\n"
         "  --verbose              also every TSPI call and callback, on the error stream\n"
         "  --help                 this text\n";
}

std::optional<DemoOptions> ParseDemoOptions(const std::vector<std::string>& args, std::string* error) {
  DemoOptions options;
  // The demo keeps its provider path to itself; tapihost's parser gets "-" in its place, and only
  // the PBX settings are taken from its result.
  std::vector<std::string> hostArgs = {"--provider", "-"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--help" || name == "-h") {
      // Returns at once, so arguments after --help are not looked at, while a bad one before it is
      // still an error.
      options.help = true;
      return options;
    }
    if (name == "--verbose") {
      options.verbose = true;
      continue;
    }
    // The options without a value are dealt with above, so one check for a following argument
    // serves all the others.
    if (i + 1 >= args.size()) {
      *error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name;
      return std::nullopt;
    }
    const std::string& value = args[++i];
    if (name == "--provider") {
      options.providerPath = value;
    } else if (name == "--call") {
      if (!ParseCallNumbers(value, options)) {
        *error = "bad value for --call: " + value + " (three different numbers A,B,C)";
        return std::nullopt;
      }
    } else if (name == "--pbx-namespaces") {
      options.namespaces = tapihost::ParsePbxNamespaces(value);
      if (!options.namespaces) {
        *error = "bad value for --pbx-namespaces: " + value + " (two URIs METHOD,PORT)";
        return std::nullopt;
      }
    } else if (kPbxOptions.count(name) != 0) {
      hostArgs.push_back(name);
      hostArgs.push_back(value);
    } else {
      *error = "unknown option " + name;
      return std::nullopt;
    }
  }
  auto hostOptions = tapihost::ParseCliOptions(hostArgs, error);
  if (!hostOptions) return std::nullopt;
  options.pbx = hostOptions->pbx;
  // Done after the loop so that --pbx and --pbx-namespaces may come in either order. Without --pbx
  // the namespaces stay in options.namespaces, where the demo takes them for the test PBX.
  if (options.pbx) options.pbx->namespaces = options.namespaces;
  return options;
}

}  // namespace demo
