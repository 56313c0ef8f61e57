// The command line as the demo runs it: it prints its port, serves the sample users and ends
// cleanly on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "soap_client.h"

namespace testpbx {
namespace {

using namespace testpbx::testing;

// Runs the command line as a real child process and talks to it over HTTP, so that its options,
// the printed port and its ending are tested together. Launch forks the program and hands back its
// first output line, from which the tests build the request address; Terminate asks it to stop and
// yields the exit status. Both share one child id, so a child has to be reaped before the next
// Launch replaces that id. TearDown kills a child that a failed assertion left running.
class TestPbxCli : public ::testing::Test {
 protected:
  // Starts the command line with `args`; returns the first line it printed.
  std::string Launch(std::vector<std::string> args) {
    int out[2];
    if (pipe(out) != 0) return {};
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      // After dup2 the child's standard output is the write end, so both original descriptors can
      // go before the program starts.
      close(out[0]);
      close(out[1]);
      // The pointers refer to the strings in args, which this function owns by value, so they stay
      // valid up to execv. The list has to end with a null pointer.
      std::vector<char*> argv = {const_cast<char*>(TESTPBX_CLI)};
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      execv(TESTPBX_CLI, argv.data());
      // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from the
      // test process, and the pipe closes with the child, so Launch returns an empty line.
      _exit(127);
    }
    // The parent must drop its own write end: while it is open, read would wait forever on a child
    // that exits without printing a line.
    close(out[1]);
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    return line;
  }

  // Exit status after SIGTERM, or -1 when it did not end within 20 s.
  int Terminate() {
    kill(pid_, SIGTERM);
    // 2000 rounds of 10 ms make up the 20 s.
    for (int i = 0; i < 2000; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // The child is reaped and the system may reuse its id, so TearDown must not signal it.
        pid_ = -1;
        // A child killed by the signal itself has no exit status and gives -1, so it can't pass
        // for a clean end with 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // pid_ stays set here, which lets TearDown kill the child that did not end.
    return -1;
  }

  void TearDown() override {
    // The guard matters: kill with -1 would signal every process the test is allowed to signal.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid_ = -1;
};

TEST_F(TestPbxCli, ServesTheSampleUsersUntilSigterm) {
  // Port 0 lets the system pick a free port, so the printed line is the one place to learn the
  // real number.
  std::string port = Launch({"--port", "0", "--user", "demo", "--password", "pw"});
  ASSERT_FALSE(port.empty());
  ASSERT_GT(std::stoi(port), 0);

  CurlRequest request;
  request.url = "http://127.0.0.1:" + port + kPath;
  request.userPassword = "demo:pw";
  request.body = FindUserBody("", 50, 0);
  request.soapAction = Action(kDefaultMethodNamespace, "FindUser");
  CurlResult result = Curl(request);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(Texts(result.body, "cn"),
            (std::vector<std::string>{"_PARK_", "Alice", "Bob", "Carol", "Trunk"}));

  EXPECT_EQ(Terminate(), 0);
}

// --namespaces plays a PBX of another interface description: requests in its namespaces are
// served, requests in the default ones get a fault.
TEST_F(TestPbxCli, NamespacesSwitchChangesWhatItAccepts) {
  std::string port = Launch({"--port", "0", "--namespaces", "urn:lab:m,urn:lab:p"});
  ASSERT_FALSE(port.empty());
  auto version = [&](const std::string& ns) {
    CurlRequest request;
    request.url = "http://127.0.0.1:" + port + kPath;
    request.userPassword = "pbxuser:pbxpass";
    request.body = Envelope(ns, "<m:Version/>");
    request.soapAction = Action(ns, "Version");
    return Curl(request);
  };
  const CurlResult served = version("urn:lab:m");
  EXPECT_EQ(served.status, 200);
  EXPECT_NE(served.body.find("urn:lab:m"), std::string::npos);
  EXPECT_EQ(version(kDefaultMethodNamespace).status, 500);
  EXPECT_EQ(Terminate(), 0);
}

TEST_F(TestPbxCli, OutsideAnswersSwitchConnectsOutsideCalls) {
  std::string port = Launch({"--outside-answers", "--port", "0"});
  ASSERT_FALSE(port.empty());
  auto send = [&](const std::string& operation, const std::string& body) {
    CurlRequest request;
    request.url = "http://127.0.0.1:" + port + kPath;
    request.body = body;
    request.soapAction = Action(kDefaultMethodNamespace, operation);
    return Curl(request).body;
  };
  // The leading "0" makes an empty answer parse as 0 instead of making stoi throw; "0" followed by
  // "17" still reads as 17.
  int session = std::stoi("0" + Text(send("Initialize", InitializeBody("demo")), "return"));
  // This poll takes the initial user list, so the poll after the call is the one to bring the call
  // records.
  send("Poll", PollBody(session));
  int alice = std::stoi("0" + Text(send("UserInitialize", UserInitializeBody(session, "Alice")), "return"));
  send("UserCall", UserCallBody(alice, Party{"", "0301234", "", ""}));
  std::vector<CallRecordView> records = CallRecords(send("Poll", PollBody(session)));
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().sigs(), 5);
  EXPECT_EQ(Terminate(), 0);
}

// A PBX started again with the same GUID options serves the same GUIDs, in the form asked for.
TEST_F(TestPbxCli, GuidOptionsGiveTheSameGuidsAfterARestart) {
  auto served = [&] {
    std::string port = Launch({"--port", "0", "--guids", "short", "--guid-seed", "lab-7"});
    CurlRequest request;
    request.url = "http://127.0.0.1:" + port + kPath;
    request.userPassword = "pbxuser:pbxpass";
    request.body = FindUserBody("", 50, 0);
    request.soapAction = Action(kDefaultMethodNamespace, "FindUser");
    std::vector<std::string> guids = Texts(Curl(request).body, "guid");
    // Ending the program inside the lambda makes the second call start a new process, so equal
    // GUIDs can't come from kept state.
    EXPECT_EQ(Terminate(), 0);
    return guids;
  };
  const std::vector<std::string> first = served();
  ASSERT_EQ(first.size(), 5u);
  // The short form is one character less than the full 32.
  for (const std::string& guid : first) EXPECT_EQ(guid.size(), 31u) << guid;
  EXPECT_EQ(served(), first);
}

TEST_F(TestPbxCli, RefusesBadArguments) {
  // In order: no options, a missing value, a port that is no number, one above 65535, an unknown
  // option, one namespace where two are needed, an empty second one, and unknown words for two
  // options.
  const std::vector<std::vector<std::string>> bad = {
      {}, {"--port"}, {"--port", "x"}, {"--port", "70000"}, {"--bogus", "1"},
      {"--port", "0", "--namespaces", "urn:lab:m"}, {"--port", "0", "--namespaces", "urn:lab:m,"},
      {"--port", "0", "--guids", "long"}, {"--port", "0", "--admin-refusal", "maybe"}};
  for (const auto& args : bad) {
    Launch(args);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // Status 2 also tells a refusal from a failed execv, which ends with 127.
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
}

}  // namespace
}  // namespace testpbx
