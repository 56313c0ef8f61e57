/*
 * Runs the demo from the command line to the exit code. DemoMain turns the arguments into options
 * and RunDemo hands them to a Demo, whose Run goes through fixed stages: a PBX, its settings in
 * the registry store, the host with the provider, the lines, the call tour and the shut-down. The
 * settings are written before the host is created, and the lines are opened before the tour uses
 * them. A stage that fails skips the ones after it, but once there is a host the shut-down is
 * always tried and has its say in the result.
 */
#include "demo/demo.h"

#include <algorithm>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "demo/call_tour.h"
#include "demo/pbx_operations.h"
#include "platform/text.h"
#include "tapihost/host.h"
#include "tapihost/names.h"
#include "tapihost/printer.h"
#include "testpbx/test_pbx.h"

namespace demo {
namespace {

// WriteSettings stores the PBX under this id and Run gives the host the same id for the provider,
// so both must keep using the one constant.
constexpr DWORD kProviderId = 1;
// The provider ends its PBX session and its threads on shut-down; one that takes longer than
// this has hung, and the demo ends without it.
constexpr std::chrono::seconds kShutdownBound{30};
// Bounds the wait for the first poll and, separately, the wait for each of the three lines, so a
// slow start can take longer than this in total.
constexpr std::chrono::seconds kLineReadyBound{10};

// A new password for each run; StartPbx gives the same text to the test PBX and to the provider's
// settings, which must agree.
std::string RandomPassword() {
  std::random_device random;
  std::string text = "demo-";
  for (int i = 0; i < 4; ++i) text += tapihost::Hex(random() & 0xFFFF, 4).substr(2);
  return text;
}

// Where the platform keeps the registry store (for the person who wants to look into it).
std::string RegistryStorePath() {
  // A variable that is set but empty counts as not set. The file variable wins over the root one.
  if (const char* file = std::getenv("BRENMOOR_REGISTRY"); file != nullptr && *file != '\0') return file;
  const char* root = std::getenv("BRENMOOR_ROOT");
  return std::string(root != nullptr && *root != '\0' ? root : "/var/lib/brenmoor") + "/registry.db";
}

using tapihost::Printer;

// What ListLines read of a line it could also open; FindLine and the tour's line names work from
// these copies.
struct LineInfo {
  DWORD deviceId = 0;
  std::string name;
  std::string address;
  DWORD permanentId = 0;
};

// Keeps only a reference to the options, so they must outlive it; the trace and print callbacks
// hold its address, so it must not move while the host or a tour uses them.
class Demo {
 public:
  Demo(const DemoOptions& options, std::ostream& out, std::ostream& err)
      : options_(options), print_(out), trace_(err) {}

  int Run() {
    print_("brenmoor demo: the provider under the TAPI host, its lines, and one call through its life");
    print_("");
    tapihost::PbxSettings settings;
    // StartPbx fills the settings that WriteSettings then stores, hence the order. A failure here
    // returns before there is a host, so there is nothing to shut down.
    if (!StartPbx(settings) || !WriteSettings(settings)) return 1;
    tapihost::HostOptions hostOptions;
    hostOptions.providerPath = options_.providerPath;
    hostOptions.permanentProviderId = kProviderId;
    if (options_.verbose) hostOptions.trace = [this](const std::string& line) { trace_(line); };
    host_ = std::make_unique<tapihost::Host>(hostOptions);

    bool ok = StartHost();
    std::vector<LineInfo> lines;
    if (ok) ok = ListLines(lines);
    if (ok) ok = Tour(lines);
    // ShutDown stands left of the && so that it runs even when an earlier stage failed.
    ok = ShutDown() && ok;
    return ok ? 0 : 1;
  }

 private:
  bool StartPbx(tapihost::PbxSettings& settings) {
    // With a PBX of the user's own pbx_ stays null, which later turns off the wait for the first
    // poll and the column of PBX operations.
    if (options_.pbx) {
      settings = *options_.pbx;
      print_("PBX: " + DescribePbxSettings(settings) + " (a PBX of your own: its operations are not shown)");
      return true;
    }
    testpbx::Config config;
    config.httpUser = "demo";
    config.httpPassword = RandomPassword();
    if (options_.namespaces) {
      config.methodNamespace = options_.namespaces->method;
      config.secondNamespace = options_.namespaces->port;
    }
    pbx_ = std::make_unique<testpbx::TestPbx>(config);
    // Fixed GUIDs: the registry store (kept between runs) then gives each user the same
    // permanent line id every time.
    const std::vector<testpbx::User> users = testpbx::SampleUsers();
    for (size_t i = 0; i < users.size(); ++i) {
      testpbx::User user = users[i];
      // The index makes the GUIDs differ: the first user's ends in 000001, the second's in 000002.
      // Changing the order of the sample users would therefore swap their GUIDs.
      user.guid = "5eed0000000000000000000000" + tapihost::Hex(i + 1, 6).substr(2);
      pbx_->AddUser(std::move(user));
    }
    if (!pbx_->Start()) {
      print_("the test PBX cannot listen on 127.0.0.1");
      return false;
    }
    settings.host = "127.0.0.1";
    settings.port = pbx_->Port();
    settings.httpUser = config.httpUser;
    settings.httpPassword = config.httpPassword;
    settings.namespaces = options_.namespaces;
    std::string names;
    for (const testpbx::User& user : pbx_->Users())
      names += (names.empty() ? "" : ", ") + user.cn + " " + user.e164;
    print_("test PBX: listening on " + pbx_->Url() + ", users " + names);
    return true;
  }

