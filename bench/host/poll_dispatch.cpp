// Poll dispatch: call records per second, from poll answers of about 1,000 call records through
// to the TAPI events the host receives.
//
//   bench_poll_dispatch [--users 2000] [--rounds 3] [--trace-file off]
//
// brenmoor.zor runs under the TAPI host with every line open, against the test PBX on loopback.
// To get one poll answer of many records, the device's next poll is held back at the PBX (a
// delay injected for it) while the PBX's calls change: half the users call the other half, then
// the called users answer, then the callers hang up, in batches of about 1,000 records. A batch is timed
// from the moment the PBX hands the answer to its HTTP server to the last TAPI event the batch
// causes; it covers the HTTP exchange, the SOAP decode, the routing of every record to its line
// and call, the call state machine and the host's callbacks.
//
// The floor beside each batch, in the same run: the same answer bytes (the PBX's log of the
// answer's body) parsed by bare libxml2 SAX with callbacks that do nothing, after the batch,
// outside its timed region; `floor/s` is records per second of that parse (the median of a few),
// `ratio` the batch's rate over it.
//
// `first` is the part of a batch before its first TAPI event (the PBX's write, the transfer, the
// parse and decode of the whole answer, the first record's dispatch), and `first/fl` that part in
// bare parses of the answer: the aim of a ratio of 0.5 allows a batch two of them, so this column
// shows how much of that the road has spent before any record but the first is dispatched.
#include <cstring>
#include <map>

#include "bare_libxml2.h"
#include "host_bench.h"

namespace {

using benchhost::Clock;
using benchhost::Ms;

constexpr auto kHoldBack = std::chrono::milliseconds(1500);
constexpr int kFloorParses = 5;

size_t CallRecordsIn(const std::string& answer) {
  static const std::string kItem = "xsi:type=\"q1:CallInfo\"";
  size_t count = 0;
  for (size_t at = answer.find(kItem); at != std::string::npos; at = answer.find(kItem, at + 1)) ++count;
  return count;
}

struct Batch {
  std::string phase;
  size_t records = 0;
  size_t events = 0;
  double ms = 0;
  double firstMs = 0;  // from the handover to the first TAPI event
  double generateMs = 0;
  double floorMs = 0;  // the bare parse of the same answer
  bool ok = false;
};

// The median time of a bare SAX parse of the answer; 0 when it is not well-formed.
double BareParseMs(const std::string& answer) {
  std::vector<double> samples;
  for (int i = 0; i < kFloorParses; ++i) {
    const Clock::time_point start = Clock::now();
    if (!benchxml::BareParseOnce(answer)) return 0;
    samples.push_back(Ms(Clock::now() - start));
  }
  return benchhost::Percentile(samples, 0.5);
}

double Rate(size_t records, double ms) { return ms > 0 ? static_cast<double>(records) * 1000.0 / ms : 0; }

class PollBench {
 public:
  PollBench(int users, bool traceFile) : users_(users) {
    for (testpbx::User& user : benchhost::NumberedUsers(users)) pbx_.AddUser(std::move(user));
    if (!pbx_.Start()) Fail("the test PBX did not start");
    benchhost::WriteDeviceSettings(pbx_.Port(), traceFile);
    host_ = std::make_unique<tapihost::Host>(benchhost::Options(&clock_));
    if (host_->Start() != 0) Fail("the provider did not start: " + host_->LoadError());
    for (const tapihost::LineEntry& line : host_->Lines())
      if (host_->OpenLine(line.deviceId) != 0) Fail("lineOpen failed");
    if (!pbx_.WaitForHeldPolls(1, benchhost::kBound)) Fail("the device holds no poll");
  }
  ~PollBench() { benchhost::ShutdownBounded(*host_); }

  // One round: every pair places a call, is answered, hangs up; in batches of about 1,000
  // records (a placed call gives 5 records, an answer 2, a hang-up 3).
  std::vector<Batch> Round() {
    std::vector<Batch> batches;
    const int pairs = users_ / 2;
    std::vector<int32_t> callers, called;
    InChunks(batches, "place", pairs, 200, [&](int i) { callers.push_back(pbx_.CallFromUser(Cn(i), {.cn = Cn(i + pairs)})); });
    for (const testpbx::Call& call : pbx_.Calls()) called.push_back(call.sides[1].handle);
    InChunks(batches, "answer", static_cast<int>(called.size()), 500, [&](int i) { pbx_.Answer(called[i]); });
    InChunks(batches, "hang up", static_cast<int>(callers.size()), 334, [&](int i) { pbx_.HangUp(callers[i]); });
    // The host's calls are idle now; TAPI lets them go.
    for (const tapihost::CallEntry& call : host_->Calls())
      if (!call.closed) host_->CloseCall(call.hdCall);
    return batches;
  }

 private:
  static std::string Cn(int i) {
    char cn[16];
    std::snprintf(cn, sizeof cn, "u%05d", i);
    return cn;
  }
  // Runs step(0..count-1), `chunk` steps to a batch.
  void InChunks(std::vector<Batch>& batches, const std::string& phase, int count, int chunk,
                const std::function<void(int)>& step) {
    for (int first = 0; first < count; first += chunk)
      batches.push_back(RunBatch(phase, [&] {
        for (int i = first; i < std::min(count, first + chunk); ++i) step(i);
      }));
  }
  [[noreturn]] static void Fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::_Exit(2);
  }

