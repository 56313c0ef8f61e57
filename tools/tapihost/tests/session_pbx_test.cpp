// tapihost's steps as a person uses them: brenmoor.zor under the host against the test PBX, driven
// by a script (--script), as JSON lines (--json), and from the shell typed in a terminal (tmux).
// One test PBX per case, on 127.0.0.1 and a free port.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

#include "brenmoor_testing/temp_root.h"
#include "tapihost/cli.h"
#include "testpbx/test_pbx.h"

namespace tapihost {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using std::chrono::milliseconds;

constexpr char kUser[] = "zor-admin";
constexpr char kPassword[] = "Pw-s3cret-77";
constexpr milliseconds kBound{20000};

// What tapihost printed so far, readable while it runs.
class WatchedOutput : public std::streambuf {
 public:
  std::string Text() const {
    std::lock_guard lock(mutex_);
    return text_;
  }
  bool WaitFor(const std::string& part, milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return grown_.wait_for(lock, timeout, [&] { return text_.find(part) != std::string::npos; });
  }

 protected:
  int overflow(int c) override {
    if (c != EOF) Append(std::string(1, static_cast<char>(c)));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    Append(std::string(s, static_cast<size_t>(n)));
    return n;
  }

 private:
  void Append(const std::string& more) {
    {
      std::lock_guard lock(mutex_);
      text_ += more;
    }
    grown_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable grown_;
  std::string text_;
};

// The test PBX with Alice 201, Bob 202, Carol 203 and a trunk, but no park user: the lines then
// hold and swap calls with the PBX's own hold.
class SessionAgainstPbx : public ::testing::Test {
 protected:
  SessionAgainstPbx() {
    testpbx::Config config;
    config.httpUser = kUser;
    config.httpPassword = kPassword;
    pbx_ = std::make_unique<testpbx::TestPbx>(config);
    for (auto [cn, e164, type] : {std::tuple{"Alice", "201", "ep"}, {"Bob", "202", "ep"}, {"Carol", "203", "ep"},
                                  {"Trunk", "0", "trunk"}})
      pbx_->AddUser({.cn = cn, .e164 = e164, .type = type});
    EXPECT_TRUE(pbx_->Start());
  }

  std::vector<std::string> PbxArgs() const {
    return {"--provider", BRENMOOR_PROVIDER_PATH, "--pbx", "127.0.0.1:" + std::to_string(pbx_->Port()),
            "--pbx-user", kUser, "--pbx-password", kPassword};
  }

  std::string WriteScript(const std::string& steps) {
    const std::string path = root_.path() + "/test.steps";
    std::ofstream(path) << steps;
    return path;
  }

  // tapihost --script with the steps (and more options); its exit code, the output in `out`.
  int RunScript(const std::string& steps, WatchedOutput& out, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = PbxArgs();
    args.insert(args.end(), {"--script", WriteScript(steps)});
    args.insert(args.end(), more.begin(), more.end());
    std::ostream stream(&out);
    std::ostringstream err;
    return CliMain(args, stream, err);
  }

  std::vector<std::string> AdminCommandsStarting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& command : pbx_->AdminCommands())
      if (command.rfind(prefix, 0) == 0) found.push_back(command);
    return found;
  }

  brenmoor_testing::TempRoot root_;
  std::unique_ptr<testpbx::TestPbx> pbx_;
};

// Every call operation the provider offers, one after the other in one script: the script runs
// to its end, exits 0, and the PBX was asked for each operation.
constexpr char kEveryOperation[] = R"(# every call operation against the test PBX
open all
make 201 202
wait OFFERING|ACCEPTED on 202
answer 202
wait CONNECTED on 201
callinfo 201
hold 201
wait ONHOLD on 201
unhold 201
wait CONNECTED on 201
# a consultation call, swapped with the held one, then both joined
hold 201
make 201 203
wait OFFERING on 203
answer 203
wait CONNECTED on 201
swap 201:connected 201:onhold
swap 201:connected 201:onhold
complete-transfer 201:onhold 201:connected
wait CONNECTED on 202
drop 202
wait DISCONNECTED|IDLE on 203
# blind transfer
make 201 202
wait OFFERING on 202
answer 202
wait CONNECTED on 201
blind-transfer 201 203
wait OFFERING on 203
answer 203
wait CONNECTED on 202
drop 203
wait IDLE on 202
# redirect of an offered call, then pickup of the call ringing at Carol's
make 201 202
wait OFFERING on 202
redirect 202 203
wait IDLE on 202
wait OFFERING on 203
pickup 202 203
wait CONNECTED on 202
drop 202
wait IDLE on 201
# forwarding on and off, and the phone application's login
forward 201 busy 200 noansw 300
forward 201 off
devspecific 201 login unregister e164=201 pwd=Gk-Pw-9
echo all done
)";

