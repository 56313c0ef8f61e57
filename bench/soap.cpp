// SOAP encode and decode per PBX operation, set against the time the same bytes take to cross
// loopback.
//
// The proxy runs over an HTTP client that answers from memory with answers made once, so a proxy
// operation costs exactly its encoding, its answer's parse and decode, and the proxy's
// bookkeeping. The
// loopback cases send a request of the same size over a TCP connection on 127.0.0.1 and read an
// answer of the same size back: what the operation would cost on the wire with no PBX behind it.
// The bare libxml2 cases parse the same answers with the XML library's SAX interface and
// callbacks that do nothing: the floor under any SAX-based decode of them. PollBesideBare runs a
// poll and the bare parse of the same answer in turns and gives their ratio; HidePasswordsBesideCopy
// the password mask of a SOAP dump beside a copy of the same bytes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bare_libxml2.h"
#include "pbx.h"
#include "pbx_impl.h"
#include "pbx_proxy.h"
#include "pbx_trace.h"
#include "password_mask.h"
#include "scripted_http.h"

namespace {

using pbxtest::Answer;
using pbxtest::Response;

// One call record as a PBX sends it in a poll answer.
std::string CallItem(int i) {
  return "<item><user>5</user><call>" + std::to_string(1000 + i) +
         "</call><reg>0</reg><active>true</active><state>389</state>"
         "<No><item><type>peer</type><cn>user" +
         std::to_string(i) + "</cn><e164>" + std::to_string(2000 + i) +
         "</e164><h323>h" + std::to_string(i) +
         "</h323><dn>User Number</dn></item></No><msg>r-alert</msg>"
         "<info><item><type>conf</type><vali>0</vali><vals>{0A1B2C3D-0000-4000-8000-" +
         std::to_string(100000000000 + i) + "}</vals></item></info></item>";
}

std::string PollAnswer(int records) {
  std::string calls;
  for (int i = 0; i < records; ++i) calls += CallItem(i);
  return Response("Poll", "<return><user xsi:nil=\"1\"/><call>" + calls + "</call><reg/></return>");
}

// An HTTP client answering from memory with exchanges made once, handed out where they lie: what
// a link's own HTTP client costs to receive an answer is the loopback cases' figure, and the bare
// parse reads its answer in place too. (The test script's client copies every answer and logs
// every request, bookkeeping that does not belong in the timed region.) Answers by the operation
// the SOAPAction names; any other operation gets the default answer.
class CannedHttpClient : public platform::HttpClient {
 public:
  explicit CannedHttpClient(std::string body) : default_(Answer(200, std::move(body))) {}
  void AnswerTo(std::string operation, std::string body) {
    answers_.emplace_back("#" + std::move(operation) + "\"", Answer(200, std::move(body)));
  }

  const platform::HttpExchange& Post(const platform::HttpRequest& request) override {
    requestBytes_ = request.body.size();
    last_ = &default_;
    for (const platform::HttpHeader& header : request.headers) {
      if (header.name != "SOAPAction") continue;
      for (const auto& [action, answer] : answers_)
        if (header.value.ends_with(action)) last_ = &answer;
    }
    return *last_;
  }
  const platform::HttpExchange& Last() const override { return *last_; }
  void Disconnect() override {}

  size_t RequestBytes() const { return requestBytes_; }
  size_t AnswerBytes() const { return default_.body.size(); }

 private:
  platform::HttpExchange default_;
  std::vector<std::pair<std::string, platform::HttpExchange>> answers_;
  const platform::HttpExchange* last_ = &default_;
  size_t requestBytes_ = 0;
};

// A proxy whose every request is answered with `body`; remembers the last request's size.
class ScriptedProxy {
 public:
  explicit ScriptedProxy(std::string body) : proxy_(MakeClient(std::move(body))) {
    proxy_.SetUrl(u"http://127.0.0.1:1/PBX0/user.soap");
  }
  pbxsoap::PBXProxy& operator*() { return proxy_; }
  size_t RequestBytes() const { return client_->RequestBytes(); }
  size_t AnswerBytes() const { return client_->AnswerBytes(); }

 private:
  std::unique_ptr<platform::HttpClient> MakeClient(std::string body) {
    auto client = std::make_unique<CannedHttpClient>(std::move(body));
    client_ = client.get();
    return client;
  }

