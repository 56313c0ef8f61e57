/*
 * Carries out the steps a user types or a script holds. Run splits a line into words, finds the
 * step and calls it; the step then uses the other methods to turn words into lines and calls,
 * issue requests through the Host and wait for completions or events. Three things carry over
 * between steps: lines_ caches the names of the lines, current_ is the call meant when none is
 * named, and eventCursor_ is the sequence number after which events count for a wait. Failures
 * travel as optional text, where no value means success.
 */
#include "tapihost/session.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <thread>

#include "platform/text.h"
#include "tapihost/names.h"
#include "tapihost/step_table.h"
#include "tapihost/step_words.h"

namespace tapihost {
namespace {

using std::chrono::milliseconds;

// How often a line that does not resolve, or is not in service yet, is looked at again.
constexpr milliseconds kLookAgain{100};

// The cast matters: tolower is undefined for negative values, which bytes of UTF-8 text can have
// as plain char.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Nine digits at most keep the value within a DWORD: 999999999 fits, while ten digits might not.
std::optional<DWORD> DecimalNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), ::isdigit)) return std::nullopt;
  return static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
}

bool IsCallStateEvent(const Record& r) { return r.kind == RecordKind::LineEvent && r.message == LINE_CALLSTATE; }

}  // namespace

std::string SessionOutput::CallName(HTAPICALL htCall) {
  return "call " + Hex(reinterpret_cast<DWORD_PTR>(htCall), 1);
}

// The cursor starts at the newest record, so a first wait for an event does not match what was
// logged before the session.
Session::Session(Host& host, SessionOutput& output, milliseconds bound)
    : host_(host), output_(output), bound_(bound), eventCursor_(host.LastRecord()) {}

// Each line with words is reported by one StepStarted and one StepEnded, whether it ran or not. A
// line that cannot be split, names no step or has the wrong number of arguments fails without
// calling a step.
StepOutcome Session::Run(const std::string& line) {
  std::string error;
  const std::optional<std::vector<std::string>> words = SplitStepWords(line, &error);
  StepOutcome outcome;
  // A line without words is neither counted nor reported.
  if (words && words->empty()) return outcome;
  ++stepNumber_;
  output_.StepStarted(stepNumber_, line);
  const StepSpec* step = words ? FindStep(words->front()) : nullptr;
  const StepArgs args = words ? StepArgs(words->begin() + 1, words->end()) : StepArgs();
  if (!words) {
    outcome.failure = error;
  } else if (step == nullptr) {
    outcome.failure = "no step " + words->front() + " (help lists them)";
  } else if (args.size() < step->minArgs || args.size() > step->maxArgs) {
    outcome.failure = std::string("usage: ") + step->name + (*step->usage != '\0' ? " " : "") + step->usage;
  } else {
    // The mark is taken before the request goes out, so a later wait step also sees events that
    // arrived while the request was still running.
    if (step->request) eventCursor_ = host_.LastRecord();
    outcome.failure = step->run(*this, args);
    outcome.exit = step->ends;
  }
  output_.StepEnded(stepNumber_, line, outcome.failure ? &*outcome.failure : nullptr);
  return outcome;
}

// ---- lines -----------------------------------------------------------------------------------

const std::vector<Session::LineNames>& Session::ReadLineNames() {
  // The cache is rebuilt from nothing, so the returned reference shows new contents after the next
  // call.
  lines_.clear();
  for (const LineEntry& entry : host_.Lines()) {
    if (entry.removed) continue;
    LineNames names{entry.deviceId, {}, {}};
    VarBuffer caps, addressCaps;
    // A line whose capabilities cannot be read is still listed, with an empty name. It can be
    // reached by "#id", and the empty name tells Line that it is worth looking again.
    if (host_.GetDevCaps(entry.deviceId, caps) == 0) {
      const auto* c = caps.As<LINEDEVCAPS>();
      names.name = platform::WideToUtf8(caps.WideText(c->dwLineNameOffset, c->dwLineNameSize));
    }
    if (host_.GetAddressCaps(entry.deviceId, 0, addressCaps) == 0) {
      const auto* a = addressCaps.As<LINEADDRESSCAPS>();
      names.address = platform::WideToUtf8(addressCaps.WideText(a->dwAddressOffset, a->dwAddressSize));
    }
    lines_.push_back(std::move(names));
  }
  return lines_;
}

