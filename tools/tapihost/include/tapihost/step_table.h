// The steps a session runs, by name: what each takes, what it does, and its handler. The
// session's "help" is made from this table, and the shell completes step names from it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tapihost/session.h"

namespace tapihost {

using StepArgs = std::vector<std::string>;

struct StepSpec {
  const char* name;
  const char* usage;  // the arguments, "<line> <number>"
  const char* help;   // one line
  size_t minArgs;
  size_t maxArgs;
  // The step asks something of the provider: event waits look at what came since it began.
  bool request;
  // The session ends after it (exit, quit).
  bool ends;
  Failure (*run)(Session& session, const StepArgs& args);
};

const std::vector<StepSpec>& Steps();
// nullptr when no step has that name.
const StepSpec* FindStep(std::string_view name);
// "  make <line> <number>   lineMakeCall from the line" for every step.
std::vector<std::string> StepHelp();

}  // namespace tapihost
