// Call latency on loopback: lineMakeCall to the PBX's UserCall, and a PBX state change to the
// LINE_CALLSTATE it causes; median and 99th percentile.
//
//   bench_call_latency [--users 1000] [--calls 200] [--trace-file off]
//
// brenmoor.zor runs under the TAPI host against the test PBX on 127.0.0.1; the first user's
// line is open and calls an outside number, one call at a time. Per call:
//   make->complete   TSPI_lineMakeCall until TAPI's completion of the request, which the line
//                    sends as soon as the PBX has answered UserCall with the call's handle
//                    (request queue, worker pool, one SOAP exchange);
//   make->DIALTONE   until the LINE_CALLSTATE DIALTONE that follows;
//   alert->RINGBACK  the far side starts ringing at the PBX until LINE_CALLSTATE RINGBACK (the
//                    held poll's answer, its decode and dispatch);
//   answer->CONNECTED the far side answers until LINE_CALLSTATE CONNECTED;
//   drop->IDLE       TSPI_lineDrop until LINE_CALLSTATE IDLE (UserClear on a worker, then the
//                    PBX's record of the cleared call).
// Before each PBX change the device's poll is held again, as it is when a PBX event comes.
#include <cstring>
#include <map>

#include "host_bench.h"

namespace {

using benchhost::Clock;
using benchhost::Ms;

constexpr char16_t kOutsideNumber[] = u"0301234567";

class LatencyBench {
 public:
  LatencyBench(int users, bool traceFile) {
    for (testpbx::User& user : benchhost::NumberedUsers(users)) pbx_.AddUser(std::move(user));
    if (!pbx_.Start()) Fail("the test PBX did not start");
    benchhost::WriteDeviceSettings(pbx_.Port(), traceFile);
    host_ = std::make_unique<tapihost::Host>(benchhost::Options(&clock_));
    if (host_->Start() != 0) Fail("the provider did not start: " + host_->LoadError());
    for (const tapihost::LineEntry& line : host_->Lines()) {
      VarBuffer caps;
      if (host_->GetDevCaps(line.deviceId, caps) != 0) continue;
      const auto* pCaps = caps.As<LINEDEVCAPS>();
      if (caps.WideText(pCaps->dwLineNameOffset, pCaps->dwLineNameSize).rfind(u"u00000", 0) == 0)
        deviceId_ = line.deviceId;
    }
    if (deviceId_ == tapihost::kNoDevice || host_->OpenLine(deviceId_) != 0) Fail("no line of u00000");
  }
  ~LatencyBench() { benchhost::ShutdownBounded(*host_); }

  // One call; false when a step did not come in time.
  bool Call(std::map<std::string, std::vector<double>>& samples) {
    if (!Settled()) return false;
    size_t first = clock_.Count();
    const Clock::time_point making = Clock::now();
    const tapihost::MakeCallResult made = host_->MakeCall(deviceId_, kOutsideNumber);
    if (!made.request.accepted()) return false;
    const auto completed =
        clock_.WaitFor(first, "completion req " + std::to_string(made.request.id) + " ");
    const auto dialtone = clock_.WaitFor(first, " DIALTONE");
    if (!completed || !dialtone) return false;
    samples["make->complete"].push_back(Ms(completed->at - making));
    samples["make->DIALTONE"].push_back(Ms(dialtone->at - making));

    const std::optional<testpbx::Leg> leg = pbx_.WaitForLeg(
        [](const testpbx::Leg& l) { return l.user == "u00000" && l.signal != testpbx::Signal::Released; },
        std::chrono::milliseconds(20000));
    if (!leg) return false;
    if (!Change("alert->RINGBACK", " RINGBACK", [&] { return pbx_.AlertFar(leg->handle); }, samples)) return false;
    if (!Change("answer->CONNECTED", " CONNECTED", [&] { return pbx_.AnswerFar(leg->handle); }, samples))
      return false;

    if (!Settled()) return false;
    first = clock_.Count();
    const Clock::time_point dropping = Clock::now();
    if (!host_->Drop(made.hdCall).accepted()) return false;
    const auto idle = clock_.WaitFor(first, " IDLE");
    if (!idle) return false;
    samples["drop->IDLE"].push_back(Ms(idle->at - dropping));
    host_->CloseCall(made.hdCall);
    return true;
  }

 private:
  using VarBuffer = tapihost::VarBuffer;

  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(2);
  }
  // The previous step's events are all in and the device holds its poll again.
  bool Settled() {
    clock_.WaitQuiet(std::chrono::milliseconds(20), benchhost::kBound);
    return pbx_.WaitForHeldPolls(1, std::chrono::milliseconds(20000));
  }
  bool Change(const std::string& name, const std::string& state, const std::function<bool()>& change,
              std::map<std::string, std::vector<double>>& samples) {
    if (!Settled()) return false;
    const size_t first = clock_.Count();
    const Clock::time_point changing = Clock::now();
    if (!change()) return false;
    const auto reached = clock_.WaitFor(first, state);
    if (!reached) return false;
    samples[name].push_back(Ms(reached->at - changing));
    return true;
  }

  testpbx::TestPbx pbx_{benchhost::PbxConfig()};
  benchhost::EventClock clock_;
  std::unique_ptr<tapihost::Host> host_;
  DWORD deviceId_ = tapihost::kNoDevice;
};

}  // namespace

int main(int argc, char** argv) {
  int users = 1000, calls = 200;
  const bool traceFile = benchhost::TraceFileOption(argc, argv);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--users") == 0) users = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--calls") == 0) calls = std::atoi(argv[i + 1]);
  }
  benchhost::ScratchRoot root;
  std::printf("# call latency, %d lines, %d calls, trace file %s, %s\n", users, calls, traceFile ? "on" : "off",
              benchhost::MachineText().c_str());
  std::map<std::string, std::vector<double>> samples;
  int failures = 0;
  {
    LatencyBench bench(users, traceFile);
    for (int i = 0; i < calls; ++i) failures += bench.Call(samples) ? 0 : 1;
  }
  std::printf("%-18s %7s %10s %10s %10s\n", "step", "calls", "median_ms", "p99_ms", "max_ms");
  for (const char* step : {"make->complete", "make->DIALTONE", "alert->RINGBACK", "answer->CONNECTED", "drop->IDLE"}) {
    const std::vector<double>& s = samples[step];
    std::printf("%-18s %7zu %10.3f %10.3f %10.3f\n", step, s.size(), benchhost::Percentile(s, 0.5),
                benchhost::Percentile(s, 0.99), benchhost::Percentile(s, 1.0));
  }
  if (failures != 0) std::printf("# %d calls FAILED\n", failures);
  return failures == 0 ? 0 : 1;
}
