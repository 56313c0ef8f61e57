/*
 * Runs the tool's command line. CliMain hands provider commands off, turns the other arguments
 * into options, resolves a registered provider to its file, and passes the result to RunCli. There
 * a CliRun takes the provider through one life: settings, start, line descriptions, opening lines,
 * an optional call, then a script or the shell, shutdown, rule report and unload. Each stage
 * returns false on failure, which skips the later stages up to the shutdown. Output from the host,
 * the session and the run itself ends in one sink, either the shell or the locked printer, with
 * JSON or text formatting in front of it.
 */
#include "tapihost/cli.h"

#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/text.h"
#include "tapihost/host.h"
#include "tapihost/json_writer.h"
#include "tapihost/line_text.h"
#include "tapihost/names.h"
#include "tapihost/printer.h"
#include "tapihost/provider_commands.h"
#include "tapihost/script_runner.h"
#include "tapihost/session.h"
#include "tapihost/shell.h"
#include "tapihost/text_output.h"

namespace tapihost {
namespace {

using std::chrono::milliseconds;

// Waits on the provider are bounded; a provider that needs longer has failed.
constexpr milliseconds kRequestTimeout{10000};
constexpr milliseconds kIdleTimeout{5000};

std::string Quoted(const std::u16string& text) { return "\"" + platform::WideToUtf8(text) + "\""; }

// Keeps a reference to the options, so they must outlive the run; RunCli uses the object within a
// single expression.
class CliRun {
 public:
  CliRun(const CliOptions& options, std::ostream& out)
      : options_(options),
        printer_(out),
        shell_(options.shell ? std::make_unique<Shell>() : nullptr),
        json_(options.json ? std::make_unique<JsonWriter>(Sink()) : nullptr),
        text_(Sink(), options.script.has_value()),
        host_(HostOptionsFor(options)) {}

  int Run() {
    // Settings go out before the host starts. A failure here returns with nothing started, so
    // there is nothing to shut down.
    if (!WriteSettings()) return 1;
    // The && chain fixes the order: lines must be described and opened before a call can be placed
    // on them, and the first false skips the rest.
    bool ok = host_.Start() == 0 && DescribeLines() && OpenLines() && PlaceCall() && RunSteps();
    if (ok && options_.runSeconds > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(options_.runSeconds));
    // Runs after a failed stage too. Violations are read only after it, so those found during
    // shutdown count towards the exit code.
    host_.Shutdown();
    bool clean = ReportViolations();
    host_.Unload();
    return ok && clean ? 0 : 1;
  }

 private:
  // Where whole lines go: the shell draws them around what is being typed.
  std::function<void(const std::string&)> Sink() {
    // The choice is made when Sink is called, not when a line is printed, so shell_ must already
    // be built by then.
    if (shell_) return [this](const std::string& line) { shell_->Print(line); };
    return [this](const std::string& line) { printer_(line); };
  }
  SessionOutput& Output() { return json_ ? static_cast<SessionOutput&>(*json_) : text_; }
  // A line of the command line's own: for JSON, an output outside any step.
  void Print(const std::string& line) {
    if (json_)
      json_->Show(line);
    else
      Sink()(line);
  }

  HostOptions HostOptionsFor(const CliOptions& options) {
    HostOptions host;
    host.providerPath = options.providerPath;
    host.permanentProviderId = options.providerId;
    host.lineDeviceIdBase = options.linesBase;
    // JSON takes requests and records as structured data, so no trace text is set; otherwise the
    // host's trace lines go straight to the sink. The lambdas capture this, so the host must not
    // outlive the run.
    if (json_) {
      host.request = [this](const std::string& function, const AsyncRequest& request) {
        json_->Request(function, request);
      };
      host.record = [this](const Record& record) { json_->Event(record); };
    } else {
      host.trace = Sink();
    }
    return host;
  }

  bool RunSteps() {
    if (!options_.script && !options_.shell) return true;
    Session session(host_, Output());
    // The shell wins when a script is given as well. Steps that fail at the prompt do not change
    // the exit code, as this returns true.
    if (options_.shell) {
      shell_->Run(session);
      return true;
    }
    std::ifstream file;
    if (*options_.script != "-") {
      file.open(*options_.script);
      if (!file) {
        Print("cannot read " + *options_.script);
        return false;
      }
    }
    // For "-" the file was never opened, so is_open() is false and the steps come from standard
    // input.
    const ScriptResult result = RunScript(session, file.is_open() ? file : std::cin, *options_.script);
    if (!result.ok) Print(result.reason);
    return result.ok;
  }

  bool WriteSettings() {
    if (!options_.pbx) return true;
    std::string error;
    if (!WritePbxSettings(options_.providerId, *options_.pbx, &error)) {
      Print(error);
      return false;
    }
    Print("device " + std::to_string(options_.providerId) + ": PBX " + DescribePbxSettings(*options_.pbx));
    return true;
  }

