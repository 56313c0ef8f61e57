/*
 * Writes a numbered dump file when the process dies of an unhandled exception. Installation does
 * all the allocating work up front: it copies the texts, maps the dump folder to a native path,
 * publishes both through an atomic pointer and only then registers the filter. The filter loads
 * that pointer, builds the file names in fixed-size stack buffers, writes and closes the dump, and
 * flushes its queued messages last. The dump counter is shared by all threads of the process.
 */
#include "crash_handler.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/diag.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

// Set once, by the first installCrashHandler; read by the filter without a lock.
struct InstalledSettings {
  CrashHandler::Settings settings;
  // Used to open the file, while the messages show settings.dumpFolder.
  std::string nativeDumpFolder;  // mapped at install: the filter cannot allocate
};
std::once_flag g_installOnce;
std::atomic<const InstalledSettings*> g_pInstalled{nullptr};
std::atomic<int> g_nDumpCounter{0};

// A fixed-size text that never allocates, for use inside a fatal-signal handler. Too long a
// text is cut.
class FixedText {
 public:
  // Keeps at most 1023 characters, so the terminator always fits.
  FixedText& Add(const char* text) {
    while (*text && m_length + 1 < sizeof m_text) m_text[m_length++] = *text++;
    m_text[m_length] = 0;
    return *this;
  }
  // Digits are produced lowest first, padded with zeros up to minDigits, then reversed: 5 with
  // minDigits 2 gives '5', '0' and ends as "05". minDigits must not exceed 24, the size of the
  // digit buffer.
  FixedText& AddNumber(long long value, int minDigits = 1) {
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    // Negating as unsigned keeps the most negative value well defined.
    unsigned long long rest = negative ? 0ull - static_cast<unsigned long long>(value) : value;
    // The body runs at least once, so zero gives "0".
    do {
      digits[count++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest || count < minDigits);
    if (negative) Add("-");
    char reversed[25];
    for (int i = 0; i < count; ++i) reversed[i] = digits[count - 1 - i];
    reversed[count] = 0;
    return Add(reversed);
  }
  const char* c_str() const { return m_text; }

 private:
  char m_text[1024] = {};
  size_t m_length = 0;
};

// The filter's messages, written to the debugger output only after the dump is closed.
class Messages {
 public:
  // When all four lines are taken, further texts are appended to the last one. WriteDump queues
  // three at most.
  FixedText& Next() { return m_lines[m_count < kLines ? m_count++ : kLines - 1]; }
  void Flush() const {
    for (int i = 0; i < m_count; ++i) OutputDebugStringA(m_lines[i].c_str());
  }

