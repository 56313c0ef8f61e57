// The demo end to end: brenmoor.zor under the TAPI host against the test PBX, as scripts/demo
// runs it; and tapihost's command line pointed at a PBX by address and credentials.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <sstream>

#include "brenmoor_testing/temp_root.h"
#include "demo/demo.h"
#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/text.h"
#include "regprofile.h"
#include "tapihost/cli.h"
#include "testpbx/test_pbx.h"

namespace demo {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr WCHAR kProviderKey[] = u"morvaselkin\u00AE PBX TAPI Service Provider";

// The password the settings hold for device 1, opened as the provider opens it.
std::string StoredPassword() {
  static constexpr WCHAR kEntropy[] = u"zor-admin-setting-20";
  std::vector<BYTE> blob(4096);
  DWORD size = static_cast<DWORD>(blob.size());
  if (!tsplib::RegistryProfile(kProviderKey).GetBinary(1, u"admin1", blob.data(), size)) return {};
  DATA_BLOB in{size, blob.data()};
  DATA_BLOB entropy{sizeof(kEntropy), reinterpret_cast<BYTE*>(const_cast<WCHAR*>(kEntropy))};
  DATA_BLOB out{0, nullptr};
  if (!platform::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out)) return {};
  std::u16string text(reinterpret_cast<const WCHAR*>(out.pbData), out.cbData / sizeof(WCHAR));
  platform::LocalFree(out.pbData);
  return platform::WideToUtf8(text.substr(0, text.find(u'\0')));
}

// The text between two lines that start with the given texts.
std::string Between(const std::string& text, const std::string& from, const std::string& to) {
  const size_t start = text.find("\n" + from);
  const size_t end = text.find("\n" + to, start == std::string::npos ? 0 : start);
  if (start == std::string::npos || end == std::string::npos) return {};
  return text.substr(start, end - start);
}

// The whole tour: the lines with names and permanent ids, then every step with its TAPI events
// and PBX operations beside them, each step worked, nothing of the password shown, exit 0.
TEST(Demo, RunsTheCallThroughItsLifeAgainstTheTestPbx) {
  brenmoor_testing::TempRoot root;
  DemoOptions options;
  options.providerPath = BRENMOOR_PROVIDER_PATH;
  std::ostringstream out, err;
  const int code = RunDemo(options, out, err);
  const std::string text = out.str();
  EXPECT_EQ(code, 0) << text << err.str();

  EXPECT_THAT(text, HasSubstr("Alice 201, Bob 202, Carol 203"));
  for (const char* line : {R"x("Alice \(201\)" +201)x", R"x("Bob \(202\)" +202)x", R"x("Carol \(203\)" +203)x"})
    EXPECT_TRUE(std::regex_search(text, std::regex(std::string(R"(\n  \d+  )") + line + R"( +0x[0-9a-f]{8}\n)")))
        << line << ": the line with its address and permanent id\n" << text;

  // Each step: its title, then patterns of its request and an event it brought (TAPI column)
  // and of the operation it caused (PBX column; how hold is carried out is the provider's
  // choice), and that it worked.
  struct Step {
    const char* title;
    const char* request;
    const char* event;
    const char* operation;
  };
  const Step steps[] = {
      {"1. Alice (201) calls 202", R"(-> Alice \(201\): lineMakeCall\("202"\))", R"(Bob \(202\) call 2: OFFERING)",
       R"(\| UserCall\(.*e164=202)"},
      {"2. Bob (202) answers", R"(-> Bob \(202\): lineAnswer\(call 2\))", R"(Alice \(201\) call 1: CONNECTED)",
       R"(\| UserConnect\()"},
      {"3. Alice (201) puts the call on hold", R"(-> Alice \(201\): lineHold\(call 1\))",
       R"(Alice \(201\) call 1: ONHOLD)", R"(\| User\w+\()"},
      {"4. Alice (201) retrieves it", R"(-> Alice \(201\): lineUnhold\(call 1\))",
       R"(Alice \(201\) call 1: CONNECTED)", R"(\| User\w+\()"},
      {"5. Alice (201) transfers Bob (202) to 203", R"(-> Alice \(201\): lineBlindTransfer\(call 1, "203"\))",
       R"(Carol \(203\) call \d+: OFFERING)", R"(\| User\w+\()"},
      {"6. Carol (203) answers", R"(-> Carol \(203\): lineAnswer\(call \d+\))", R"(Bob \(202\) call 2: CONNECTED)",
       R"(\| UserConnect\()"},
      {"7. Carol (203) hangs up", R"(-> Carol \(203\): lineDrop\(call \d+\))", R"(Bob \(202\) call 2: IDLE)",
       R"(\| UserClear\()"},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    const std::string next = i + 1 < std::size(steps) ? std::to_string(i + 2) + ". " : "tapihost: ";
    const std::string shown = Between(text, step.title, next);
    ASSERT_FALSE(shown.empty()) << step.title << "\n" << text;
    for (const char* pattern : {step.request, step.event, step.operation})
      EXPECT_TRUE(std::regex_search(shown, std::regex(pattern))) << pattern << " in" << shown;
    EXPECT_THAT(shown, HasSubstr("\n   ok\n")) << shown;
  }
  EXPECT_THAT(text, HasSubstr("no TAPI rule broken"));
  EXPECT_THAT(text, HasSubstr("demo finished: all 7 steps worked"));

  const std::string password = StoredPassword();
  ASSERT_FALSE(password.empty()) << "the device settings hold the test PBX's password";
  EXPECT_THAT(text + err.str(), Not(HasSubstr(password)));
}

