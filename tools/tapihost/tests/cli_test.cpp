// The command line: its options, the PBX settings it writes, and a run against the test
// provider as a person would do it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "brenmoor_testing/temp_root.h"
#include "platform/dpapi.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tapihost/cli.h"

namespace tapihost {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Copies the literals into owned strings, so the tables below can keep whole command lines as
// values.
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
  // 1.5 and 2.0 have exact binary forms, so comparing them for equality is sound here.
  EXPECT_EQ(options->dropAfterSeconds, 1.5);
  EXPECT_EQ(options->runSeconds, 2.0);

  // The word "all" sets the flag where a list of ids would fill openLines. The options also come
  // in the other order, with --provider last.
  options = ParseCliOptions(Args({"--open", "all", "--provider", "p.zor"}), &error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->openAll);
  // script is an optional, so this tests whether a value was given at all, not what it contains.
  EXPECT_FALSE(options->script || options->shell || options->json);

  // A lone "-" is accepted as the value of --script even though it starts like an option, and the
  // parser hands it on unchanged.
  options = ParseCliOptions(Args({"--provider", "p.zor", "--json", "--script", "-"}), &error);
  ASSERT_TRUE(options) << error;
  EXPECT_EQ(options->script, std::optional<std::string>("-"));
  EXPECT_TRUE(options->json);
  // shell is a bare word with no dashes and no value after it.
  options = ParseCliOptions(Args({"--provider", "p.zor", "shell"}), &error);
  ASSERT_TRUE(options) << error;
  EXPECT_TRUE(options->shell);
}

// Every row pairs a complete command line with a piece of the message it must produce. The match
// is by substring, so a row may leave out the end of the message.
TEST(CliOptions, RefusesWhatItCannotDo) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Several rows sit just outside a limit: 0x100000000 is one more than a DWORD holds, 65536 is
  // one above the highest port, and port 0 is refused as well. A namespace pair must have exactly
  // two parts, neither of them empty or containing a space or a quote. Options that refine another
  // one, such as --drop-after or --pbx-user, are refused without it.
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
      {Args({"--provider", "p", "--script", "s", "shell"}), "--script and shell: one or the other"},
      {Args({"--provider", "p", "--script", ""}), "bad value for --script"},
      {Args({"--provider", "p", "--pbx", "pbx.lab:0"}), "bad value for --pbx: pbx.lab:0"},
      {Args({"--provider", "p", "--pbx", "pbx.lab:65536"}), "bad value for --pbx"},
      {Args({"--provider", "p", "--pbx", ":80"}), "bad value for --pbx"},
      {Args({"--provider", "p", "--pbx", "pbx.lab:"}), "bad value for --pbx"},
      {Args({"--provider", "p", "--pbx", "h", "--pbx-session", ""}), "bad value for --pbx-session"},
      {Args({"--provider", "p", "--pbx-user", "admin"}), "--pbx-user needs --pbx"},
      {Args({"--provider", "p", "--pbx-password", "x"}), "--pbx-password needs --pbx"},
      {Args({"--provider", "p", "--pbx-namespaces", "urn:m,urn:p"}), "--pbx-namespaces needs --pbx"},
      {Args({"--provider", "p", "--pbx", "h", "--pbx-namespaces", "urn:m"}), "bad value for --pbx-namespaces: urn:m"},
      {Args({"--provider", "p", "--pbx", "h", "--pbx-namespaces", "urn:m,"}), "bad value for --pbx-namespaces"},
      {Args({"--provider", "p", "--pbx", "h", "--pbx-namespaces", "urn:m,urn:p,urn:q"}),
       "bad value for --pbx-namespaces"},
      {Args({"--provider", "p", "--pbx", "h", "--pbx-namespaces", "urn:m,urn p"}), "bad value for --pbx-namespaces"},
      {Args({"--provider", "p", "--pbx", "h", "--pbx-namespaces", "urn:m,urn:\"p"}), "bad value for --pbx-namespaces"},
  };
  for (const Case& c : cases) {
    // A new string for each row, so a message left by an earlier row cannot satisfy this one. The
    // checks are EXPECTs, so one failing row does not hide the rest.
    std::string error;
    EXPECT_FALSE(ParseCliOptions(c.args, &error)) << c.error;
    EXPECT_THAT(error, HasSubstr(c.error));
  }
}

