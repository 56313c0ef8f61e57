// A crash with a session open at the PBX leaves a dump without the HTTP password: neither as
// text (UTF-16, UTF-8) nor inside the Basic authorization header (Base64 of "account:password"),
// while a poll is held at the PBX and after requests whose buffers the HTTP library has freed.
//
// The child process holds the session; the test PBX runs in this process, which takes the
// password only after the child was forked, so that nothing of the PBX's own copy is in the
// child's memory.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <thread>

#include "brenmoor_testing/temp_root.h"
#include "crash_handler.h"
#include "crash_test_support.h"
#include "pbx.h"
#include "platform/crash.h"
#include "testpbx/test_pbx.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kAccount[] = "zor-admin";
constexpr char kPbxUser[] = "Alice";
// Spelled shifted by one (crashtest::Unshift).
constexpr char kShiftedPassword[] = "Dsbti.Evnq.Qx.5f8c2:";                       // Crash-Dump-Pw-4e7b19
constexpr char kShiftedAuthorization[] = "fn:zMXGlcXmvPlOzZYOpMVS2cYBuVIduOHV4ZkF6";  // Base64 of "zor-admin:" + it
constexpr size_t kPasswordChars = sizeof(kShiftedPassword) - 1;
constexpr auto kStepBound = 30s;

struct IgnoringSink : PBXUser {
  void UserInfo(const PBXUserInfo&) override {}
  void CallInfo(const PBXCallInfo&) override {}
};

// The child: a session as the provider holds one (the password only ever in memory kept out of
// dumps), a poll thread, and on the parent's word a few Echos beside the held poll, then a crash.
std::string RunSession(int input) {
  CrashHandler("zor", "c:\\dumps", "c:\\dumps\\", "09-5993");
  const std::optional<std::string> port = crashtest::ReadLine(input, kStepBound);
  if (!port) return "no port";

  // Left alive on purpose: the poll thread uses it until the crash.
  PBX* pbx = PBX::createPBX(nullptr, 0);
  auto* password = static_cast<char16_t*>(AllocateExcludedFromDumps(sizeof kShiftedPassword * 2));
  crashtest::Unshift(kShiftedPassword, password);
  const bool setUp = pbx->Setup(u"zor-admin", std::u16string_view(password, kPasswordChars), u"127.0.0.1",
                                static_cast<UINT>(std::stoul(*port)), u"ZOR crash test");
  FreeExcludedFromDumps(password, sizeof kShiftedPassword * 2);
  if (!setUp || !pbx->Initialize(u"Alice")) return "no session";
  if (pbx->Version() == 0 || !pbx->Echo() || !pbx->Echo() || pbx->UserInitialize(u"Alice") == 0)
    return "a request failed";

  std::thread([pbx] {
    IgnoringSink sink;
    for (;;) pbx->Poll(sink);
  }).detach();

  if (crashtest::ReadLine(input, kStepBound) != "echo") return "no word to echo";
  for (int i = 0; i < 3; ++i)
    if (!pbx->Echo()) return "an echo beside the poll failed";
  if (crashtest::ReadLine(input, kStepBound) != "crash") return "no word to crash";
  std::abort();
}

std::string Utf16le(const std::string& text) {
  std::string out;
  for (char c : text) out += {c, '\0'};
  return out;
}

TEST(PbxSessionCrash, DumpHoldsNeitherThePasswordNorItsBase64) {
  brenmoor_testing::TempRoot root;
  const fs::path dumps = fs::path(root.path()) / "c" / "dumps";
  fs::create_directories(dumps);
  crashtest::ChildProcess child(&RunSession);

  const std::string password = crashtest::Unshifted(kShiftedPassword);
  testpbx::Config config;
  config.httpUser = kAccount;
  config.httpPassword = password;
  testpbx::TestPbx pbx(config);
  pbx.AddUser({.cn = kPbxUser, .e164 = "201"});
  ASSERT_TRUE(pbx.Start(0));
  ASSERT_TRUE(child.Send(std::to_string(pbx.Port()) + "\n"));
  ASSERT_TRUE(pbx.WaitForHeldPolls(1, kStepBound));
  ASSERT_TRUE(child.Send("echo\n"));
  ASSERT_TRUE(pbx.WaitForRequests("Echo", 5, kStepBound));
  ASSERT_EQ(pbx.HeldPolls(), 1u);
  ASSERT_TRUE(child.Send("crash\n"));
  const crashtest::ChildOutcome outcome = child.Wait();
  ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status << ", report " << outcome.report;
  EXPECT_EQ(WTERMSIG(outcome.status), SIGABRT);

  const std::vector<fs::path> files = crashtest::FilesIn(dumps);
  ASSERT_EQ(files.size(), 1u);
  const std::string dump = crashtest::ReadFile(files[0]);
  // The session's URL, made in the child's ordinary memory, shows that the search finds texts.
  EXPECT_NE(dump.find("127.0.0.1:" + std::to_string(pbx.Port()) + "/PBX0/user.soap"), std::string::npos);
  EXPECT_EQ(dump.find(password), std::string::npos);
  EXPECT_EQ(dump.find(Utf16le(password)), std::string::npos);
  EXPECT_EQ(dump.find(crashtest::Unshifted(kShiftedAuthorization)), std::string::npos);
}

}  // namespace