  CannedHttpClient* client_ = nullptr;  // owned by the proxy
  pbxsoap::PBXProxy proxy_;
};

void Report(benchmark::State& state, const ScriptedProxy& proxy) {
  state.counters["request_bytes"] = static_cast<double>(proxy.RequestBytes());
  state.counters["answer_bytes"] = static_cast<double>(proxy.AnswerBytes());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(proxy.RequestBytes() + proxy.AnswerBytes()));
}

void ProxyEcho(benchmark::State& state) {
  ScriptedProxy proxy(Response("Echo", "<return>7</return>"));
  int32_t result = 0;
  for (auto _ : state) benchmark::DoNotOptimize((*proxy).Echo(1, 2, &result));
  Report(state, proxy);
}
BENCHMARK(ProxyEcho);

void ProxyUserCall(benchmark::State& state) {
  ScriptedProxy proxy(Response("UserCall", "<return>77</return>"));
  int32_t call = 0;
  for (auto _ : state) benchmark::DoNotOptimize((*proxy).UserCall(5, nullptr, u"+49 30 1234567", nullptr, 0, &call));
  Report(state, proxy);
}
BENCHMARK(ProxyUserCall);

void ProxyInitialize(benchmark::State& state) {
  ScriptedProxy proxy(Response("Initialize", "<return>1</return><key>2</key>"));
  int32_t session = 0, key = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize((*proxy).Initialize(u"tapi-user", u"dvl TAPI Service Provider[09-5993]", true, true,
                                                 &session, &key));
  Report(state, proxy);
}
BENCHMARK(ProxyInitialize);

void ProxyPoll(benchmark::State& state) {
  ScriptedProxy proxy(PollAnswer(static_cast<int>(state.range(0))));
  pbxsoap::AnyInfo any;
  for (auto _ : state) {
    benchmark::DoNotOptimize((*proxy).Poll(1, &any));
    if (any.call.size() != static_cast<size_t>(state.range(0))) state.SkipWithError("poll answer not read in full");
  }
  Report(state, proxy);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(ProxyPoll)->Arg(1)->Arg(100)->Arg(1000);

// ---- bare libxml2 -------------------------------------------------------------------------------

using benchxml::BareParseOnce;

void BareParse(benchmark::State& state, const std::string& answer) {
  for (auto _ : state)
    if (!BareParseOnce(answer)) state.SkipWithError("answer not well-formed");
  state.counters["answer_bytes"] = static_cast<double>(answer.size());
}

void BareLibxml2Poll(benchmark::State& state) {
  BareParse(state, PollAnswer(static_cast<int>(state.range(0))));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BareLibxml2Poll)->Arg(1)->Arg(100)->Arg(1000);

// The thread's CPU time in seconds.
double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The proxy's poll and the bare parse of the same answer bytes in turns, a batch of each per
// iteration, each timed by the thread's CPU clock: on a shared machine the load changes from one
// second to the next, and both figures of a ratio should see the same load. Counters: CPU time
// per answer of each (us) and their ratio.
void PollBesideBare(benchmark::State& state) {
  const auto records = static_cast<int>(state.range(0));
  const std::string answer = PollAnswer(records);
  ScriptedProxy proxy(answer);
  // About a millisecond of each per batch, so the clock's own cost stays out of the figures.
  const int batch = std::max(1, 100 / records);
  pbxsoap::AnyInfo any;
  double proxySeconds = 0;
  double bareSeconds = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < batch; ++i) (*proxy).Poll(1, &any);
    const double between = ThreadCpuSeconds();
    for (int i = 0; i < batch; ++i) BareParseOnce(answer);
    bareSeconds += ThreadCpuSeconds() - between;
    proxySeconds += between - start;
    if (any.call.size() != static_cast<size_t>(records)) state.SkipWithError("poll answer not read in full");
  }
  const double answers = static_cast<double>(state.iterations()) * batch;
  state.counters["proxy_us"] = proxySeconds / answers * 1e6;
  state.counters["bare_us"] = bareSeconds / answers * 1e6;
  state.counters["ratio"] = bareSeconds > 0 ? proxySeconds / bareSeconds : 0;
}
BENCHMARK(PollBesideBare)->Arg(1)->Arg(100)->Arg(1000);

