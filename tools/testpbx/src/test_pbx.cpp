/*
 * Runs the test PBX as an HTTP server on the loopback interface, with an interface for tests to
 * steer and watch it. Each POST goes through Serve, which has Respond check the credentials, read
 * the request, apply an injected fault or pass it to the service, and then records request and
 * answer in the log. The public methods mostly forward to the shared state, the admin commands or
 * Impl, so a test acts on the same state as the HTTP clients without leaving log entries of its
 * own. One lock covers starting and stopping the server, another the credentials, faults and log.
 * Calls, users and sessions outlast any one server, since each Listen builds a new server over the
 * same state.
 */
#include "testpbx/test_pbx.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "http_answer.h"
#include "pbx_service.h"
#include "pbx_state.h"
#include "soap_request.h"

namespace testpbx {
namespace {

// httplib hands every accepted connection to its task queue once: counting the tasks counts
// the TCP connections.
class CountingPool : public httplib::ThreadPool {
 public:
  CountingPool(size_t threads, std::atomic<size_t>& connections)
      : ThreadPool(threads), connections_(connections) {}
  // Counted before the hand-over, so a connection still waiting for a free thread is included.
  void enqueue(std::function<void()> task) override {
    ++connections_;
    ThreadPool::enqueue(std::move(task));
  }

 private:
  std::atomic<size_t>& connections_;
};

// The library listens with a backlog of 5: with 32 links connecting at once the kernel drops
// SYNs and the clients retry a second later. Listening again on the bound socket raises it.
class PbxHttpServer : public httplib::Server {
 public:
  // Needs a bound socket, so it comes after the bind. It is a subclass method because httplib
  // keeps the socket in a protected member.
  void RaiseBacklog(int backlog) { ::listen(svr_sock_, backlog); }
};

// Far more than any request of the PBX's interface carries.
constexpr size_t kMaxRequestBytes = 4 << 20;

// A fault without an operation name fits every operation; otherwise the names must be equal,
// including case.
bool Matches(const Fault& fault, std::string_view operation) {
  return fault.operation.empty() || fault.operation == operation;
}

}  // namespace

std::vector<User> SampleUsers() {
  auto user = [](std::string cn, std::string e164, std::string type, std::string dn) {
    User u;
    u.cn = std::move(cn);
    u.e164 = std::move(e164);
    // Copied from u.cn because the parameter cn has already been moved from.
    u.h323 = u.cn;
    u.dn = std::move(dn);
    u.type = std::move(type);
    return u;
  };
  return {user("Alice", "201", "ep", "Alice Example"), user("Bob", "202", "ep", "Bob Example"),
          user("Carol", "203", "ep", "Carol Example"), user("Trunk", "0", "trunk", "Trunk"),
          user("_PARK_", "299", "waiting", "Park")};
}

// Holds the server and everything it serves. Request handlers may take mutex_ but must not take
// lifecycle_: Shutdown waits for them to finish while its caller holds lifecycle_, and a handler
// waiting for that lock would never end.
class TestPbx::Impl {
 public:
  // Members are built in the order of their declaration, not of this list. config_ must stay
  // declared before state_, and both before service_, which are built from them.
  explicit Impl(Config config)
      : config_(std::move(config)),
        state_(config_),
        service_(state_, config_),
        authorization_(Authorization(config_.httpUser, config_.httpPassword)) {}

  ~Impl() { Stop(); }

  // Returns false when a server is already running or the port cannot be bound.
  bool Start(uint16_t port) {
    std::lock_guard lock(lifecycle_);
    if (server_) return false;
    return Listen(port);
  }

  void Stop() {
    std::lock_guard lock(lifecycle_);
    Shutdown();
  }

  // Only a running server is marked as down, so ComeUp does nothing after a GoDown that found
  // none. The port number is kept for ComeUp.
  void GoDown() {
    std::lock_guard lock(lifecycle_);
    if (server_) down_ = true;
    Shutdown();
  }

  bool ComeUp() {
    std::lock_guard lock(lifecycle_);
    if (!down_) return false;
    state_.Resume();
    // Binds the port used before, so clients find the PBX at the same address. If the bind fails,
    // down_ stays true and ComeUp can be tried again.
    down_ = !Listen(port_);
    return !down_;
  }

  bool IsDown() const {
    std::lock_guard lock(lifecycle_);
    return down_;
  }

  uint16_t Port() const {
    std::lock_guard lock(lifecycle_);
    return port_;
  }