  bool WriteSettings(const tapihost::PbxSettings& settings) {
    std::string error;
    if (!tapihost::WritePbxSettings(kProviderId, settings, &error)) {
      print_(error);
      return false;
    }
    print_("registry store " + RegistryStorePath() + ": device " + std::to_string(kProviderId) + " -> PBX " +
           DescribePbxSettings(settings) + ", as the configuration UI writes it");
    return true;
  }

  bool StartHost() {
    print_("tapihost: loading " + options_.providerPath);
    if (!host_->Load()) {
      print_("tapihost: " + host_->LoadError());
      return false;
    }
    // Set before Start is tried, so that ShutDown reports on a provider that was loaded but did
    // not start.
    loaded_ = true;
    const LONG started = host_->Start();
    if (started != 0) {
      print_("tapihost: the provider did not start: " + tapihost::ResultName(started));
      return false;
    }
    // The device has its PBX's user list once it holds its first poll.
    if (pbx_ && !pbx_->WaitForHeldPolls(1, std::chrono::seconds(kLineReadyBound))) {
      print_("tapihost: the provider did not poll the test PBX within " + std::to_string(kLineReadyBound.count()) +
             " s");
      return false;
    }
    print_("tapihost: started, TSPI version " + tapihost::Hex(host_->Version()) + ", " +
           std::to_string(host_->NumLines()) + " lines");
    print_("");
    return true;
  }

  // One line that cannot be read or opened makes the result false, and so prevents the tour, but
  // the remaining lines are still listed.
  bool ListLines(std::vector<LineInfo>& lines) {
    print_("Lines (device id, name, address, permanent id):");
    bool ok = true;
    for (const tapihost::LineEntry& entry : host_->Lines()) {
      if (entry.removed) continue;
      tapihost::VarBuffer caps, addressCaps;
      // The || stops at the first failure, so a line is opened only after both capabilities have
      // been read.
      if (host_->GetDevCaps(entry.deviceId, caps) != 0 ||
          host_->GetAddressCaps(entry.deviceId, 0, addressCaps) != 0 || host_->OpenLine(entry.deviceId) != 0) {
        print_("  line " + std::to_string(entry.deviceId) + ": cannot be read or opened");
        ok = false;
        continue;
      }
      // TAPI puts the strings behind the structure's fixed part and gives each one's offset and
      // size in bytes; c and a look into the two buffers, which must stay alive while they are
      // used.
      const auto* c = caps.As<LINEDEVCAPS>();
      const auto* a = addressCaps.As<LINEADDRESSCAPS>();
      LineInfo line{entry.deviceId, platform::WideToUtf8(caps.WideText(c->dwLineNameOffset, c->dwLineNameSize)),
                    platform::WideToUtf8(addressCaps.WideText(a->dwAddressOffset, a->dwAddressSize)),
                    c->dwPermanentLineID};
      std::string row = "  " + std::to_string(line.deviceId) + "  \"" + line.name + "\"";
      // The max keeps resize from cutting a long row: 20 characters are padded to 28, while 33
      // stay 33 and the address follows at once.
      row.resize(std::max<size_t>(row.size(), 28), ' ');
      row += line.address;
      row.resize(std::max<size_t>(row.size(), 40), ' ');
      print_(row + tapihost::Hex(line.permanentId));
      lines.push_back(std::move(line));
    }
    print_("");
    return ok;
  }

  // The line a number reaches: its address, or else a name that shows the number.
  std::optional<TourLine> FindLine(const std::vector<LineInfo>& lines, const std::string& number) {
    // Addresses are tried on all lines before any name, so for 201 a line named "Ext 2015" cannot
    // win over a later line whose address is 201.
    for (const LineInfo& line : lines)
      if (line.address == number) return TourLine{line.deviceId, line.name, number};
    for (const LineInfo& line : lines)
      if (line.name.find(number) != std::string::npos) return TourLine{line.deviceId, line.name, number};
    print_("no line has the number " + number);
    return std::nullopt;
  }

