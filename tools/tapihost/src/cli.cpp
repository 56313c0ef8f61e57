#include "tapihost/cli.h"

#include <mutex>
#include <thread>

#include "platform/text.h"
#include "tapihost/host.h"
#include "tapihost/names.h"
#include "tapihost/printer.h"

namespace tapihost {
namespace {

using std::chrono::milliseconds;

// Waits on the provider are bounded; a provider that needs longer has failed.
constexpr milliseconds kRequestTimeout{10000};
constexpr milliseconds kIdleTimeout{5000};

using tapihost::Printer;

std::string Quoted(const std::u16string& text) { return "\"" + platform::WideToUtf8(text) + "\""; }

// The NUL-separated list of device classes as "a, b".
std::string DeviceClasses(const VarBuffer& caps) {
  const auto* c = caps.As<LINEDEVCAPS>();
  if (caps.size() < sizeof(LINEDEVCAPS)) return {};
  std::u16string list = caps.WideText(c->dwDeviceClassesOffset, c->dwDeviceClassesSize);
  std::string out;
  for (size_t start = 0; start < list.size();) {
    size_t end = list.find(u'\0', start);
    if (end == std::u16string::npos) end = list.size();
    if (!out.empty()) out += ", ";
    out += platform::WideToUtf8(list.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

class CliRun {
 public:
  CliRun(const CliOptions& options, std::ostream& out)
      : options_(options), print_(out), host_(HostOptionsFor(options)) {}

  int Run() {
    if (!WriteSettings()) return 1;
    bool ok = host_.Start() == 0 && DescribeLines() && OpenLines() && PlaceCall();
    if (ok && options_.runSeconds > 0)
      std::this_thread::sleep_for(std::chrono::duration<double>(options_.runSeconds));
    host_.Shutdown();
    bool clean = ReportViolations();
    host_.Unload();
    return ok && clean ? 0 : 1;
  }

 private:
  HostOptions HostOptionsFor(const CliOptions& options) {
    HostOptions host;
    host.providerPath = options.providerPath;
    host.permanentProviderId = options.providerId;
    host.lineDeviceIdBase = options.linesBase;
    host.trace = [this](const std::string& line) { print_(line); };
    return host;
  }

  bool WriteSettings() {
    if (!options_.pbx) return true;
    std::string error;
    if (!WritePbxSettings(options_.providerId, *options_.pbx, &error)) {
      print_(error);
      return false;
    }
    print_("device " + std::to_string(options_.providerId) + ": PBX " + DescribePbxSettings(*options_.pbx));
    return true;
  }

  bool DescribeLines() {
    bool ok = true;
    for (const LineEntry& line : host_.Lines()) {
      VarBuffer caps;
      if (host_.GetDevCaps(line.deviceId, caps) != 0) {
        ok = false;
        continue;
      }
      const auto* c = caps.As<LINEDEVCAPS>();
      print_("LINE " + std::to_string(line.deviceId) + " " + Quoted(caps.WideText(c->dwLineNameOffset, c->dwLineNameSize)) +
             " permanent id " + Hex(c->dwPermanentLineID));
      if (options_.caps) ok = PrintCaps(line.deviceId, caps) && ok;
    }
    return ok;
  }

  bool PrintCaps(DWORD deviceId, const VarBuffer& caps) {
    const auto* c = caps.As<LINEDEVCAPS>();
    print_("  addresses " + std::to_string(c->dwNumAddresses) + ", max active calls " +
           std::to_string(c->dwMaxNumActiveCalls) + ", media modes " + Hex(c->dwMediaModes, 1) + ", bearer modes " +
           Hex(c->dwBearerModes, 1) + ", line features " + Hex(c->dwLineFeatures, 1));
    print_("  device classes: " + DeviceClasses(caps));
    bool ok = true;
    for (DWORD address = 0; address < c->dwNumAddresses; ++address) {
      VarBuffer addressCaps;
      if (host_.GetAddressCaps(deviceId, address, addressCaps) != 0) {
        ok = false;
        continue;
      }
      const auto* a = addressCaps.As<LINEADDRESSCAPS>();
      print_("  address " + std::to_string(address) + " " +
             Quoted(addressCaps.WideText(a->dwAddressOffset, a->dwAddressSize)) + ", call states " +
             CallStateName(a->dwCallStates));
    }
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
        print_("no line device " + std::to_string(deviceId));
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
    if (!options_.dropAfterSeconds) return true;
    std::this_thread::sleep_for(std::chrono::duration<double>(*options_.dropAfterSeconds));
    if (!Completed(host_.Drop(made.hdCall))) return false;
    if (!host_.WaitForEvent(IsCallState(made.htCall, LINECALLSTATE_IDLE), kIdleTimeout)) {
      print_("the call did not become IDLE within " + std::to_string(kIdleTimeout.count()) + " ms");
      return false;
    }
    return host_.CloseCall(made.hdCall) == 0;
  }

  // The request was accepted and completed with success in time.
  bool Completed(const AsyncRequest& request) {
    if (!request.accepted()) return false;
    auto result = host_.WaitForCompletion(request.id, kRequestTimeout);
    if (!result) print_("request " + std::to_string(request.id) + " did not complete within " +
                        std::to_string(kRequestTimeout.count()) + " ms");
    return result == 0;
  }

  bool ReportViolations() {
    std::vector<std::string> violations = host_.Violations();
    if (violations.empty()) {
      print_("no violations");
      return true;
    }
    print_(std::to_string(violations.size()) + " violation" + (violations.size() == 1 ? "" : "s") + ":");
    for (const std::string& violation : violations) print_("  " + violation);
    return false;
  }

  const CliOptions& options_;
  Printer print_;
  Host host_;
};

}  // namespace

int RunCli(const CliOptions& options, std::ostream& out) { return CliRun(options, out).Run(); }

int CliMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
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
  return RunCli(*options, out);
}

}  // namespace tapihost
