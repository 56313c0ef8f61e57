// testpbx --port N [--user U --password P] [--hold-ms MS] [--outside-answers]
//         [--namespaces METHOD,PORT]
//         [--picked-leg-outgoing] [--redirect-keeps-connected] [--admin-refusal inband|fault]
//         [--guids full|empty|short]
//         [--guid-seed S]
// Starts the test PBX with the sample users, prints its port on the first line of standard
// output and runs until SIGINT or SIGTERM. With --outside-answers, calls to outside numbers are
// answered by the far side at once (the demo's call gets connected). The others choose the
// forms a PBX may take (testpbx::Config): the direction of a picked-up leg, whether a redirected
// leg's connected far side stays connected, how Admin commands are refused, and the users'
// GUIDs (the same seed gives the same GUIDs after a restart).
// --namespaces plays a PBX whose interface description names other SOAP namespaces than the
// defaults.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "testpbx/test_pbx.h"

namespace {

int Usage(const char* program) {
  std::fprintf(stderr,
               "usage: %s --port N [--user U --password P] [--hold-ms MS] [--outside-answers]\n"
               "       [--namespaces METHOD,PORT]\n"
               "       [--picked-leg-outgoing] [--redirect-keeps-connected]\n"
               "       [--admin-refusal inband|fault]\n"
               "       [--guids full|empty|short] [--guid-seed S]\n",
               program);
  return 2;
}

bool ReadNumber(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return end != text && *end == '\0' && value >= low && value <= high;
}

// "METHOD,PORT" into the two namespaces; false when either is missing.
bool ReadNamespaces(const std::string& text, testpbx::Config& config) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos || comma == 0 || comma + 1 == text.size() ||
      text.find(',', comma + 1) != std::string::npos)
    return false;
  config.methodNamespace = text.substr(0, comma);
  config.secondNamespace = text.substr(comma + 1);
  return true;
}

// One of the named forms; false for any other text.
template <class Form, size_t N>
bool ReadForm(const char* text, const std::pair<const char*, Form> (&forms)[N], Form& form) {
  for (const auto& [name, value] : forms) {
    if (std::strcmp(text, name) == 0) {
      form = value;
      return true;
    }
  }
  return false;
}

constexpr std::pair<const char*, testpbx::Config::AdminRefusal> kRefusals[] = {
    {"inband", testpbx::Config::AdminRefusal::InBand},
    {"fault", testpbx::Config::AdminRefusal::SoapFault}};
constexpr std::pair<const char*, testpbx::Config::GuidForm> kGuidForms[] = {
    {"full", testpbx::Config::GuidForm::Full},
    {"empty", testpbx::Config::GuidForm::Empty},
    {"short", testpbx::Config::GuidForm::Short}};

}  // namespace

int main(int argc, char** argv) {
  testpbx::Config config;
  long port = -1;
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    if (option == "--outside-answers") {
      config.outsideAnswers = true;
      continue;
    }
    if (option == "--picked-leg-outgoing") {
      config.pickedLegOutgoing = true;
      continue;
    }
    if (option == "--redirect-keeps-connected") {
      config.redirectKeepsFarConnected = true;
      continue;
    }
    if (i + 1 >= argc) return Usage(argv[0]);
    const char* value = argv[++i];
    long number = 0;
    if (option == "--port" && ReadNumber(value, 0, 65535, number)) {
      port = number;
    } else if (option == "--user") {
      config.httpUser = value;
    } else if (option == "--password") {
      config.httpPassword = value;
    } else if (option == "--hold-ms" && ReadNumber(value, 1, 64000, number)) {
      config.pollHold = std::chrono::milliseconds(number);
    } else if (option == "--namespaces" && ReadNamespaces(value, config)) {
    } else if (option == "--admin-refusal" && ReadForm(value, kRefusals, config.adminRefusal)) {
    } else if (option == "--guids" && ReadForm(value, kGuidForms, config.guidForm)) {
    } else if (option == "--guid-seed") {
      config.guidSeed = value;
    } else {
      return Usage(argv[0]);
    }
  }
  if (port < 0) return Usage(argv[0]);

  // Block the signals before any thread starts, so only sigwait below receives them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  testpbx::TestPbx pbx(config);
  pbx.AddSampleUsers();
  if (!pbx.Start(static_cast<uint16_t>(port))) {
    std::fprintf(stderr, "testpbx: cannot listen on 127.0.0.1:%ld\n", port);
    return 1;
  }
  std::printf("%u\n", pbx.Port());
  std::fflush(stdout);
  std::fprintf(stderr, "testpbx: serving %s with %zu users (HTTP user '%s', namespaces %s and %s)\n",
               pbx.Url().c_str(), pbx.Users().size(), config.httpUser.c_str(), config.methodNamespace.c_str(),
               config.secondNamespace.c_str());

  int received = 0;
  sigwait(&signals, &received);
  std::fprintf(stderr, "testpbx: %s, stopping\n", strsignal(received));
  pbx.Stop();
  return 0;
}
