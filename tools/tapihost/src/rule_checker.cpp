/*
 * Follows the traffic between TAPI and a provider and collects each broken rule as text, without
 * stopping the run. Requests, lines and calls each have a small state machine, keyed by request id
 * or handle: some methods record what TAPI did, others check what the provider sent against that
 * state. Notifications may come from several threads, so one mutex guards all of the state. The
 * order of the calls matters: a request, line or call has to be announced before the provider can
 * speak of it. Finish comes last, as it reports requests still open, and Violations hands out a
 * copy.
 */
#include "tapihost/rule_checker.h"

#include "tapihost/names.h"

namespace tapihost {
namespace {

std::string HandleText(const void* handle) { return Hex(reinterpret_cast<DWORD_PTR>(handle), 1); }

std::string RequestText(DRV_REQUESTID id, const std::string& function) {
  return "request " + std::to_string(id) + (function.empty() ? "" : " (" + function + ")");
}

}  // namespace

// Lists the messages that must name a call; other messages may come with a null call handle.
bool IsCallMessage(DWORD message) {
  switch (message) {
    case LINE_CALLINFO:
    case LINE_CALLSTATE:
    case LINE_GATHERDIGITS:
    case LINE_GENERATE:
    case LINE_MONITORDIGITS:
    case LINE_MONITORMEDIA:
    case LINE_MONITORTONE:
    case LINE_CALLDEVSPECIFIC:
    case LINE_CALLDEVSPECIFICFEATURE:
      return true;
    default:
      return false;
  }
}

// Takes no lock itself: the caller must already hold mutex_.
void RuleChecker::Violate(std::string text) { violations_.push_back(std::move(text)); }

void RuleChecker::Negotiated(const std::string& call, DWORD low, DWORD high, DWORD version) {
  std::lock_guard lock(mutex_);
  // Both ends of the range are allowed.
  if (version < low || version > high)
    Violate(call + " agreed on version " + Hex(version) + " outside " + Hex(low) + ".." + Hex(high));
}

// ---- requests ------------------------------------------------------------------------------

void RuleChecker::RequestIssued(DRV_REQUESTID id, const std::string& function) {
  // Has to run before the provider's function is called. Otherwise a completion sent from another
  // thread would find no entry and be reported as one TAPI never asked for.
  std::lock_guard lock(mutex_);
  requests_[id] = Request{function};
}

// Called with what the provider's function returned. An asynchronous function returns its own
// request id when it has taken the request, or a negative error; any other value, zero included,
// breaks the rule.
void RuleChecker::RequestReturned(DRV_REQUESTID id, LONG result) {
  std::lock_guard lock(mutex_);
  Request& request = requests_[id];
  if (result == static_cast<LONG>(id)) {
    // A request that completed before its function returned stays Completed. Setting it back to
    // Pending would make Finish report it as never completed.
    if (request.state == RequestState::Running) request.state = RequestState::Pending;
    return;
  }
  if (result >= 0) {
    Violate(RequestText(id, request.function) + " returned " + ResultName(result) +
            ", neither its request id nor an error");
  } else if (request.completedEarly) {
    Violate(RequestText(id, request.function) + " completed with " + ResultName(request.result) +
            " although its function returned " + ResultName(result));
  }
  // The entry is kept as Failed, not erased, so a late completion is reported as following an
  // error and not as an unknown request.
  request.state = RequestState::Failed;
}

// May arrive before or after RequestReturned. For request 7, a completion while Running sets
// Completed, the return of 7 leaves that alone, and another completion is reported as the second
// one.
void RuleChecker::Completion(DRV_REQUESTID id, LONG result) {
  std::lock_guard lock(mutex_);
  auto it = requests_.find(id);
  if (it == requests_.end()) {
    Violate("completion (" + ResultName(result) + ") for request " + std::to_string(id) + " that TAPI never made");
    return;
  }
  Request& request = it->second;
  switch (request.state) {
    case RequestState::Running:
      // Allowed: the provider may finish before its function has returned. A second
      // completion then finds the request completed.
      request.completedEarly = true;
      request.result = result;
      request.state = RequestState::Completed;
      return;
    case RequestState::Pending:
      request.state = RequestState::Completed;
      request.result = result;
      return;
    case RequestState::Completed:
      Violate(RequestText(id, request.function) + " completed twice (" + ResultName(request.result) + ", then " +
              ResultName(result) + ")");
      return;
    case RequestState::Failed:
      Violate(RequestText(id, request.function) + " completed with " + ResultName(result) +
              " after its function returned an error");
      return;
  }
}

// ---- lines ---------------------------------------------------------------------------------

void RuleChecker::DeviceKnown(DWORD deviceId) {
  std::lock_guard lock(mutex_);
  devices_.insert(deviceId);
}

void RuleChecker::LineOpening(HTAPILINE htLine) {
  std::lock_guard lock(mutex_);
  // Set before the provider's open function runs, so events it sends from inside that function
  // belong to a known line.
  lines_[htLine] = LineState::Opening;
}

void RuleChecker::LineOpened(HTAPILINE htLine, bool success) {
  std::lock_guard lock(mutex_);
  // A failed open leaves the line Closed, so events that still arrive for its handle are reported.
  lines_[htLine] = success ? LineState::Open : LineState::Closed;
}

void RuleChecker::LineClosing(HTAPILINE htLine) {
  std::lock_guard lock(mutex_);
  // A line that is closing still accepts events; they are reported only once LineClosed has run,
  // after the close function returned.
  lines_[htLine] = LineState::Closing;
}

void RuleChecker::LineClosed(HTAPILINE htLine) {
  std::lock_guard lock(mutex_);
  lines_[htLine] = LineState::Closed;
}

// ---- calls ---------------------------------------------------------------------------------

void RuleChecker::CallKnown(HTAPICALL htCall) {
  std::lock_guard lock(mutex_);
  // Overwrites the old state, so a handle that is given out again after CallGone counts as known.
  calls_[htCall] = CallState::Known;
}

void RuleChecker::CallGone(HTAPICALL htCall) {
  std::lock_guard lock(mutex_);
  // The handle stays in the map so that a late event can be told from one for a call that never
  // existed.
  calls_[htCall] = CallState::Gone;
}

// ---- callbacks -----------------------------------------------------------------------------

void RuleChecker::CheckCallEvent(HTAPICALL htCall, DWORD message) {
  // A null handle is a violation only for messages about a call, and there is no state to look up
  // for it.
  if (htCall == nullptr) {
    if (IsCallMessage(message)) Violate(MessageName(message) + " without a call handle");
    return;
  }
  auto it = calls_.find(htCall);
  if (it == calls_.end())
    Violate(MessageName(message) + " for call " + HandleText(htCall) + " that TAPI does not know");
  else if (it->second == CallState::Gone)
    Violate(MessageName(message) + " for call " + HandleText(htCall) + " after TAPI let it go");
}

// The line and the call are checked independently, so one event can add two violations.
void RuleChecker::LineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1,
                            DWORD_PTR param2) {
  std::lock_guard lock(mutex_);
  // The dialog-instance messages name the provider, not a line.
  if (message != LINE_CREATEDIALOGINSTANCE && message != LINE_SENDDIALOGINSTANCEDATA) {
    auto it = lines_.find(htLine);
    if (it == lines_.end())
      Violate(MessageName(message) + " for line " + HandleText(htLine) + " that TAPI never opened");
    else if (it->second == LineState::Closed)
      Violate(MessageName(message) + " for line " + HandleText(htLine) + " after its lineClose returned");
  }
  // A new call has no TAPI handle yet: param2 must point to where TAPI writes it, and htCall must
  // be null. The usual call check is skipped because it would look for a call that is only now
  // being made.
  if (message == LINE_NEWCALL) {
    if (param2 == 0) Violate("LINE_NEWCALL without a place for TAPI's call handle");
    if (htCall != nullptr) Violate("LINE_NEWCALL names call " + HandleText(htCall) + " before TAPI gave it");
    return;
  }
  CheckCallEvent(htCall, message);
}