TEST_F(SessionAgainstPbx, AScriptDrivesEveryCallOperation) {
  WatchedOutput out;
  EXPECT_EQ(RunScript(kEveryOperation, out), 0) << out.Text();
  const std::string text = out.Text();
  EXPECT_THAT(text, HasSubstr("> echo all done\n  all done\nok\n"));
  EXPECT_THAT(text, HasSubstr("\nno violations\n"));
  for (const char* operation : {"UserCall", "UserConnect", "UserHold", "UserRetrieve", "UserTransfer",
                                "UserRedirect", "UserPickup", "UserClear"})
    EXPECT_GE(pbx_->RequestCount(operation), 1u) << operation;
  EXPECT_FALSE(AdminCommandsStarting("<add-attrib>").empty());
  EXPECT_FALSE(AdminCommandsStarting("<del-attrib>").empty());
  EXPECT_EQ(AdminCommandsStarting("<client"),
            std::vector<std::string>{
                R"(<client cn="Alice">mod cmd PHONEAPP0 unregister /e164 201 /gk-pwd Gk-Pw-9</client>)"});
}

// With the PBX's park user the provider parks a held call there and brings it back on unhold;
// linePark and lineUnpark themselves it does not export, so those steps are refused as TAPI
// refuses them.
TEST_F(SessionAgainstPbx, ParksAHeldCallWithTheParkUser) {
  pbx_->AddUser({.cn = "_PARK_", .e164 = "299", .type = "waiting"});
  WatchedOutput out;
  EXPECT_EQ(RunScript("open all\nmake 201 202\nwait OFFERING on 202\nanswer 202\nwait CONNECTED on 201\n"
                      "hold 201\nwait ONHOLD on 201\nwait CONNECTED on _PARK_\nunhold 201\nwait CONNECTED on 201\n"
                      "wait IDLE on 299\ndrop 201\nwait IDLE on 202\npark 201\n",
                      out),
            1);
  const std::string text = out.Text();
  EXPECT_THAT(text, HasSubstr("/test.steps line 14: park 201: line "));
  EXPECT_THAT(text, HasSubstr(": linePark(call 0x7c10001) was refused: LINEERR_OPERATIONUNAVAIL\n"));
  EXPECT_THAT(text, HasSubstr("TSPI_linePark is not exported"));
  const std::vector<testpbx::LoggedRequest> log = pbx_->RequestLog();
  const auto redirects = std::count_if(log.begin(), log.end(), [](const testpbx::LoggedRequest& r) {
    return r.operation == "UserRedirect" && r.body.find("_PARK_") != std::string::npos;
  });
  EXPECT_EQ(redirects, 1) << "the held call went to the park user";
  EXPECT_THAT(text, HasSubstr("\nno violations\n"));
}

// The same start with a number nobody has: the wait for Bob's call fails, the script stops
// there with a one-line reason naming the step, and tapihost exits 1 after a clean shut-down.
TEST_F(SessionAgainstPbx, AWrongNumberStopsTheScriptAtTheStepThatFailed) {
  WatchedOutput out;
  EXPECT_EQ(RunScript("open all\nmake 201 209\nwait OFFERING on 202 1500\nanswer 202\n", out), 1);
  const std::string text = out.Text();
  EXPECT_THAT(text, HasSubstr("/test.steps line 3: wait OFFERING on 202 1500: line 202: no call became "
                              "OFFERING within 1500 ms\n"));
  EXPECT_THAT(text, Not(HasSubstr("> answer 202")));
  EXPECT_THAT(text, HasSubstr("\nno violations\n"));
}