  // Takes effect from the next request on, also on connections already open, since each request is
  // checked against the current value.
  void SetCredentials(std::string user, std::string password) {
    std::lock_guard lock(mutex_);
    authorization_ = Authorization(user, password);
  }

  void InjectFault(Fault fault) {
    std::lock_guard lock(mutex_);
    faults_.push_back(std::move(fault));
  }

  void ClearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
  }

  std::vector<LoggedRequest> Log() const {
    std::lock_guard lock(mutex_);
    return log_;
  }

  size_t RequestCount(std::string_view operation) const {
    std::lock_guard lock(mutex_);
    return CountLocked(operation);
  }

  // Looks at the log first and returns at once if the count is already reached. It counts entries
  // since the last ClearLog, and a request enters the log only when its answer is ready, so a poll
  // still being held does not count. Returns false if the timeout passes first.
  bool WaitForRequests(std::string_view operation, size_t count,
                       std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return logged_.wait_for(lock, timeout, [&] { return CountLocked(operation) >= count; });
  }

  void ClearLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
  }

  size_t ConnectionCount() const { return connections_; }
  testpbx::AdminCommands& admin() { return service_.admin(); }
  const testpbx::AdminCommands& admin() const { return service_.admin(); }

  const Config config_;
  PbxState state_;

 private:
  // An empty user yields an empty string, which Authorized takes to mean that no credentials are
  // asked for.
  static std::string Authorization(const std::string& user, const std::string& password) {
    return user.empty() ? std::string() : BasicAuthorization(user, password);
  }

  // lifecycle_ held.
  bool Listen(uint16_t port) {
    // Shutdown aborts the state, so every new server has to resume it before requests arrive.
    state_.Resume();
    auto server = std::make_unique<PbxHttpServer>();
    // Without TCP_NODELAY a kept-alive connection waits for the peer's delayed ACK on every
    // answer; the pool must hold every held poll and kept-alive connection at once.
    server->set_tcp_nodelay(true);
    server->set_keep_alive_max_count(static_cast<size_t>(config_.keepAliveMaxCount));
    server->set_keep_alive_timeout(config_.keepAliveTimeoutSeconds);
    server->set_payload_max_length(kMaxRequestBytes);
    server->new_task_queue = [this] {
      // httplib takes ownership of the pool and deletes it when the listen loop ends. The counter
      // belongs to Impl, so the count goes on across servers.
      return new CountingPool(static_cast<size_t>(config_.threads), connections_);
    };
    server->Post(kPath, [this](const httplib::Request& request, httplib::Response& response) {
      Serve(request, response);
    });
    // Port 0 asks the system for a free port. The number received replaces the 0 and is stored in
    // port_, so Url and a later ComeUp use the real one.
    if (port == 0) {
      int bound = server->bind_to_any_port("127.0.0.1");
      if (bound <= 0) return false;
      port = static_cast<uint16_t>(bound);
    } else if (!server->bind_to_port("127.0.0.1", port)) {
      return false;
    }
    server->RaiseBacklog(256);
    port_ = port;
    server_ = std::move(server);
    // The thread gets a plain pointer while server_ keeps ownership. That holds because Shutdown
    // joins the thread before it resets server_.
    listener_ = std::thread([server = server_.get()] { server->listen_after_bind(); });
    // The server ignores stop() until its loop runs; wait for it so a quick Stop holds.
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // lifecycle_ held. Held polls and delays end first, so the server's workers can finish.
  void Shutdown() {
    if (!server_) return;
    state_.Abort();
    server_->stop();
    // The listen loop ends by shutting down its pool, which waits for the workers. After the join
    // no handler is running and the server can be destroyed.
    listener_.join();
    server_.reset();
  }

  // httplib sends the response only after this handler returns, so a client that has its answer
  // can rely on the log entry being there. For the same reason answeredAt is the time the answer
  // was ready, not the time it was sent. The lock is taken only for the append, so slow or held
  // requests do not block one another.
  void Serve(const httplib::Request& request, httplib::Response& response) {
    LoggedRequest entry;
    entry.arrivedAt = std::chrono::steady_clock::now();
    entry.soapAction = request.get_header_value("SOAPAction");
    entry.body = request.body;
    testpbx::Answer answer = Respond(request, entry.operation);
    entry.status = answer.status;
    entry.response = answer.body;
    entry.fault = answer.fault;
    entry.faultString = answer.faultString;
    WriteAnswer(answer, response);
    entry.answeredAt = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    log_.push_back(std::move(entry));
    logged_.notify_all();
  }

  // The order of the checks decides what a request uses up: one without valid credentials or one
  // that cannot be read leaves the injected faults untouched. The operation name is handed back
  // through the parameter and stays empty for a 401.
  testpbx::Answer Respond(const httplib::Request& request, std::string& operation) {
    if (!Authorized(request)) {
      testpbx::Answer answer;
      answer.status = 401;
      answer.body = "authorization required";
      return answer;
    }
    RequestReading reading = ReadRequest(request.body, request.get_header_value("Content-Type"),
                                         request.get_header_value("SOAPAction"),
                                         {config_.methodNamespace, config_.secondNamespace});
    // Set before the refusal is checked, so that refused requests are logged under their name too,
    // as far as it was read.
    operation = reading.operationName;
    if (!reading.request) return SoapFault("soap:Client", reading.refusal);
    if (std::optional<Fault> fault = TakeFault(operation)) {
      // A false result means the sleep was broken off. After a full delay, a fault of kind Delay
      // goes on to the service as usual; other kinds answer here, and the service never sees the
      // request.
      if (!state_.Sleep(fault->delay)) return CutOff();
      if (fault->kind != Fault::Kind::Delay) return FaultAnswer(*fault);
    }
    return service_.Handle(*reading.request);
  }

  bool Authorized(const httplib::Request& request) {
    std::lock_guard lock(mutex_);
    return authorization_.empty() || request.get_header_value("Authorization") == authorization_;
  }

  // The oldest matching fault wins. With times at 2, the first match leaves 1 and the second
  // reaches 0 and removes it; a fault that starts at 0 stays until ClearFaults. Finding and
  // counting down happen under one lock, so two requests cannot both take the last use.
  std::optional<Fault> TakeFault(std::string_view operation) {
    std::lock_guard lock(mutex_);
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
      if (!Matches(*it, operation)) continue;
      // Copied first because the erase below destroys the stored one.
      Fault fault = *it;
      if (it->times > 0 && --it->times == 0) faults_.erase(it);
      return fault;
    }
    return std::nullopt;
  }

  // The caller holds mutex_. Each comparison adds 0 or 1, and an empty name counts the entries
  // logged without an operation.
  size_t CountLocked(std::string_view operation) const {
    size_t count = 0;
    for (const LoggedRequest& entry : log_) count += entry.operation == operation;
    return count;
  }

  PbxService service_;
  // Atomic because the listening thread raises it and tests read it without a lock.
  std::atomic<size_t> connections_{0};

  mutable std::mutex lifecycle_;
  std::unique_ptr<PbxHttpServer> server_;
  std::thread listener_;
  // 0 until the first successful Listen, and kept after the server has gone.
  uint16_t port_ = 0;
  bool down_ = false;

  mutable std::mutex mutex_;  // credentials, faults and log
  // Signalled for each new log entry; mutable, like the mutexes, so that const methods can wait
  // and lock.
  mutable std::condition_variable logged_;
  std::string authorization_;
  std::deque<Fault> faults_;
  std::vector<LoggedRequest> log_;
};

