// A person's (or a script's) session with a provider under the host: steps such as
// "make 201 202", "wait OFFERING on 202", "answer" run one at a time, each a TSPI request
// through the host's checked path, addressed by line and call as a person names them.
//
// Lines: "#3" is device id 3; otherwise the line whose address is the text ("201"), whose name
// is the text or starts with it as a word ("Alice", "Alice (201)"), and last a plain device id.
// Lines that do not resolve are read again (names come with the PBX's first answer), for at
// most the session's bound. Calls: a TAPI call handle as the host prints it ("0x7c10001"), a
// line (its newest call that is not IDLE, else its newest), a line and states ("201:onhold":
// the line's newest call in one of them), or nothing: the current call, the last call a step
// made, named, picked up or found.
//
// Every wait is bounded. A wait for a call state succeeds at once when the call already is in
// it, or was since the last request step began; a wait for an event looks at the events since
// the last request step began (or since the event the previous event wait found).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tapihost/host.h"

namespace tapihost {

// What a session tells besides the host's own trace and records, and how it names lines and
// calls in what it tells.
class SessionOutput {
 public:
  virtual ~SessionOutput() = default;
  virtual std::string LineName(DWORD deviceId) { return "line " + std::to_string(deviceId); }
  virtual std::string CallName(HTAPICALL htCall);  // "call 0x7c10001"
  // A request about to be made ("line 1: lineAnswer(call 0x7c10002)"), and once it was made.
  virtual void Requesting(const std::string&) {}
  virtual void Requested(const std::string&, const AsyncRequest&) {}
  virtual void StepStarted(int number, const std::string& text) = 0;
  // What a step found out (a call's handle, caps, status), one line each.
  virtual void Show(const std::string& text) = 0;
  // `failure` is null when the step worked.
  virtual void StepEnded(int number, const std::string& text, const std::string* failure) = 0;
};

// nullopt: the step worked; else why not.
using Failure = std::optional<std::string>;

// A request as the session names it: "<line>: <function>(<call>, <argument>)".
struct RequestText {
  const char* function;  // "lineAnswer"
  DWORD deviceId;
  HTAPICALL htCall = nullptr;  // none for a request on a line
  std::string argument = {};   // "\"202\"", shown after the call
};

struct StepOutcome {
  Failure failure;
  bool exit = false;  // "exit" or "quit": the session ends
};

class Session {
 public:
  // `bound` limits each wait for the provider (a completion, a line coming into service) and
  // is the default of `wait`.
  Session(Host& host, SessionOutput& output, std::chrono::milliseconds bound = std::chrono::milliseconds(10000));

  // Runs one line of steps text: blank lines and "# comments" do nothing.
  StepOutcome Run(const std::string& line);
  int StepsRun() const { return stepNumber_; }

  // A line's names as its capabilities give them.
  struct LineNames {
    DWORD deviceId = 0;
    std::string address;
    std::string name;
  };
  // Every line not removed, its names read again from the provider.
  const std::vector<LineNames>& ReadLineNames();
  // For completion: every name a line answers to (addresses and names as last read).
  std::vector<std::string> LineWords() const;

  // ---- what steps use ----
  Host& host() { return host_; }
  std::chrono::milliseconds bound() const { return bound_; }
  void Show(const std::string& text) { output_.Show(text); }

  // The device id the text names, or why none.
  Failure Line(const std::string& text, DWORD* deviceId);
  // As Line, and the line must be open.
  Failure OpenLine(const std::string& text, DWORD* deviceId);
  // The call the text names (empty: the current call), which becomes the current call.
  Failure Call(const std::string& text, CallEntry* call);

  std::string LineName(DWORD deviceId) { return output_.LineName(deviceId); }
  std::string CallName(HTAPICALL htCall) { return output_.CallName(htCall); }
  // Tells of the request, makes it with `issue` and waits for its completion: the failure
  // names the request and its result.
  Failure Request(const RequestText& what, const std::function<AsyncRequest()>& issue);
  // As Request, for a request that may make a call: the new call is shown and becomes current.
  Failure NewCall(const RequestText& what, const std::function<MakeCallResult()>& issue);
  // Waits (bounded) until the line offers lineMakeCall: a line is in service once the provider
  // has its PBX user's state. Not in time is no failure: the request that follows says why.
  void AwaitInService(DWORD deviceId);
  // `wait`: call states or an event, on a line, a call or (empty) the current call / any line.
  Failure Wait(const std::string& what, const std::string& target, std::chrono::milliseconds timeout);

 private:
  std::optional<DWORD> FindLine(const std::string& text) const;
  // The line's newest call that is not IDLE, else its newest; or its newest in one of the states.
  std::optional<CallEntry> NewestCallOn(DWORD deviceId) const;
  std::optional<CallEntry> NewestCallOn(DWORD deviceId, DWORD states) const;
  DWORD StateOf(HTAPICALL htCall) const;
  Failure WaitForState(DWORD states, const std::string& target, std::chrono::milliseconds timeout);
  Failure WaitForMessage(DWORD message, const std::string& target, std::chrono::milliseconds timeout);
  // The filter part "is on the target": the line's device or the call; anything when empty.
  Failure Target(const std::string& target, bool callByDefault, RecordFilter* onTarget, std::string* text);
  void MakeCurrent(HTAPICALL htCall) { current_ = htCall; }
  std::string Describe(const RequestText& what);
  Failure Completed(const std::string& what, const AsyncRequest& request);

  Host& host_;
  SessionOutput& output_;
  std::chrono::milliseconds bound_;
  std::vector<LineNames> lines_;
  HTAPICALL current_ = nullptr;
  uint64_t eventCursor_ = 0;
  int stepNumber_ = 0;
};

}  // namespace tapihost