// The demo against a PBX of one's own (a test PBX with the sample users, named with --pbx and
// its account): `prepare` sets the PBX's form and faults before it starts.
class DemoAgainstOwnPbx : public ::testing::Test {
 protected:
  struct Output {
    int code;
    std::string out, err;
  };
  Output Run(const std::function<void(testpbx::Config&)>& form, const std::function<void(testpbx::TestPbx&)>& faults) {
    testpbx::Config config;
    config.httpUser = "own-admin";
    config.httpPassword = "Own-pw-5";
    form(config);
    testpbx::TestPbx pbx(config);
    pbx.AddSampleUsers();
    faults(pbx);
    EXPECT_TRUE(pbx.Start());
    std::string error;
    std::optional<DemoOptions> options = ParseDemoOptions(
        {"--provider", BRENMOOR_PROVIDER_PATH, "--pbx", "127.0.0.1:" + std::to_string(pbx.Port()), "--pbx-user",
         "own-admin", "--pbx-password", "Own-pw-5"},
        &error);
    EXPECT_TRUE(options) << error;
    if (!options) return {2, {}, error};
    std::ostringstream out, err;
    const int code = RunDemo(*options, out, err);
    return {code, out.str(), err.str()};
  }

  brenmoor_testing::TempRoot root_;
};

// A PBX that refuses to hold and to transfer: the demo says which steps failed and why, skips
// what needs them, still ends the call and every line cleanly, and exits 1.
TEST_F(DemoAgainstOwnPbx, SaysWhatFailedAndStillEndsTheCall) {
  const Output output = Run([](testpbx::Config&) {}, [](testpbx::TestPbx& pbx) {
    for (const char* operation : {"UserHold", "UserRedirect", "UserTransfer"})
      pbx.InjectFault({.kind = testpbx::Fault::Kind::SoapFault, .operation = operation, .times = -1});
  });
  EXPECT_EQ(output.code, 1);
  const std::string& text = output.out;
  EXPECT_THAT(text, HasSubstr("its operations are not shown"));
  EXPECT_THAT(text, HasSubstr("3. Alice (201) puts the call on hold\n"));
  EXPECT_THAT(text, HasSubstr("   FAILED: Alice (201): lineHold(call 1) failed: LINEERR_"));
  EXPECT_THAT(text, HasSubstr("4. Alice (201) retrieves it\n   skipped: the call is not on hold\n"));
  EXPECT_THAT(text, HasSubstr("   FAILED: Alice (201): lineBlindTransfer(call 1, \"203\") failed: LINEERR_"));
  EXPECT_THAT(text, HasSubstr("6. Carol (203) answers\n   skipped: the call was not transferred\n"));
  const std::string hangUp = Between(text, "7. Alice (201) hangs up", "tapihost: ");
  EXPECT_THAT(hangUp, HasSubstr("Bob (202) call 2: IDLE")) << text;
  EXPECT_THAT(hangUp, HasSubstr("\n   ok\n")) << text;
  EXPECT_THAT(text, HasSubstr("no TAPI rule broken"));
  EXPECT_THAT(text, HasSubstr("demo finished: 3 of 7 steps worked, 2 failed, 2 skipped"));
  EXPECT_THAT(text + output.err, Not(HasSubstr("Own-pw-5")));
}