  // A line offers lineMakeCall once the provider has its PBX user's state; until then the
  // call would be refused.
  bool AwaitInService(const TourLine& line) {
    // The status is asked before the deadline is checked, so there is at least one try. A failed
    // status call counts as not ready yet and is tried again after 50 ms.
    const auto deadline = std::chrono::steady_clock::now() + kLineReadyBound;
    for (;;) {
      tapihost::VarBuffer status;
      if (host_->GetLineDevStatus(line.deviceId, status) == 0 &&
          (status.As<LINEDEVSTATUS>()->dwLineFeatures & LINEFEATURE_MAKECALL) != 0)
        return true;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    print_(line.name + " cannot make calls: not in service within " + std::to_string(kLineReadyBound.count()) + " s");
    return false;
  }

  bool Tour(const std::vector<LineInfo>& lines) {
    // All three are looked up before the check, so every number without a line is reported, not
    // just the first.
    auto a = FindLine(lines, options_.caller), b = FindLine(lines, options_.callee),
         c = FindLine(lines, options_.transferTarget);
    if (!a || !b || !c) return false;
    for (const TourLine* line : {&*a, &*b, &*c})
      if (!AwaitInService(*line)) return false;
    print_("The call: " + a->name + " calls " + b->number + ", " + b->name + " answers; " + a->name +
           " holds the call,");
    print_("retrieves it and transfers it to " + c->number + "; " + c->name + " answers and hangs up.");
    std::map<DWORD, std::string> names;
    for (const LineInfo& line : lines) names[line.deviceId] = line.name;
    // An empty source tells the tour that there are no PBX operations to show.
    CallTour tour(*host_, std::move(names), pbx_ ? TestPbxOperations(*pbx_) : PbxOperationSource(),
                  [this](const std::string& line) { print_(line); });
    // Kept for PrintSummary; when the tour is never reached its counts stay zero, which the
    // summary reads as no call made.
    result_ = tour.Run(*a, *b, *c);
    return result_.allWorked();
  }

  bool ShutDown() {
    tapihost::Host* host = host_.get();
    // Shutdown runs on a thread of its own because a call into a hung provider could not be given
    // up from here.
    auto done = std::async(std::launch::async, [host] { return host->Shutdown(); });
    if (done.wait_for(kShutdownBound) != std::future_status::ready) {
      print_("tapihost: the provider did not shut down within " + std::to_string(kShutdownBound.count()) +
             " s; the demo ends without it");
      // Returning would not get away from a hung provider: the destructor of a future from
      // std::async waits for its thread. quick_exit ends the process without running destructors.
      std::quick_exit(1);
    }
    const LONG shutdown = done.get();
    // Read after Shutdown, so that rules broken during the shut-down count too.
    const std::vector<std::string> violations = host_->Violations();
    host_->Unload();
    if (loaded_) {
      print_("tapihost: providerShutdown -> " + tapihost::ResultName(shutdown) + ", " +
             (violations.empty() ? "no TAPI rule broken" : std::to_string(violations.size()) + " TAPI rules broken:"));
      for (const std::string& violation : violations) print_("  " + violation);
    }
    PrintSummary();
    return shutdown == 0 && violations.empty();
  }

  // Skipped steps and the clean-up count as steps. If the answer fails, the rest is skipped and
  // the clean-up works, the counts are 2 worked, 1 failed and 1 skipped, shown as "2 of 4 steps
  // worked".
  void PrintSummary() {
    const int steps = result_.worked + result_.failed + result_.skipped;
    if (steps == 0)
      print_("demo finished: the call was not made");
    else if (result_.allWorked())
      print_("demo finished: all " + std::to_string(steps) + " steps worked");
    else
      print_("demo finished: " + std::to_string(result_.worked) + " of " + std::to_string(steps) + " steps worked, " +
             std::to_string(result_.failed) + " failed, " + std::to_string(result_.skipped) + " skipped");
  }

  const DemoOptions& options_;
  Printer print_;
  Printer trace_;
  // Declared before host_ and so destroyed after it: the test PBX is there for as long as the host
  // is.
  std::unique_ptr<testpbx::TestPbx> pbx_;
  std::unique_ptr<tapihost::Host> host_;
  bool loaded_ = false;
  TourResult result_;
};

}  // namespace

int RunDemo(const DemoOptions& options, std::ostream& out, std::ostream& err) { return Demo(options, out, err).Run(); }

int DemoMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  std::string error;
  std::optional<DemoOptions> options = ParseDemoOptions(args, &error);
  if (!options) {
    err << "brenmoor-demo: " << error << "\n" << DemoUsage();
    return 2;
  }
  if (options->help) {
    out << DemoUsage();
    return 0;
  }
#ifdef BRENMOOR_DEMO_PROVIDER
  // Only fills a gap, so a path given with --provider wins over the built-in one.
  if (options->providerPath.empty()) options->providerPath = BRENMOOR_DEMO_PROVIDER;
#endif
  if (options->providerPath.empty()) {
    err << "brenmoor-demo: --provider is missing\n";
    return 2;
  }
  return RunDemo(*options, out, err);
}

}  // namespace demo
