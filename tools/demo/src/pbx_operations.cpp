#include "demo/pbx_operations.h"

#include <memory>
#include <regex>

namespace demo {
namespace {

// Operations that carry no step of the call: the provider's long poll and its keep-alive.
bool Routine(const std::string& operation) { return operation == "Poll" || operation == "Echo"; }

// The leaf elements of the operation's body: <name ...>value</name>, prefixes dropped.
std::string Parameters(const std::string& body) {
  static const std::regex kLeaf(R"(<(?:[\w.-]+:)?([\w.-]+)(?:\s[^>]*)?>([^<]+)</(?:[\w.-]+:)?\1>)");
  std::string text;
  for (auto it = std::sregex_iterator(body.begin(), body.end(), kLeaf); it != std::sregex_iterator(); ++it) {
    if (!text.empty()) text += ", ";
    text += (*it)[1].str() + "=" + (*it)[2].str();
  }
  return text;
}

}  // namespace

std::string DescribePbxOperation(const testpbx::LoggedRequest& request) {
  if (request.operation.empty()) return "(not a SOAP request) -> HTTP " + std::to_string(request.status);
  if (Routine(request.operation)) return {};
  // An Admin command may carry an account's password: only its name is shown.
  std::string text = request.operation + "(" + (request.operation == "Admin" ? "..." : Parameters(request.body)) + ")";
  if (request.fault) text += " -> fault: " + request.faultString;
  return text;
}

PbxOperationSource TestPbxOperations(const testpbx::TestPbx& pbx) {
  auto seen = std::make_shared<size_t>(pbx.RequestLog().size());
  return [&pbx, seen] {
    const std::vector<testpbx::LoggedRequest> log = pbx.RequestLog();
    std::vector<std::string> fresh;
    for (; *seen < log.size(); ++*seen) {
      std::string text = DescribePbxOperation(log[*seen]);
      if (!text.empty()) fresh.push_back(std::move(text));
    }
    return fresh;
  };
}

}  // namespace demo