// A call from outside, placed through the test PBX while the script waits for it, is answered
// by the script; unknown steps and bad arguments fail as steps do.
TEST_F(SessionAgainstPbx, AnIncomingCallIsAnsweredFromAScript) {
  WatchedOutput out;
  // The caller rings once the script waits; the script runs on this thread, as tapihost runs it.
  std::future<int32_t> caller = std::async(std::launch::async, [&] {
    return out.WaitFor("> wait OFFERING on 202", kBound)
               ? pbx_->CallFromOutside("Bob", {.cn = "Zoe Far", .e164 = "0301"})
               : 0;
  });
  EXPECT_EQ(RunScript("open 202\nwait OFFERING on 202 20000\nanswer\nwait CONNECTED\ndrop\nwait IDLE\n", out), 0)
      << out.Text();
  EXPECT_NE(caller.get(), 0);
  EXPECT_THAT(out.Text(), HasSubstr("TSPI_lineAnswer(call 0x"));
  EXPECT_EQ(pbx_->RequestCount("UserConnect"), 1u);

  struct Case {
    const char* step;
    const char* failure;
  };
  const Case refused[] = {
      {"hangup 202", "no step hangup (help lists them)"},
      {"make 201", "usage: make <line> <number>"},
      {"answer", "no call yet: name one"},
      {"wait RINGING on 202", "no call state or event RINGING"},
      {"forward 201 sideways 200", "no forward mode sideways"},
      {"make 209 201", "no line 209"},
  };
  for (const Case& c : refused) {
    WatchedOutput failed;
    EXPECT_EQ(RunScript(std::string("open all\n") + c.step + "\n", failed), 1);
    EXPECT_THAT(failed.Text(), HasSubstr(std::string("line 2: ") + c.step + ": " + c.failure)) << c.step;
  }
}

// --json: every line of a call's output is one JSON object (python3 -m json.tool reads them
// all), with steps, requests, completions, events and results.
TEST_F(SessionAgainstPbx, JsonLinesParse) {
  WatchedOutput out;
  EXPECT_EQ(RunScript("open all\nmake 201 202\nwait OFFERING on 202\nanswer 202\ndrop 201\nwait IDLE on 202\n", out,
                      {"--json"}),
            0)
      << out.Text();
  const std::string path = root_.path() + "/out.jsonl";
  std::ofstream(path) << out.Text();
  const std::string command = "python3 -m json.tool --json-lines " + path + " >/dev/null";
  EXPECT_EQ(std::system(command.c_str()), 0) << out.Text();
  const std::string text = out.Text();
  for (const char* part : {R"({"type":"step","step":2,"text":"make 201 202"})",
                           R"({"type":"request","function":"TSPI_lineMakeCall",)", R"({"type":"completion",)",
                           R"("message":"LINE_CALLSTATE",)", R"("state":"OFFERING")",
                           R"({"type":"result","step":4,"text":"answer 202","ok":true})"})
    EXPECT_THAT(text, HasSubstr(part));
  EXPECT_THAT(text, Not(HasSubstr("\nTSPI_"))) << "no trace lines between the objects";
}

// The shell in a terminal: tmux runs it on a private server; keys are typed into it and the
// screen is read back. A step typed reaches the provider, an event that comes while a step is
// half typed is printed above it (the typed part stays), a step name completes with Tab, and
// exit ends the session. The last screen is kept in the test's build folder.
class Tmux {
 public:
  Tmux() : socket_("tapihost-test-" + std::to_string(::getpid())) {}
  ~Tmux() { Run("kill-server"); }

