// A script: steps, one a line, run in order by a session; the first step that fails ends it.
#pragma once

#include <istream>
#include <string>

#include "tapihost/session.h"

namespace tapihost {

struct ScriptResult {
  bool ok = true;
  // When a step failed: "script demo.steps line 7: answer 202: <why>", one line.
  std::string reason;
};

ScriptResult RunScript(Session& session, std::istream& in, const std::string& name);

}  // namespace tapihost