TestPbx::TestPbx(Config config) : impl_(std::make_unique<Impl>(std::move(config))) {}
// Defined here, where Impl is complete, because the unique_ptr needs its full type to delete it.
TestPbx::~TestPbx() = default;

bool TestPbx::Start(uint16_t port) { return impl_->Start(port); }
void TestPbx::Stop() { impl_->Stop(); }
uint16_t TestPbx::Port() const { return impl_->Port(); }
// Meaningful only after a successful Start; before that the port in it is 0.
std::string TestPbx::Url() const {
  return "http://127.0.0.1:" + std::to_string(Port()) + kPath;
}
const Config& TestPbx::config() const { return impl_->config_; }

std::string TestPbx::AddUser(User user) { return impl_->state_.AddUser(std::move(user)); }
void TestPbx::AddSampleUsers() {
  for (User& user : SampleUsers()) AddUser(std::move(user));
}
bool TestPbx::RemoveUser(std::string_view cn) { return impl_->state_.RemoveUser(cn); }
bool TestPbx::ChangeUser(std::string_view cn, const std::function<void(User&)>& change) {
  return impl_->state_.ChangeUser(cn, change);
}
std::optional<User> TestPbx::GetUser(std::string_view cn) const {
  return impl_->state_.GetUser(cn);
}
std::vector<User> TestPbx::Users() const { return impl_->state_.Users(); }