// Searches only the cached lines_; callers that need fresh names must run ReadLineNames first.
std::optional<DWORD> Session::FindLine(const std::string& text) const {
  // "#5" means device id 5 and nothing else; the rules below are not tried for it.
  if (text.size() > 1 && text[0] == '#') {
    const std::optional<DWORD> id = DecimalNumber(text.substr(1));
    if (id && std::any_of(lines_.begin(), lines_.end(), [&](const LineNames& l) { return l.deviceId == *id; }))
      return id;
    return std::nullopt;
  }
  const std::string lower = Lower(text);
  const auto firstWord = [](const std::string& name) { return name.substr(0, name.find(' ')); };
  const std::vector<std::function<bool(const LineNames&)>> rules = {
      [&](const LineNames& l) { return l.address == text; },
      [&](const LineNames& l) { return Lower(l.name) == lower; },
      [&](const LineNames& l) { return Lower(firstWord(l.name)) == lower; },
      [&](const LineNames& l) { return DecimalNumber(text) == l.deviceId; },
  };
  // The rules form the outer loop, so a stronger rule wins on any line before a weaker one is
  // tried. With device 201 listed first and another line whose address is "201", the text "201"
  // names the second.
  for (const auto& rule : rules)
    for (const LineNames& line : lines_)
      if (rule(line)) return line.deviceId;
  return std::nullopt;
}

// Tries the cached names first, then reads them again until the text resolves, the time bound
// passes or waiting can no longer help. *deviceId is written only on success.
Failure Session::Line(const std::string& text, DWORD* deviceId) {
  const auto deadline = std::chrono::steady_clock::now() + bound_;
  for (;;) {
    if (std::optional<DWORD> found = FindLine(text)) {
      *deviceId = *found;
      return std::nullopt;
    }
    if (std::chrono::steady_clock::now() >= deadline) return "no line " + text;
    ReadLineNames();
    if (std::optional<DWORD> found = FindLine(text)) {
      *deviceId = *found;
      return std::nullopt;
    }
    // Every line has its name: no answer from the PBX will change what the text names.
    if (!lines_.empty() &&
        std::all_of(lines_.begin(), lines_.end(), [](const LineNames& l) { return !l.name.empty(); }))
      return "no line " + text;
    std::this_thread::sleep_for(kLookAgain);
  }
}

// Resolves the text as Line does, then requires the line to be open at this moment according to
// the Host, not the cache.
Failure Session::OpenLine(const std::string& text, DWORD* deviceId) {
  if (Failure failure = Line(text, deviceId)) return failure;
  const std::optional<LineEntry> entry = [&]() -> std::optional<LineEntry> {
    for (const LineEntry& line : host_.Lines())
      if (line.deviceId == *deviceId) return line;
    return std::nullopt;
  }();
  if (!entry || !entry->open) return "line " + std::to_string(*deviceId) + " is not open (open " + text + ")";
  return std::nullopt;
}

// Offers words that FindLine understands: the address, the first word of the name and the "#id"
// form, which each line has even when the other two are empty.
std::vector<std::string> Session::LineWords() const {
  std::vector<std::string> words;
  for (const LineNames& line : lines_) {
    if (!line.address.empty()) words.push_back(line.address);
    const std::string first = line.name.substr(0, line.name.find(' '));
    if (!first.empty()) words.push_back(first);
    words.push_back("#" + std::to_string(line.deviceId));
  }
  return words;
}

// Waits until the line offers the feature of making calls. It returns in the same way when the
// time bound passes, so a caller cannot tell the two apart and the next request shows whether the
// line was ready.
void Session::AwaitInService(DWORD deviceId) {
  const auto deadline = std::chrono::steady_clock::now() + bound_;
  for (;;) {
    VarBuffer status;
    if (host_.GetLineDevStatus(deviceId, status) == 0 &&
        (status.As<LINEDEVSTATUS>()->dwLineFeatures & LINEFEATURE_MAKECALL) != 0)
      return;
    if (std::chrono::steady_clock::now() >= deadline) return;
    std::this_thread::sleep_for(kLookAgain);
  }
}

// ---- calls -----------------------------------------------------------------------------------

DWORD Session::StateOf(HTAPICALL htCall) const {
  // The last call state event in the log wins. Zero means that none has been seen, and it matches
  // no state mask.
  DWORD state = 0;
  for (const Record& r : host_.Records())
    if (IsCallStateEvent(r) && r.htCall == htCall) state = static_cast<DWORD>(r.param1);
  return state;
}

// states is a mask, so a call matches when its latest state is any of those in it. Later calls
// replace earlier ones, which leaves the newest.
std::optional<CallEntry> Session::NewestCallOn(DWORD deviceId, DWORD states) const {
  std::optional<CallEntry> newest;
  for (const CallEntry& call : host_.Calls())
    if (!call.closed && call.deviceId == deviceId && (StateOf(call.htCall) & states) != 0) newest = call;
  return newest;
}