 private:
  static constexpr int kLines = 4;
  FixedText m_lines[kLines];
  int m_count = 0;
};

// Only null selects the fallback; an empty text is kept as given.
const char* OrDefault(LPCSTR text, const char* fallback) { return text ? text : fallback; }

// For "zor", "09-5993", 3 July at 09:05 and n = 1 this gives "zor09-5993-09#05-03.07#1.dmp".
void AddFileName(FixedText& text, const CrashHandler::Settings& settings, const SYSTEMTIME& st, int n) {
  text.Add(settings.applicationName.c_str()).Add(settings.buildTag.c_str()).Add("-");
  text.AddNumber(st.wHour, 2).Add("#").AddNumber(st.wMinute, 2).Add("-");
  text.AddNumber(st.wDay, 2).Add(".").AddNumber(st.wMonth, 2).Add("#").AddNumber(n).Add(".dmp");
}

// Writes the dump into a new file; returns the filter's result and queues the messages.
LONG WriteDump(const InstalledSettings& installed, PEXCEPTION_POINTERS pExceptionInfo, Messages& messages) {
  // The atomic increment gives threads that crash together different numbers. An attempt whose
  // file cannot be created still uses up one of the five.
  const int n = ++g_nDumpCounter;
  SYSTEMTIME st;
  GetCrashLocalTime(&st);
  // Both names share the same time and number; only the folder differs.
  FixedText windowsName, nativeName;
  windowsName.Add(installed.settings.dumpFolder.c_str()).Add("\\");
  AddFileName(windowsName, installed.settings, st, n);
  nativeName.Add(installed.nativeDumpFolder.c_str()).Add("/");
  AddFileName(nativeName, installed.settings, st, n);

  messages.Next().Add("**** Unhandled exception in ZOR, creating a dump file");
  DUMPFILE file = INVALID_DUMPFILE;
  LONG result = EXCEPTION_CONTINUE_SEARCH;
  if (n <= CrashHandler::kMaxDumpsPerProcess) {
    file = CreateDumpFile(nativeName.c_str());
  } else {
    messages.Next().Add("will not create more than 5 .dmp files from a single process");
    result = EXCEPTION_EXECUTE_HANDLER;
  }
  if (file == INVALID_DUMPFILE) {
    messages.Next().Add("Failed to create dump file '").Add(windowsName.c_str()).Add("' (error: ")
        .AddNumber(GetLastError()).Add(")");
    return result;
  }
  MINIDUMP_EXCEPTION_INFORMATION info{GetCurrentThreadId(), pExceptionInfo, FALSE};
  if (MiniDumpWriteDump(GetCurrentProcess(), GetCurrentProcessId(), file, MiniDumpNormal, &info, nullptr, nullptr)) {
    messages.Next().Add("ZOR crash dump saved to '").Add(windowsName.c_str())
        .Add("' - please send this file to your brenmoor support contact");
  } else {
    messages.Next().Add("Failed to save dump file to '").Add(windowsName.c_str()).Add("' (error ")
        .AddNumber(GetLastError()).Add(")");
  }
  // Must come before the return, because the caller flushes the messages next.
  CloseDumpFile(file);
  return result;
}

}  // namespace

CrashHandler::CrashHandler(LPCSTR pszApplication, LPCSTR pszDumpFolder, LPCSTR pszDebugHelpFolder,
                           LPCSTR pszBuildTag) {
  installCrashHandler(pszApplication, pszDumpFolder, pszDebugHelpFolder, pszBuildTag);
}

CrashHandler& CrashHandler::installCrashHandler(LPCSTR pszApplication, LPCSTR pszDumpFolder,
                                                LPCSTR pszDebugHelpFolder, LPCSTR pszBuildTag) {
  // Concurrent first callers wait here until the settings are complete.
  std::call_once(g_installOnce, [&] {
    // Never freed: the filter may run until the process's last moment.
    auto* installed = new InstalledSettings{
        {OrDefault(pszApplication, "Application"), OrDefault(pszDumpFolder, "c:\\"), OrDefault(pszDebugHelpFolder, ""),
         OrDefault(pszBuildTag, "00-0000")},
        {}};
    installed->nativeDumpFolder = platform::ToNativePath(installed->settings.dumpFolder);
    // Published before the filter is registered, so a crash right after registration finds the
    // settings.
    g_pInstalled = installed;
    SetUnhandledExceptionFilter(&CrashHandler::crashDumpFilter);
  });
  return *this;
}

LONG CrashHandler::crashDumpFilter(PEXCEPTION_POINTERS pExceptionInfo) {
  const InstalledSettings* installed = g_pInstalled.load();
  if (!installed) return EXCEPTION_CONTINUE_SEARCH;
  Messages messages;
  const LONG result = WriteDump(*installed, pExceptionInfo, messages);
  messages.Flush();
  return result;
}

const CrashHandler::Settings* CrashHandler::CurrentSettings() {
  const InstalledSettings* installed = g_pInstalled.load();
  return installed ? &installed->settings : nullptr;
}

// Goes through the same AddFileName as the filter, so the names cannot drift apart. The returned
// string may allocate, which is why the filter does not call this.
std::string CrashHandler::DumpFileName(const Settings& settings, const SYSTEMTIME& stLocal, int n) {
  FixedText text;
  AddFileName(text, settings, stLocal, n);
  return text.c_str();
}