// The PBX options gather in any order; the password comes from the environment when the
// command line does not give it, and the command line wins over the environment.
TEST(CliOptions, ReadsThePbxSettings) {
  struct Case {
    std::vector<std::string> args;
    const char* environment;  // TAPIHOST_PBX_PASSWORD, or null for none
    // Filled by position: host, port, HTTP user, HTTP password, session user, line template,
    // namespaces. Rows that stop early take the defaults of PbxSettings for the remaining members.
    PbxSettings expected;
  };
  // The first row puts --pbx-user before --pbx, so the dependency can only be judged once all
  // arguments are read. Without a port the result is 80. In the third row the password is given
  // but empty, and it still beats "from-env": what counts is that the option is present, not that
  // it has text. The last row splits at the comma only, so the colons stay inside each namespace.
  const Case cases[] = {
      {Args({"--pbx-user", "admin", "--provider", "p", "--pbx", "pbx.lab:8080", "--pbx-password", "s3cret",
             "--pbx-session", "desk", "--line-template", "%c"}),
       nullptr, {"pbx.lab", 8080, "admin", "s3cret", "desk", "%c"}},
      {Args({"--provider", "p", "--pbx", "10.0.0.5"}), "from-env", {"10.0.0.5", 80, "", "from-env"}},
      {Args({"--provider", "p", "--pbx", "10.0.0.5", "--pbx-password", ""}), "from-env", {"10.0.0.5", 80, "", ""}},
      {Args({"--pbx-namespaces", "urn:lab:m,http://lab.example/p", "--provider", "p", "--pbx", "10.0.0.5"}), nullptr,
       {"10.0.0.5", 80, "", "", "tapihost", "%c (%e)", tapihost::PbxNamespaces{"urn:lab:m", "http://lab.example/p"}}},
  };
  for (const Case& c : cases) {
    // The environment belongs to the whole process, so each row either sets the variable or
    // removes it. Otherwise the last row, which expects an empty password, would still see
    // "from-env" from the row before.
    if (c.environment != nullptr)
      setenv(kPbxPasswordVariable, c.environment, 1);
    else
      unsetenv(kPbxPasswordVariable);
    std::string error;
    auto options = ParseCliOptions(c.args, &error);
    ASSERT_TRUE(options) << error;
    ASSERT_TRUE(options->pbx);
    EXPECT_EQ(options->pbx->host, c.expected.host);
    EXPECT_EQ(options->pbx->port, c.expected.port);
    EXPECT_EQ(options->pbx->httpUser, c.expected.httpUser);
    EXPECT_EQ(options->pbx->httpPassword, c.expected.httpPassword);
    EXPECT_EQ(options->pbx->sessionUser, c.expected.sessionUser);
    EXPECT_EQ(options->pbx->lineTemplate, c.expected.lineTemplate);
    // Stops the test when only one side has namespaces, because the comparison below dereferences
    // both.
    ASSERT_EQ(options->pbx->namespaces.has_value(), c.expected.namespaces.has_value());
    if (c.expected.namespaces) {
      EXPECT_EQ(options->pbx->namespaces->method, c.expected.namespaces->method);
      EXPECT_EQ(options->pbx->namespaces->port, c.expected.namespaces->port);
    }
  }
  // Later tests in this process must not inherit the variable. The parse that follows shows that
  // pbx stays empty when no --pbx is given.
  unsetenv(kPbxPasswordVariable);
  std::string error;
  EXPECT_FALSE(ParseCliOptions(Args({"--provider", "p"}), &error)->pbx);
}

// Nothing of a password reaches an error text, even when another value is wrong.
TEST(CliOptions, NeverEchoesAPassword) {
  // "h:x" fails on its port, and a bad --pbx value is quoted in the message, so this error does
  // repeat part of the command line.
  std::string error;
  EXPECT_FALSE(ParseCliOptions(Args({"--provider", "p", "--pbx-password", "Hunter-22", "--pbx", "h:x"}), &error));
  EXPECT_THAT(error, Not(HasSubstr("Hunter-22")));
}

// What the provider reads back from the registry store: the device's key below the provider's
// key, and the account and password protected with the provider's entropy (the UI's way).
class CliPbxSettings : public ::testing::Test {
 protected:
  // The path ends in Device7, so a test that reads through it has to write its settings under
  // provider id 7.
  static constexpr WCHAR kDeviceKey[] =
      u"Software\\Microsoft\\Windows\\CurrentVersion\\Telephony\\morvaselkin\u00AE PBX TAPI Service Provider\\Device7";

