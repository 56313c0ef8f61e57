// The Admin commands the PBX understands: <trace-off/>, <show><user cn=".."/></show> (the user
// with its call diversions), <add-attrib> and <del-attrib> of diversions (cd elements), and the
// <client cn=".."> wrapper of a user's own commands. The answer is an XML text; unknown commands
// get <error/>. Every command is logged as received.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "pbx_state.h"

namespace testpbx {

class AdminCommands {
 public:
  explicit AdminCommands(PbxState& state) : state_(state) {}

  std::string Run(std::string_view command);

  // The user's diversions as cd element texts, in the order they were added.
  std::vector<std::string> Diversions(std::string_view cn) const;
  void SetDiversions(std::string_view cn, std::vector<std::string> cds);
  std::vector<std::string> Log() const;

 private:
  std::string Execute(std::string_view command);
  std::string Show(std::string_view cn);
  std::string ChangeDiversions(std::string_view cn, const std::vector<std::string>& cds, bool add);

  PbxState& state_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> diversions_;  // by folded cn, as XML texts
  std::vector<std::string> log_;
};

}  // namespace testpbx