  bool DescribeLines() {
    bool ok = true;
    for (const LineEntry& line : host_.Lines()) {
      VarBuffer caps;
      if (host_.GetDevCaps(line.deviceId, caps) != 0) {
        // The remaining lines are still described, but the false result keeps any line from being
        // opened.
        ok = false;
        continue;
      }
      const auto* c = caps.As<LINEDEVCAPS>();
      Print("LINE " + std::to_string(line.deviceId) + " " + Quoted(caps.WideText(c->dwLineNameOffset, c->dwLineNameSize)) +
             " permanent id " + Hex(c->dwPermanentLineID));
      // PrintCaps stands left of && so that it still runs when an earlier line has failed.
      if (options_.caps) ok = PrintCaps(line.deviceId, caps) && ok;
    }
    return ok;
  }

  bool PrintCaps(DWORD deviceId, const VarBuffer& caps) {
    std::vector<std::string> lines;
    const bool ok = DescribeCaps(host_, deviceId, caps, lines);
    for (const std::string& line : lines) Print("  " + line);
    return ok;
  }

  bool OpenLines() {
    std::vector<DWORD> lines = options_.openLines;
    if (options_.openAll)
      for (const LineEntry& line : host_.Lines()) lines.push_back(line.deviceId);
    if (options_.makeCall) lines.push_back(options_.makeCall->line);
    bool ok = true;
    for (DWORD deviceId : lines) {
      auto entry = FindLine(deviceId);
      if (!entry) {
        Print("no line device " + std::to_string(deviceId));
        ok = false;
      } else if (!entry->open && host_.OpenLine(deviceId) != 0) {
        ok = false;
      }
    }
    return ok;
  }

  std::optional<LineEntry> FindLine(DWORD deviceId) const {
    for (const LineEntry& line : host_.Lines())
      if (line.deviceId == deviceId) return line;
    return std::nullopt;
  }

  bool PlaceCall() {
    if (!options_.makeCall) return true;
    MakeCallResult made = host_.MakeCall(options_.makeCall->line, options_.makeCall->number);
    if (!Completed(made.request)) return false;
    // Without a drop time the call is left up for the steps or the run time that follow.
    if (!options_.dropAfterSeconds) return true;
    std::this_thread::sleep_for(std::chrono::duration<double>(*options_.dropAfterSeconds));
    if (!Completed(host_.Drop(made.hdCall))) return false;
    // A completed drop request does not yet mean the call is IDLE, so that state is awaited
    // separately before the call is closed.
    if (!host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_IDLE), kIdleTimeout)) {
      Print("the call did not become IDLE within " + std::to_string(kIdleTimeout.count()) + " ms");
      return false;
    }
    return host_.CloseCall(made.hdCall) == 0;
  }

  // The request was accepted and completed with success in time.
  bool Completed(const AsyncRequest& request) {
    if (!request.accepted()) return false;
    auto result = host_.WaitForCompletion(request.id, kRequestTimeout);
    if (!result) Print("request " + std::to_string(request.id) + " did not complete within " +
                        std::to_string(kRequestTimeout.count()) + " ms");
    // An empty optional never equals 0, so a timeout gives false just as an error result does.
    return result == 0;
  }

  bool ReportViolations() {
    std::vector<std::string> violations = host_.Violations();
    if (violations.empty()) {
      Print("no violations");
      return true;
    }
    // One finding gives "1 violation:", three give "3 violations:".
    Print(std::to_string(violations.size()) + " violation" + (violations.size() == 1 ? "" : "s") + ":");
    for (const std::string& violation : violations) Print("  " + violation);
    return false;
  }

  // Members are built in this order and destroyed in reverse. The sinks for json_ and text_ need
  // shell_ settled first, and host_ comes last because its options use json_ and the sink; it is
  // also destroyed first, while its outputs still exist.
  const CliOptions& options_;
  Printer printer_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<JsonWriter> json_;
  TextOutput text_;
  Host host_;
};

}  // namespace

int RunCli(const CliOptions& options, std::ostream& out) { return CliRun(options, out).Run(); }

int CliMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  // Checked before option parsing, so a provider command's arguments never reach ParseCliOptions.
  if (!args.empty() && IsProviderCommand(args.front())) return RunProviderCommand(args, out, err);
  std::string error;
  auto options = ParseCliOptions(args, &error);
  if (!options) {
    err << "tapihost: " << error << "\n" << CliUsage();
    return 2;
  }
  if (options->help) {
    out << CliUsage();
    return 0;
  }
  if (options->providerPath == kRegisteredProvider) {
    // The id is passed on only if the user gave one; otherwise nullopt asks for the sole
    // registered provider.
    auto registered = FindRegisteredProvider(
        options->providerIdGiven ? std::optional<DWORD>(options->providerId) : std::nullopt, &error);
    if (!registered) {
      err << "tapihost: " << error << "\n";
      return 1;
    }
    options->providerPath = registered->nativePath;
    // The registered id replaces the one in the options, so settings and host both use the id the
    // provider is registered under.
    options->providerId = registered->permanentProviderId;
  }
  return RunCli(*options, out);
}

}  // namespace tapihost
