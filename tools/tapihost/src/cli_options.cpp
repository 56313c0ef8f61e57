/*
 * Turns the command-line words into a CliOptions, or into one error text for the user. A single
 * loop reads the words from left to right: flags stand alone, other options take the word after
 * them, and the first bad one ends the parse. Checks between options wait until the loop is over,
 * so those options may come in either order. PBX settings are gathered apart and join the result
 * only when an address was given. The small parsers just return false; the loop words the message.
 */
#include "tapihost/cli_options.h"

#include <cerrno>
#include <cstdlib>

#include "platform/text.h"

namespace tapihost {
namespace {

// Base 0 lets strtoull read the prefix: "16" and "0x10" both give 16, and "010" gives 8. A leading
// minus is refused first, because strtoull would accept it and wrap the value round to a large
// unsigned one. *value is written only on success.
bool ParseNumber(const std::string& text, DWORD* value) {
  if (text.empty() || text[0] == '-') return false;
  // strtoull sets errno on overflow but does not clear it on success, so an old error would
  // otherwise look like a bad number.
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  // *end catches trailing text such as "12x". The value is compared in 64 bits, so 4294967296 is
  // refused here; the cast below would have cut it to 0.
  if (errno != 0 || *end != '\0' || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<DWORD>(parsed);
  return true;
}

// Accepts fractions, from 0 up to and including 86400 seconds, which is one day.
bool ParseSeconds(const std::string& text, double* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double parsed = std::strtod(text.c_str(), &end);
  // Written as !(parsed >= 0) so that "nan" is refused too: a comparison with NaN is false, and
  // parsed < 0 would let it through. "inf" fails at the upper limit.
  if (errno != 0 || *end != '\0' || !(parsed >= 0) || parsed > 86400) return false;
  *value = parsed;
  return true;
}

// "0,2,5" appends 0, 2 and 5, in that order and with duplicates kept. An empty item, as in "1,,2"
// or "1,", fails in ParseNumber. Numbers read before a failure stay in *lines, so the caller must
// drop the list then.
bool ParseLineList(const std::string& text, std::vector<DWORD>* lines) {
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    DWORD line;
    // For the last item comma is npos; npos - start is still longer than the rest, and substr cuts
    // it to what is there.
    if (!ParseNumber(text.substr(start, comma - start), &line)) return false;
    lines->push_back(line);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

bool ParseCall(const std::string& text, CliCall* call) {
  size_t colon = text.find(':');
  if (colon == std::string::npos || colon + 1 == text.size()) return false;
  if (!ParseNumber(text.substr(0, colon), &call->line)) return false;
  call->number = platform::Utf8ToWide(text.substr(colon + 1));
  return true;
}

}  // namespace

// The defaults and limits in this text are typed by hand, so a change to an option or its default
// has to be repeated here.
std::string CliUsage() {
  return "usage: tapihost --provider PATH|registered [options] [shell]\n"
         "       tapihost add-provider PATH | config-provider ID | remove-provider ID | list-providers\n"
         "Loads a TAPI service provider and drives it as TAPI's service does: negotiates,\n"
         "enumerates, initialises, reads each line's capabilities, then does what the options\n"
         "say, shuts down and lists every broken TAPI rule. Exit code 0 when all went well.\n"
         "\n"
         "  --provider PATH        the provider library\n"
         "  --provider registered  the provider add-provider registered, with its permanent id\n"
         "                         (with --provider-id: the registered provider of that id)\n"
         "  --provider-id N        permanent provider id (default 1)\n"
         "  --lines-base N         device id of the first line (default 0)\n"
         "  --open all|N,...       open all lines, or the lines with these device ids\n"
         "  --caps                 print line and address capabilities\n"
         "  --make-call LINE:NUMBER  open the line and make a call to NUMBER\n"
         "  --drop-after SECONDS   drop the call that many seconds after it was made, then close it\n"
         "  --run SECONDS          stay that long, printing events, before shutting down\n"
         "  --script FILE          run the steps in FILE (- for standard input), one a line; the\n"
         "                         first that fails ends the script, and tapihost exits with 1\n"
         "  shell                  type the steps at a prompt (help lists them, exit ends)\n"
         "  --json                 every request, completion, event and step as a JSON object\n"
         "                         per line (field names in README.md, \"Trying a PBX\")\n"
         "  --pbx HOST[:PORT]      point the provider at this PBX first: write its device settings\n"
         "                         into the registry store as the configuration UI does (port 80)\n"
         "  --pbx-user NAME        the PBX's HTTP account\n"
         "  --pbx-password TEXT    its password (or set TAPIHOST_PBX_PASSWORD); never printed\n"
         "  --pbx-session NAME     the name the provider's PBX session registers as (tapihost)\n"
         "  --line-template TEXT   how lines are named (\"%c (%e)\": the user's name and number)\n"
         "  --pbx-namespaces METHOD,PORT  the SOAP namespace URIs of the PBX's interface\n"
         "                         description, when they are not the provider's defaults:\n"
         "                         written into the product key (without it: the defaults)\n"
         "  --help                 this text\n"
         "\n"
         "Provider management, as TAPI's control panel does it (through the provider's UI library):\n"
         "  add-provider PATH      register the provider; its UI library installs it first\n"
         "  config-provider ID     configure the registered provider of that permanent id\n"
         "  remove-provider ID     remove it (its UI library first, then the entry)\n"
         "  list-providers         the registered providers: permanent id and file\n";
}

// On failure returns nullopt with *error set; on success *error is left alone.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string* error) {
  CliOptions options;
  // The PBX's companions may come before --pbx: gathered here, checked at the end.
  PbxSettings pbx;
  // Optional, so that an empty password given on purpose differs from none given: only the latter
  // lets the environment variable be read.
  std::optional<std::string> pbxAddress, pbxPassword;
  std::vector<std::string> pbxCompanions;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    // Help ends the parse at once, so a missing --provider or a bad word after it does not matter;
    // a bad word before it has already failed.
    if (name == "--help" || name == "-h") {
      options.help = true;
      return options;
    }
    // These must be tested before the check for a following word, or a final "shell" would be
    // refused for lacking a value.
    if (name == "--caps" || name == "--json" || name == "shell") {
      (name == "--caps" ? options.caps : name == "--json" ? options.json : options.shell) = true;
      continue;
    }
    if (i + 1 >= args.size()) {
      *error = name.rfind("--", 0) == 0 ? name + " needs a value" : "unknown argument " + name;
      return std::nullopt;
    }
    // Takes the next word whatever it looks like, so a value may itself begin with dashes.
    const std::string& value = args[++i];
    bool good = true;
    if (name == "--provider") {
      options.providerPath = value;
    } else if (name == "--provider-id") {
      good = ParseNumber(value, &options.providerId);
      options.providerIdGiven = true;
    } else if (name == "--lines-base") {
      good = ParseNumber(value, &options.linesBase);
    } else if (name == "--open") {
      // With --open repeated, the last one decides openAll, while the listed ids add up: "--open 1
      // --open 2" leaves 1 and 2.
      options.openAll = value == "all";
      good = options.openAll || ParseLineList(value, &options.openLines);
    } else if (name == "--run") {
      good = ParseSeconds(value, &options.runSeconds);
    } else if (name == "--script") {
      options.script = value;
      good = !value.empty();
    } else if (name == "--make-call") {
      good = ParseCall(value, &options.makeCall.emplace());
    } else if (name == "--drop-after") {
      good = ParseSeconds(value, &options.dropAfterSeconds.emplace());
    } else if (name == "--pbx") {
      pbxAddress = value;
      // Parsed here only to report a bad address by name; the text is parsed again after the loop,
      // where it therefore has to succeed.
      good = ParsePbxAddress(value).has_value();
    } else if (name == "--pbx-namespaces") {
      pbxCompanions.push_back(name);
      pbx.namespaces = ParsePbxNamespaces(value);
      good = pbx.namespaces.has_value();
    } else if (name == "--pbx-user" || name == "--pbx-password" || name == "--pbx-session" ||
               name == "--line-template") {
      pbxCompanions.push_back(name);
      // Only the chosen arm of the conditional is evaluated, so pbxPassword comes into being for
      // --pbx-password alone.
      std::string& field = name == "--pbx-user" ? pbx.httpUser
                           : name == "--pbx-session" ? pbx.sessionUser
                           : name == "--line-template" ? pbx.lineTemplate
                                                       : pbxPassword.emplace();
      field = value;
      // The session name and the line template must not be empty; the HTTP account and its
      // password may be.
      good = (name != "--pbx-session" && name != "--line-template") || !value.empty();
    } else {
      *error = "unknown option " + name;
      return std::nullopt;
    }
    if (!good) {
      // A password is never echoed, not even a bad one.
      *error = "bad value for " + name + (name == "--pbx-password" ? "" : ": " + value);
      return std::nullopt;
    }
  }
  if (options.providerPath.empty()) {
    *error = "--provider is missing";
    return std::nullopt;
  }
  if (options.script && options.shell) {
    *error = "--script and shell: one or the other";
    return std::nullopt;
  }
  // Tests whether the option was given, not its value, so "--drop-after 0" needs a call as well.
  if (options.dropAfterSeconds && !options.makeCall) {
    *error = "--drop-after needs --make-call";
    return std::nullopt;
  }
  // Names the companion that came first on the command line, which is why the names are kept and
  // not just a flag.
  if (!pbxAddress && !pbxCompanions.empty()) {
    *error = pbxCompanions.front() + " needs --pbx";
    return std::nullopt;
  }
  if (pbxAddress) {
    PbxSettings address = *ParsePbxAddress(*pbxAddress);
    // Only host and port are copied: the rest of address holds defaults, and assigning it whole
    // would wipe out the companions gathered above.
    pbx.host = address.host;
    pbx.port = address.port;
    // The command line wins over the environment. With neither, httpPassword keeps its initial
    // value.
    if (pbxPassword) {
      pbx.httpPassword = *pbxPassword;
    } else if (const char* fromEnvironment = std::getenv(kPbxPasswordVariable)) {
      pbx.httpPassword = fromEnvironment;
    }
    options.pbx = pbx;
  }
  return options;
}

}  // namespace tapihost