// tempId stays pending from here until LineCreateAnswered, and must be unique only for that time;
// afterwards the provider may use it again.
void RuleChecker::LineCreate(DWORD_PTR providerHandle, DWORD_PTR expectedHandle, DWORD_PTR tempId) {
  std::lock_guard lock(mutex_);
  if (providerHandle != expectedHandle)
    Violate("LINE_CREATE names provider handle " + Hex(providerHandle, 1) + " instead of " + Hex(expectedHandle, 1));
  if (!pendingTempIds_.insert(tempId).second)
    Violate("LINE_CREATE reuses temporary id " + Hex(tempId, 1) + " while it still waits for its device id");
}

void RuleChecker::LineCreateAnswered(DWORD_PTR tempId) {
  std::lock_guard lock(mutex_);
  pendingTempIds_.erase(tempId);
}

void RuleChecker::LineRemove(DWORD deviceId) {
  std::lock_guard lock(mutex_);
  // Only ids given to DeviceKnown count as known, so a device has to be announced there before its
  // removal is checked.
  if (devices_.count(deviceId) == 0) Violate("LINE_REMOVE for device " + std::to_string(deviceId) + " TAPI does not know");
}

void RuleChecker::Callback(const std::string& what) {
  // The lambda refers to the caller's string, so it is valid only during this call.
  Callback([&what] { return what; });
}

// ---- structures and shutdown ---------------------------------------------------------------

void RuleChecker::Structure(const std::string& call, const std::vector<std::string>& findings) {
  std::lock_guard lock(mutex_);
  for (const std::string& finding : findings) Violate(call + ": " + finding);
}

void RuleChecker::ShutdownReturned() {
  std::lock_guard lock(mutex_);
  shutDown_ = true;
}

void RuleChecker::Finish() {
  std::lock_guard lock(mutex_);
  // Makes a second call do nothing, so open requests are not listed twice.
  if (finished_) return;
  finished_ = true;
  // Running counts as open as well as Pending: its function has not returned and no completion
  // came.
  for (const auto& [id, request] : requests_)
    if (request.state == RequestState::Pending || request.state == RequestState::Running)
      Violate(RequestText(id, request.function) + " never completed");
}

std::vector<std::string> RuleChecker::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

}  // namespace tapihost
