// The command line of `tapihost`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"
#include "tapihost/cli_pbx_settings.h"

namespace tapihost {

struct CliCall {
  DWORD line = 0;
  std::u16string number;
};

struct CliOptions {
  std::string providerPath;  // or kRegisteredProvider
  DWORD providerId = 1;
  bool providerIdGiven = false;
  DWORD linesBase = 0;
  bool openAll = false;
  std::vector<DWORD> openLines;
  bool caps = false;
  double runSeconds = 0;
  std::optional<CliCall> makeCall;
  std::optional<double> dropAfterSeconds;
  // --pbx and its companions: the device settings written before the provider starts.
  std::optional<PbxSettings> pbx;
  // Steps after the options' own work: a script file ("-": standard input) or the shell.
  std::optional<std::string> script;
  bool shell = false;
  bool json = false;  // requests, completions, events and steps as JSON lines
  bool help = false;
};

// `--provider registered`: the provider registered in TAPI's provider list (tapihost
// add-provider), with its path and permanent id from there.
inline constexpr char kRegisteredProvider[] = "registered";

// The environment variable a PBX password may come from, so that it need not be on the command
// line (where other users of the machine can see it).
inline constexpr char kPbxPasswordVariable[] = "TAPIHOST_PBX_PASSWORD";

// The options, or nullopt with the reason in *error. Numbers are decimal or 0x-hexadecimal.
std::optional<CliOptions> ParseCliOptions(const std::vector<std::string>& args, std::string* error);

std::string CliUsage();

}  // namespace tapihost
