// One PBX operation through the PBX access library against the test PBX on loopback: what a
// request handler waits for on its worker (encode, HTTP exchange on a kept-alive link, the test
// PBX's own work, decode). Set it against bench_soap's encode/decode alone and its loopback
// round trip of the same bytes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "pbx.h"
#include "testpbx/test_pbx.h"

namespace {

constexpr char kHttpUser[] = "bench";
constexpr char kPassword[] = "bench-pw";

// The test PBX with a caller and a session of the library, bound to the caller.
class Session {
 public:
  Session() {
    testpbx::Config config;
    config.httpUser = kHttpUser;
    config.httpPassword = kPassword;
    pbx_ = std::make_unique<testpbx::TestPbx>(config);
    pbx_->AddUser({.cn = "caller", .e164 = "201"});
    pbx_->AddUser({.cn = "session", .e164 = "299"});
    ok_ = pbx_->Start();
    client_.reset(PBX::createPBX(nullptr, 0));
    ok_ = ok_ && client_ && client_->Setup(u"bench", u"bench-pw", u"127.0.0.1", pbx_->Port(), u"bench") &&
          client_->Initialize(u"session");
    user_ = ok_ ? client_->UserInitialize(u"caller") : 0;
    ok_ = ok_ && user_ != 0;
  }
  bool ok() const { return ok_; }
  PBX& client() { return *client_; }
  int user() const { return user_; }

 private:
  std::unique_ptr<testpbx::TestPbx> pbx_;
  std::unique_ptr<PBX> client_;
  int user_ = 0;
  bool ok_ = false;
};

void ExchangeEcho(benchmark::State& state) {
  Session session;
  if (!session.ok()) state.SkipWithError("no session at the test PBX");
  for (auto _ : state)
    if (!session.client().Echo()) state.SkipWithError("Echo failed");
}
BENCHMARK(ExchangeEcho)->UseRealTime();

// lineMakeCall's operation and lineDrop's, one pair per iteration.
void ExchangeUserCallAndClear(benchmark::State& state) {
  Session session;
  if (!session.ok()) state.SkipWithError("no session at the test PBX");
  for (auto _ : state) {
    const int call = session.client().UserCall(session.user(), nullptr, u"0301234567", nullptr);
    if (call == 0 || !session.client().UserClear(call, 16)) state.SkipWithError("UserCall/UserClear failed");
  }
}
BENCHMARK(ExchangeUserCallAndClear)->UseRealTime();

}  // namespace
