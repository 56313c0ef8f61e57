// The command line: its options, and a run against the test provider as a person would do it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "tapihost/cli.h"

namespace tapihost {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

std::vector<std::string> Args(std::initializer_list<const char*> args) { return {args.begin(), args.end()}; }

TEST(CliOptions, ReadsEveryOption) {
  std::string error;
  auto options = ParseCliOptions(Args({"--provider", "p.zor", "--provider-id", "0x10", "--lines-base", "4", "--open",
                                       "4,5", "--caps", "--make-call", "5:+49 89 1234", "--drop-after", "1.5",
                                       "--run", "2"}),
                                 &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->providerPath, "p.zor");
  EXPECT_EQ(options->providerId, 16u);
  EXPECT_EQ(options->linesBase, 4u);
  EXPECT_FALSE(options->openAll);
  EXPECT_EQ(options->openLines, (std::vector<DWORD>{4, 5}));
  EXPECT_TRUE(options->caps);
  ASSERT_TRUE(options->makeCall);
  EXPECT_EQ(options->makeCall->line, 5u);
  EXPECT_EQ(options->makeCall->number, u"+49 89 1234");
  EXPECT_EQ(options->dropAfterSeconds, 1.5);
  EXPECT_EQ(options->runSeconds, 2.0);

  options = ParseCliOptions(Args({"--open", "all", "--provider", "p.zor"}), &error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->openAll);
}

TEST(CliOptions, RefusesWhatItCannotDo) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {Args({}), "--provider is missing"},
      {Args({"--provider"}), "--provider needs a value"},
      {Args({"--provider", "p", "--open", "1,x"}), "bad value for --open: 1,x"},
      {Args({"--provider", "p", "--make-call", "1"}), "bad value for --make-call: 1"},
      {Args({"--provider", "p", "--make-call", "1:"}), "bad value for --make-call: 1:"},
      {Args({"--provider", "p", "--run", "-1"}), "bad value for --run: -1"},
      {Args({"--provider", "p", "--provider-id", "0x100000000"}), "bad value for --provider-id"},
      {Args({"--provider", "p", "--drop-after", "1"}), "--drop-after needs --make-call"},
      {Args({"--provider", "p", "--frobnicate", "1"}), "unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseCliOptions(c.args, &error)) << c.error;
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

TEST(Cli, RunsTheTestProviderCleanly) {
  std::ostringstream out, err;
  int code = CliMain(Args({"--provider", TAPIHOST_TEST_PROVIDER, "--open", "all", "--caps", "--make-call", "0:201",
                           "--drop-after", "0"}),
                     out, err);
  EXPECT_EQ(code, 0) << out.str() << err.str();
  std::string text = out.str();
  EXPECT_THAT(text, HasSubstr("TSPI_lineNegotiateTSPIVersion(INITIALIZE) -> 0, version 0x00030000\n"));
  EXPECT_THAT(text, HasSubstr("TSPI_providerEnumDevices -> 0, 2 lines, 0 phones\n"));
  EXPECT_THAT(text, HasSubstr("LINE 0 \"Alice\" permanent id 0x00010001\n"));
  EXPECT_THAT(text, HasSubstr("  device classes: tapi/line\n"));
  EXPECT_THAT(text, HasSubstr("  address 0 \"102\", call states IDLE|OFFERING|DIALING|CONNECTED|ONHOLD|DISCONNECTED\n"));
  EXPECT_THAT(text, HasSubstr(" CONNECTED\n"));
  EXPECT_THAT(text, HasSubstr(" IDLE\n"));
  EXPECT_THAT(text, HasSubstr("TSPI_providerShutdown -> 0\n"));
  EXPECT_THAT(text, HasSubstr("no violations\n"));
}

TEST(Cli, FailsWhenTheProviderDoesNotLoad) {
  std::ostringstream out, err;
  EXPECT_EQ(CliMain(Args({"--provider", "/nonexistent/provider.zor"}), out, err), 1);
  EXPECT_THAT(out.str(), HasSubstr("cannot load /nonexistent/provider.zor"));
}

TEST(Cli, BadCommandLineShowsTheUsage) {
  std::ostringstream out, err;
  EXPECT_EQ(CliMain(Args({"--open", "all"}), out, err), 2);
  EXPECT_THAT(err.str(), HasSubstr("usage: tapihost --provider PATH"));
  EXPECT_THAT(out.str(), Not(HasSubstr("TSPI_")));
}

}  // namespace
}  // namespace tapihost
