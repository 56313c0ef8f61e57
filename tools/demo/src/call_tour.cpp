#include "demo/call_tour.h"

#include <algorithm>
#include <thread>

#include "demo/two_columns.h"
#include "platform/text.h"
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
constexpr std::chrono::milliseconds kFarEndGrace{1000};
constexpr size_t kTapiWidth = 60;
constexpr char kIndent[] = "   ";

}  // namespace

CallTour::CallTour(tapihost::Host& host, std::map<DWORD, std::string> lineNames, PbxOperationSource pbx, Print print,
                   std::chrono::milliseconds wait)
    : host_(host), pbx_(std::move(pbx)), print_(std::move(print)), wait_(wait), lineNames_(std::move(lineNames)) {}

TourResult CallTour::Run(const TourLine& a, const TourLine& b, const TourLine& c) {
  if (pbx_) pbx_();  // what came before the tour is not part of it
  print_(TwoColumns({"TAPI: requests (->) and events"},
                    {pbx_ ? "PBX: operations asked of it (polls left out)" : "PBX: (not visible from here)"},
                    kTapiWidth, kIndent)
             .front());
  print_("");

  std::optional<TourCall> callA, callB, callC;
  const bool made = Step(a.name + " calls " + b.number, [&] { return MakeCall(a, b, callA, callB); });
  const bool answered = made && Step(b.name + " answers", [&] { return Answer(*callB, *callA); });
  if (answered) {
    const bool held = Step(a.name + " puts the call on hold", [&] { return Hold(*callA); });
    if (held)
      Step(a.name + " retrieves it", [&] { return Retrieve(*callA); });
    else
      Skip(a.name + " retrieves it", "the call is not on hold");
    const bool transferred =
        Step(a.name + " transfers " + b.name + " to " + c.number, [&] { return Transfer(*callA, c, callC); });
    const bool answeredC = transferred && Step(c.name + " answers", [&] { return Answer(*callC, *callB); });
    if (!transferred) Skip(c.name + " answers", "the call was not transferred");
    if (answeredC)
      Step(c.name + " hangs up; " + b.name + "'s side ends too", [&] { return HangUp(*callC, *callB); });
    else if (transferred)
      Step(b.name + " hangs up; the offer to " + c.name + " ends", [&] { return HangUp(*callB, *callC); });
    else
      Step(a.name + " hangs up; " + b.name + "'s side ends too", [&] { return HangUp(*callA, *callB); });
  } else {
    Skip("the rest of the call", made ? "the call was not answered" : "there is no call");
  }
  CleanUp();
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

CallTour::Failure CallTour::MakeCall(const TourLine& from, const TourLine& to, std::optional<TourCall>& made,
                                     std::optional<TourCall>& offered) {
  const uint64_t mark = host_.LastRecord();
  tapihost::MakeCallResult result;
  Failure failure = Request(from.name + ": lineMakeCall(\"" + to.number + "\")", [&] {
    result = host_.MakeCall(from.deviceId, platform::Utf8ToWide(to.number));
    return result.request;
  });
  if (result.request.accepted()) {
    made = TourCall{from.deviceId, result.htCall, result.hdCall};
    calls_.push_back(*made);
    CallName(made->htCall);
  }
  if (failure) return failure;
  offered = AwaitNewCall(to.deviceId, mark);
  if (!offered) return to.name + " was not offered the call";
  if ((failure = AwaitState(*offered, LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED, mark))) return failure;
  return AwaitState(*made, LINECALLSTATE_RINGBACK, mark);
}

CallTour::Failure CallTour::Answer(const TourCall& call, const TourCall& other) {
  const uint64_t mark = host_.LastRecord();
  Failure failure = Request(LineName(call.deviceId) + ": lineAnswer(" + CallName(call.htCall) + ")",
                            [&] { return host_.Answer(call.hdCall); });
  if (!failure) failure = AwaitState(call, LINECALLSTATE_CONNECTED, mark);
  if (!failure) failure = AwaitState(other, LINECALLSTATE_CONNECTED, mark);
  return failure;
}

CallTour::Failure CallTour::Hold(const TourCall& call) {
  const uint64_t mark = host_.LastRecord();
  Failure failure = Request(LineName(call.deviceId) + ": lineHold(" + CallName(call.htCall) + ")",
                            [&] { return host_.Hold(call.hdCall); });
  return failure ? failure : AwaitState(call, LINECALLSTATE_ONHOLD, mark);
}

CallTour::Failure CallTour::Retrieve(const TourCall& call) {
  const uint64_t mark = host_.LastRecord();
  Failure failure = Request(LineName(call.deviceId) + ": lineUnhold(" + CallName(call.htCall) + ")",
                            [&] { return host_.Unhold(call.hdCall); });
  return failure ? failure : AwaitState(call, LINECALLSTATE_CONNECTED, mark);
}

CallTour::Failure CallTour::Transfer(const TourCall& call, const TourLine& to, std::optional<TourCall>& offered) {
  const uint64_t mark = host_.LastRecord();
  const std::u16string number = platform::Utf8ToWide(to.number);
  auto* blindTransfer = TAPIHOST_EXPORT(host_.Module(), TSPI_lineBlindTransfer);
  if (blindTransfer == nullptr) return "the provider has no TSPI_lineBlindTransfer";
  const std::string what =
      LineName(call.deviceId) + ": lineBlindTransfer(" + CallName(call.htCall) + ", \"" + to.number + "\")";
  Failure failure = Request(what, [&] {
    return host_.Async("TSPI_lineBlindTransfer", [&](DRV_REQUESTID id) {
      return blindTransfer(id, call.hdCall, number.c_str(), 0);
    });
  });
  if (failure) return failure;
  if ((failure = AwaitState(call, LINECALLSTATE_IDLE, mark))) return failure;
  offered = AwaitNewCall(to.deviceId, mark);
  if (!offered) return to.name + " was not offered the call";
  return AwaitState(*offered, LINECALLSTATE_OFFERING | LINECALLSTATE_ACCEPTED, mark);
}

CallTour::Failure CallTour::HangUp(const TourCall& call, const TourCall& other) {
  const uint64_t mark = host_.LastRecord();
  Failure failure = Request(LineName(call.deviceId) + ": lineDrop(" + CallName(call.htCall) + ")",
                            [&] { return host_.Drop(call.hdCall); });
  if (!failure) failure = AwaitState(call, LINECALLSTATE_IDLE, mark);
  if (!failure) failure = AwaitState(other, LINECALLSTATE_DISCONNECTED | LINECALLSTATE_IDLE, mark);
  // The other side is told its far end left. The PBX may end that side too (IDLE follows at
  // once); else it drops its call as an application would.
  if (!failure && !host_.WaitForEvent(IsState(other, LINECALLSTATE_IDLE), kFarEndGrace, mark)) {
    failure = Request(LineName(other.deviceId) + ": lineDrop(" + CallName(other.htCall) + ")",
                      [&] { return host_.Drop(other.hdCall); });
    if (!failure) failure = AwaitState(other, LINECALLSTATE_IDLE, mark);
  }
  return failure;
}

// Whatever a failed step left behind is dropped, and every call is closed, as TAPI does when
// its application lets the calls go.
void CallTour::CleanUp() {
  std::vector<TourCall> left;
  for (const TourCall& call : calls_)
    if (LastState(call) != LINECALLSTATE_IDLE) left.push_back(call);
  if (!left.empty()) {
    const uint64_t mark = host_.LastRecord();
    Step("clean-up: the calls that are left are dropped", [&]() -> Failure {
      for (const TourCall& call : left) {
        Failure failure = Request(LineName(call.deviceId) + ": lineDrop(" + CallName(call.htCall) + ")",
                                  [&] { return host_.Drop(call.hdCall); });
        if (!failure) failure = AwaitState(call, LINECALLSTATE_IDLE, mark);
        if (failure) return failure;
      }
      return std::nullopt;
    });
  }
  for (const TourCall& call : calls_) host_.CloseCall(call.hdCall);
}

// ---- requests and waits ----

CallTour::Failure CallTour::Request(const std::string& what, const std::function<AsyncRequest()>& issue) {
  issued_.emplace_back(host_.LastRecord(), "-> " + what);
  const AsyncRequest request = issue();
  if (!request.accepted()) return what + " was refused: " + tapihost::ResultName(request.returned);
  requests_[request.id] = what;
  const std::optional<LONG> result = host_.WaitForCompletion(request.id, wait_);
  if (!result) return what + " was not completed within " + std::to_string(wait_.count()) + " ms";
  if (*result != 0) return what + " failed: " + tapihost::ResultName(*result);
  return std::nullopt;
}

CallTour::Failure CallTour::AwaitState(const TourCall& call, DWORD states, uint64_t after) {
  if (host_.WaitForEvent(IsState(call, states), wait_, after)) return std::nullopt;
  return LineName(call.deviceId) + " " + CallName(call.htCall) + " did not become " + tapihost::CallStateName(states) +
         " within " + std::to_string(wait_.count()) + " ms (it is " + tapihost::CallStateName(LastState(call)) + ")";
}

tapihost::RecordFilter CallTour::IsState(const TourCall& call, DWORD states) {
  return [htCall = call.htCall, states](const Record& r) {
    return r.kind == RecordKind::LineEvent && r.message == LINE_CALLSTATE && r.htCall == htCall &&
           (r.param1 & states) != 0;
  };
}

std::optional<CallTour::TourCall> CallTour::AwaitNewCall(DWORD deviceId, uint64_t after) {
  const auto newCall = [deviceId](const Record& r) {
    return r.kind == RecordKind::LineEvent && r.message == LINE_NEWCALL && r.deviceId == deviceId;
  };
  const std::optional<Record> record = host_.WaitForEvent(newCall, wait_, after);
  if (!record) return std::nullopt;
  const std::optional<tapihost::CallEntry> entry = host_.Call(record->newCall);
  if (!entry) return std::nullopt;
  TourCall call{deviceId, entry->htCall, entry->hdCall};
  calls_.push_back(call);
  CallName(call.htCall);
  return call;
}

DWORD CallTour::LastState(const TourCall& call) const {
  DWORD state = 0;
  for (const Record& r : host_.Records())
    if (r.kind == RecordKind::LineEvent && r.message == LINE_CALLSTATE && r.htCall == call.htCall)
      state = static_cast<DWORD>(r.param1);
  return state;
}

// ---- text ----

std::string CallTour::CallName(HTAPICALL htCall) {
  auto [it, added] = callNumbers_.emplace(htCall, static_cast<int>(callNumbers_.size()) + 1);
  return "call " + std::to_string(it->second);
}

std::string CallTour::LineName(DWORD deviceId) const {
  auto it = lineNames_.find(deviceId);
  return it != lineNames_.end() ? it->second : "line " + std::to_string(deviceId);
}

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
