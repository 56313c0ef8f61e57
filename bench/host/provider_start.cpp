// providerInit to all lines ready, and the provider's resident memory, for PBXs of 1,000 and
// 10,000 users: how start-up cost grows with the number of users.
//
//   bench_provider_start [--users 1000,10000] [--runs 3] [--trace-file off]
//
// Each run is a fresh process (the provider keeps process-wide state, as under TAPI's service)
// with the test PBX in a child process of its own, so the memory figures are the host's and the
// provider's alone. A run times, through the TAPI host: providerEnumDevices (its query session
// reads the user list and stores every user's permanent line id), providerInit (returns once the
// device's initial user list made and bound the lines), the negotiation of every line, and the
// moment the PBX holds a user handle for every user (all lines ready); then providerShutdown.
// Memory: VmRSS before the provider is loaded, once all lines are ready, and VmHWM.
//
// The floor beside it, in the same run: once all lines are ready, the requests the provider sent
// until then are posted again, in order, with bare libcurl over one connection to the same
// PBX, each session number and key the provider was given replaced by the bare client's own.
// Polls are left out but for each session's first (its initial user list): the later ones are
// held by the PBX until there is news, which the provider waits for on a thread of its own.
// floor_ms is the sum of the exchanges' times; ratio is (enum_ms + ready_ms) / floor_ms.
//
// CPU beside it: conn_us is the CPU time of the device's connection thread and its workers
// (the threads named "ZOR connection", which read the initial user list and make and bind the
// lines) from the end of providerEnumDevices until all lines are ready, per user; floor_us the
// bare client's thread CPU time over its exchanges (the same requests), per user.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "host_bench.h"

namespace {

using benchhost::Clock;
using benchhost::Ms;

struct Floor {
  double ms = 0;
  double cpuMs = 0;       // the bare client's thread, over its exchanges
  uint64_t logged = 0;    // requests the provider sent
  uint64_t replayed = 0;  // of them posted again
  uint64_t failed = 0;    // exchanges not answered with 200
};

// Replaces every element text `from` in a request with `to`.
void ReplaceText(std::string& body, const std::string& from, const std::string& to) {
  const std::string was = ">" + from + "<", now = ">" + to + "<";
  for (size_t at = body.find(was); at != std::string::npos; at = body.find(was, at + now.size()))
    body.replace(at, was.size(), now);
}

double ThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The run time of this process's threads named `name`, by thread id, in ms (the kernel's
// per-thread figure, /proc/self/task/<tid>/schedstat, nanoseconds).
std::map<long, double> ThreadsCpuMs(const std::string& name) {
  std::map<long, double> cpu;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    unsigned long long ns = 0;
    if (std::ifstream(task.path() / "schedstat") >> ns) cpu[std::atol(task.path().filename().c_str())] = ns / 1e6;
  }
  return cpu;
}

// What the threads of `after` ran since `before` (a thread born since counts whole).
double CpuSince(const std::map<long, double>& before, const std::map<long, double>& after) {
  double ms = 0;
  for (const auto& [tid, cpu] : after) {
    const auto was = before.find(tid);
    ms += cpu - (was != before.end() ? was->second : 0.0);
  }
  return ms;
}

// The provider's requests so far, posted again with bare libcurl (see the heading).
Floor Replay(const testpbx::TestPbx& pbx) {
  const std::vector<testpbx::LoggedRequest> log = pbx.RequestLog();
  Floor floor{.logged = log.size()};
  benchhost::BareClient client(pbx.Port());
  std::map<std::string, std::string> renamed;  // the provider's session numbers and keys: ours
  std::set<std::string> polled;                // the polls sent
  for (const testpbx::LoggedRequest& request : log) {
    std::string body = request.body;
    for (const auto& [theirs, ours] : renamed) ReplaceText(body, theirs, ours);
    // A session's polls are the same bytes: only the first is sent.
    if (request.operation == "Poll" && !polled.insert(body).second) continue;
    const double cpuBefore = ThreadCpuMs();
    const std::optional<double> took = client.Post(body, request.soapAction);
    floor.cpuMs += ThreadCpuMs() - cpuBefore;
    ++floor.replayed;
    if (!took) {
      ++floor.failed;
      continue;
    }
    floor.ms += *took;
    if (request.operation == "Initialize") {
      renamed[benchhost::ElementText(request.response, "return")] = benchhost::ElementText(client.Answer(), "return");
      renamed[benchhost::ElementText(request.response, "key")] = benchhost::ElementText(client.Answer(), "key");
    }
  }
  return floor;
}

