/*
 * Carries out the steps of a script or typed line, and keeps the table that ties a step's name to
 * its usage, help, argument counts, flags and function. A step function turns its words into a
 * device id or a call through the Session, parses what is left, and then asks the host to act. The
 * result is a Failure: empty on success, otherwise the text to report. Functions index their
 * arguments without checking how many came, so the counts in the table have to be enforced before
 * a step is called. Lambdas handed to the Session capture locals by reference and must have run
 * before the step returns.
 */
#include "tapihost/step_table.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/text.h"
#include "tapihost/line_text.h"
#include "tapihost/names.h"
#include "tapihost/request_blocks.h"

namespace tapihost {
namespace {

using std::chrono::milliseconds;

// sleep and wait never take longer than this.
constexpr DWORD kLongestWait = 600000;

std::u16string Wide(const std::string& text) { return platform::Utf8ToWide(text); }

// A text argument as a request shows it; none when it is empty.
std::string Quoted(const std::string& text) { return text.empty() ? text : "\"" + text + "\""; }

std::optional<DWORD> Number(const std::string& text) {
  // strtoull would accept a minus sign and wrap the value round to a large positive one, so a
  // leading minus is refused before parsing.
  if (text.empty() || text[0] == '-') return std::nullopt;
  char* end = nullptr;
  // Base 0 lets the prefix choose the radix: 16, 0x10 and 020 all give sixteen.
  const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
  // The whole text has to be consumed, so 12ab fails. A value beyond 64 bits comes back as the
  // largest unsigned long long and is caught by the 32-bit limit as well; 0xFFFFFFFF still passes.
  if (*end != '\0' || value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<DWORD>(value);
}

// Accepts what Number accepts, up to and including the limit: 600000 (ten minutes) passes, 600001
// gives none. Callers word the error themselves.
std::optional<milliseconds> Duration(const std::string& text) {
  const std::optional<DWORD> ms = Number(text);
  if (!ms || *ms > kLongestWait) return std::nullopt;
  return milliseconds(*ms);
}

// A step on one call, named by `callText` or the current call: `run` makes the request.
template <class Request>
Failure OnCall(Session& session, const std::string& callText, const char* function, Request run,
               const std::string& argument = {}) {
  // The entry supplies both handles: htCall identifies the call in the request's record, hdCall is
  // the provider's own handle and goes to the host. When the text names no call, nothing is
  // requested.
  CallEntry call;
  if (Failure failure = session.Call(callText, &call)) return failure;
  return session.Request({function, call.deviceId, call.htCall, argument}, [&] { return run(call.hdCall); });
}

// The steps whose last argument is a number and whose call is optional before it.
template <class Request>
Failure OnCallWithNumber(Session& session, const StepArgs& args, const char* function, Request run) {
  // With two arguments the first is the call, with one it is left empty for the current call:
  // "dial 300" dials 300 on the current call, "dial 201 300" dials it on the call that 201 names.
  // The number is last in both forms, hence args.back(), which needs at least one argument.
  const std::string callText = args.size() == 2 ? args[0] : std::string();
  const std::u16string number = Wide(args.back());
  return OnCall(
      session, callText, function, [&](HDRVCALL hdCall) { return run(hdCall, number); }, Quoted(args.back()));
}

// Gives the optional call argument; the empty string for a missing one is what Session::Call
// receives for the current call.
std::string First(const StepArgs& args) { return args.empty() ? std::string() : args[0]; }

// ---- lines ----

// Every line TAPI knows and has not seen removed, or the one the text names.
Failure EachLine(Session& session, const std::string& text, const std::function<Failure(const LineEntry&)>& act) {
  // Stays 0 for "all" and is not consulted then: the loop compares device ids only when the text
  // names a line.
  DWORD deviceId = 0;
  if (text != "all") {
    if (Failure failure = session.Line(text, &deviceId)) return failure;
  }
  for (const LineEntry& line : session.host().Lines()) {
    if (line.removed || (text != "all" && line.deviceId != deviceId)) continue;
    // The first failure ends the walk. Lines handled before it keep their new state, and later
    // ones are not touched.
    if (Failure failure = act(line)) return failure;
  }
  return std::nullopt;
}

Failure Open(Session& session, const StepArgs& args) {
  return EachLine(session, args[0], [&](const LineEntry& line) -> Failure {
    // A line already open counts as done, so "open all" can be repeated and opens just the lines
    // still closed.
    if (line.open) return std::nullopt;
    const LONG result = session.host().OpenLine(line.deviceId);
    if (result != 0) return "lineOpen(" + std::to_string(line.deviceId) + ") failed: " + ResultName(result);
    return std::nullopt;
  });
}

Failure Close(Session& session, const StepArgs& args) {
  return EachLine(session, args[0], [&](const LineEntry& line) -> Failure {
    // The mirror of Open: a line that is not open is skipped without an error, so "close all"
    // works with any mix of open and closed lines.
    if (!line.open) return std::nullopt;
    const LONG result = session.host().CloseLine(line.deviceId);
    if (result != 0) return "lineClose(" + std::to_string(line.deviceId) + ") failed: " + ResultName(result);
    return std::nullopt;
  });
}

Failure Lines(Session& session, const StepArgs&) {
  // Names and addresses come from ReadLineNames, the open flag from the host's entries; the two
  // are joined by device id. A named line without a matching entry is shown as not open.
  std::vector<LineEntry> entries = session.host().Lines();
  for (const Session::LineNames& line : session.ReadLineNames()) {
    const bool open = std::any_of(entries.begin(), entries.end(),
                                  [&](const LineEntry& e) { return e.deviceId == line.deviceId && e.open; });
    session.Show("line " + std::to_string(line.deviceId) + (open ? " (open)" : "") + " \"" + line.name +
                 "\" address \"" + line.address + "\"");
  }
  return std::nullopt;
}

Failure Caps(Session& session, const StepArgs& args) {
  DWORD deviceId = 0;
  if (Failure failure = session.Line(args[0], &deviceId)) return failure;
  VarBuffer caps;
  if (LONG result = session.host().GetDevCaps(deviceId, caps); result != 0)
    return "lineGetDevCaps failed: " + ResultName(result);
  // Points into the buffer of `caps`, so it is valid only as long as that buffer is neither
  // refilled nor destroyed.
  const auto* c = caps.As<LINEDEVCAPS>();
  session.Show("line " + std::to_string(deviceId) + " \"" +
               platform::WideToUtf8(caps.WideText(c->dwLineNameOffset, c->dwLineNameSize)) + "\" permanent id " +
               Hex(c->dwPermanentLineID));
  std::vector<std::string> lines;
  // A failed read is remembered instead of returned at once: the lines gathered so far are shown
  // first, then the step reports the failure.
  const bool read = DescribeCaps(session.host(), deviceId, caps, lines);
  for (const std::string& line : lines) session.Show(line);
  return read ? Failure() : Failure("an address's capabilities cannot be read");
}

Failure Status(Session& session, const StepArgs& args) {
  DWORD deviceId = 0;
  if (Failure failure = session.OpenLine(args[0], &deviceId)) return failure;
  VarBuffer status;
  if (LONG result = session.host().GetLineDevStatus(deviceId, status); result != 0)
    return "lineGetLineDevStatus failed: " + ResultName(result);
  for (const std::string& line : DescribeLineStatus(status)) session.Show(line);
  return std::nullopt;
}

Failure SetStatusMessages(Session& session, const StepArgs& args) {
  DWORD deviceId = 0;
  if (Failure failure = session.OpenLine(args[0], &deviceId)) return failure;
  // Both masks are parsed before the host is asked, so one bad number leaves the line's message
  // settings as they were.
  const std::optional<DWORD> lineStates = Number(args[1]), addressStates = Number(args[2]);
  if (!lineStates || !addressStates) return std::string("the states are numbers (0x.. for hexadecimal)");
  if (LONG result = session.host().SetStatusMessages(deviceId, *lineStates, *addressStates); result != 0)
    return "lineSetStatusMessages failed: " + ResultName(result);
  return std::nullopt;
}

Failure Forward(Session& session, const StepArgs& args) {
  DWORD deviceId = 0;
  if (Failure failure = session.OpenLine(args[0], &deviceId)) return failure;
  const bool cancel = args.size() == 2 && args[1] == "off";
  // A list of forwards always has an odd count, the line plus pairs of mode and destination: "201
  // busy 300 noansw 301" has five words. An even count means a mode without its destination,
  // except for the two words "<line> off".
  if (!cancel && args.size() % 2 != 1) return std::string("usage: forward <line> off | <line> <mode> <destination> ...");
  std::vector<std::pair<DWORD, std::u16string>> entries;
  // Starts behind the line and takes two words at a time. An unknown mode returns from here,
  // before anything is sent, so a list is never applied in part because of a misspelt mode.
  for (size_t i = 1; !cancel && i + 1 < args.size(); i += 2) {
    const std::optional<DWORD> mode = ForwardModeByName(args[i]);
    if (!mode) {
      std::string modes;
      for (const std::string& name : ForwardModeNames()) modes += " " + name;
      return "no forward mode " + args[i] + "; the modes:" + modes;
    }
    entries.emplace_back(*mode, Wide(args[i + 1]));
  }
  const std::vector<BYTE> list = ForwardList(entries);
  std::string what;
  // Joins the words after the line with single blanks for the request's record, for example "busy
  // 300 noansw 301" or "off".
  for (size_t i = 1; i < args.size(); ++i) what += (i > 1 ? " " : "") + args[i];
  // NewCall is used here too because TAPI lets lineForward create a consultation call. A null list
  // is how TAPI cancels forwarding, so "off" passes null and not the empty list built above.
  return session.NewCall({"lineForward", deviceId, nullptr, what},
                         [&] { return session.host().Forward(deviceId, cancel ? nullptr : list.data()); });
}

Failure DevSpecific(Session& session, const StepArgs& args) {
  DWORD deviceId = 0;
  if (Failure failure = session.OpenLine(args[0], &deviceId)) return failure;
  std::string error;
  std::optional<std::vector<BYTE>> block;
  // Skips the line and the word login or hex. The iterator is valid because the table demands at
  // least two arguments; with exactly two, `rest` is empty.
  const StepArgs rest(args.begin() + 2, args.end());
  if (args[1] == "login") {
    if (rest.empty()) return std::string("usage: devspecific <line> login <register|unregister|switchto> [field=value ...]");
    // The first word is the action, the others are its fields. The record is built before the
    // extension version is selected, so a mistake in a field returns without having changed the
    // line.
    block = LoginRecord(rest[0], StepArgs(rest.begin() + 1, rest.end()), &error);
    if (!block) return error;
    // The provider's lines take login records under the first vendor's extension.
    if (LONG result = session.host().SelectExtVersion(deviceId, kLoginExtVersion); result != 0)
      return "lineSelectExtVersion(" + Hex(kLoginExtVersion) + ") failed: " + ResultName(result);
  } else if (args[1] == "hex") {
    block = HexBytes(rest);
    if (!block) return std::string("hex takes whole bytes in hexadecimal: 01 ff 3a");
  } else {
    return "devspecific takes login or hex, not " + args[1];
  }
  // `block` holds a value here, since the other branches have returned. Its bytes belong to this
  // function, and the record carries only their count, not their content, which for a login may
  // include a password.
  return session.Request({"lineDevSpecific", deviceId, nullptr, std::to_string(block->size()) + " bytes"}, [&] {
    return session.host().DevSpecific(deviceId, 0, nullptr, block->data(), static_cast<DWORD>(block->size()));
  });
}

// ---- calls ----

Failure Make(Session& session, const StepArgs& args) {
  DWORD deviceId = 0;
  if (Failure failure = session.OpenLine(args[0], &deviceId)) return failure;
  // Has to come before the request: the call is placed once the line is in service, as the help
  // text promises.
  session.AwaitInService(deviceId);
  return session.NewCall({"lineMakeCall", deviceId, nullptr, Quoted(args[1])},
                         [&] { return session.host().MakeCall(deviceId, Wide(args[1])); });
}

Failure Pickup(Session& session, const StepArgs& args) {
  DWORD deviceId = 0;
  if (Failure failure = session.OpenLine(args[0], &deviceId)) return failure;
  // A missing number or group becomes empty text, so "pickup 201" passes two empty strings to the
  // host. The record shows the number but not the group.
  const std::u16string number = args.size() > 1 ? Wide(args[1]) : std::u16string();
  const std::u16string group = args.size() > 2 ? Wide(args[2]) : std::u16string();
  return session.NewCall({"linePickup", deviceId, nullptr, Quoted(args.size() > 1 ? args[1] : std::string())},
                         [&] { return session.host().Pickup(deviceId, number, group); });
}

Failure Unpark(Session& session, const StepArgs& args) {
  DWORD deviceId = 0;
  if (Failure failure = session.OpenLine(args[0], &deviceId)) return failure;
  return session.NewCall({"lineUnpark", deviceId, nullptr, Quoted(args[1])},
                         [&] { return session.host().Unpark(deviceId, Wide(args[1])); });
}

Failure Dial(Session& session, const StepArgs& args) {
  return OnCallWithNumber(session, args, "lineDial",
                          [&](HDRVCALL hdCall, const std::u16string& n) { return session.host().Dial(hdCall, n); });
}

Failure Answer(Session& session, const StepArgs& args) {
  return OnCall(session, First(args), "lineAnswer", [&](HDRVCALL hdCall) { return session.host().Answer(hdCall); });
}

Failure Drop(Session& session, const StepArgs& args) {
  return OnCall(session, First(args), "lineDrop", [&](HDRVCALL hdCall) { return session.host().Drop(hdCall); });
}

Failure Hold(Session& session, const StepArgs& args) {
  return OnCall(session, First(args), "lineHold", [&](HDRVCALL hdCall) { return session.host().Hold(hdCall); });
}

Failure Unhold(Session& session, const StepArgs& args) {
  return OnCall(session, First(args), "lineUnhold", [&](HDRVCALL hdCall) { return session.host().Unhold(hdCall); });
}

Failure Swap(Session& session, const StepArgs& args) {
  CallEntry active, held;
  if (Failure failure = session.Call(args[0], &active)) return failure;
  if (Failure failure = session.Call(args[1], &held)) return failure;
  // Two different texts can name the same call, for example its line and its handle, so the
  // resolved handles are compared and not the words.
  if (held.htCall == active.htCall) return std::string("swap needs two calls");
  // The order of the arguments matters: the active call comes first and supplies the device id and
  // the call of the request, the held one is mentioned as its argument.
  return session.Request({"lineSwapHold", active.deviceId, active.htCall, session.CallName(held.htCall)},
                         [&] { return session.host().SwapHold(active.hdCall, held.hdCall); });
}

Failure BlindTransfer(Session& session, const StepArgs& args) {
  return OnCallWithNumber(session, args, "lineBlindTransfer", [&](HDRVCALL hdCall, const std::u16string& n) {
    return session.host().BlindTransfer(hdCall, n);
  });
}

Failure Redirect(Session& session, const StepArgs& args) {
  return OnCallWithNumber(session, args, "lineRedirect", [&](HDRVCALL hdCall, const std::u16string& n) {
    return session.host().Redirect(hdCall, n);
  });
}

Failure SetupTransfer(Session& session, const StepArgs& args) {
  CallEntry call;
  if (Failure failure = session.Call(First(args), &call)) return failure;
  // Goes through NewCall, not Request, since the provider creates a consultation call here, which
  // becomes the current call.
  return session.NewCall({"lineSetupTransfer", call.deviceId, call.htCall},
                         [&] { return session.host().SetupTransfer(call.hdCall); });
}

Failure CompleteTransfer(Session& session, const StepArgs& args) {
  const std::string mode = args.size() > 2 ? args[2] : "transfer";
  // The mode is checked before either call is looked up, so past this point anything but
  // "conference" means a plain transfer.
  if (mode != "transfer" && mode != "conference") return "the mode is transfer or conference, not " + mode;
  CallEntry call, consultation;
  if (Failure failure = session.Call(args[0], &call)) return failure;
  if (Failure failure = session.Call(args[1], &consultation)) return failure;
  // Conference mode makes TAPI create a conference call, which is why this request goes through
  // NewCall; the original call gives the device id and the handle for the record.
  return session.NewCall(
      {"lineCompleteTransfer", call.deviceId, call.htCall, session.CallName(consultation.htCall) + ", " + mode}, [&] {
        return session.host().CompleteTransfer(
            call.hdCall, consultation.hdCall,
            mode == "conference" ? LINETRANSFERMODE_CONFERENCE : LINETRANSFERMODE_TRANSFER);
      });
}

Failure Park(Session& session, const StepArgs& args) {
  CallEntry call;
  if (Failure failure = session.Call(args[0], &call)) return failure;
  // Declared outside the lambda because it is needed twice: the lambda hands its request to the
  // Session, and the address is read from it after the request has succeeded.
  Host::ParkResult parked;
  const std::string address = args.size() > 1 ? args[1] : std::string();
  if (Failure failure = session.Request({"linePark", call.deviceId, call.htCall, Quoted(address)}, [&] {
        parked = session.host().Park(call.hdCall, Wide(address));
        return parked.request;
      }))
    return failure;
  // Without an address the parking is non-directed: the switch picks the place and returns it in a
  // VARSTRING, which has to be shown for a later unpark. With an address the user knows it
  // already, and nothing is printed.
  if (args.size() == 1) {
    const auto* address = parked.parkedAt->As<VARSTRING>();
    session.Show("parked at \"" +
                 platform::WideToUtf8(parked.parkedAt->WideText(address->dwStringOffset, address->dwStringSize)) +
                 "\"");
  }
  return std::nullopt;
}

Failure CallInfo(Session& session, const StepArgs& args) {
  CallEntry call;
  if (Failure failure = session.Call(First(args), &call)) return failure;
  VarBuffer info;
  if (LONG result = session.host().GetCallInfo(call.hdCall, info); result != 0)
    return "lineGetCallInfo failed: " + ResultName(result);
  for (const std::string& line : DescribeCallInfo(info)) session.Show(line);
  return std::nullopt;
}

Failure CallStatus(Session& session, const StepArgs& args) {
  CallEntry call;
  if (Failure failure = session.Call(First(args), &call)) return failure;
  VarBuffer status;
  if (LONG result = session.host().GetCallStatus(call.hdCall, status); result != 0)
    return "lineGetCallStatus failed: " + ResultName(result);
  for (const std::string& line : DescribeCallStatus(status)) session.Show(line);
  return std::nullopt;
}

// ---- the session's own ----

Failure Wait(Session& session, const StepArgs& args) {
  std::string target;
  // Index of the first word not yet understood. For "wait CONNECTED on 201 5000" it goes from 1 to
  // 3 past the target and to 4 past the time, which is the count of arguments; anything left over
  // gives the usage text.
  size_t next = 1;
  if (next < args.size() && args[next] == "on") {
    if (next + 1 >= args.size()) return std::string("wait ... on <line|call>");
    target = args[next + 1];
    next += 2;
  }
  // The session's bound applies when no time is given; it is not held against the limit that
  // Duration sets for a typed time.
  milliseconds timeout = session.bound();
  if (next < args.size()) {
    const std::optional<milliseconds> given = Duration(args[next++]);
    if (!given) return "the time is in milliseconds, at most " + std::to_string(kLongestWait);
    timeout = *given;
  }
  if (next < args.size()) return std::string("usage: wait <state|event> [on <line|call>] [<ms>]");
  return session.Wait(args[0], target, timeout);
}

Failure Sleep(Session&, const StepArgs& args) {
  const std::optional<milliseconds> time = Duration(args[0]);
  if (!time) return "the time is in milliseconds, at most " + std::to_string(kLongestWait);
  // Blocks the thread that runs the step for the full time.
  std::this_thread::sleep_for(*time);
  return std::nullopt;
}

Failure Echo(Session& session, const StepArgs& args) {
  std::string text;
  // The words are joined by one blank each, whatever stood between them. With no words an empty
  // line is shown.
  for (const std::string& word : args) text += (text.empty() ? "" : " ") + word;
  session.Show(text);
  return std::nullopt;
}

Failure Help(Session& session, const StepArgs&) {
  for (const std::string& line : StepHelp()) session.Show(line);
  return std::nullopt;
}

// Does nothing itself: the last flag of its table entries, set only for exit and quit, marks the
// end of the session.
Failure Exit(Session&, const StepArgs&) { return std::nullopt; }

// Upper count for steps with an open-ended list, the line included: forward can take 31 pairs,
// since 1 + 2 * 31 = 63 and the next pair would pass 64.
constexpr size_t kMany = 64;

}  // namespace

// Built on the first call and kept until the program ends, so references and pointers into it stay
// valid. After the three texts an entry holds the least and greatest argument count, a flag set on
// the steps that act on lines or calls rather than report, the flag that ends the session, and the
// function. A function's unchecked indexing depends on the least count here; change them together.
// The order is also the order of the help.
const std::vector<StepSpec>& Steps() {
  static const std::vector<StepSpec> steps = {
      {"lines", "", "every line: device id, name, address", 0, 0, false, false, Lines},
      {"open", "<line|all>", "lineOpen", 1, 1, true, false, Open},
      {"close", "<line|all>", "lineClose", 1, 1, true, false, Close},
      {"caps", "<line>", "line and address capabilities", 1, 1, false, false, Caps},
      {"status", "<line>", "lineGetLineDevStatus", 1, 1, false, false, Status},
      {"set-status-messages", "<line> <line states> <address states>", "lineSetStatusMessages", 3, 3, true, false,
       SetStatusMessages},
      {"make", "<line> <number>", "lineMakeCall (once the line is in service)", 2, 2, true, false, Make},
      {"dial", "[call] <number>", "lineDial", 1, 2, true, false, Dial},
      {"answer", "[call]", "lineAnswer", 0, 1, true, false, Answer},
      {"drop", "[call]", "lineDrop", 0, 1, true, false, Drop},
      {"hold", "[call]", "lineHold", 0, 1, true, false, Hold},
      {"unhold", "[call]", "lineUnhold", 0, 1, true, false, Unhold},
      {"swap", "<active call> <held call>", "lineSwapHold: the held call becomes active", 2, 2, true, false, Swap},
      {"blind-transfer", "[call] <number>", "lineBlindTransfer", 1, 2, true, false, BlindTransfer},
      {"setup-transfer", "[call]", "lineSetupTransfer: the consultation call becomes current", 0, 1, true, false,
       SetupTransfer},
      {"complete-transfer", "<call> <consultation call> [transfer|conference]", "lineCompleteTransfer", 2, 3, true,
       false, CompleteTransfer},
      {"redirect", "[call] <number>", "lineRedirect of an offered call", 1, 2, true, false, Redirect},
      {"pickup", "<line> [number] [group]", "linePickup of the call ringing at the number", 1, 3, true, false,
       Pickup},
      {"park", "<call> [address]", "linePark, directed to the address or non-directed", 1, 2, true, false, Park},
      {"unpark", "<line> <address>", "lineUnpark", 2, 2, true, false, Unpark},
      {"forward", "<line> off | <line> <mode> <destination> ...",
       "lineForward of all addresses (modes: uncond, busy, noansw, busyna, ...)", 2, kMany, true, false, Forward},
      {"devspecific", "<line> login <register|unregister|switchto> [field=value ...] | <line> hex <bytes>",
       "lineDevSpecific (login fields: e164 alias pwd addr altaddr gk session)", 2, kMany, true, false, DevSpecific},
      {"callinfo", "[call]", "lineGetCallInfo", 0, 1, false, false, CallInfo},
      {"callstatus", "[call]", "lineGetCallStatus", 0, 1, false, false, CallStatus},
      {"wait", "<state|event> [on <line|call>] [<ms>]",
       "until a call is in the state (OFFERING, CONNECTED|ONHOLD, ...) or the event (LINE_NEWCALL, ...) comes", 1, 4,
       false, false, Wait},
      {"sleep", "<ms>", "do nothing that long", 1, 1, false, false, Sleep},
      {"echo", "<text>", "print the text", 0, kMany, false, false, Echo},
      {"help", "", "this list", 0, 0, false, false, Help},
      {"exit", "", "end the session", 0, 0, false, true, Exit},
      {"quit", "", "end the session", 0, 0, false, true, Exit},
  };
  return steps;
}

// Matches the whole name, case included, and gives null for an unknown one. The pointer leads into
// the static table and must not be freed.
const StepSpec* FindStep(std::string_view name) {
  for (const StepSpec& step : Steps())
    if (name == step.name) return &step;
  return nullptr;
}

std::vector<std::string> StepHelp() {
  std::vector<std::string> lines = {
      "Lines: an address (201), a name (Alice), #N for device id N. Calls: a handle (0x7c10001), a line (its",
      "newest call), LINE:STATE (the line's call in that state: 201:onhold), or nothing (the current call)."};
  for (const StepSpec& step : Steps()) {
    std::string text = std::string("  ") + step.name + (*step.usage != '\0' ? " " : "") + step.usage;
    // Pads the left column to 44 characters, or adds two blanks when the text is too long for it,
    // so the help never touches the usage: 13 characters grow to 44, 43 grow to 45. Nothing is
    // ever cut off.
    text.resize(std::max<size_t>(text.size() + 2, 44), ' ');
    lines.push_back(text + step.help);
  }
  return lines;
}

}  // namespace tapihost
