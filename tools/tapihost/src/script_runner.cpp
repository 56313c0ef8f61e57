/*
 * Feeds a script to the session line by line and stops at the first failing step or at one that
 * ends the session.
 */
#include "tapihost/script_runner.h"

#include <algorithm>

namespace tapihost {

ScriptResult RunScript(Session& session, std::istream& in, const std::string& name) {
  ScriptResult result;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const StepOutcome outcome = session.Run(line);
    if (outcome.failure) {
      // Clamped to the line's length, since substr throws for a start beyond it.
      const size_t start = std::min(line.find_first_not_of(" \t"), line.size());
      result.ok = false;
      result.reason = "script " + name + " line " + std::to_string(number) + ": " + line.substr(start) + ": " +
                      *outcome.failure;
      return result;
    }
    if (outcome.exit) break;
  }
  return result;
}

}  // namespace tapihost
