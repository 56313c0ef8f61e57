#include "demo/call_tour.h"

#include <algorithm>
#include <thread>

#include "demo/two_columns.h"
#include "tapihost/names.h"

namespace demo {
namespace {

using tapihost::AsyncRequest;
using tapihost::Record;
using tapihost::RecordKind;

// Events that trail a step (call information, the PBX's next poll) are given this long to
// arrive, so that they are shown with the step that caused them.
constexpr std::chrono::milliseconds kSettle{300};
// How long a side whose far end hung up is given to be ended by the PBX before it is dropped.
constexpr char kFarEndGraceMs[] = "1000";
constexpr size_t kTapiWidth = 60;
constexpr char kIndent[] = "   ";

// A line as the session's steps name it: by device id, whatever its address.
std::string Ref(const TourLine& line) { return "#" + std::to_string(line.deviceId); }

}  // namespace

CallTour::CallTour(tapihost::Host& host, std::map<DWORD, std::string> lineNames, PbxOperationSource pbx, Print print,
                   std::chrono::milliseconds wait)
    : host_(host),
      session_(host, *this, wait),
      pbx_(std::move(pbx)),
      print_(std::move(print)),
      lineNames_(std::move(lineNames)) {}

TourResult CallTour::Run(const TourLine& a, const TourLine& b, const TourLine& c) {
  if (pbx_) pbx_();  // what came before the tour is not part of it
  print_(TwoColumns({"TAPI: requests (->) and events"},
                    {pbx_ ? "PBX: operations asked of it (polls left out)" : "PBX: (not visible from here)"},
                    kTapiWidth, kIndent)
             .front());
  print_("");

  const std::string A = Ref(a), B = Ref(b), C = Ref(c);
  const bool made = Step(a.name + " calls " + b.number, [&] {
    return RunSteps({"make " + A + " " + b.number, "wait OFFERING|ACCEPTED on " + B, "wait RINGBACK on " + A});
  });
  const bool answered = made && Step(b.name + " answers", [&] {
    return RunSteps({"answer " + B, "wait CONNECTED on " + B, "wait CONNECTED on " + A});
  });
  if (answered) {
    const bool held =
        Step(a.name + " puts the call on hold", [&] { return RunSteps({"hold " + A, "wait ONHOLD on " + A}); });
    if (held)
      Step(a.name + " retrieves it", [&] { return RunSteps({"unhold " + A, "wait CONNECTED on " + A}); });
    else
      Skip(a.name + " retrieves it", "the call is not on hold");
    const bool transferred = Step(a.name + " transfers " + b.name + " to " + c.number, [&] {
      return RunSteps({"blind-transfer " + A + " " + c.number, "wait IDLE on " + A, "wait OFFERING|ACCEPTED on " + C});
    });
    // Bob's side may have stayed CONNECTED all along: a wait for a state the call has succeeds.
    const bool answeredC = transferred && Step(c.name + " answers", [&] {
                             return RunSteps({"answer " + C, "wait CONNECTED on " + C, "wait CONNECTED on " + B});
                           });
    if (!transferred) Skip(c.name + " answers", "the call was not transferred");
    if (answeredC)
      Step(c.name + " hangs up; " + b.name + "'s side ends too", [&] { return HangUp(c, b); });
    else if (transferred)
      Step(b.name + " hangs up; the offer to " + c.name + " ends", [&] { return HangUp(b, c); });
    else
      Step(a.name + " hangs up; " + b.name + "'s side ends too", [&] { return HangUp(a, b); });
  } else {
    Skip("the rest of the call", made ? "the call was not answered" : "there is no call");
  }
  CleanUp({a.deviceId, b.deviceId, c.deviceId});
  return result_;
}

// ---- steps ----

bool CallTour::Step(const std::string& title, const std::function<Failure()>& body) {
  const uint64_t mark = host_.LastRecord();
  issued_.clear();
  const Failure failure = body();
  std::this_thread::sleep_for(kSettle);
  print_(std::to_string(++stepNumber_) + ". " + title);
  const std::vector<std::string> pbx = pbx_ ? pbx_() : std::vector<std::string>();
  for (const std::string& row : TwoColumns(TapiColumn(mark), pbx, kTapiWidth, kIndent)) print_(row);
  print_(failure ? std::string(kIndent) + "FAILED: " + *failure : std::string(kIndent) + "ok");
  print_("");
  ++(failure ? result_.failed : result_.worked);
  return !failure;
}

void CallTour::Skip(const std::string& title, const std::string& reason) {
  print_(std::to_string(++stepNumber_) + ". " + title);
  print_(std::string(kIndent) + "skipped: " + reason);
  print_("");
  ++result_.skipped;
}

CallTour::Failure CallTour::RunSteps(const std::vector<std::string>& steps) {
  for (const std::string& step : steps)
    if (Failure failure = session_.Run(step).failure) return failure;
  return std::nullopt;
}

// The other side is told its far end left. The PBX may end that side too (IDLE follows at
// once); else it drops its call as an application would.
CallTour::Failure CallTour::HangUp(const TourLine& line, const TourLine& other) {
  const std::string L = Ref(line), O = Ref(other);
  if (Failure failure = RunSteps({"drop " + L, "wait IDLE on " + L, "wait DISCONNECTED|IDLE on " + O}))
    return failure;
  if (!session_.Run("wait IDLE on " + O + " " + kFarEndGraceMs).failure) return std::nullopt;
  return RunSteps({"drop " + O, "wait IDLE on " + O});
}

// Whatever a failed step left on the tour's lines is dropped, and every call there is closed,
// as TAPI does when its application lets the calls go.
void CallTour::CleanUp(const std::vector<DWORD>& lines) {
  std::vector<tapihost::CallEntry> calls, left;
  for (const tapihost::CallEntry& call : host_.Calls()) {
    if (call.closed || std::find(lines.begin(), lines.end(), call.deviceId) == lines.end()) continue;
    calls.push_back(call);
    if (LastState(call.htCall) != LINECALLSTATE_IDLE) left.push_back(call);
  }
  if (!left.empty()) {
    Step("clean-up: the calls that are left are dropped", [&]() -> Failure {
      for (const tapihost::CallEntry& call : left) {
        const std::string handle = tapihost::Hex(reinterpret_cast<DWORD_PTR>(call.htCall), 1);
        if (Failure failure = RunSteps({"drop " + handle, "wait IDLE on " + handle})) return failure;
      }
      return std::nullopt;
    });
  }
  for (const tapihost::CallEntry& call : calls) host_.CloseCall(call.hdCall);
}

DWORD CallTour::LastState(HTAPICALL htCall) const {
  DWORD state = 0;
  for (const Record& r : host_.Records())
    if (r.kind == RecordKind::LineEvent && r.message == LINE_CALLSTATE && r.htCall == htCall)
      state = static_cast<DWORD>(r.param1);
  return state;
}

// ---- the session's output ----

void CallTour::Requesting(const std::string& text) { issued_.emplace_back(host_.LastRecord(), "-> " + text); }

void CallTour::Requested(const std::string& text, const AsyncRequest& request) {
  if (request.accepted()) requests_[request.id] = text;
}

std::string CallTour::CallName(HTAPICALL htCall) {
  auto [it, added] = callNumbers_.emplace(htCall, static_cast<int>(callNumbers_.size()) + 1);
  return "call " + std::to_string(it->second);
}

std::string CallTour::LineName(DWORD deviceId) {
  auto it = lineNames_.find(deviceId);
  return it != lineNames_.end() ? it->second : "line " + std::to_string(deviceId);
}

// ---- text ----

std::string CallTour::Describe(const Record& r) {
  if (r.kind == RecordKind::Completion) {
    auto it = requests_.find(r.requestId);
    const std::string what = it != requests_.end() ? it->second : "request " + std::to_string(r.requestId);
    return what + (r.result == 0 ? " completed" : " failed: " + tapihost::ResultName(r.result));
  }
  if (r.kind != RecordKind::LineEvent) return tapihost::DescribeRecord(r);
  const std::string line = LineName(r.deviceId);
  switch (r.message) {
    case LINE_NEWCALL:
      return line + ": LINE_NEWCALL, " + CallName(r.newCall);
    case LINE_CALLSTATE:
      return line + " " + CallName(r.htCall) + ": " + tapihost::CallStateName(static_cast<DWORD>(r.param1));
    default:
      return line + (r.htCall != nullptr ? " " + CallName(r.htCall) : "") + ": " + tapihost::MessageName(r.message) +
             " " + tapihost::Hex(r.param1, 1);
  }
}
// The step's requests and the events after `after`, in order. A request goes after the record
// that was the last when it was issued (keys 2n+1 and 2n). A run of call information events of
// one call is one line naming every item that changed.
std::vector<std::string> CallTour::TapiColumn(uint64_t after) {
  struct Entry {
    uint64_t key;
    std::string text;
    const Record* info = nullptr;  // a LINE_CALLINFO
    DWORD infoBits = 0;
  };
  const std::vector<Record> records = host_.Records();
  std::vector<Entry> entries;
  for (const auto& [last, text] : issued_) entries.push_back({2 * last + 1, text});
  for (const Record& r : records) {
    if (r.seq <= after) continue;
    if (r.kind == RecordKind::LineEvent && r.message == LINE_CALLINFO)
      entries.push_back({2 * r.seq, {}, &r, static_cast<DWORD>(r.param1)});
    else
      entries.push_back({2 * r.seq, Describe(r)});
  }
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& x, const Entry& y) { return x.key < y.key; });
  std::vector<Entry> folded;
  for (const Entry& entry : entries) {
    if (entry.info != nullptr && !folded.empty() && folded.back().info != nullptr &&
        folded.back().info->htCall == entry.info->htCall) {
      folded.back().infoBits |= entry.infoBits;
      continue;
    }
    folded.push_back(entry);
  }
  std::vector<std::string> column;
  for (const Entry& entry : folded)
    column.push_back(entry.info == nullptr ? entry.text
                                           : LineName(entry.info->deviceId) + " " + CallName(entry.info->htCall) +
                                                 ": call info " + tapihost::CallInfoStateName(entry.infoBits));
  return column;
}

}  // namespace demo
