// A fake UI library for the tests of provider management and of the installer actions: it
// exports TUISPI_providerInstall, TUISPI_providerConfig and TUISPI_providerRemove, answers what
// the test asks for and notes each call, so that a test run in another process (the installer
// stand-in) can be checked as well as one in the test's own. All through the environment:
//
//   FAKEUI_LOG        file that gets a line per call: "install 5", "config 5", "remove 5", and
//                     "dialogdata <result> <first> <second>" (hexadecimal) per callback answer
//   FAKEUI_INSTALL    the answer of TUISPI_providerInstall (decimal or 0x-hexadecimal; 0 unset),
//   FAKEUI_CONFIG     of TUISPI_providerConfig,
//   FAKEUI_REMOVE     of TUISPI_providerRemove
//   FAKEUI_ASK_LINE   a line device id: install and config first ask TAPI's UI callback for that
//                     line's provider id (generic dialog data 0xAB110301), as the real UI can
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/tspi.h"

namespace {

LONG Answer(const char* variable) {
  const char* text = std::getenv(variable);
  return text == nullptr ? 0 : static_cast<LONG>(std::strtoul(text, nullptr, 0));
}

void Note(const std::string& line) {
  const char* path = std::getenv("FAKEUI_LOG");
  if (path == nullptr) return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

void AskForLine(TUISPIDLLCALLBACK callback) {
  const char* line = std::getenv("FAKEUI_ASK_LINE");
  if (line == nullptr) return;
  DWORD block[2] = {0xAB110301, static_cast<DWORD>(std::strtoul(line, nullptr, 0))};
  const LONG result = callback(block[1], TUISPIDLL_OBJECT_LINEID, block, sizeof(block));
  char text[64];
  std::snprintf(text, sizeof(text), "dialogdata %x %x %x", static_cast<unsigned>(result), block[0], block[1]);
  Note(text);
}

LONG Run(const char* name, const char* answer, TUISPIDLLCALLBACK callback, DWORD id, bool ask) {
  if (ask) AskForLine(callback);
  Note(std::string(name) + " " + std::to_string(id));
  return Answer(answer);
}

}  // namespace

extern "C" {

LONG TSPIAPI TUISPI_providerInstall(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND, DWORD dwPermanentProviderID) {
  return Run("install", "FAKEUI_INSTALL", lpfnUIDLLCallback, dwPermanentProviderID, true);
}

LONG TSPIAPI TUISPI_providerConfig(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND, DWORD dwPermanentProviderID) {
  return Run("config", "FAKEUI_CONFIG", lpfnUIDLLCallback, dwPermanentProviderID, true);
}

LONG TSPIAPI TUISPI_providerRemove(TUISPIDLLCALLBACK lpfnUIDLLCallback, HWND, DWORD dwPermanentProviderID) {
  return Run("remove", "FAKEUI_REMOVE", lpfnUIDLLCallback, dwPermanentProviderID, false);
}

}  // extern "C"