  // Returns the raw bytes, or an empty vector when the key does not open or the query fails. If
  // the key does not open, the type is left as the caller set it; the callers start with 0, so
  // their type check then fails too.
  std::vector<BYTE> Value(const std::u16string& key, LPCWSTR name, DWORD* type) const {
    HKEY hKey = nullptr;
    std::vector<BYTE> data(4096);
    DWORD size = static_cast<DWORD>(data.size());
    if (platform::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &hKey) != ERROR_SUCCESS) return {};
    LONG result = platform::RegQueryValueExW(hKey, name, nullptr, type, data.data(), &size);
    platform::RegCloseKey(hKey);
    // size goes in as the buffer's capacity and comes back as the number of bytes stored, which is
    // meaningful only after success.
    data.resize(result == ERROR_SUCCESS ? size : 0);
    return data;
  }
  std::string Text(LPCWSTR name) const {
    DWORD type = 0;
    std::vector<BYTE> data = Value(kDeviceKey, name, &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The size is in bytes and may include the terminator. "pbx.lab" with its NUL is 16 bytes, so
    // 8 characters, and the cut at the first NUL leaves 7. Without a NUL, find gives npos and the
    // whole text is kept.
    std::u16string text(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
    return platform::WideToUtf8(text.substr(0, text.find(u'\0')));
  }
  DWORD Number(const std::u16string& key, LPCWSTR name) const {
    DWORD type = 0, value = 0;
    std::vector<BYTE> data = Value(key, name, &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    // Copies only when exactly four bytes came back; anything else reads as 0.
    if (data.size() == sizeof(value)) std::memcpy(&value, data.data(), sizeof(value));
    return value;
  }
  // The protected value opened with the entropy the provider uses.
  std::string Unprotected(LPCWSTR name) const {
    static constexpr WCHAR kEntropy[] = u"zor-admin-setting-20";
    DWORD type = 0;
    std::vector<BYTE> blob = Value(kDeviceKey, name, &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    DATA_BLOB in{static_cast<DWORD>(blob.size()), blob.data()};
    // sizeof counts the terminating NUL, so the entropy is 21 characters or 42 bytes. It must
    // match byte for byte what was used for protecting, or the value does not open.
    DATA_BLOB entropy{sizeof(kEntropy), reinterpret_cast<BYTE*>(const_cast<WCHAR*>(kEntropy))};
    DATA_BLOB out{0, nullptr};
    // The marker text differs from every value the tests expect, so a failure shows up as a
    // readable mismatch.
    if (!platform::CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, 0, &out)) return "<does not open>";
    std::u16string text(reinterpret_cast<const WCHAR*>(out.pbData), out.cbData / sizeof(WCHAR));
    // CryptUnprotectData allocates the output and leaves it to the caller to free. text already
    // holds its own copy.
    platform::LocalFree(out.pbData);
    EXPECT_EQ(text.back(), u'\0') << "stored with its terminator";
    return platform::WideToUtf8(text.substr(0, text.find(u'\0')));
  }

  // A member, so it lasts as long as the test; GoogleTest builds a new fixture object for each
  // one.
  brenmoor_testing::TempRoot root_;
};

TEST_F(CliPbxSettings, WritesTheDeviceAsTheConfigurationUiDoes) {
  std::string error;
  // The umlauts check the conversion from UTF-8 to the stored wide text and back.
  ASSERT_TRUE(WritePbxSettings(7, {"pbx.lab", 8080, "admin", "p\u00E4ss w\u00F6rd", "desk", "%c"}, &error)) << error;
  EXPECT_EQ(Text(u"FQDN"), "pbx.lab");
  EXPECT_EQ(Number(kDeviceKey, u"Port"), 8080u);
  EXPECT_EQ(Text(u"User"), "desk");
  EXPECT_EQ(Text(u"LineTemplate"), "%c");
  EXPECT_EQ(Number(kDeviceKey, u"ControlMode"), 1029u) << "every user bound";
  // admin2 holds the user and admin1 the password, not the other way round.
  EXPECT_EQ(Unprotected(u"admin2"), "admin");
  EXPECT_EQ(Unprotected(u"admin1"), "p\u00E4ss w\u00F6rd");
  // The position of the last backslash serves as the length, which cuts "\Device7" off and leaves
  // the provider's key.
  const std::u16string providerKey(kDeviceKey, std::u16string_view(kDeviceKey).rfind(u'\\'));
  EXPECT_EQ(Number(providerKey, u"DeviceCount"), 1u);
  // The 0 in the name is the position in the provider's device list; the value 7 is the device's
  // id.
  EXPECT_EQ(Number(providerKey, u"Device0"), 7u);
}

// The command line writes the settings before the provider starts, says where the PBX is and
// never prints the password.
TEST_F(CliPbxSettings, CommandLineWritesThemAndHidesThePassword) {
  std::ostringstream out, err;
  int code = CliMain(Args({"--provider", TAPIHOST_TEST_PROVIDER, "--provider-id", "7", "--pbx", "pbx.lab",
                           "--pbx-user", "admin", "--pbx-password", "Hunter-22"}),
                     out, err);
  EXPECT_EQ(code, 0) << out.str() << err.str();
  EXPECT_THAT(out.str(), HasSubstr("device 7: PBX pbx.lab:80, HTTP user \"admin\" (password hidden)\n"));
  EXPECT_THAT(out.str() + err.str(), Not(HasSubstr("Hunter-22")));
  // Shows that the password did reach the store, so its absence from the output is not just
  // because it was dropped.
  EXPECT_EQ(Unprotected(u"admin1"), "Hunter-22");
  EXPECT_EQ(Number(kDeviceKey, u"Port"), 80u);
}

// The namespaces are the provider's product-key values; a later --pbx without them removes
// them again, so that the provider goes back to its defaults.
TEST_F(CliPbxSettings, NamespacesGoIntoTheProductKeyAndAreRemovedWithoutThem) {
  static constexpr WCHAR kProductKey[] = u"Software\\morvaselkin\\morvaselkin PBX ZOR";
  // Unlike Text, this treats a missing value as a normal answer and returns before the type check,
  // since the second half of the test expects the values to be gone.
  const auto productText = [&](LPCWSTR name) {
    DWORD type = 0;
    std::vector<BYTE> data = Value(kProductKey, name, &type);
    if (data.empty()) return std::string("<none>");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    std::u16string text(reinterpret_cast<const WCHAR*>(data.data()), data.size() / sizeof(WCHAR));
    return platform::WideToUtf8(text.substr(0, text.find(u'\0')));
  };
  std::ostringstream out, err;
  EXPECT_EQ(CliMain(Args({"--provider", TAPIHOST_TEST_PROVIDER, "--pbx", "pbx.lab", "--pbx-namespaces",
                          "urn:lab:m,urn:lab:p"}),
                    out, err),
            0)
      << out.str() << err.str();
  EXPECT_THAT(out.str(), HasSubstr("(password hidden), SOAP namespaces urn:lab:m and urn:lab:p\n"));
  EXPECT_EQ(productText(u"PbxMethodNamespace"), "urn:lab:m");
  EXPECT_EQ(productText(u"PbxPortNamespace"), "urn:lab:p");

  std::string error;
  // The initializer stops after the password, so namespaces stays empty, and that is what makes
  // the write remove both values.
  ASSERT_TRUE(WritePbxSettings(1, {"pbx.lab", 80, "admin", "pw"}, &error)) << error;
  EXPECT_EQ(productText(u"PbxMethodNamespace"), "<none>");
  EXPECT_EQ(productText(u"PbxPortNamespace"), "<none>");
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
  // The leading space and the line end keep this from matching the capability line above, where
  // CONNECTED stands between bars. The same goes for IDLE, which is followed by a bar there.
  EXPECT_THAT(text, HasSubstr(" CONNECTED\n"));
  EXPECT_THAT(text, HasSubstr(" IDLE\n"));
  EXPECT_THAT(text, HasSubstr("TSPI_providerShutdown -> 0\n"));
  EXPECT_THAT(text, HasSubstr("no violations\n"));
}

TEST(Cli, FailsWhenTheProviderDoesNotLoad) {
  std::ostringstream out, err;
  // A provider that fails to load gives exit code 1 with the reason on the normal output, while a
  // bad command line gives 2 and writes to the error stream.
  EXPECT_EQ(CliMain(Args({"--provider", "/nonexistent/provider.zor"}), out, err), 1);
  EXPECT_THAT(out.str(), HasSubstr("cannot load /nonexistent/provider.zor"));
}

TEST(Cli, BadCommandLineShowsTheUsage) {
  std::ostringstream out, err;
  EXPECT_EQ(CliMain(Args({"--open", "all"}), out, err), 2);
  EXPECT_THAT(err.str(), HasSubstr("usage: tapihost --provider PATH"));
  // No TSPI_ line in the output means that no provider call was logged before the command line was
  // refused.
  EXPECT_THAT(out.str(), Not(HasSubstr("TSPI_")));
}

}  // namespace
}  // namespace tapihost