int32_t TestPbx::CallFromOutside(std::string_view toCn, Party caller) {
  return impl_->state_.CallFromOutside(toCn, caller);
}
int32_t TestPbx::CallFromUser(std::string_view fromCn, Party dialled) {
  return impl_->state_.CallFromUser(fromCn, dialled);
}
// Acts on the state directly, as if the user had picked up at the phone, so no request is logged.
// Any outcome but Done becomes false, here and in the methods below that compare with it.
bool TestPbx::Answer(int32_t leg) {
  return impl_->state_.UserConnect(leg) == CallOutcome::Done;
}
bool TestPbx::HangUp(int32_t leg, int cause) {
  return impl_->state_.UserClear(leg, cause) == CallOutcome::Done;
}
bool TestPbx::AlertFar(int32_t leg) { return impl_->state_.AlertFar(leg) == CallOutcome::Done; }
bool TestPbx::AnswerFar(int32_t leg) { return impl_->state_.AnswerFar(leg) == CallOutcome::Done; }
bool TestPbx::ReleaseFar(int32_t leg, int cause) {
  return impl_->state_.ReleaseFar(leg, cause) == CallOutcome::Done;
}
bool TestPbx::SetBusy(std::string_view cn, bool busy) { return impl_->state_.SetBusy(cn, busy); }
bool TestPbx::SetSilent(std::string_view cn, bool silent) { return impl_->state_.SetSilent(cn, silent); }
void TestPbx::ReportLegBeforeAnswer(std::string_view cn, bool on) {
  impl_->state_.ReportLegBeforeAnswer(cn, on);
}
void TestPbx::IgnoreOperation(std::string_view operation, bool on) {
  impl_->state_.IgnoreOperation(operation, on);
}
void TestPbx::NewConferenceOnTransfer(bool on) { impl_->state_.NewConferenceOnTransfer(on); }
std::vector<Call> TestPbx::Calls() const { return impl_->state_.Calls(); }
std::optional<Leg> TestPbx::GetLeg(int32_t handle) const { return impl_->state_.GetLeg(handle); }
std::vector<Leg> TestPbx::LegsOf(std::string_view cn) const { return impl_->state_.LegsOf(cn); }
std::optional<Leg> TestPbx::WaitForLeg(const std::function<bool(const Leg&)>& match,
                                       std::chrono::milliseconds timeout) const {
  return impl_->state_.WaitForLeg(match, timeout);
}

std::vector<std::string> TestPbx::Diversions(std::string_view cn) const {
  return impl_->admin().Diversions(cn);
}
void TestPbx::SetDiversions(std::string_view cn, std::vector<std::string> cds) {
  impl_->admin().SetDiversions(cn, std::move(cds));
}
std::vector<std::string> TestPbx::AdminCommands() const { return impl_->admin().Log(); }
void TestPbx::RefuseAdmin(std::string_view command, bool on) { impl_->admin().Refuse(command, on); }

void TestPbx::SetCredentials(std::string user, std::string password) {
  impl_->SetCredentials(std::move(user), std::move(password));
}
void TestPbx::RefuseSessions(bool refuse) { impl_->state_.RefuseSessions(refuse); }

size_t TestPbx::SessionCount() const { return impl_->state_.SessionCount(); }
size_t TestPbx::UserHandleCount() const { return impl_->state_.UserHandleCount(); }
size_t TestPbx::HeldPolls() const { return impl_->state_.HeldPolls(); }
bool TestPbx::WaitForHeldPolls(size_t count, std::chrono::milliseconds timeout) const {
  return impl_->state_.WaitForHeldPolls(count, timeout);
}

void TestPbx::InjectFault(Fault fault) { impl_->InjectFault(std::move(fault)); }
void TestPbx::ClearFaults() { impl_->ClearFaults(); }
// Drops the sessions while the server keeps listening, unlike GoDown, which also closes the port.
void TestPbx::Restart() { impl_->state_.DropSessions(); }
void TestPbx::GoDown() { impl_->GoDown(); }
bool TestPbx::ComeUp() { return impl_->ComeUp(); }
bool TestPbx::IsDown() const { return impl_->IsDown(); }

std::vector<LoggedRequest> TestPbx::RequestLog() const { return impl_->Log(); }
size_t TestPbx::RequestCount(std::string_view operation) const {
  return impl_->RequestCount(operation);
}
bool TestPbx::WaitForRequests(std::string_view operation, size_t count,
                              std::chrono::milliseconds timeout) const {
  return impl_->WaitForRequests(operation, count, timeout);
}
void TestPbx::ClearLog() { impl_->ClearLog(); }
// Adds up the connections of all servers this object has run; ClearLog does not reset it.
size_t TestPbx::ConnectionCount() const { return impl_->ConnectionCount(); }

}  // namespace testpbx