// The test PBX in a child process. The parent asks it over a pipe how many user handles it
// holds; closing the pipe ends it.
class PbxProcess {
 public:
  explicit PbxProcess(int users) {
    int up[2], down[2];
    if (pipe(up) != 0 || pipe(down) != 0) std::exit(2);
    pid_ = fork();
    if (pid_ == 0) {
      close(up[0]);
      close(down[1]);
      Serve(users, down[0], up[1]);
      _exit(0);
    }
    close(up[1]);
    close(down[0]);
    in_ = up[0];
    out_ = down[1];
    if (read(in_, &port_, sizeof port_) != sizeof port_ || port_ == 0) {
      std::fprintf(stderr, "the test PBX did not start\n");
      std::exit(2);
    }
  }
  ~PbxProcess() {
    close(out_);
    close(in_);
    waitpid(pid_, nullptr, 0);
  }
  uint16_t Port() const { return port_; }
  uint64_t UserHandles() const {
    uint64_t count = 0;
    const char ask = 'h';
    if (write(out_, &ask, 1) != 1 || read(in_, &count, sizeof count) != sizeof count) return 0;
    return count;
  }
  Floor ReplayedFloor() const {
    Floor floor;
    const char ask = 'r';
    if (write(out_, &ask, 1) != 1 || read(in_, &floor, sizeof floor) != sizeof floor) return {};
    return floor;
  }

 private:
  static void Serve(int users, int in, int out) {
    testpbx::TestPbx pbx(benchhost::PbxConfig());
    for (testpbx::User& user : benchhost::NumberedUsers(users)) pbx.AddUser(std::move(user));
    uint16_t port = pbx.Start() ? pbx.Port() : 0;
    if (write(out, &port, sizeof port) != sizeof port) return;
    char ask = 0;
    while (read(in, &ask, 1) == 1) {
      if (ask == 'r') {
        const Floor floor = Replay(pbx);
        if (write(out, &floor, sizeof floor) != sizeof floor) break;
        continue;
      }
      const uint64_t count = pbx.UserHandleCount();
      if (write(out, &count, sizeof count) != sizeof count) break;
    }
  }

  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
  uint16_t port_ = 0;
};

struct RunFigures {
  double enumMs = 0, initMs = 0, negotiateMs = 0, readyMs = 0, shutdownMs = 0;
  double connectionCpuMs = 0;
  long rssBeforeKiB = 0, rssReadyKiB = 0, hwmKiB = 0;
  DWORD lines = 0;
  Floor floor;
  bool ok = false;
};

// The device's connection thread, and its workers (named after the thread that makes them).
constexpr const char* kConnectionThread = "ZOR connection";

