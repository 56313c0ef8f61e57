// The provider's crash-dump writer.
//
// The first installCrashHandler of a process stores its four texts and makes crashDumpFilter the
// process's unhandled-exception filter (platform/crash.h: a fatal signal). The filter writes a
// dump (an ELF core that gdb opens with the program) named
//   <dump folder>\<application><build tag>-HH#MM-DD.MM#n.dmp
// (local time; n counts the process's crashes from 1), at most five a process, each created new
// with owner-only access.
//
// The filter runs inside a fatal-signal handler: it allocates nothing and takes no lock until the
// dump is written and closed; only then does it write its messages to the debugger output.
#pragma once

#include <string>

#include "platform/crash.h"
#include "platform/types.h"

class CrashHandler {
 public:
  struct Settings {
    std::string applicationName;  // "Application" when not given
    std::string dumpFolder;       // "c:\" when not given
    std::string debugHelpFolder;  // empty when not given; kept for the record (the platform writes dumps)
    std::string buildTag;         // "00-0000" when not given
  };

  static constexpr int kMaxDumpsPerProcess = 5;

  CrashHandler() = default;
  // Installs, as the provider object does while it is built.
  CrashHandler(LPCSTR pszApplication, LPCSTR pszDumpFolder, LPCSTR pszDebugHelpFolder, LPCSTR pszBuildTag);

  // The first call in a process stores copies of the texts (defaults for nulls) and installs the
  // filter; every later call does nothing.
  CrashHandler& installCrashHandler(LPCSTR pszApplication, LPCSTR pszDumpFolder, LPCSTR pszDebugHelpFolder,
                                    LPCSTR pszBuildTag);

  // The filter: EXCEPTION_CONTINUE_SEARCH (the system's handling goes on), or
  // EXCEPTION_EXECUTE_HANDLER once the limit of dumps is reached (the process ends).
  static LONG crashDumpFilter(PEXCEPTION_POINTERS pExceptionInfo);

  // The settings of this process, or null before the first installCrashHandler.
  static const Settings* CurrentSettings();
  // The file name (no folder) of dump n at that local time, as the filter names it.
  static std::string DumpFileName(const Settings& settings, const SYSTEMTIME& stLocal, int n);
};
