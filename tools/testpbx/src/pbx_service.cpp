/*
 * Answers one parsed SOAP request: Handle looks up the operation by name, and its handler reads
 * the parameters by position, calls PbxState and writes the results through a ResponseWriter.
 * Operations set to be ignored get a success answer before any handler runs. Failures come back
 * from the state as a CallOutcome, a false or a poll kind; they turn into SOAP faults, or into a
 * return of 0 or false where the operation can express a refusal that way.
 */
#include "pbx_service.h"

#include <algorithm>
#include <string_view>

#include "soap_response.h"

namespace testpbx {
namespace {

// Upper limit for the configured poll hold: 90000 ms is cut to 60000, which leaves 5 s before the
// client's own limit of 65 s.
constexpr std::chrono::milliseconds kMaxHold{60000};

// The parameters cn, e164 and h323 from `first` on, nil read as empty.
Party PartyAt(const SoapRequest& request, size_t first) {
  return Party{request.Str(first).value_or(""), request.Str(first + 1).value_or(""),
               request.Str(first + 2).value_or(""), {}};
}

// Done gives nullopt, which tells the caller to go on and write its results. Callers that report a
// missing destination as a plain return value must sort out NoDestination before they come here.
std::optional<Answer> CallFault(CallOutcome outcome, std::string_view operation) {
  switch (outcome) {
    case CallOutcome::UnknownCall:
      return SoapFault("soap:Client", "unknown call handle");
    case CallOutcome::UnknownUser:
      return SoapFault("soap:Client", "unknown user handle");
    case CallOutcome::WrongState:
      return SoapFault("soap:Client", std::string(operation) + " not possible in the call's state");
    case CallOutcome::NoDestination:
      return SoapFault("soap:Client", "no such destination");
    case CallOutcome::Done:
      break;
  }
  return std::nullopt;
}

}  // namespace

// The fault flag is what lets WriteAnswer tell this 500 from a plain one and keep it as XML. The
// string is moved last because the envelope is built from it first.
Answer SoapFault(std::string_view code, std::string faultString) {
  Answer answer;
  answer.status = 500;
  answer.body = FaultEnvelope(code, faultString);
  answer.fault = true;
  answer.faultString = std::move(faultString);
  return answer;
}

// The body stays empty, since WriteCutOff supplies the beginning of a document itself.
Answer CutOff() {
  Answer answer;
  answer.cutOff = true;
  return answer;
}

// Both the state and the configuration are held by reference, so they must outlive the service;
// configuration values are read anew for each request.
PbxService::PbxService(PbxState& state, const Config& config)
    : state_(state), config_(config), admin_(state) {}

ResponseWriter PbxService::Writer(const SoapRequest& request) const {
  const std::string& ns =
      request.operation->secondNamespace ? config_.secondNamespace : config_.methodNamespace;
  return ResponseWriter(ns, config_.methodNamespace, request.operation->name);
}

Answer PbxService::Ok(ResponseWriter& writer) {
  Answer answer;
  answer.body = writer.Finish();
  return answer;
}

Answer PbxService::Handle(const SoapRequest& request) {
  using Handler = Answer (PbxService::*)(const SoapRequest&);
  // The names must match the operation names of the interface exactly; an operation without an
  // entry here falls through to the "not supported" fault.
  static const std::pair<std::string_view, Handler> handlers[] = {
      {"Initialize", &PbxService::Initialize}, {"End", &PbxService::End},
      {"Echo", &PbxService::Echo},             {"Version", &PbxService::Version},
      {"UserInitialize", &PbxService::UserInitialize},
      {"UserEnd", &PbxService::UserEnd},       {"Admin", &PbxService::Admin},
      {"FindUser", &PbxService::FindUser},     {"Poll", &PbxService::Poll},
      {"UserCall", &PbxService::UserCall},     {"UserPickup", &PbxService::UserPickup},
      {"UserRedirect", &PbxService::UserRedirect},
      {"UserClear", &PbxService::UserClear},   {"UserConnect", &PbxService::UserConnect},
      {"UserHold", &PbxService::UserHold},     {"UserRetrieve", &PbxService::UserRetrieve},
      {"UserTransfer", &PbxService::UserTransfer},
  };
  // Checked before the dispatch, so that an ignored operation reports success and leaves the calls
  // untouched.
  if (std::optional<Answer> ignored = IgnoredAnswer(request)) return *ignored;
  for (const auto& [name, handler] : handlers) {
    if (name == request.operation->name) return (this->*handler)(request);
  }
  // Operations of the interface that no client of ours sends: checked, then refused.
  return SoapFault("soap:Server", std::string(request.operation->name) + " not supported");
}

// Only the operations in this table can be ignored. UserClear, for example, is not listed, so
// naming it in IgnoreOperation has no effect and it is still carried out.
std::optional<Answer> PbxService::IgnoredAnswer(const SoapRequest& request) {
  enum class Result { None, True, Zero };
  static const std::pair<std::string_view, Result> ignorable[] = {
      {"UserHold", Result::None},    {"UserRetrieve", Result::None},
      {"UserConnect", Result::None}, {"UserTransfer", Result::None},
      {"UserRedirect", Result::True}, {"UserPickup", Result::Zero},
  };
  const std::string_view name = request.operation->name;
  auto found = std::find_if(std::begin(ignorable), std::end(ignorable),
                            [&](const auto& entry) { return entry.first == name; });
  // The table is searched first, so the state's lock is taken only for operations that can be
  // ignored at all.
  if (found == std::end(ignorable) || !state_.Ignored(name)) return std::nullopt;
  ResponseWriter writer = Writer(request);
  if (found->second == Result::True) writer.Bool("return", true);
  // A pickup has no handle to give without a call.
  if (found->second == Result::Zero) writer.Int("return", 0);
  return Ok(writer);
}

Answer PbxService::Initialize(const SoapRequest& request) {
  SessionKey session = state_.OpenSession(request.Str(0).value_or(""), request.Str(1).value_or(""));
  ResponseWriter writer = Writer(request);
  writer.Int("return", session.number).Int("key", session.key);
  return Ok(writer);
}

Answer PbxService::End(const SoapRequest& request) {
  if (!state_.EndSession(request.Int(0))) return SoapFault("soap:Client", "unknown session");
  ResponseWriter writer = Writer(request);
  return Ok(writer);
}

Answer PbxService::Echo(const SoapRequest& request) {
  // A stale or wrong session is answered with 0, which the client takes as a lost PBX.
  int32_t session = request.Int(0);
  ResponseWriter writer = Writer(request);
  writer.Int("return", state_.SessionMatches(session, request.Int(1)) ? session : 0);
  return Ok(writer);
}

Answer PbxService::Version(const SoapRequest& request) {
  ResponseWriter writer = Writer(request);
  writer.Int("WSDLVersion", config_.wsdlVersion)
      .String("GatekeeperID", config_.gatekeeperId)
      .String("Location", config_.location)
      .String("FirmwareVersion", config_.firmwareVersion)
      .String("SerialNumber", config_.serialNumber);
  return Ok(writer);
}

Answer PbxService::UserInitialize(const SoapRequest& request) {
  // An unknown session or user gives handle 0, which goes out as a normal return value and not as
  // a fault.
  int32_t handle = state_.OpenUserHandle(request.Int(0), request.Str(1).value_or(""));
  ResponseWriter writer = Writer(request);
  writer.Int("return", handle);
  return Ok(writer);
}

Answer PbxService::UserEnd(const SoapRequest& request) {
  if (!state_.CloseUserHandle(request.Int(0))) return SoapFault("soap:Client", "unknown user handle");
  ResponseWriter writer = Writer(request);
  return Ok(writer);
}

Answer PbxService::Admin(const SoapRequest& request) {
  // Only an absent command is refused here; an empty one is passed on to the admin commands.
  if (!request.Str(0)) return SoapFault("soap:Client", "Admin without a command");
  AdminAnswer answer = admin_.Run(*request.Str(0));
  // Depending on the configuration a refused command is either a SOAP fault with the reason or a
  // normal answer carrying the command's text.
  if (answer.refused && config_.adminRefusal == Config::AdminRefusal::SoapFault)
    return SoapFault("soap:Server", "Admin refused: " + answer.reason);
  ResponseWriter writer = Writer(request);
  writer.String("return", answer.text);
  return Ok(writer);
}

Answer PbxService::FindUser(const SoapRequest& request) {
  // Parameters 1 to 3 are cn, h323 and e164, with h323 before e164, unlike the order PartyAt
  // reads. A count of 0 is accepted and yields an empty list.
  if (request.Int(4) < 0) return SoapFault("soap:Client", "negative count");
  std::vector<User> users =
      state_.FindUsers(request.Str(1).value_or(""), request.Str(2).value_or(""),
                       request.Str(3).value_or(""), request.Int(4), request.Int(5) != 0);
  std::vector<UserRecord> records;
  records.reserve(users.size());
  for (User& user : users) records.push_back(UserRecord{std::move(user), false});
  ResponseWriter writer = Writer(request);
  writer.Users("return", records);
  return Ok(writer);
}

Answer PbxService::Poll(const SoapRequest& request) {
  // The client gives up on a poll after 65 s: the hold always ends before that.
  PollOutcome outcome =
      state_.Poll(request.Int(0), std::min<std::chrono::milliseconds>(config_.pollHold, kMaxHold));
  // An unknown session is the client's error, a dropped one the server's, and an aborted poll gets
  // no complete answer at all.
  switch (outcome.kind) {
    case PollOutcome::Kind::UnknownSession:
      return SoapFault("soap:Client", "unknown session");
    case PollOutcome::Kind::Dropped:
      return SoapFault("soap:Server", "session dropped");
    case PollOutcome::Kind::Aborted:
      return CutOff();
    case PollOutcome::Kind::Records:
      break;
  }
  // The state ends the initial list with a marker record. It is taken out here when the
  // configuration wants none, so the state need not know about that setting.
  if (!config_.endInitialList)
    std::erase_if(outcome.records, [](const UserRecord& record) { return record.endOfList; });
  ResponseWriter writer = Writer(request);
  writer.AnyInfo("return", outcome.records, outcome.calls);
  return Ok(writer);
}

// Serves the operations whose success has nothing to return: the answer is then just an empty
// response element.
Answer PbxService::Outcome(const SoapRequest& request, CallOutcome outcome) {
  if (std::optional<Answer> fault = CallFault(outcome, request.operation->name)) return *fault;
  ResponseWriter writer = Writer(request);
  return Ok(writer);
}

// A destination or a ringing call that cannot be found is a refused call (return 0), not a
// malformed request.
Answer PbxService::UserCall(const SoapRequest& request) {
  CallResult result = state_.UserCall(request.Int(0), PartyAt(request, 1));
  // NoDestination comes with handle 0, so it skips the fault and is written below as a return of
  // 0; an unknown user handle still faults.
  if (result.outcome != CallOutcome::NoDestination) {
    if (std::optional<Answer> fault = CallFault(result.outcome, "UserCall")) return *fault;
  }
  ResponseWriter writer = Writer(request);
  writer.Int("return", result.handle);
  return Ok(writer);
}

Answer PbxService::UserPickup(const SoapRequest& request) {
  // An empty cn together with call 0 asks for whatever rings at another user.
  CallResult result =
      state_.UserPickup(request.Int(0), request.Str(1).value_or(""), request.Int(2));
  if (result.outcome != CallOutcome::NoDestination) {
    if (std::optional<Answer> fault = CallFault(result.outcome, "UserPickup")) return *fault;
  }
  ResponseWriter writer = Writer(request);
  writer.Int("return", result.handle);
  return Ok(writer);
}

Answer PbxService::UserRedirect(const SoapRequest& request) {
  CallOutcome outcome = state_.UserRedirect(request.Int(0), PartyAt(request, 1));
  // Only an unknown leg is a fault. A missing destination or a wrong state is answered with false,
  // and CallFault has a value for UnknownCall, so the dereference holds.
  if (outcome == CallOutcome::UnknownCall) return *CallFault(outcome, "UserRedirect");
  ResponseWriter writer = Writer(request);
  writer.Bool("return", outcome == CallOutcome::Done);
  return Ok(writer);
}

Answer PbxService::UserClear(const SoapRequest& request) {
  // The second parameter is the release cause, passed on as the client sent it.
  return Outcome(request, state_.UserClear(request.Int(0), request.Int(1)));
}

Answer PbxService::UserConnect(const SoapRequest& request) {
  return Outcome(request, state_.UserConnect(request.Int(0)));
}

Answer PbxService::UserHold(const SoapRequest& request) {
  return Outcome(request, state_.UserHold(request.Int(0)));
}

Answer PbxService::UserRetrieve(const SoapRequest& request) {
  return Outcome(request, state_.UserRetrieve(request.Int(0)));
}

Answer PbxService::UserTransfer(const SoapRequest& request) {
  return Outcome(request, state_.UserTransfer(request.Int(0), request.Int(1)));
}

}  // namespace testpbx
