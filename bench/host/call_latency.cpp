// Call latency on loopback: lineMakeCall to the PBX's UserCall, and a PBX state change to the
// LINE_CALLSTATE it causes; median and 99th percentile.
//
//   bench_call_latency [--users 1000] [--calls 500] [--trace-file off]
//
// brenmoor.zor runs under the TAPI host against the test PBX on 127.0.0.1; the first user's
// line is open and calls an outside number, one call at a time. The make steps start when the
// host calls TSPI_lineMakeCall (`MakeCallResult::calledAt`), after the host's own bookkeeping of
// the new call, which is TAPI's and not the provider's. Per call:
//   make->UserCall at PBX  TSPI_lineMakeCall until the test PBX's own stamp of the UserCall
//                    request's arrival (the PBX runs in this process: one steady clock);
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
//
// The floor beside make->complete, in the same run and in turns with the calls: the provider's
// own UserCall request (the same bytes, SOAPAction and credentials) posted with bare libcurl
// over a kept-alive connection to the same test PBX, timed around curl_easy_perform (the PBX
// opens and routes the call, as for the provider's request); the call is then hung up at the
// PBX and its records left to the provider before the next step. Its `bare post->at PBX` runs
// from the start of the post to the PBX's stamp of the request's arrival, the floor beside
// `make->UserCall at PBX`.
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
    const tapihost::MakeCallResult made = host_->MakeCall(deviceId_, kOutsideNumber);
    if (!made.request.accepted()) return false;
    const Clock::time_point making = made.calledAt;
    const auto completed =
        clock_.WaitFor(first, "completion req " + std::to_string(made.request.id) + " ");
    const auto dialtone = clock_.WaitFor(first, " DIALTONE");
    if (!completed || !dialtone) return false;
    samples["make->complete"].push_back(Ms(completed->at - making));
    samples["make->DIALTONE"].push_back(Ms(dialtone->at - making));
    const std::optional<Clock::time_point> arrived = UserCallArrival(making);
    if (!arrived) return false;
    samples["make->UserCall at PBX"].push_back(Ms(*arrived - making));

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

  // One bare UserCall of the provider's own bytes; false when it failed.
  bool BareCall(std::map<std::string, std::vector<double>>& samples) {
    if (!bare_) {
      const std::vector<testpbx::LoggedRequest> log = pbx_.RequestLog();
      auto made = std::find_if(log.begin(), log.end(), [](const auto& r) { return r.operation == "UserCall"; });
      if (made == log.end()) return false;
      bare_ = std::make_unique<benchhost::BareClient>(pbx_.Port());
      request_ = *made;
    }
    if (!Settled()) return false;
    const std::optional<double> took = bare_->Post(request_.body, request_.soapAction);
    if (!took) return false;
    const std::optional<Clock::time_point> arrived = UserCallArrival(bare_->PostedAt());
    if (!arrived) return false;
    samples["bare UserCall"].push_back(*took);
    samples["bare post->at PBX"].push_back(Ms(*arrived - bare_->PostedAt()));
    const bool hungUp = pbx_.HangUp(std::atoi(benchhost::ElementText(bare_->Answer(), "return").c_str()));
    // The provider learns of the call it did not make; TAPI lets it go once it is idle.
    Settled();
    for (const tapihost::CallEntry& call : host_->Calls())
      if (!call.closed) host_->CloseCall(call.hdCall);
    pbx_.ClearLog();  // the log copies every exchange: keep it from growing over the run
    return hungUp;
  }

 private:
  using VarBuffer = tapihost::VarBuffer;

  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(2);
  }
  // The PBX's stamp of the arrival of the first UserCall request that came after `since`.
  std::optional<Clock::time_point> UserCallArrival(Clock::time_point since) const {
    for (const testpbx::LoggedRequest& request : pbx_.RequestLog())
      if (request.operation == "UserCall" && request.arrivedAt >= since) return request.arrivedAt;
    return std::nullopt;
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
  std::unique_ptr<benchhost::BareClient> bare_;
  testpbx::LoggedRequest request_;
};

void PrintRow(const char* step, const std::vector<double>& s) {
  std::printf("%-21s %7zu %10.3f %10.3f %10.3f\n", step, s.size(), benchhost::Percentile(s, 0.5),
              benchhost::Percentile(s, 0.99), benchhost::Percentile(s, 1.0));
}

void PrintRatio(const char* step, const char* floor, std::map<std::string, std::vector<double>>& samples) {
  const std::vector<double>& made = samples[step];
  const std::vector<double>& bare = samples[floor];
  std::printf("# %s / %s: median %.2f, p99 %.2f (p99: nearest rank of %zu samples)\n", step, floor,
              benchhost::Percentile(made, 0.5) / benchhost::Percentile(bare, 0.5),
              benchhost::Percentile(made, 0.99) / benchhost::Percentile(bare, 0.99), made.size());
}

}  // namespace

int main(int argc, char** argv) {
  int users = 1000, calls = 500;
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
  curl_global_init(CURL_GLOBAL_DEFAULT);
  {
    LatencyBench bench(users, traceFile);
    // In turns, so that the provider and its floor see the same load.
    for (int i = 0; i < calls; ++i) {
      failures += bench.Call(samples) ? 0 : 1;
      failures += bench.BareCall(samples) ? 0 : 1;
    }
  }
  std::printf("%-21s %7s %10s %10s %10s\n", "step", "calls", "median_ms", "p99_ms", "max_ms");
  for (const char* step : {"make->UserCall at PBX", "make->complete", "make->DIALTONE", "alert->RINGBACK",
                           "answer->CONNECTED", "drop->IDLE", "bare post->at PBX", "bare UserCall"})
    PrintRow(step, samples[step]);
  PrintRatio("make->UserCall at PBX", "bare post->at PBX", samples);
  PrintRatio("make->complete", "bare UserCall", samples);
  if (failures != 0) std::printf("# %d calls FAILED\n", failures);
  return failures == 0 ? 0 : 1;
}