std::optional<CallEntry> Session::NewestCallOn(DWORD deviceId) const {
  std::optional<CallEntry> newest, newestLive;
  for (const CallEntry& call : host_.Calls()) {  // in the order TAPI handed out the handles
    if (call.closed || call.deviceId != deviceId) continue;
    newest = call;
    // Any state but idle counts as live, even a call without a state event yet. If an older call
    // is connected and a newer one idle, the older is chosen; an idle one is returned only when
    // nothing else is left.
    if (StateOf(call.htCall) != LINECALLSTATE_IDLE) newestLive = call;
  }
  return newestLive ? newestLive : newest;
}

// Takes three forms: empty text for the current call, "0x..." for a handle, or a line with an
// optional state, as in "201:connected". A call that is found becomes the current one; on failure
// *call and current_ stay as they were.
Failure Session::Call(const std::string& text, CallEntry* call) {
  std::optional<CallEntry> found;
  if (text.empty()) {
    if (current_ == nullptr) return std::string("no call yet: name one");
    found = host_.Call(current_);
  } else if (text.rfind("0x", 0) == 0) {
    found = host_.Call(reinterpret_cast<HTAPICALL>(std::strtoull(text.c_str(), nullptr, 16)));
  } else {
    const size_t colon = text.find(':');
    std::optional<DWORD> states;
    // The state is checked before the line because looking up a line may wait, and a misspelled
    // state should fail at once.
    if (colon != std::string::npos && !(states = CallStatesByName(text.substr(colon + 1))))
      return "no call state " + text.substr(colon + 1);
    DWORD deviceId = 0;
    if (Failure failure = Line(text.substr(0, colon), &deviceId)) return failure;
    found = states ? NewestCallOn(deviceId, *states) : NewestCallOn(deviceId);
  }
  if (!found || found->closed) return "no call " + (text.empty() ? std::string("(the current one)") : text);
  // Without the provider's own handle there is nothing to pass to its functions, so such a call
  // cannot be used by a step.
  if (found->hdCall == nullptr) return CallName(found->htCall) + " has no provider handle";
  *call = *found;
  MakeCurrent(found->htCall);
  return std::nullopt;
}

// ---- requests --------------------------------------------------------------------------------

Failure Session::Completed(const std::string& what, const AsyncRequest& request) {
  // A refused request gets no completion, so waiting for one would only use up the time bound.
  if (!request.accepted()) return what + " was refused: " + ResultName(request.returned);
  const std::optional<LONG> result = host_.WaitForCompletion(request.id, bound_);
  if (!result) return what + " (request " + std::to_string(request.id) + ") did not complete within " +
                      std::to_string(bound_.count()) + " ms";
  if (*result != 0) return what + " failed: " + ResultName(*result);
  return std::nullopt;
}

std::string Session::Describe(const RequestText& what) {
  std::string arguments = what.htCall != nullptr ? CallName(what.htCall) : std::string();
  // The call comes first and the argument after it, with a comma only when both are there.
  if (!what.argument.empty()) arguments += (arguments.empty() ? "" : ", ") + what.argument;
  return LineName(what.deviceId) + ": " + what.function + "(" + arguments + ")";
}

// The text is made before the request is issued, so both reports and any failure name it alike.
// Requesting is reported first, which puts it ahead of events the request causes.
Failure Session::Request(const RequestText& what, const std::function<AsyncRequest()>& issue) {
  const std::string text = Describe(what);
  output_.Requesting(text);
  const AsyncRequest request = issue();
  output_.Requested(text, request);
  return Completed(text, request);
}

Failure Session::NewCall(const RequestText& what, const std::function<MakeCallResult()>& issue) {
  const std::string text = Describe(what);
  output_.Requesting(text);
  const MakeCallResult made = issue();
  output_.Requested(text, made.request);
  // The new call becomes current before its completion is awaited, so later steps can still reach
  // it if the request fails or takes too long.
  if (made.request.accepted() && made.htCall != nullptr) {
    MakeCurrent(made.htCall);
    Show(std::string(what.function) + ": " + CallName(made.htCall));
  }
  return Completed(text, made.request);
}

// ---- waits -----------------------------------------------------------------------------------

