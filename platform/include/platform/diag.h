// Diagnostics: the debugger-output sink, system error texts, message boxes and assertions.
//
// Debugger output is kept in a sink that tests can read; when BRENMOOR_DEBUG_OUTPUT is set it
// also goes to stderr. A message box never shows anything here: it becomes a line of
// debugger output. An assertion logs; under tests it fails the running test. Nothing blocks.
#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.h"
#include "platform/types.h"

namespace platform {

// ---- debugger output --------------------------------------------------------------------
void OutputDebugStringW(LPCWSTR text);
void OutputDebugStringA(LPCSTR text);  // Windows-1252

// Whether anything reads the debugger output: a listener, kept entries, or stderr
// (BRENMOOR_DEBUG_OUTPUT set). When nothing does, what is written is dropped, and writers may
// skip building their text.
bool IsDebugOutputRead();
// Whether the sink keeps entries for DebugOutputEntries (off by default; the test main turns it
// on). Turning it off forgets the kept ones.
void KeepDebugOutputEntries(bool keep);

// What was written since the last clear while entries are kept, as written (one entry per call,
// UTF-16). The sink keeps the most recent 4096 entries.
std::vector<std::u16string> DebugOutputEntries();
void ClearDebugOutput();
// A listener that sees every entry as it is written (nullptr removes it).
void SetDebugOutputListener(std::function<void(std::u16string_view)> listener);

// ---- system error texts -----------------------------------------------------------------
constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_STRING = 0x00000400;
constexpr DWORD FORMAT_MESSAGE_FROM_HMODULE = 0x00000800;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr DWORD FORMAT_MESSAGE_MAX_WIDTH_MASK = 0x000000FF;
constexpr LONG ERROR_MR_MID_NOT_FOUND = 317;
constexpr DWORD LANG_NEUTRAL = 0;
constexpr DWORD SUBLANG_DEFAULT = 1;
constexpr DWORD MAKELANGID(DWORD primary, DWORD sub) { return (sub << 10) | primary; }

// The text of a system error code ("The system cannot find the file specified.") or empty when
// the system has none.
std::u16string SystemErrorText(DWORD code);

// FormatMessage for FORMAT_MESSAGE_FROM_SYSTEM (with IGNORE_INSERTS and ALLOCATE_BUFFER; the
// buffer is freed with LocalFree). Texts end in "\r\n" as on Windows. Returns the number of
// characters written without the NUL, or 0 with ERROR_MR_MID_NOT_FOUND for an unknown code.
DWORD FormatMessageW(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                     DWORD size, va_list* arguments);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPSTR buffer,
                     DWORD size, va_list* arguments);

// ---- message boxes ----------------------------------------------------------------------
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_ICONERROR = 0x00000010;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;
constexpr UINT MB_SERVICE_NOTIFICATION = 0x00200000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// Writes "MessageBox [caption]: text" to the debugger output and answers as a user who takes
// the default button would (IDOK, or IDNO for MB_YESNO: never the destructive choice).
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);

// ---- assertions -------------------------------------------------------------------------
// Called for every failed assertion; file, line, expression and an optional message (may be
// null). The default handler writes "Assertion failed: <expr> (<message>), <file> at <line>" to
// the debugger output. The test main installs one that fails the running test.
using AssertionHandler = void (*)(const char* file, int line, const char* expression, const char* message);
AssertionHandler SetAssertionHandler(AssertionHandler handler);  // returns the previous one
void ReportAssertion(const char* file, int line, const char* expression, const char* message = nullptr);

}  // namespace platform

#define BRENMOOR_ASSERT(expr) \
  ((expr) ? (void)0 : ::platform::ReportAssertion(__FILE__, __LINE__, #expr))
#define BRENMOOR_ASSERT_MSG(expr, msg) \
  ((expr) ? (void)0 : ::platform::ReportAssertion(__FILE__, __LINE__, #expr, (msg)))

using platform::FormatMessageA;
using platform::FormatMessageW;
using platform::IDABORT;
using platform::IDCANCEL;
using platform::IDIGNORE;
using platform::IDNO;
using platform::IDOK;
using platform::IDRETRY;
using platform::IDYES;
using platform::MessageBoxA;
using platform::MessageBoxW;
using platform::OutputDebugStringA;
using platform::OutputDebugStringW;
