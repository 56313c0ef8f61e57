// Carries out one checked SOAP request against the PBX's state and writes its answer.
#pragma once

#include <string>

#include "admin_commands.h"
#include "pbx_state.h"
#include "soap_request.h"
#include "testpbx/test_pbx.h"

namespace testpbx {

struct Answer {
  int status = 200;
  std::string body;
  bool fault = false;
  std::string faultString;
  bool cutOff = false;  // close the connection in the middle of the body
};

Answer SoapFault(std::string_view code, std::string faultString);
// An answer whose connection is cut in the middle of the body (the PBX went away).
Answer CutOff();

class PbxService {
 public:
  PbxService(PbxState& state, const Config& config);

  Answer Handle(const SoapRequest& request);
  AdminCommands& admin() { return admin_; }
  const AdminCommands& admin() const { return admin_; }

 private:
  ResponseWriter Writer(const SoapRequest& request) const;
  static Answer Ok(ResponseWriter& writer);

  Answer Initialize(const SoapRequest& request);
  Answer End(const SoapRequest& request);
  Answer Echo(const SoapRequest& request);
  Answer Version(const SoapRequest& request);
  Answer UserInitialize(const SoapRequest& request);
  Answer UserEnd(const SoapRequest& request);
  Answer Admin(const SoapRequest& request);
  Answer FindUser(const SoapRequest& request);
  Answer Poll(const SoapRequest& request);
  Answer UserCall(const SoapRequest& request);
  Answer UserPickup(const SoapRequest& request);
  Answer UserRedirect(const SoapRequest& request);
  Answer UserClear(const SoapRequest& request);
  Answer UserConnect(const SoapRequest& request);
  Answer UserHold(const SoapRequest& request);
  Answer UserRetrieve(const SoapRequest& request);
  Answer UserTransfer(const SoapRequest& request);
  // The success answer of an operation that TestPbx::IgnoreOperation named; nullopt when the
  // operation is carried out.
  std::optional<Answer> IgnoredAnswer(const SoapRequest& request);
  // The answer of a call operation without results: empty, or the fault its outcome names.
  Answer Outcome(const SoapRequest& request, CallOutcome outcome);

  PbxState& state_;
  const Config& config_;
  AdminCommands admin_;
};

}  // namespace testpbx