// The password mask over the part of a body a SOAP dump shows (every request and answer is dumped
// at the installed trace mask), beside a copy of the same bytes into a kept string: the least
// any mask that hands the text on costs. In turns by the thread's CPU clock, like PollBesideBare;
// ns per body of each and their ratio. Bodies: a poll answer of 1 record (705 bytes) and the
// shown part of a longer one (2046 bytes).
void HidePasswordsBesideCopy(benchmark::State& state) {
  const std::string answer = PollAnswer(static_cast<int>(state.range(0)));
  const std::string_view body = pbxtrace::ShownPart(answer);
  std::string shown;
  std::string copy;
  constexpr int kBatch = 1000;
  double maskSeconds = 0;
  double copySeconds = 0;
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kBatch; ++i) {
      pbxsoap::HidePasswords(body, shown);
      benchmark::DoNotOptimize(shown.data());
    }
    const double between = ThreadCpuSeconds();
    for (int i = 0; i < kBatch; ++i) {
      copy.assign(body);
      benchmark::DoNotOptimize(copy.data());
    }
    copySeconds += ThreadCpuSeconds() - between;
    maskSeconds += between - start;
    if (shown != body) state.SkipWithError("the body has no password, yet the mask changed it");
  }
  const double bodies = static_cast<double>(state.iterations()) * kBatch;
  state.counters["bytes"] = static_cast<double>(body.size());
  state.counters["mask_ns"] = maskSeconds / bodies * 1e9;
  state.counters["copy_ns"] = copySeconds / bodies * 1e9;
  state.counters["ratio"] = copySeconds > 0 ? maskSeconds / copySeconds : 0;
}
BENCHMARK(HidePasswordsBesideCopy)->Arg(1)->Arg(100);

// ---- hostile answers: what one costs in memory ----------------------------------------------

std::string Repeated(std::string_view piece, size_t bytes) {
  std::string text;
  text.reserve(bytes + piece.size());
  while (text.size() < bytes) text += piece;
  return text;
}

// 0: 8 MiB of empty elements; 1: about 1 MB whose 1000 call records all name one info array.
std::string HostileAnswer(int64_t kind) {
  if (kind == 0) return Response("Poll", "<return>" + Repeated("<a/>", 8u << 20) + "</return>");
  std::string calls;
  for (int i = 0; i < 1000; ++i)
    calls += "<item><user>5</user><call>" + std::to_string(i) + "</call><info href=\"#big\"/></item>";
  return pbxtest::Envelope(pbxtest::ResponseElement("Poll", "<return><call>" + calls + "</call></return>") +
                           "<info id=\"big\">" +
                           Repeated("<item><type>t</type><vali>1</vali><vals>some value</vals></item>", 1u << 20) +
                           "</info>");
}

