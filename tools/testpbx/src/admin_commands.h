// The Admin commands the PBX understands: <trace-off/>, <show><user cn=".."/></show> (the user
// with its call diversions), <add-attrib> and <del-attrib> of diversions (cd elements), and the
// <client cn=".."> wrapper. The answer is an XML text; unknown commands get <error/>.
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

 private:
  std::string Show(std::string_view cn);
  std::string ChangeDiversions(std::string_view cn, const std::vector<std::string>& cds, bool add);

  PbxState& state_;
  std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> diversions_;  // by cn, as XML texts
};

}  // namespace testpbx