  // Holds the device's next poll back at the PBX, lets `generate` change the PBX's calls
  // meanwhile, and times that poll's answer through to the last TAPI event it causes.
  Batch RunBatch(const std::string& phase, const std::function<void()>& generate) {
    Batch batch{.phase = phase};
    if (!pbx_.WaitForHeldPolls(1, benchhost::kBound)) return batch;
    const size_t polls = pbx_.RequestCount("Poll");
    pbx_.InjectFault({.kind = testpbx::Fault::Kind::Delay, .operation = "Poll", .delay = kHoldBack});
    // A change nobody listens to answers the held poll; the device's next poll is held back.
    pbx_.ChangeUser(Cn(users_ - 1), [&](testpbx::User& user) { user.dn = "round " + std::to_string(polls); });
    if (!pbx_.WaitForRequests("Poll", polls + 1, benchhost::kBound)) return batch;
    const size_t firstEvent = clock_.Count();

    const Clock::time_point generating = Clock::now();
    generate();
    batch.generateMs = Ms(Clock::now() - generating);
    if (!pbx_.WaitForRequests("Poll", polls + 2, benchhost::kBound)) return batch;

    clock_.WaitQuiet(std::chrono::milliseconds(300), benchhost::kBound);
    const std::vector<benchhost::EventClock::Stamp> events = clock_.Since(firstEvent);
    const std::vector<testpbx::LoggedRequest> log = pbx_.RequestLog();
    // The PBX's own stamp of the handover: this thread's wake-up after it is no part of it.
    Clock::time_point answered{};
    const std::string* answer = nullptr;
    size_t seen = 0;
    for (const testpbx::LoggedRequest& request : log) {
      if (request.operation != "Poll" || ++seen != polls + 2) continue;
      batch.records = CallRecordsIn(request.response);
      answered = request.answeredAt;
      answer = &request.response;
    }
    batch.events = events.size();
    batch.ms = events.empty() ? 0 : Ms(events.back().at - answered);
    batch.firstMs = events.empty() ? 0 : Ms(events.front().at - answered);
    if (answer != nullptr) batch.floorMs = BareParseMs(*answer);
    batch.ok = batch.generateMs < Ms(kHoldBack) && !events.empty() && answered != Clock::time_point{} &&
               batch.floorMs > 0;
    return batch;
  }

  int users_;
  testpbx::TestPbx pbx_{benchhost::PbxConfig()};
  benchhost::EventClock clock_;
  std::unique_ptr<tapihost::Host> host_;
};

}  // namespace

int main(int argc, char** argv) {
  int users = 2000, rounds = 3;
  const bool traceFile = benchhost::TraceFileOption(argc, argv);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--users") == 0) users = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  benchhost::ScratchRoot root;
  std::printf("# poll dispatch, %d lines open, trace file %s, %s\n", users, traceFile ? "on" : "off",
              benchhost::MachineText().c_str());
  std::printf("%5s %-8s %8s %8s %9s %12s %12s %7s %8s %8s\n", "round", "phase", "records", "events", "ms",
              "records/s", "floor/s", "ratio", "first", "first/fl");
  int failures = 0;
  {
    PollBench bench(users, traceFile);
    struct Samples {
      std::vector<double> rates, floors, firsts;
    };
    std::map<std::string, Samples> phases;
    for (int round = 1; round <= rounds; ++round) {
      for (const Batch& batch : bench.Round()) {
        const double rate = Rate(batch.records, batch.ms);
        const double floor = Rate(batch.records, batch.floorMs);
        const double firstInFloors = batch.floorMs > 0 ? batch.firstMs / batch.floorMs : 0;
        std::printf("%5d %-8s %8zu %8zu %9.1f %12.0f %12.0f %7.3f %8.2f %8.2f%s\n", round, batch.phase.c_str(),
                    batch.records, batch.events, batch.ms, rate, floor, floor > 0 ? rate / floor : 0, batch.firstMs,
                    firstInFloors, batch.ok ? "" : "  FAILED");
        std::fflush(stdout);
        failures += batch.ok ? 0 : 1;
        if (!batch.ok) continue;
        phases[batch.phase].rates.push_back(rate);
        phases[batch.phase].floors.push_back(floor);
        phases[batch.phase].firsts.push_back(firstInFloors);
      }
    }
    for (const auto& [phase, samples] : phases) {
      const double rate = benchhost::Percentile(samples.rates, 0.5);
      const double floor = benchhost::Percentile(samples.floors, 0.5);
      std::printf(
          "# %-8s median %.0f records/s, bare libxml2 floor %.0f records/s, ratio %.3f, over %zu batches; "
          "before the first event %.2f bare parses\n",
          phase.c_str(), rate, floor, rate / floor, samples.rates.size(), benchhost::Percentile(samples.firsts, 0.5));
    }
  }
  return failures == 0 ? 0 : 1;
}
