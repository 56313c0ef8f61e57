// The Admin commands the PBX understands: <trace-off/>, <show><user cn=".."/></show> (the user
// with its call diversions), <add-attrib> and <del-attrib> of diversions (cd elements), and the
// <client cn=".."> wrapper of a user's own commands. The answer is an XML text; a command that
// is refused (unknown, for no such user, or refused on request) gets <error reason=".."/>, which
// the service may carry as a SOAP fault instead. Every command is logged as received.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pbx_state.h"

namespace testpbx {

// An Admin command's answer; a refusal's text is its <error/> element.
struct AdminAnswer {
  std::string text;
  bool refused = false;
  std::string reason;  // of a refusal
};

class AdminCommands {
 public:
  explicit AdminCommands(PbxState& state) : state_(state) {}

  AdminAnswer Run(std::string_view command);
  // Refuses commands of that root element name while on.
  void Refuse(std::string_view name, bool on);

  // The user's diversions as cd element texts, in the order they were added.
  std::vector<std::string> Diversions(std::string_view cn) const;
  void SetDiversions(std::string_view cn, std::vector<std::string> cds);
  std::vector<std::string> Log() const;

 private:
  AdminAnswer Execute(std::string_view command);
  AdminAnswer Show(std::string_view cn);
  AdminAnswer ChangeDiversions(std::string_view cn, const std::vector<std::string>& cds, bool add);

  PbxState& state_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>> diversions_;  // by folded cn, as XML texts
  std::vector<std::string> log_;
  std::set<std::string, std::less<>> refused_;  // command names
};

}  // namespace testpbx
