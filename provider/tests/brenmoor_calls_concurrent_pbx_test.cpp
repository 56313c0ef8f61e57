// Many calls made and dropped at once through the TAPI host, each line driven by a thread of its
// own, against the test PBX; on half of the lines the PBX reports each new leg before it answers
// UserCall, so that calls wait for their handles while the others' records go on. Every request
// completes once, every call ends IDLE, no leg becomes a call of its own, and TAPI's rules hold
// (the fixture checks them at shut-down). The tsan preset runs it.
#include <string>
#include <thread>
#include <vector>

#include "../acceptance/acceptance_fixture.h"

namespace {

using acceptance::AcceptanceTest;
using acceptance::PlacedCall;
using acceptance::TapiCall;

constexpr int kCallsPerLine = 5;

struct Caller {
  const char* cn;
  const char* e164;
  bool earlyLeg;  // the PBX reports the leg before its UserCall answer
};
const Caller kCallers[] = {
    {"Alice", "201", true}, {"Bob", "202", false}, {"Carol", "203", true}, {"Dora", "204", false}};

// What one line's thread saw: its calls with their requests, and what went wrong.
struct LineRun {
  struct Call {
    TapiCall call;
    DRV_REQUESTID make = 0;
    DRV_REQUESTID drop = 0;
  };
  std::vector<Call> calls;
  std::vector<std::string> failures;
};

class CallsConcurrent : public AcceptanceTest {
 protected:
  CallsConcurrent() : AcceptanceTest(WithCallers()) {}

  static acceptance::Options WithCallers() {
    acceptance::Options options;
    options.users = {{.cn = "Trunk", .e164 = "0", .type = "trunk"}};
    for (const Caller& caller : kCallers) options.users.push_back({.cn = caller.cn, .e164 = caller.e164});
    return options;
  }

  // Makes and drops the line's calls one after another, each dropped as soon as lineMakeCall
  // completed (its records may still be on their way), then closed once IDLE.
  LineRun Run(DWORD deviceId) {
    LineRun run;
    for (int n = 0; n < kCallsPerLine; ++n) {
      const PlacedCall placed = MakeCall(deviceId, u"0301");
      if (placed.result != std::optional<LONG>(0)) {
        run.failures.push_back("lineMakeCall #" + std::to_string(n) + " did not succeed");
        return run;
      }
      const tapihost::AsyncRequest drop = Drop(placed.call);
      run.calls.push_back({placed.call, placed.request.id, drop.id});
      if (ResultOf(drop) != std::optional<LONG>(0)) run.failures.push_back("lineDrop #" + std::to_string(n));
      if (!WaitForCallState(placed.call, LINECALLSTATE_IDLE))
        run.failures.push_back("call #" + std::to_string(n) + " never IDLE");
      host().CloseCall(placed.call.hdCall);
    }
    return run;
  }
};

TEST_F(CallsConcurrent, ConcurrentCallsMadeAndDroppedOnSeveralLinesEachCompleteOnceAndEndIdle) {
  StartHostAndWaitForPoll();
  std::vector<DWORD> lines;
  for (const Caller& caller : kCallers) {
    pbx().ReportLegBeforeAnswer(caller.cn, caller.earlyLeg);
    const std::u16string name = platform::Utf8ToWide(std::string(caller.cn) + " (" + caller.e164 + ")");
    lines.push_back(OpenLine(name));
    ASSERT_NE(lines.back(), tapihost::kNoDevice);
  }

  std::vector<LineRun> runs(lines.size());
  std::vector<std::thread> threads;
  for (size_t i = 0; i < lines.size(); ++i) threads.emplace_back([&, i] { runs[i] = Run(lines[i]); });
  for (std::thread& thread : threads) thread.join();

  size_t calls = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(kCallers[i].cn);
    EXPECT_THAT(runs[i].failures, ::testing::IsEmpty());
    for (const LineRun::Call& call : runs[i].calls) {
      EXPECT_EQ(CompletionsOf(call.make), std::vector<LONG>{0});
      EXPECT_EQ(CompletionsOf(call.drop), std::vector<LONG>{0});
    }
    calls += runs[i].calls.size();
  }
  EXPECT_EQ(calls, lines.size() * kCallsPerLine);
  EXPECT_EQ(pbx().RequestCount("UserCall"), calls);
  EXPECT_EQ(pbx().RequestCount("UserClear"), calls);
  // Every leg was the call placed for it: TAPI was never offered a call.
  EXPECT_EQ(SeqOf([](const tapihost::Record& r) { return r.message == LINE_NEWCALL; }), 0u);
}

}  // namespace
