// TAPI's rules for a provider, checked on their own, apart from the host's bookkeeping: the host
// tells the checker what it did and what the provider sent, and the checker keeps the list of
// violations.
//
//   - every asynchronous request completes exactly once; a request whose function returned an
//     error completes never; a completion for an id TAPI never gave is a violation;
//   - no event for a line that is not open (before lineOpen, after lineClose returned);
//   - no call event for a call TAPI does not know (before its LINE_NEWCALL, after lineCloseCall
//     returned, after its lineMakeCall failed);
//   - LINE_CREATE names TAPI's provider handle and does not reuse a temporary id that is still
//     waiting for its providerCreateLineDevice; LINE_REMOVE names a known device;
//   - no callback after providerShutdown returned;
//   - every variable-size structure is well formed (findings of the structure checker).
#pragma once

#include <concepts>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/tspi.h"

namespace tapihost {

class RuleChecker {
 public:
  // ---- version negotiation: the agreed version lies in the range TAPI offered ----
  void Negotiated(const std::string& call, DWORD low, DWORD high, DWORD version);

  // ---- asynchronous requests ----
  void RequestIssued(DRV_REQUESTID id, const std::string& function);
  void RequestReturned(DRV_REQUESTID id, LONG result);
  void Completion(DRV_REQUESTID id, LONG result);

  // ---- lines: opening covers the lineOpen call itself, closing the lineClose call ----
  void DeviceKnown(DWORD deviceId);
  void LineOpening(HTAPILINE htLine);
  void LineOpened(HTAPILINE htLine, bool success);
  void LineClosing(HTAPILINE htLine);
  void LineClosed(HTAPILINE htLine);

  // ---- calls ----
  void CallKnown(HTAPICALL htCall);
  void CallGone(HTAPICALL htCall);  // lineCloseCall returned, or its lineMakeCall failed

  // ---- callbacks ----
  void LineEvent(HTAPILINE htLine, HTAPICALL htCall, DWORD message, DWORD_PTR param1, DWORD_PTR param2);
  void LineCreate(DWORD_PTR providerHandle, DWORD_PTR expectedHandle, DWORD_PTR tempId);
  void LineCreateAnswered(DWORD_PTR tempId);
  void LineRemove(DWORD deviceId);
  // Any callback, for the shutdown rule. Callbacks come on the provider's hot paths: the
  // overload with a describer builds its text only for a violation.
  void Callback(const std::string& what);
  template <std::invocable Describe>
  void Callback(const Describe& describe) {
    std::lock_guard lock(mutex_);
    if (shutDown_) Violate(describe() + " after providerShutdown returned");
  }

  // ---- structures and shutdown ----
  // Each finding becomes a violation "call: finding".
  void Structure(const std::string& call, const std::vector<std::string>& findings);
  void ShutdownReturned();
  // Requests still waiting count from here on as never completed.
  void Finish();

  std::vector<std::string> Violations() const;

 private:
  enum class RequestState { Running, Pending, Completed, Failed };
  struct Request {
    std::string function;
    RequestState state = RequestState::Running;
    bool completedEarly = false;  // completed before its function returned
    LONG result = 0;
  };
  enum class LineState { Opening, Open, Closing, Closed };
  enum class CallState { Known, Gone };

  void Violate(std::string text);  // mutex_ held
  void CheckCallEvent(HTAPICALL htCall, DWORD message);

  mutable std::mutex mutex_;
  std::map<DRV_REQUESTID, Request> requests_;
  // Looked up for every event: hashed, as nothing walks them in order.
  std::unordered_map<HTAPILINE, LineState> lines_;
  std::unordered_map<HTAPICALL, CallState> calls_;
  std::set<DWORD> devices_;
  std::set<DWORD_PTR> pendingTempIds_;
  bool shutDown_ = false;
  bool finished_ = false;
  std::vector<std::string> violations_;
};

// Messages that concern one call and must name a call TAPI knows.
bool IsCallMessage(DWORD message);

}  // namespace tapihost