// One start of the provider against a PBX of `users` users, in this process.
RunFigures RunOnce(int users, bool traceFile) {
  RunFigures figures;
  PbxProcess pbx(users);  // first: fork before this process has threads
  benchhost::ScratchRoot root;
  benchhost::WriteDeviceSettings(pbx.Port(), traceFile);
  tapihost::Host host(benchhost::Options(nullptr));
  figures.rssBeforeKiB = benchhost::StatusKiB("VmRSS");
  if (!host.Load() || host.NegotiateProvider() != 0) return figures;

  const Clock::time_point start = Clock::now();
  if (host.EnumerateDevices() != 0) return figures;
  const Clock::time_point enumerated = Clock::now();
  const std::map<long, double> connectionCpu = ThreadsCpuMs(kConnectionThread);
  if (host.Initialize() != 0) return figures;
  const Clock::time_point initialised = Clock::now();
  for (const tapihost::LineEntry& line : host.Lines())
    if (host.NegotiateLine(line.deviceId) != 0) return figures;
  const Clock::time_point negotiated = Clock::now();
  for (const Clock::time_point end = Clock::now() + benchhost::kBound;
       pbx.UserHandles() < static_cast<uint64_t>(users) && Clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  const Clock::time_point ready = Clock::now();
  figures.connectionCpuMs = CpuSince(connectionCpu, ThreadsCpuMs(kConnectionThread));
  figures.rssReadyKiB = benchhost::StatusKiB("VmRSS");
  figures.lines = host.NumLines();
  figures.ok = pbx.UserHandles() == static_cast<uint64_t>(users) && figures.lines == static_cast<DWORD>(users);

  figures.enumMs = Ms(enumerated - start);
  figures.initMs = Ms(initialised - enumerated);
  figures.negotiateMs = Ms(negotiated - initialised);
  figures.readyMs = Ms(ready - enumerated);
  figures.floor = pbx.ReplayedFloor();  // the provider is idle by now: its poll is held
  const Clock::time_point stopping = Clock::now();
  figures.ok = benchhost::ShutdownBounded(host) && figures.ok;
  figures.shutdownMs = Ms(Clock::now() - stopping);
  figures.hwmKiB = benchhost::StatusKiB("VmHWM");
  return figures;
}

// Runs RunOnce in a child process and reads its figures back.
RunFigures RunInChild(int users, bool traceFile) {
  int fds[2];
  if (pipe(fds) != 0) std::exit(2);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const RunFigures figures = RunOnce(users, traceFile);
    const ssize_t written = write(fds[1], &figures, sizeof figures);
    _exit(written == sizeof figures ? 0 : 1);
  }
  close(fds[1]);
  RunFigures figures;
  if (read(fds[0], &figures, sizeof figures) != sizeof figures) figures.ok = false;
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return figures;
}

std::vector<int> ParseList(const char* text) {
  std::vector<int> values;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) values.push_back(std::atoi(item.c_str()));
  return values;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> userCounts{1000, 10000};
  int runs = 3;
  const bool traceFile = benchhost::TraceFileOption(argc, argv);
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--users") == 0) userCounts = ParseList(argv[i + 1]);
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::atoi(argv[i + 1]);
  }
  std::printf("# provider start, trace file %s, %s\n", traceFile ? "on" : "off", benchhost::MachineText().c_str());
  std::printf("%7s %4s %9s %9s %9s %9s %9s %10s %10s %10s %10s %9s %9s %6s %8s %8s %6s\n", "users", "run",
              "enum_ms", "init_ms", "negot_ms", "ready_ms", "stop_ms", "rss0_KiB", "rss_KiB", "delta_KiB", "hwm_KiB",
              "requests", "floor_ms", "ratio", "conn_us", "floor_us", "cpu_x");
  int failures = 0;
  for (int users : userCounts) {
    for (int run = 1; run <= runs; ++run) {
      const RunFigures f = RunInChild(users, traceFile);
      const double ratio = f.floor.ms > 0 ? (f.enumMs + f.readyMs) / f.floor.ms : 0;
      const double connectionUs = f.connectionCpuMs * 1e3 / users, floorUs = f.floor.cpuMs * 1e3 / users;
      std::printf("%7d %4d %9.1f %9.1f %9.1f %9.1f %9.1f %10ld %10ld %10ld %10ld %4lu/%-4lu %9.1f %6.2f %8.1f %8.1f %6.2f%s%s\n",
                  users, run, f.enumMs, f.initMs, f.negotiateMs, f.readyMs, f.shutdownMs, f.rssBeforeKiB,
                  f.rssReadyKiB, f.rssReadyKiB - f.rssBeforeKiB, f.hwmKiB, static_cast<unsigned long>(f.floor.replayed),
                  static_cast<unsigned long>(f.floor.logged), f.floor.ms, ratio, connectionUs, floorUs,
                  floorUs > 0 ? connectionUs / floorUs : 0, f.ok ? "" : "  FAILED",
                  f.floor.failed ? "  (floor: some exchanges failed)" : "");
      std::fflush(stdout);
      failures += f.ok ? 0 : 1;
    }
  }
  std::printf("# ready_ms: from the end of providerEnumDevices to every user bound (includes init_ms)\n");
  std::printf("# requests: posted again / sent by the provider; floor_ms: their sum with bare libcurl\n");
  std::printf("# conn_us: CPU of the connection thread and its workers per user, from providerInit to ready;\n"
              "# floor_us: the bare client's CPU per user over the same requests; cpu_x: their ratio\n");
  return failures == 0 ? 0 : 1;
}