// A PBX that keeps the far side of a redirected call connected while the transfer target rings:
// Bob's call never leaves CONNECTED, so no new CONNECTED comes when Carol answers. The wait for
// it succeeds at once, as the call is in that state, and the whole tour works.
TEST_F(DemoAgainstOwnPbx, WorksWhenThePbxKeepsTheFarSideConnectedDuringATransfer) {
  const Output output =
      Run([](testpbx::Config& config) { config.redirectKeepsFarConnected = true; }, [](testpbx::TestPbx&) {});
  EXPECT_EQ(output.code, 0) << output.out << output.err;
  const std::string answered = Between(output.out, "6. Carol (203) answers", "7. ");
  EXPECT_THAT(answered, Not(HasSubstr("Bob (202) call 2: CONNECTED"))) << output.out;
  EXPECT_THAT(answered, HasSubstr("\n   ok\n")) << output.out;
  EXPECT_THAT(output.out, HasSubstr("demo finished: all 7 steps worked"));
}

// tapihost's command line pointed at a test PBX (with the sample users) by its address and
// account, with more options; the PBX stays up for a look at its request log.
class TapihostCommandLine : public ::testing::Test {
 protected:
  struct Output {
    std::string out, err;
  };
  Output Run(const testpbx::Config& config, const std::vector<std::string>& more) {
    pbx_ = std::make_unique<testpbx::TestPbx>(config);
    pbx_->AddSampleUsers();
    EXPECT_TRUE(pbx_->Start());
    std::vector<std::string> args = {"--provider", BRENMOOR_PROVIDER_PATH, "--pbx",
                                     "127.0.0.1:" + std::to_string(pbx_->Port()), "--pbx-user", config.httpUser,
                                     "--pbx-password", config.httpPassword};
    args.insert(args.end(), more.begin(), more.end());
    std::ostringstream out, err;
    EXPECT_EQ(tapihost::CliMain(args, out, err), 0) << out.str() << err.str();
    return {out.str(), err.str()};
  }

  brenmoor_testing::TempRoot root_;
  std::unique_ptr<testpbx::TestPbx> pbx_;
};

// The provider finds the configured device and shows the PBX's users as lines; the password
// is never printed.
TEST_F(TapihostCommandLine, PointedAtAPbxShowsItsUsersAsLines) {
  testpbx::Config config;
  config.httpUser = "desk-admin";
  config.httpPassword = "Hunter-22";
  const Output output = Run(config, {"--open", "all"});
  EXPECT_THAT(output.out, HasSubstr("HTTP user \"desk-admin\" (password hidden)"));
  for (const char* line : {"\"Alice (201)\" permanent id 0x", "\"Bob (202)\" permanent id 0x"})
    EXPECT_THAT(output.out, HasSubstr(line));
  EXPECT_THAT(output.out + output.err, Not(HasSubstr("Hunter-22")));
}

// A PBX whose interface description names other SOAP namespaces: --pbx-namespaces configures
// the provider for it, and its users become lines as with the defaults.
TEST_F(TapihostCommandLine, PbxNamespacesReachTheProvider) {
  testpbx::Config config;
  config.methodNamespace = "urn:lab:pbx:m";
  config.secondNamespace = "urn:lab:pbx:p";
  const Output output = Run(config, {"--pbx-namespaces", "urn:lab:pbx:m,urn:lab:pbx:p"});
  EXPECT_THAT(output.out, HasSubstr("SOAP namespaces urn:lab:pbx:m and urn:lab:pbx:p"));
  EXPECT_THAT(output.out, HasSubstr("\"Alice (201)\" permanent id 0x"));
  for (const testpbx::LoggedRequest& request : pbx_->RequestLog()) EXPECT_FALSE(request.fault) << request.faultString;
}

// The demo's own test PBX started with other namespaces: the whole tour works.
TEST(Demo, RunsWithATestPbxOfOtherNamespaces) {
  brenmoor_testing::TempRoot root;
  std::string error;
  std::optional<DemoOptions> options =
      ParseDemoOptions({"--provider", BRENMOOR_PROVIDER_PATH, "--pbx-namespaces", "urn:lab:pbx:m,urn:lab:pbx:p"},
                       &error);
  ASSERT_TRUE(options) << error;
  std::ostringstream out, err;
  EXPECT_EQ(RunDemo(*options, out, err), 0) << out.str() << err.str();
  EXPECT_THAT(out.str(), HasSubstr("SOAP namespaces urn:lab:pbx:m and urn:lab:pbx:p"));
  EXPECT_THAT(out.str(), HasSubstr("demo finished: all 7 steps worked"));
}

}  // namespace
}  // namespace demo