// The process's peak resident size in KiB; ResetPeak starts it again from the current size.
long PeakKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}
// (Memory the allocator keeps free goes back to the system first, so that the rise counts the
// pages the reading touches.)
void ResetPeak() {
  malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

// How far the resident size rises while `read` runs, per byte of the answer it reads.
template <class Read>
void ReportPeakRise(benchmark::State& state, size_t answerBytes, Read read) {
  ResetPeak();
  const long base = PeakKib();
  read();
  const auto rise = static_cast<double>(PeakKib() - base);
  state.counters["peak_rise_kib"] = rise;
  state.counters["rise_per_answer_byte"] = rise * 1024 / static_cast<double>(answerBytes);
}

// One poll answered with a hostile answer: its time, and the rise of the resident size while the
// first one was read (the XML library's buffers included; the answer itself lies in the client
// before the reading starts, as a received body would).
void ProxyPollHostile(benchmark::State& state) {
  ScriptedProxy proxy(HostileAnswer(state.range(0)));
  pbxsoap::AnyInfo any;
  ReportPeakRise(state, proxy.AnswerBytes(), [&] { (*proxy).Poll(1, &any); });
  state.counters["calls"] = static_cast<double>(any.call.size());
  for (auto _ : state) benchmark::DoNotOptimize((*proxy).Poll(1, &any));
  Report(state, proxy);
}
BENCHMARK(ProxyPollHostile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BareLibxml2Hostile(benchmark::State& state) {
  const std::string answer = HostileAnswer(state.range(0));
  ReportPeakRise(state, answer.size(), [&] { BareParseOnce(answer); });
  BareParse(state, answer);
}
BENCHMARK(BareLibxml2Hostile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A sink that only counts, so the figure is the library's: the proxy's decode, then each record
// built and handed over.
class CountingSink : public PBXUser {
 public:
  void UserInfo(const PBXUserInfo&) override { ++records; }
  void CallInfo(const PBXCallInfo&) override { ++records; }
  size_t records = 0;
};

// PBX::Poll as the device's poll loop calls it: the proxy's work plus the records built from the
// decoded answer and handed to the sink.
void LibraryPoll(benchmark::State& state) {
  const std::string answer = PollAnswer(static_cast<int>(state.range(0)));
  PBXImpl pbx([&answer] {
    auto client = std::make_unique<CannedHttpClient>(answer);
    client->AnswerTo("Initialize", Response("Initialize", "<return>42</return><key>7</key>"));
    return client;
  });
  pbx.Setup(u"user", u"password", u"127.0.0.1", 8080, u"bench");
  if (!pbx.Initialize(u"alice")) state.SkipWithError("no session");
  CountingSink sink;
  for (auto _ : state) {
    sink.records = 0;
    pbx.Poll(sink);
    if (sink.records != static_cast<size_t>(state.range(0))) state.SkipWithError("poll answer not handed over in full");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(LibraryPoll)->Arg(1000);

// ---- loopback ---------------------------------------------------------------------------------

bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = recv(fd, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// A peer on 127.0.0.1 that reads `request` bytes and answers `answer` bytes, until the client
// closes the connection.
class LoopbackPeer {
 public:
  LoopbackPeer(size_t request, size_t answer) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    client_ = socket(AF_INET, SOCK_STREAM, 0);
    NoDelay(client_);
    thread_ = std::thread([this, request, answer] { Serve(request, answer); });
    connect(client_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  }
  ~LoopbackPeer() {
    shutdown(client_, SHUT_RDWR);
    close(client_);
    thread_.join();
    close(listener_);
  }
  int Client() const { return client_; }

 private:
  static void NoDelay(int fd) {
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  void Serve(size_t request, size_t answer) {
    const int fd = accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    NoDelay(fd);
    std::vector<char> in(request), out(answer, 'x');
    while (ReadAll(fd, in.data(), in.size()) && SendAll(fd, out.data(), out.size())) {
    }
    close(fd);
  }

  int listener_ = -1;
  int client_ = -1;
  std::thread thread_;
};

// The request and answer sizes of the operations above (measured by the proxy cases; the
// loopback cases take them as arguments so each pair of figures compares like with like).
void LoopbackRoundTrip(benchmark::State& state) {
  const auto request = static_cast<size_t>(state.range(0));
  const auto answer = static_cast<size_t>(state.range(1));
  LoopbackPeer peer(request, answer);
  std::vector<char> out(request, 'x'), in(answer);
  for (auto _ : state) {
    if (!SendAll(peer.Client(), out.data(), out.size()) || !ReadAll(peer.Client(), in.data(), in.size())) {
      state.SkipWithError("loopback connection broke");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(request + answer));
}

// Sizes of an Echo, a UserCall and polls of 1, 100 and 1000 call records; run ProxyEcho and
// friends to see the exact byte counts on your build (counters request_bytes, answer_bytes).
void LoopbackSizes(benchmark::internal::Benchmark* b) {
  ScriptedProxy echo(Response("Echo", "<return>7</return>"));
  int32_t value = 0;
  (*echo).Echo(1, 2, &value);
  b->Args({static_cast<int64_t>(echo.RequestBytes()), static_cast<int64_t>(echo.AnswerBytes())});
  ScriptedProxy userCall(Response("UserCall", "<return>77</return>"));
  (*userCall).UserCall(5, nullptr, u"+49 30 1234567", nullptr, 0, &value);
  b->Args({static_cast<int64_t>(userCall.RequestBytes()), static_cast<int64_t>(userCall.AnswerBytes())});
  for (int records : {1, 100, 1000}) {
    ScriptedProxy poll(PollAnswer(records));
    pbxsoap::AnyInfo any;
    (*poll).Poll(1, &any);
    b->Args({static_cast<int64_t>(poll.RequestBytes()), static_cast<int64_t>(poll.AnswerBytes())});
  }
}
BENCHMARK(LoopbackRoundTrip)->Apply(LoopbackSizes);

}  // namespace