Failure Session::Target(const std::string& target, bool callByDefault, RecordFilter* onTarget, std::string* text) {
  // What an empty target means depends on the caller: waits for a state take the current call,
  // waits for a message take any line.
  if (target.empty() && !callByDefault) {
    *onTarget = [](const Record&) { return true; };
    *text = "any line";
    return std::nullopt;
  }
  // The filters hold the handle or device id by value, because they are used after this method's
  // locals are gone.
  if (target.empty() || target.rfind("0x", 0) == 0) {
    CallEntry call;
    if (Failure failure = Call(target, &call)) return failure;
    *onTarget = [htCall = call.htCall](const Record& r) { return r.htCall == htCall; };
    *text = CallName(call.htCall);
    return std::nullopt;
  }
  DWORD deviceId = 0;
  if (Failure failure = Line(target, &deviceId)) return failure;
  *onTarget = [deviceId](const Record& r) { return r.deviceId == deviceId; };
  *text = "line " + target;
  return std::nullopt;
}

// States are tried before messages, so a word known as both is taken as a call state.
Failure Session::Wait(const std::string& what, const std::string& target, milliseconds timeout) {
  if (const std::optional<DWORD> states = CallStatesByName(what)) return WaitForState(*states, target, timeout);
  if (const std::optional<DWORD> message = MessageByName(what)) return WaitForMessage(*message, target, timeout);
  return "no call state or event " + what;
}

Failure Session::WaitForState(DWORD states, const std::string& target, milliseconds timeout) {
  RecordFilter onTarget;
  std::string where;
  if (Failure failure = Target(target, true, &onTarget, &where)) return failure;
  // What the calls are now, from the records up to the mark; whatever comes after it is waited
  // for, so nothing falls between the two.
  // A call that passed through the state since the last request step began counts too: a
  // provider may take an offered call on to ACCEPTED before the wait is read.
  const uint64_t mark = host_.LastRecord();
  // last holds the newest state of each call up to the mark, passed the first matching event since
  // the cursor. With the cursor at 40, an offering event at 41 and an accepted one at 42, a wait
  // for offering succeeds through 41 although the call has moved on.
  std::map<HTAPICALL, Record> last;
  std::optional<Record> passed;
  for (const Record& r : host_.Records()) {
    if (r.seq > mark || !IsCallStateEvent(r) || !onTarget(r)) continue;
    last[r.htCall] = r;
    if (!passed && r.seq > eventCursor_ && (r.param1 & states) != 0) passed = r;
  }
  // A call that is in the state now takes precedence over one that only passed through it. Closed
  // calls are left out here, but their events can still have set passed above.
  for (const auto& [htCall, r] : last) {
    const std::optional<CallEntry> call = host_.Call(htCall);
    if (call && !call->closed && (r.param1 & states) != 0) passed = r;
  }
  if (passed) {
    MakeCurrent(passed->htCall);
    Show(CallName(passed->htCall) + " is " + CallStateName(static_cast<DWORD>(passed->param1)));
    return std::nullopt;
  }
  // Starts right after the mark, as records up to it were examined above.
  const std::optional<Record> found = host_.WaitForEvent(
      [&](const Record& r) { return IsCallStateEvent(r) && (r.param1 & states) != 0 && onTarget(r); }, timeout, mark);
  if (!found) return where + ": no call became " + CallStateName(states) + " within " +
                     std::to_string(timeout.count()) + " ms";
  MakeCurrent(found->htCall);
  Show(CallName(found->htCall) + " is " + CallStateName(static_cast<DWORD>(found->param1)));
  return std::nullopt;
}

Failure Session::WaitForMessage(DWORD message, const std::string& target, milliseconds timeout) {
  RecordFilter onTarget;
  std::string where;
  if (Failure failure = Target(target, false, &onTarget, &where)) return failure;
  // Completions and created lines are records of another kind, so their message field is not
  // compared. The search starts at the cursor and so includes events already logged since the last
  // request step.
  const std::optional<Record> found = host_.WaitForEvent(
      [&](const Record& r) {
        return r.kind != RecordKind::Completion && r.kind != RecordKind::LineCreated && r.message == message &&
               onTarget(r);
      },
      timeout, eventCursor_);
  if (!found) return where + ": no " + MessageName(message) + " within " + std::to_string(timeout.count()) + " ms";
  // Each event satisfies one wait: after a match at 12, waiting for the same message again needs a
  // record after 12, and other events up to 12 are passed over. A timeout leaves the cursor where
  // it was.
  eventCursor_ = found->seq;
  // An event that announces a new call has it in newCall while htCall is null, so newCall is
  // looked at first. An event without a call leaves the current one unchanged.
  if (HTAPICALL call = found->newCall != nullptr ? found->newCall : found->htCall) MakeCurrent(call);
  return std::nullopt;
}

}  // namespace tapihost