  int Run(const std::string& arguments) const {
    return std::system(("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1").c_str());
  }
  std::string Screen() const {
    std::string screen;
    FILE* pipe = ::popen(("tmux -L " + socket_ + " capture-pane -p -t shell 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return screen;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) screen.append(buffer, n);
    ::pclose(pipe);
    return screen;
  }
  // Waits (bounded) until the screen satisfies the test.
  bool WaitForScreen(const std::function<bool(const std::string&)>& test, milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (test(Screen())) return true;
      std::this_thread::sleep_for(milliseconds(100));
    }
    return false;
  }
  bool WaitForText(const std::string& text, milliseconds timeout) const {
    return WaitForScreen([&](const std::string& s) { return s.find(text) != std::string::npos; }, timeout);
  }
  void Type(const std::string& keys) const { Run("send-keys -t shell -l '" + keys + "'"); }
  void Press(const std::string& key) const { Run("send-keys -t shell " + key); }

 private:
  std::string socket_;
};

// The screen's last line that is not blank.
std::string LastLine(const std::string& screen) {
  std::istringstream lines(screen);
  std::string line, last;
  while (std::getline(lines, line))
    if (line.find_first_not_of(' ') != std::string::npos) last = line;
  return last;
}

TEST_F(SessionAgainstPbx, TheShellRunsInATerminal) {
  Tmux tmux;
  std::string command = std::string("env BRENMOOR_ROOT=") + root_.path() + " " + TAPIHOST_CLI;
  for (const std::string& arg : PbxArgs()) command += " '" + arg + "'";
  // Its exit code tells whether every TAPI rule held (and, in the sanitizer builds, no fault).
  const std::string err = root_.path() + "/shell.err", code = root_.path() + "/shell.code";
  command += " shell 2>" + err + "; echo $? >" + code;
  ASSERT_EQ(tmux.Run("new-session -d -s shell -x 150 -y 50 \"" + command + "\""), 0);

  // (a screen capture ends its lines without their trailing blanks)
  ASSERT_TRUE(tmux.WaitForText("tapihost>", kBound)) << tmux.Screen();
  tmux.Type("open 202");
  tmux.Press("Enter");
  EXPECT_TRUE(tmux.WaitForText("TSPI_lineOpen(", kBound)) << tmux.Screen();

  // Half a step typed when Bob's phone starts ringing.
  tmux.Type("answer 2");
  ASSERT_TRUE(tmux.WaitForScreen([](const std::string& s) { return LastLine(s) == "tapihost> answer 2"; }, kBound))
      << tmux.Screen();
  EXPECT_NE(pbx_->CallFromOutside("Bob", {.cn = "Zoe Far", .e164 = "0301"}), 0);
  EXPECT_TRUE(tmux.WaitForScreen(
      [](const std::string& s) {
        return s.find("LINE_NEWCALL") != std::string::npos && LastLine(s) == "tapihost> answer 2";
      },
      kBound))
      << tmux.Screen();
  tmux.Type("02");
  tmux.Press("Enter");
  EXPECT_TRUE(pbx_->WaitForLeg([](const testpbx::Leg& l) { return l.user == "Bob" && l.signal == testpbx::Signal::Connected; },
                               kBound))
      << tmux.Screen();
  EXPECT_TRUE(tmux.WaitForText("TSPI_lineAnswer(call 0x", kBound)) << tmux.Screen();

  // Tab completes a step's name.
  tmux.Type("callsta");
  tmux.Press("Tab");
  EXPECT_TRUE(tmux.WaitForScreen([](const std::string& s) { return LastLine(s) == "tapihost> callstatus"; }, kBound))
      << tmux.Screen();
  tmux.Press("Enter");
  EXPECT_TRUE(tmux.WaitForText("state CONNECTED", kBound)) << tmux.Screen();

  const std::filesystem::path artifacts = TAPIHOST_TEST_ARTIFACTS;
  std::filesystem::create_directories(artifacts);
  std::ofstream(artifacts / "shell_session.txt") << tmux.Screen();

  tmux.Type("exit");
  tmux.Press("Enter");
  EXPECT_TRUE(tmux.WaitForScreen([&](const std::string&) { return tmux.Run("has-session -t shell") != 0; }, kBound))
      << tmux.Screen();
  std::string exitCode;
  std::ifstream(code) >> exitCode;
  std::ostringstream errors;
  errors << std::ifstream(err).rdbuf();
  EXPECT_EQ(exitCode, "0") << errors.str();
}

}  // namespace
}  // namespace tapihost
